// Channel reordering and labels.
#include "encoders/filters/channel_mapper.h"

#include "support/buffer_source.h"

#include <gtest/gtest.h>

// Runs small buffers through the mapper and compares the drained frames and the channel labels
// with results written out by hand. An order names, for each output position, the input channel to
// take, counted from 1. The cases cover samples of 2, 4 and 8 bytes, labels that come from a mask,
// from the upstream or from neither, and orders the constructor must refuse.
TEST(ChannelMapper, ReordersFramesOfEveryWidth) {
    {
        auto stereo = std::make_shared<BufferSource>(floatFormat(2, 16), std::vector<uint16_t>{1, 2, 3, 4});
        ChannelMapper swap(stereo, {2, 1}, 0, 0);
        EXPECT_EQ(drain<uint16_t>(swap), (std::vector<uint16_t>{2, 1, 4, 3}));
    }
    {
        auto cLR =
            std::make_shared<BufferSource>(intFormat(3, 24), std::vector<uint32_t>{3, 1, 2, 30, 10, 20});
        cLR->setLabels({3, 1, 2});
        // The order {2, 3, 1} turns the frame 3, 1, 2 into 1, 2, 3, and the labels must move in
        // the same way.
        ChannelMapper mapper(cLR, {2, 3, 1}, 0, 0);
        EXPECT_EQ(drain<uint32_t>(mapper), (std::vector<uint32_t>{1, 2, 3, 10, 20, 30}));
        EXPECT_EQ(*mapper.getChannels(), (ChannelLayout{1, 2, 3}));
    }
    {
        // 64-bit samples move whole.
        std::vector<double> samples{0.25, -0.75};
        auto wide = std::make_shared<BufferSource>(floatFormat(2, 64), samples);
        ChannelMapper swap(wide, {2, 1}, 0, 0);
        EXPECT_EQ(drain<double>(swap), (std::vector<double>{-0.75, 0.25}));
    }
}

TEST(ChannelMapper, LabelsFromMaskOrUpstream) {
    auto source = [] {
        return std::make_shared<BufferSource>(intFormat(3, 16), std::vector<uint32_t>{7, 8, 9});
    };
    ChannelMapper ascending(source(), {1, 2, 3}, 0x7, 0);
    EXPECT_EQ(*ascending.getChannels(), (ChannelLayout{1, 2, 3}));
    EXPECT_EQ(drain<uint32_t>(ascending), (std::vector<uint32_t>{7, 8, 9}));

    auto four = std::make_shared<BufferSource>(intFormat(4, 16), std::vector<uint32_t>{1, 2, 3, 4});
    // 0x33 has bits 0, 1, 4 and 5 set; bit n stands for label n + 1, which gives 1, 2, 5, 6.
    ChannelMapper masked(four, {1, 2, 3, 4}, 0x33, 0);
    EXPECT_EQ(*masked.getChannels(), (ChannelLayout{1, 2, 5, 6}));

    ChannelMapper unlabelled(source(), {3, 2, 1}, 0, 0);
    EXPECT_EQ(unlabelled.getChannels(), nullptr);
}

TEST(ChannelMapper, RefusesAnOrderOutsideTheChannels) {
    auto stereo = [] {
        return std::make_shared<BufferSource>(intFormat(2, 16), std::vector<uint32_t>{1, 2});
    };
    // For two channels, 3 is too high and 0 too low, and the last two lists have the wrong length.
    for (std::vector<uint32_t> order : {std::vector<uint32_t>{1, 3}, {0, 1}, {1}, {1, 2, 2}}) {
        std::string error;
        try {
            ChannelMapper mapper(stereo(), order, 0, 0);
        } catch (const std::exception& e) {
            error = e.what();
        }
        EXPECT_EQ(error, "ChannelMapper: invalid channel order");
    }
}
