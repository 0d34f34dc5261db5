// The first packets of Opus, FLAC and Vorbis streams in Ogg: the codec's
// name, and the set-up record (cookie) that the codec's packet decoder takes.
// The Opus and FLAC records have the form MP4 carries ('dOps' body, FLAC
// metadata blocks), so one decoder serves both containers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// "opus", "flac", "vorbis", or empty for any other codec.
std::string detectOggCodec(const std::vector<uint8_t>& packet);

// The 'dOps' body of an OpusHead packet (big-endian fields, gain copied as
// it is), and its pre-skip. Throws "Malformed OpusHead packet" for a packet
// of 18 bytes or fewer or without the signature, and "Malformed OpusHead
// packet (channel mapping truncated)" when a mapping family other than 0
// lacks its table.
std::vector<uint8_t> opusHeadToCookie(const std::vector<uint8_t>& packet, uint16_t* preSkip);

// The STREAMINFO block of an Ogg FLAC first packet, flagged as the last
// metadata block. Throws "Malformed Ogg FLAC id header packet".
std::vector<uint8_t> oggFlacHeaderToCookie(const std::vector<uint8_t>& packet);

// The coded channel that output channel i of a channels-channel Opus
// (mapping family 1) or Vorbis stream takes: Vorbis order in, WAVE order
// out for up to 8 channels, the coded order beyond.
unsigned vorbisToWaveChannel(unsigned channels, unsigned i);

// The three Vorbis header packets, each behind its 4-byte big-endian length.
// Nothing is checked here; the decoder refuses what it cannot use.
std::vector<uint8_t> vorbisHeadersToCookie(const std::array<std::vector<uint8_t>, 3>& headers);
