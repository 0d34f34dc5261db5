// Time specifications and the strict text conversions.
#include "encoders/frontend/util.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <stdexcept>
#include <utf8.h>

namespace {

// Pins down what parseTimeSpec accepts and the exact frame counts it gives, then the strict UTF-8
// and UTF-16 conversions and the text of throwCrtError. Each TimeCase becomes a test of its own
// through the parameterised suite, while the remaining tests stand alone.
struct TimeCase {
    const char* text;
    bool ok;
    int64_t frames;
};

class TimeSpec : public ::testing::TestWithParam<TimeCase> {};

TEST_P(TimeSpec, ReadsAt44100) {
    // A start value that no case expects, so a success that stores nothing is noticed.
    int64_t frames = 12345;
    EXPECT_EQ(parseTimeSpec(GetParam().text, 44100, &frames), GetParam().ok) << GetParam().text;
    if (GetParam().ok) {
        EXPECT_EQ(frames, GetParam().frames) << GetParam().text;
    }
}

// A cue frame is 44100 / 75 = 588 samples, so 3:30:37f is 210 * 44100 + 37 * 588 = 9282756.
INSTANTIATE_TEST_SUITE_P(Forms, TimeSpec,
                         ::testing::Values(TimeCase{"1.5", true, 66150}, TimeCase{"1:00", true, 2646000},
                                           TimeCase{"1:00:00", true, 158760000},
                                           TimeCase{"0:1:0f", true, 44100}, TimeCase{"0:0:1f", true, 588},
                                           TimeCase{"3:30:37f", true, 9282756},
                                           TimeCase{"-0.5", true, -22050}, TimeCase{"100s", true, 100},
                                           TimeCase{"-2048s", true, -2048}, TimeCase{"100sx", false, 0},
                                           TimeCase{"1:2:3x", false, 0}, TimeCase{"", false, 0},
                                           TimeCase{"abc", false, 0}, TimeCase{"1.5x", false, 0}));

TEST(TimeSpec, SampleCountIgnoresTheRate) {
    int64_t frames = 0;
    ASSERT_TRUE(parseTimeSpec("100s", 8000, &frames));
    EXPECT_EQ(frames, 100);
    EXPECT_FALSE(parseTimeSpec(nullptr, 44100, &frames));
}

TEST(TextConversion, RoundTripsAndRefusesMalformedInput) {
    std::string text = "Gr\xC3\xBC\xC3\x9F \xF0\x9F\x8E\xB5";
    std::u16string wide = utf8ToWide(text);
    EXPECT_EQ(wide.size(), 7u); // the note takes a surrogate pair
    EXPECT_EQ(wideToUtf8(wide), text);
    // C3 announces a continuation byte, but "(" is none. The next input instead ends after two
    // bytes of a three-byte sequence, which raises a different exception.
    EXPECT_THROW(utf8ToWide("bad\xC3("), utf8::invalid_utf8);
    EXPECT_THROW(utf8ToWide("cut\xE2\x82"), utf8::not_enough_room);
    EXPECT_THROW(wideToUtf8(std::u16string(1, char16_t(0xD800))), utf8::invalid_utf16);
}

TEST(CrtError, AddsTheSystemText) {
    // Set directly before the call, since throwCrtError reads errno on entry.
    errno = ENOENT;
    try {
        throwCrtError("x.wav");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "x.wav: No such file or directory");
    }
}

} // namespace
