// Channel layouts in their three forms: a list of labels in stream order, a
// WAVE channel mask, and a tagged layout record, with the conversions between
// them, the AAC channel orders and the text a layout prints as.
//
// Label n stands for bit n - 1 of the mask (1 L, 2 R, 3 C, 4 LFE, 5 Rls,
// 6 Rrs, 7 Lc, 8 Rc, 9 Cs, 10 Ls, 11 Rs, 12 Ts, 13 Vhl, 14 Vhc, 15 Vhr,
// 16 Tbl, 17 Tbc, 18 Tbr); 35 and 36 are the wide pair, which has no bit.
#pragma once

#include "encoders/sources/coreaudio_types.h"

#include <cstdint>
#include <string>
#include <vector>

// Throws std::runtime_error "Unsupported channel layout" for a tag outside
// the known table.
std::vector<AudioChannelLabel> channelLabelsForLayout(const AudioChannelLayout& layout);
// Set bits from bit 0 upward give labels bit + 1, at most limit of them.
std::vector<AudioChannelLabel> channelLabelsFromBitmap(uint32_t bitmap, uint32_t limit = ~0u);
// Brings the record's own label numbers (mono, headphones, surround pairs)
// into the numbering above.
std::vector<AudioChannelLabel> normalizeChannelLabels(const std::vector<AudioChannelLabel>& labels);
// Throws "Not supported channel layout" for a label above 32.
uint32_t channelMaskFromLabels(const std::vector<AudioChannelLabel>& labels);
// The usual mask for 1 to 8 channels; 0 for any other count.
uint32_t defaultChannelMask(uint32_t channels);
// Throws "No channel mapping to AAC defined" for a mask without an AAC layout.
uint32_t aacChannelMapping(uint32_t channelMask);
// For each AAC position, the 1-based input channel that goes there.
std::vector<uint32_t> aacChannelOrder(uint32_t channelMask);
// The 1-based positions of labels, ordered by ascending label; equal labels
// keep their stream order.
std::vector<uint32_t> channelOrderByLabel(const std::vector<AudioChannelLabel>& labels);
// 0 above 8 channels.
uint32_t alacChannelLayoutTag(uint32_t channels);
// True for the eight layouts of the ALAC codec, one per channel count.
bool isALACLayoutTag(uint32_t tag);
// "Mono", "Stereo", or "<main>.<lfe> (<names>)".
std::string describeChannelLayout(const std::vector<AudioChannelLabel>& labels);
// "?" for a label without a name.
const char* channelLabelName(AudioChannelLabel label);
