/*
 * Checks the two conversions around channel masks: a channel count into a speaker mask, and a mask
 * into speaker names. The tables pin exact values, and the last test feeds the first conversion's
 * result into the second.
 */
#include "sdk/playback/channel_mask.h"

#include "foundation/zcl/stringLite.h"
#include "sdk/service/exceptions.h"

#include <gtest/gtest.h>

namespace {

TEST(ChannelConfigFromCount, GivesTheConventionalLayoutOrTheLowestBits) {
    // Each mask has as many bits set as there are channels: 11 is 8 + 2 + 1, front left, front
    // right and LFE. Nine channels take the lowest nine bits, 511.
    const struct {
        unsigned count;
        uint32_t mask;
    } cases[] = {
        {0, 0},     {1, 4},     {2, 3},     {3, 11},  // 2.1, no centre
        {4, 51},    {5, 59},                          // 4.1, no centre
        {6, 63},    {7, 1807},  {8, 1599},  {9, 511}, // 9 has no layout of its own
        {10, 1791}, {11, 2047}, {12, 4095}, {31, 0x7FFFFFFFu}, {32, 0xFFFFFFFFu},
    };
    for (const auto& c : cases)
        EXPECT_EQ(channel_config_from_count(c.count), c.mask) << c.count << " channels";
}

TEST(ChannelConfigFromCount, RejectsMoreThan32Channels) {
    // A 32-bit mask has no bit for a 33rd channel.
    EXPECT_THROW(channel_config_from_count(33), tamberlyne_io::exception_io_data);
    EXPECT_THROW(channel_config_from_count(0xFFFFFFFFu), tamberlyne_io::exception_io_data);
}

TEST(ChannelMaskToText, NamesSpeakersFromBitZeroUp) {
    const struct {
        uint32_t mask;
        const char* text;
    } cases[] = {
        {63, "FL FR FC LFE BL BR"},
        {0, ""},
        {4, "FC"},
        {0x600, "SL SR"},
        {0x20000, "TBR"},              // the last named speaker
        {0x3 | (1u << 20), "FL FR ?"}, // unnamed bits read "?"
        {(1u << 18) | (1u << 31), "? ?"},
    };
    for (const auto& c : cases) {
        // The old text must be replaced, not appended to, also when the mask is 0.
        zcl::stringLite out("left over");
        channel_mask_to_text(c.mask, out);
        EXPECT_EQ(out, c.text) << "mask " << c.mask;
    }
}

TEST(ChannelMaskToText, RoundTripsTheDefaultLayouts) {
    zcl::stringLite out;
    channel_mask_to_text(channel_config_from_count(3), out);
    EXPECT_EQ(out, "FL FR LFE");
    channel_mask_to_text(channel_config_from_count(8), out);
    EXPECT_EQ(out, "FL FR FC LFE BL BR SL SR");
}

} // namespace
