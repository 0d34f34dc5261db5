/*
 * Converts between the ways a channel arrangement is written down: layout tags, bitmaps, lists of
 * labels and channel masks. The list of labels in stream order is the common form: tags, bitmaps
 * and descriptions are turned into it, and masks, names and reorderings are derived from it. Label
 * n corresponds to mask bit n - 1, and the tables and constants here depend on that. Channel
 * orders are numbered from 1. The functions share only constant tables and keep no state between
 * calls.
 */
#include "encoders/sources/channel_layout.h"

#include "encoders/sources/strutil.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <stdexcept>

namespace {

// The index is the label, so "C" at position 3 is label 3. Both labelByName() and
// channelLabelName() rely on this, and moving an entry changes the meaning of the layout table.
const char* const kLabelNames[] = {"?",  "L",  "R",  "C",   "LFE", "Rls", "Rrs", "Lc",  "Rc", "Cs",
                                   "Ls", "Rs", "Ts", "Vhl", "Vhc", "Vhr", "Tbl", "Tbc", "Tbr"};

// The record's own numbers for the pairs that move on reading.
enum : AudioChannelLabel {
    kRecordLeftSurround = 5,
    kRecordRightSurround = 6,
    kRecordRearSurroundLeft = 33,
    kRecordRearSurroundRight = 34,
    kRecordMono = 42,
    kRecordHeadphonesLeft = 301,
    kRecordHeadphonesRight = 302,
};

// The numbering used after reading. Here 5 and 6 are the rear pair, while the record uses the same
// two numbers for the surround pair.
enum : AudioChannelLabel { kL = 1, kR = 2, kC = 3, kLFE = 4, kRls = 5, kRrs = 6, kLs = 10, kRs = 11 };

struct TaggedLayout {
    uint32_t tag;
    const char* channels; // names of the label table, in stream order
};

// The low 16 bits of a tag are its channel count, so 0x6F0008 lists eight names. The order of the
// names is the order of channels in the stream.
const TaggedLayout kLayouts[] = {
    {0x640001, "C"},
    {0x650002, "L R"},
    {0x670002, "L R"},
    {0x6A0002, "L R"},
    {0x6C0004, "L R Ls Rs"},
    {0x840004, "L R Ls Rs"},
    {0x6D0005, "L R Ls Rs C"},
    {0x760005, "L R Ls Rs C"},
    {0x6E0006, "L R Ls Rs C Cs"},
    {0x8B0006, "L R Ls Rs C Cs"},
    {0x6F0008, "L R Rls Rrs C Cs Ls Rs"},
    {0x710003, "L R C"},
    {0x720003, "C L R"},
    {0x730004, "L R C Cs"},
    {0x740004, "C L R Cs"},
    {0x750005, "L R C Ls Rs"},
    {0x770005, "L C R Ls Rs"},
    {0x780005, "C L R Ls Rs"},
    {0x790006, "L R C LFE Ls Rs"},
    {0x7A0006, "L R Ls Rs C LFE"},
    {0x7B0006, "L C R Ls Rs LFE"},
    {0x7C0006, "C L R Ls Rs LFE"},
    {0x7D0007, "L R C LFE Ls Rs Cs"},
    {0x7E0008, "L R C LFE Ls Rs Lc Rc"},
    {0x7F0008, "C Lc Rc L R Ls Rs LFE"},
    {0x800008, "L R C LFE Ls Rs Rls Rrs"},
    {0x810008, "L R Ls Rs C LFE Lc Rc"},
    {0x830003, "L R Cs"},
    {0x850003, "L R LFE"},
    {0x860004, "L R LFE Cs"},
    {0x870005, "L R LFE Ls Rs"},
    {0x880004, "L R C LFE"},
    {0x890005, "L R C LFE Cs"},
    {0x8A0005, "L R Ls Rs LFE"},
    {0x8C0007, "L R Ls Rs C Rls Rrs"},
    {0x8D0006, "C L R Ls Rs Cs"},
    {0x8E0007, "C L R Ls Rs Cs LFE"},
    {0x8F0007, "C L R Ls Rs Rls Rrs"},
    {0x900008, "C L R Ls Rs Rls Rrs Cs"},
    {0x940007, "L R Ls Rs C Lc Rc"},
    {0x950002, "C LFE"},
    {0x960003, "L C R"},
    {0x970004, "L C R Cs"},
    {0x980004, "L C R LFE"},
    {0x990004, "L R Cs LFE"},
    {0x9A0005, "L C R Cs LFE"},
    {0x9B0006, "L C R Ls Rs Cs"},
    {0x9C0007, "L C R Ls Rs Rls Rrs"},
    {0x9D0007, "L C R Ls Rs LFE Cs"},
    {0x9E0007, "L C R Ls Rs LFE Ts"},
    {0x9F0007, "L C R Ls Rs LFE Vhc"},
    {0xA00008, "L C R Ls Rs LFE Rls Rrs"},
    {0xA10008, "L C R Ls Rs LFE Lc Rc"},
    {0xA40008, "L C R Ls Rs LFE Vhl Vhr"},
    {0xA50008, "L C R Ls Rs LFE Cs Ts"},
    {0xA60008, "L C R Ls Rs LFE Cs Vhc"},
    {0xA70008, "L C R Ls Rs LFE Ts Vhc"},
    {0xA80004, "C L R LFE"},
    {0xA90005, "C L R Cs LFE"},
    {0xAA0006, "Lc Rc L R Ls Rs"},
    {0xAB0006, "C L R Rls Rrs Ts"},
    {0xAC0006, "C Cs L R Rls Rrs"},
    {0xAD0007, "Lc Rc L R Ls Rs LFE"},
    {0xAE0007, "C L R Rls Rrs Ts LFE"},
    {0xAF0007, "C Cs L R Rls Rrs LFE"},
    {0xB00007, "Lc C Rc L R Ls Rs"},
    {0xB10008, "Lc C Rc L R Ls Rs LFE"},
    {0xB20008, "Lc Rc L R Ls Rs Rls Rrs"},
    {0xB30008, "Lc C Rc L R Ls Cs Rs"},
    {0xB60007, "C L R Ls Rs LFE Cs"},
    {0xB70008, "C L R Ls Rs Rls Rrs LFE"},
    {0xB80008, "C L R Ls Rs LFE Vhl Vhr"},
    {0xB90004, "L R Rls Rrs"},
    {0xBA0005, "L R C Rls Rrs"},
    {0xBB0006, "L R C LFE Rls Rrs"},
    {0xBC0007, "L R C LFE Cs Ls Rs"},
    {0xBD0008, "L R C LFE Rls Rrs Ls Rs"},
    {0xC50004, "L R Cs C"},
    {0xC60006, "L R Ls Rs Cs C"},
    {0xC70007, "L R Ls Rs Cs C LFE"},
    {0xC80007, "L C R Ls Cs Rs LFE"},
    {0xC90008, "L R Ls Rs Rls Rrs C LFE"},
    {0xCD0008, "L R C LFE Ls Rs Vhl Vhr"},
    {0xD40005, "L C R Rls Rrs"},
    {0xD50006, "L C R Rls Rrs LFE"},
    {0xD60007, "L C R Ls Rs Cs LFE"},
    {0xD70008, "L C R Ls Rs Rls Rrs LFE"},
    {0xD80005, "L R Rls Rrs C"},
    {0xD90006, "L R Rls Rrs C LFE"},
    {0xDA0007, "L R Ls Rs C Cs LFE"},
    {0xDB0008, "L R Rls Rrs Ls Rs C LFE"},
};

// The search starts at 1, so "?" is never found as a name. A miss means a misspelt table entry and
// not bad input, hence logic_error.
AudioChannelLabel labelByName(const std::string& name) {
    for (AudioChannelLabel label = 1; label < std::size(kLabelNames); ++label)
        if (name == kLabelNames[label]) return label;
    throw std::logic_error("unknown channel name in the layout table: " + name);
}

std::vector<AudioChannelLabel> labelsOf(const char* names) {
    std::vector<AudioChannelLabel> labels;
    const char* p = names;
    while (*p) {
        const char* end = std::strchr(p, ' ');
        if (!end) end = p + std::strlen(p);
        labels.push_back(labelByName(std::string(p, end)));
        // Steps over the space, or stays on the terminator so that the loop ends. Names must be
        // separated by exactly one space, because a second one would produce an empty name and
        // throw.
        p = *end ? end + 1 : end;
    }
    return labels;
}

struct AacRow {
    uint32_t mask;
    uint32_t tag;
};

const AacRow kAacLayouts[] = {
    {0x4, 0x640001},   {0x3, 0x650002},   {0x7, 0x720003},   {0x33, 0x6C0004},  {0x107, 0x740004},
    {0x1C4, 0x740004}, {0x37, 0x780005},  {0x3F, 0x7C0006},  {0x137, 0x8D0006}, {0x13F, 0x8E0007},
    {0xFF, 0x7F0008},  {0x637, 0x8F0007}, {0x63F, 0xB70008}, {0x737, 0x900008},
};

// Labels 10 and 11 give bits 0x200 and 0x400, and labels 5 and 6 below give 0x10 and 0x20.
constexpr uint32_t kSideBits = 0x600;
constexpr uint32_t kBackBits = 0x30;

} // namespace

std::vector<AudioChannelLabel> channelLabelsForLayout(const AudioChannelLayout& layout) {
    if (layout.mChannelLayoutTag == kAudioChannelLayoutTag_UseChannelDescriptions) {
        std::vector<AudioChannelLabel> labels;
        for (const auto& description : layout.mChannelDescriptions)
            labels.push_back(description.mChannelLabel);
        // Only descriptions carry the record's numbers. The table and the bitmap already yield the
        // internal ones, so they are returned without this step.
        return normalizeChannelLabels(labels);
    }
    if (layout.mChannelLayoutTag == kAudioChannelLayoutTag_UseChannelBitmap)
        return channelLabelsFromBitmap(layout.mChannelBitmap);
    for (const auto& row : kLayouts)
        if (row.tag == layout.mChannelLayoutTag) return labelsOf(row.channels);
    throw std::runtime_error("Unsupported channel layout");
}

// Labels come out in ascending bit order: 0x33 gives 1, 2, 5, 6. Once limit labels are collected,
// higher bits are ignored.
std::vector<AudioChannelLabel> channelLabelsFromBitmap(uint32_t bitmap, uint32_t limit) {
    std::vector<AudioChannelLabel> labels;
    for (uint32_t bit = 0; bit < 32 && labels.size() < limit; ++bit)
        if (bitmap & (1u << bit)) labels.push_back(bit + 1);
    return labels;
}

// Apply this once to labels from a record. A second pass would change the result, because 33
// becomes 5 and 5 becomes 10. Unlisted labels pass through, and order and count are kept.
std::vector<AudioChannelLabel> normalizeChannelLabels(const std::vector<AudioChannelLabel>& labels) {
    std::vector<AudioChannelLabel> result;
    result.reserve(labels.size());
    for (AudioChannelLabel label : labels) {
        switch (label) {
        case kRecordMono:
            label = kC;
            break;
        case kRecordHeadphonesLeft:
            label = kL;
            break;
        case kRecordHeadphonesRight:
            label = kR;
            break;
        case kRecordLeftSurround:
            label = kLs;
            break;
        case kRecordRightSurround:
            label = kRs;
            break;
        case kRecordRearSurroundLeft:
            label = kRls;
            break;
        case kRecordRearSurroundRight:
            label = kRrs;
            break;
        default:
            break;
        }
        result.push_back(label);
    }
    return result;
}

uint32_t channelMaskFromLabels(const std::vector<AudioChannelLabel>& labels) {
    uint32_t mask = 0;
    for (AudioChannelLabel label : labels) {
        if (label > 32) throw std::runtime_error("Not supported channel layout");
        // Label 3 sets 0x4. Repeated labels share a bit, so the mask can have fewer bits than the
        // list has entries. The & 31 keeps the shift defined for label 0, which lands on bit 31.
        mask |= 1u << ((label - 1) & 31);
    }
    return mask;
}

// The mask for n channels has n bits set, for example 0x3F for six. Counts outside 1 to 8 give 0.
uint32_t defaultChannelMask(uint32_t channels) {
    static const uint32_t masks[] = {0x4, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x13F, 0x63F};
    return channels >= 1 && channels <= 8 ? masks[channels - 1] : 0;
}

uint32_t aacChannelMapping(uint32_t channelMask) {
    // The table writes a lone surround pair with the back bits, so 0x60F is looked up as 0x3F and
    // finds 0x7C0006. A mask with both pairs, such as 0x63F, is left as it is.
    if ((channelMask & kSideBits) == kSideBits && !(channelMask & kBackBits))
        channelMask = (channelMask & ~kSideBits) | kBackBits;
    for (const auto& row : kAacLayouts)
        if (row.mask == channelMask) return row.tag;
    throw std::runtime_error("No channel mapping to AAC defined");
}

// Entry i of the result is the input channel, counted from 1, that goes to position i of the AAC
// stream. For 0x3F the labels C L R Ls Rs LFE become 3 1 2 5 6 4 after the renaming below, and the
// result is 3 1 2 5 6 4.
std::vector<uint32_t> aacChannelOrder(uint32_t channelMask) {
    AudioChannelLayout layout;
    layout.mChannelLayoutTag = aacChannelMapping(channelMask);
    std::vector<AudioChannelLabel> labels = channelLabelsForLayout(layout);
    // The table calls the pair Ls and Rs even when the input has it in the back bits. The rename
    // matters for ranking: in 0x137, Cs is label 9 and comes last in the input, but would sort
    // ahead of Ls at 10. The test uses the caller's mask, which aacChannelMapping() does not
    // alter.
    if ((channelMask & kBackBits) && !(channelMask & kSideBits)) {
        for (auto& label : labels) {
            if (label == kLs)
                label = kRls;
            else if (label == kRs)
                label = kRrs;
        }
    }
    // The rank of each label is the input channel, the input being in
    // ascending mask-bit order.
    std::vector<uint32_t> byLabel = channelOrderByLabel(labels);
    std::vector<uint32_t> order(labels.size());
    // Inverts the permutation: byLabel tells which position holds each rank, order tells the rank
    // of each position.
    for (uint32_t rank = 0; rank < byLabel.size(); ++rank)
        order[byLabel[rank] - 1] = rank + 1;
    return order;
}

// Lists the 1-based positions of the labels in ascending label order, so labels 3 1 2 give 2 3 1.
// The stable sort keeps equal labels in stream order.
std::vector<uint32_t> channelOrderByLabel(const std::vector<AudioChannelLabel>& labels) {
    std::vector<uint32_t> order(labels.size());
    std::iota(order.begin(), order.end(), 1u);
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return labels[a - 1] < labels[b - 1]; });
    return order;
}

// The index is the channel count, and 0 means there is no tag, for 0 channels as well as for more
// than 8.
uint32_t alacChannelLayoutTag(uint32_t channels) {
    static const uint32_t tags[] = {0,        0x640001, 0x650002, 0x720003, 0x740004,
                                    0x780005, 0x7C0006, 0x8E0007, 0x7F0008};
    return channels < std::size(tags) ? tags[channels] : 0;
}

bool isALACLayoutTag(uint32_t tag) {
    // Looks up the tag for the count in the low 16 bits and compares: 0x7C0006 matches, while
    // 0x7A0006 has six channels in another order and does not. Tag 0 needs its own test because
    // the lookup also returns 0 for it.
    return tag != 0 && alacChannelLayoutTag(tag & 0xFFFF) == tag;
}

std::string describeChannelLayout(const std::vector<AudioChannelLabel>& labels) {
    unsigned lfe = 0;
    for (AudioChannelLabel label : labels)
        if (label == kLFE) ++lfe;
    unsigned main = static_cast<unsigned>(labels.size()) - lfe;
    // An LFE channel or more than two others calls for the full form, as in "5.1 (L R C LFE Ls
    // Rs)". Otherwise the count alone picks the word.
    if (main > 2 || lfe > 0) {
        std::string names;
        for (AudioChannelLabel label : labels) {
            if (!names.empty()) names += ' ';
            names += channelLabelName(label);
        }
        return formatString("%u.%u (%s)", main, lfe, names.c_str());
    }
    return main == 1 ? "Mono" : "Stereo";
}

// Expects internal numbers, so 5 is "Rls". The record's 33 and 34 lie beyond the table and are
// still named when they have not been normalized.
const char* channelLabelName(AudioChannelLabel label) {
    if (label < std::size(kLabelNames)) return kLabelNames[label];
    switch (label) {
    case kRecordRearSurroundLeft:
        return "Rls";
    case kRecordRearSurroundRight:
        return "Rrs";
    case 35:
        return "Lw";
    case 36:
        return "Rw";
    default:
        return "?";
    }
}
