// Channel labels, masks and layout tags, the AAC mapping and the layout text.
#include "encoders/sources/channel_layout.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

using Labels = std::vector<AudioChannelLabel>;

// Compares the channel layout functions with fixed tables of masks, tags, labels and texts.
// Layouts come in two forms, a bare tag or a list of labels, and channelLabelsForLayout turns
// either into a plain label vector that can be compared directly. The AAC table runs one test per
// row and ties three results together: the mask gives a tag, the tag gives labels, and the same
// mask gives the reordering. Refusals are caught by hand where the message text matters as well as
// the exception type.
AudioChannelLayout tagged(uint32_t tag) {
    AudioChannelLayout layout;
    layout.mChannelLayoutTag = tag;
    return layout;
}

// Leaves the tag at the struct's default, so the labels are read from the descriptions. The count
// is stored separately from the vector and must match its size.
AudioChannelLayout described(const Labels& labels) {
    AudioChannelLayout layout;
    for (AudioChannelLabel label : labels) {
        AudioChannelDescription d;
        d.mChannelLabel = label;
        layout.mChannelDescriptions.push_back(d);
    }
    layout.mNumberChannelDescriptions = static_cast<uint32_t>(labels.size());
    return layout;
}

struct AacCase {
    uint32_t mask;
    uint32_t tag;
    Labels order; // labels of the tag
};

class AacMapping : public ::testing::TestWithParam<AacCase> {};

// The low 16 bits of a tag hold its channel count. Mask 0x3F gives 0x7C0006, whose labels are 3 1
// 2 10 11 4, and 0x7C0006 & 0xFFFF is 6.
TEST_P(AacMapping, MaskGivesTagWhoseLayoutHasTheChannelCount) {
    const AacCase& c = GetParam();
    EXPECT_EQ(aacChannelMapping(c.mask), c.tag);
    Labels labels = channelLabelsForLayout(tagged(c.tag));
    EXPECT_EQ(labels, c.order);
    EXPECT_EQ(labels.size(), c.tag & 0xFFFF);
    // Every row's order is a permutation of 1..n.
    std::vector<uint32_t> order = aacChannelOrder(c.mask);
    // Sorting a copy shows a dropped or doubled channel without fixing the order itself: {3, 1, 2,
    // 5, 6, 4} sorts to 1 to 6.
    std::vector<uint32_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    for (uint32_t i = 0; i < sorted.size(); ++i)
        EXPECT_EQ(sorted[i], i + 1);
}

// Masks may share a tag, so a tag's labels are not always the mask's own. Mask 0x107 holds L R C
// and the back centre, 0x1C4 holds C Lc Rc and the back centre, yet both give 0x740004. Likewise
// the pair at bits 4 and 5 comes out as labels 10 and 11.
INSTANTIATE_TEST_SUITE_P(Table, AacMapping,
                         ::testing::Values(AacCase{0x4, 0x640001, {3}}, AacCase{0x3, 0x650002, {1, 2}},
                                           AacCase{0x7, 0x720003, {3, 1, 2}},
                                           AacCase{0x33, 0x6C0004, {1, 2, 10, 11}},
                                           AacCase{0x107, 0x740004, {3, 1, 2, 9}},
                                           AacCase{0x1C4, 0x740004, {3, 1, 2, 9}},
                                           AacCase{0x37, 0x780005, {3, 1, 2, 10, 11}},
                                           AacCase{0x3F, 0x7C0006, {3, 1, 2, 10, 11, 4}},
                                           AacCase{0x137, 0x8D0006, {3, 1, 2, 10, 11, 9}},
                                           AacCase{0x13F, 0x8E0007, {3, 1, 2, 10, 11, 9, 4}},
                                           AacCase{0xFF, 0x7F0008, {3, 7, 8, 1, 2, 10, 11, 4}},
                                           AacCase{0x637, 0x8F0007, {3, 1, 2, 10, 11, 5, 6}},
                                           AacCase{0x63F, 0xB70008, {3, 1, 2, 10, 11, 5, 6, 4}},
                                           AacCase{0x737, 0x900008, {3, 1, 2, 10, 11, 5, 6, 9}},
                                           // Side pair without back pair reads as the back pair.
                                           AacCase{0x603, 0x6C0004, {1, 2, 10, 11}},
                                           AacCase{0x60F, 0x7C0006, {3, 1, 2, 10, 11, 4}}));

// The order holds 1-based positions among the mask's set bits, not labels. Bits 9 and 10 in 0x60F
// and bits 4 and 5 in 0x3F are both the fifth and sixth set bits, so the two results agree.
TEST(AacChannelOrder, FiveOneWithSideOrBackPairHasTheSameOrder) {
    std::vector<uint32_t> expected = {3, 1, 2, 5, 6, 4};
    EXPECT_EQ(aacChannelOrder(0x60F), expected);
    EXPECT_EQ(aacChannelOrder(0x3F), expected);
}

TEST(AacChannelOrder, SevenOneFrontWideAndRearSevenOne) {
    // Input in mask-bit order L R C LFE Rls Rrs Lc Rc; AAC wants C Lc Rc L R Ls Rs LFE.
    EXPECT_EQ(aacChannelOrder(0xFF), (std::vector<uint32_t>{3, 7, 8, 1, 2, 5, 6, 4}));
    // L R C LFE Rls Rrs Ls Rs; AAC wants C L R Ls Rs Rls Rrs LFE.
    EXPECT_EQ(aacChannelOrder(0x63F), (std::vector<uint32_t>{3, 1, 2, 7, 8, 5, 6, 4}));
}

// The refused masks are a surround set without centre (0x60B), no channel at all, a lone left, ten
// channels, and a back pair with no front.
TEST(AacMappingErrors, MasksWithoutAnAacLayoutAreRefused) {
    for (uint32_t mask : {0x60Bu, 0x0u, 0x1u, 0x3FFu, 0x30u}) {
        SCOPED_TRACE(mask);
        try {
            aacChannelMapping(mask);
            FAIL() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "No channel mapping to AAC defined");
        }
        // The reordering has to refuse the same masks as the tag lookup, so a caller cannot get an
        // order for a layout that has no tag.
        EXPECT_THROW(aacChannelOrder(mask), std::runtime_error);
    }
}

// Renumbering depends on the list: 5 and 6 become 10 and 11 in a 5.1 list, while 33 and 34 become
// 5 and 6. Label 42 becomes the centre, 301 and 302 become left and right, and 35 and 36 pass
// unchanged.
TEST(ChannelLabelsForLayout, DescriptionsAreBroughtIntoTheProgramsNumbering) {
    EXPECT_EQ(channelLabelsForLayout(described({3, 1, 2, 5, 6, 4})), (Labels{3, 1, 2, 10, 11, 4}));
    EXPECT_EQ(channelLabelsForLayout(described({1, 2, 33, 34})), (Labels{1, 2, 5, 6}));
    EXPECT_EQ(channelLabelsForLayout(described({42})), (Labels{3}));
    EXPECT_EQ(channelLabelsForLayout(described({301, 302})), (Labels{1, 2}));
    EXPECT_EQ(channelLabelsForLayout(described({35, 36})), (Labels{35, 36}));
}

// Bit i gives label i + 1 with no renumbering, so 5 and 6 stay here although a description list
// with them yields 10 and 11.
TEST(ChannelLabelsForLayout, BitmapAndTagForms) {
    AudioChannelLayout bitmap = tagged(kAudioChannelLayoutTag_UseChannelBitmap);
    bitmap.mChannelBitmap = 0x3F;
    EXPECT_EQ(channelLabelsForLayout(bitmap), (Labels{1, 2, 3, 4, 5, 6}));
    // A tag ignores the bitmap and descriptions it may carry.
    AudioChannelLayout quad = described({42});
    quad.mChannelLayoutTag = 0xB90004;
    // Reading the description instead of the tag would give {3}, since label 42 maps to the
    // centre.
    EXPECT_EQ(channelLabelsForLayout(quad), (Labels{1, 2, 5, 6}));
    EXPECT_EQ(channelLabelsForLayout(tagged(0xDB0008)), (Labels{1, 2, 5, 6, 10, 11, 3, 4}));
    EXPECT_EQ(channelLabelsForLayout(tagged(0xA70008)), (Labels{1, 3, 2, 10, 11, 4, 12, 14}));
}

TEST(ChannelLabelsForLayout, UnknownTagIsRefused) {
    for (uint32_t tag : {0x660002u, 0x10001u, 0xFFFF0000u}) {
        try {
            channelLabelsForLayout(tagged(tag));
            FAIL() << "accepted " << tag;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Unsupported channel layout");
        }
    }
}

// The limit counts labels, taken from the lowest bit up. Bit 31 must work too and gives label 32.
TEST(ChannelLabelsFromBitmap, StopsAtTheLimit) {
    EXPECT_EQ(channelLabelsFromBitmap(0x3F, 2), (Labels{1, 2}));
    EXPECT_EQ(channelLabelsFromBitmap(0x80000001u), (Labels{1, 32}));
    EXPECT_TRUE(channelLabelsFromBitmap(0).empty());
}

// Label n sets bit n - 1, so 10 and 11 add 0x200 and 0x400 to the 0xF of labels 1 to 4, giving
// 0x60F. Label 35 has no bit in a 32-bit mask and is refused.
TEST(ChannelMaskFromLabels, OrOfBitsAndRefusalAbove32) {
    EXPECT_EQ(channelMaskFromLabels({}), 0u);
    EXPECT_EQ(channelMaskFromLabels({3, 1, 2, 10, 11, 4}), 0x60Fu);
    EXPECT_EQ(channelMaskFromLabels({32}), 0x80000000u);
    EXPECT_EQ(channelMaskFromLabels({0}), 0x80000000u);
    try {
        channelMaskFromLabels({1, 35});
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Not supported channel layout");
    }
}

// The index is the channel count; 0 and 9 lie outside the tables and give 0. The two tables may
// choose different speakers for one count: four channels give mask 0x33, with a back pair, but tag
// 0x740004, with a back centre.
TEST(DefaultMasksAndAlacTags, Tables) {
    const uint32_t masks[] = {0, 0x4, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x13F, 0x63F, 0};
    const uint32_t tags[] = {0,        0x640001, 0x650002, 0x720003, 0x740004,
                             0x780005, 0x7C0006, 0x8E0007, 0x7F0008, 0};
    for (uint32_t n = 0; n <= 9; ++n) {
        EXPECT_EQ(defaultChannelMask(n), masks[n]) << n;
        EXPECT_EQ(alacChannelLayoutTag(n), tags[n]) << n;
    }
}

// The result lists 1-based positions in ascending label order. In {3, 1, 2, 10, 11, 4} label 1
// stands at position 2, label 2 at 3, label 3 at 1 and label 4 at 6, hence 2 3 1 6 4 5.
TEST(ChannelOrderByLabel, SortsPositionsByLabelKeepingTies) {
    EXPECT_EQ(channelOrderByLabel({3, 1, 2, 10, 11, 4}), (std::vector<uint32_t>{2, 3, 1, 6, 4, 5}));
    EXPECT_EQ(channelOrderByLabel({2, 1, 2}), (std::vector<uint32_t>{2, 1, 3}));
    EXPECT_TRUE(channelOrderByLabel({}).empty());
}

// One label reads as mono whichever it is, and an empty list reads as stereo. Otherwise label 4 is
// counted after the dot, so six labels including it give 5.1, and the names keep the order of the
// input.
TEST(DescribeChannelLayout, Texts) {
    struct Case {
        Labels labels;
        const char* text;
    } cases[] = {
        {{3}, "Mono"},
        {{9}, "Mono"},
        {{}, "Stereo"},
        {{1, 2}, "Stereo"},
        {{3, 4}, "1.1 (C LFE)"},
        {{1, 2, 3}, "3.0 (L R C)"},
        {{1, 2, 4}, "2.1 (L R LFE)"},
        {{3, 1, 2, 10, 11, 4}, "5.1 (C L R Ls Rs LFE)"},
        {{1, 2, 35, 0}, "4.0 (L R Lw ?)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describeChannelLayout(c.labels), c.text);
}

// Named labels are not contiguous: 18 and 33 have names but 19 has none, so a lookup must handle
// gaps. EXPECT_STREQ compares the characters, not the pointers.
TEST(ChannelLabelName, NamesAndUnknown) {
    EXPECT_STREQ(channelLabelName(18), "Tbr");
    EXPECT_STREQ(channelLabelName(33), "Rls");
    EXPECT_STREQ(channelLabelName(36), "Rw");
    EXPECT_STREQ(channelLabelName(0), "?");
    EXPECT_STREQ(channelLabelName(19), "?");
}

} // namespace
