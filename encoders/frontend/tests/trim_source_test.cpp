// --start, --end and --delay applied to counting sources.
#include "encoders/frontend/inputs/input_factory.h"

#include "encoders/sources/composite_source.h"
#include "encoders/sources/tests/support/counting_source.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

// Checks trimSource by the sample values it lets through. CountingSource delivers each frame's own
// index as its value, so the first and last values read show where a window was cut, and zeros in
// front show added silence. Each test fills an Options with timeOptions, where nullptr stands for
// a switch not given, then either wraps a source and drains it with readAll or compares the error
// text. A wrapped source is sought to 0 before it is read.
Options timeOptions(const char* start, const char* end, const char* delay) {
    Options opts;
    opts.start = start;
    opts.end = end;
    opts.delay = delay;
    return opts;
}

// Reads until readSamples returns 0. The returned count is used as a number of buffer elements,
// which fits the one-channel sources read here.
std::vector<int32_t> readAll(ISource& source) {
    std::vector<int32_t> frames;
    std::vector<int32_t> buffer(4096);
    while (size_t n = source.readSamples(buffer.data(), buffer.size()))
        frames.insert(frames.end(), buffer.begin(), buffer.begin() + static_cast<long>(n));
    return frames;
}

} // namespace

TEST(TrimSource, NoSwitchKeepsTheSourceAndStartZeroStillWraps) {
    auto source = std::make_shared<CountingSource>(1000);
    // Compares the pointers: without a switch the very same object comes back, not a wrapper of
    // equal length.
    EXPECT_EQ(trimSource(source, Options{}), source);
    for (auto opts : {timeOptions("0", nullptr, nullptr), timeOptions(nullptr, nullptr, "0")}) {
        auto trimmed = trimSource(source, opts);
        auto* window = dynamic_cast<TrimmedSource*>(trimmed.get());
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->start(), 0u);
        EXPECT_EQ(window->length(), 1000u);
    }
}

TEST(TrimSource, DelayPutsSilenceInFront) {
    for (const char* delay : {"1", "44100s"}) {
        auto source = std::make_shared<CountingSource>(100, 1, 44100);
        source->format().mBitsPerChannel = 16;
        auto trimmed = trimSource(source, timeOptions(nullptr, nullptr, delay));
        ASSERT_NE(dynamic_cast<CompositeSource*>(trimmed.get()), nullptr);
        EXPECT_EQ(trimmed->length(), 44100u + 100u);
        trimmed->seekTo(0);
        auto frames = readAll(*trimmed);
        ASSERT_EQ(frames.size(), 44200u) << delay;
        EXPECT_EQ(std::count(frames.begin(), frames.begin() + 44100, 0), 44100);
        // Source frame 0 has the value 0 and cannot be told from silence, so index 44101, holding
        // source frame 1, is the first that proves the position.
        EXPECT_EQ(frames[44101], 1);
    }
}

TEST(TrimSource, NegativeDelayAndStartWindows) {
    auto source = std::make_shared<CountingSource>(200000, 1, 44100);
    auto late = trimSource(source, timeOptions(nullptr, nullptr, "-1"));
    late->seekTo(0);
    EXPECT_EQ(late->length(), 200000u - 44100u);
    EXPECT_EQ(readAll(*late).front(), 44100);

    auto window = trimSource(source, timeOptions("100s", "150s", nullptr));
    window->seekTo(0);
    auto frames = readAll(*window);
    ASSERT_EQ(frames.size(), 50u);
    // The end is exclusive: 100s to 150s gives 50 frames with the values 100 to 149.
    EXPECT_EQ(frames.front(), 100);
    EXPECT_EQ(frames.back(), 149);
}

TEST(TrimSource, NegativeStartWithEndCountsTheEndInTheInputsTimeline) {
    auto source = std::make_shared<CountingSource>(48000 * 20, 1, 48000);
    source->format().mBitsPerChannel = 16;
    auto trimmed = trimSource(source, timeOptions("-0.5", "10", nullptr));
    // Half a second of silence is 24000 frames, and the input up to its own 10 s mark is 480000,
    // together 504000. Counting the end from the start of the silence would give 480000.
    EXPECT_EQ(trimmed->length(), 504000u);
    trimmed->seekTo(0);
    auto frames = readAll(*trimmed);
    ASSERT_EQ(frames.size(), 504000u);
    EXPECT_EQ(frames[23999], 0);
    EXPECT_EQ(frames[24001], 1);
    EXPECT_EQ(frames.back(), 479999);
}

TEST(TrimSource, StartBeyondAKnownLengthFailsButAPipeAcceptsIt) {
    auto file = std::make_shared<CountingSource>(1000);
    EXPECT_EQ(errorOf([&] { trimSource(file, timeOptions("2000s", nullptr, nullptr)); }),
              "Start/end offset exceeds length of input file");
    EXPECT_EQ(errorOf([&] { trimSource(file, timeOptions("10s", "1001s", nullptr)); }),
              "Start/end offset exceeds length of input file");
    // An unknown length leaves nothing to compare the start with, so trimming succeeds and reading
    // simply finds no frames.
    auto pipe = std::make_shared<CountingSource>(kUnknownLength, 1, 44100, TagMap{}, 1000);
    auto trimmed = trimSource(pipe, timeOptions("2000s", nullptr, nullptr));
    trimmed->seekTo(0);
    EXPECT_EQ(readAll(*trimmed).size(), 0u);
}

TEST(TrimSource, EndBeforeStartOrNegativeIsRefused) {
    struct Case {
        const char *start, *end, *delay, *error;
    };
    // An end equal to the start is refused as well. A delay does not rescue a negative end, and a
    // delay of -1 moves the start past an end of 0.5.
    const Case cases[] = {
        {"10", "5", nullptr, "Invalid time spec for --end"},
        {"10", "10", nullptr, "Invalid time spec for --end"},
        {nullptr, "-1", nullptr, "Invalid time spec for --end"},
        {nullptr, "-0.5", "1", "Invalid time spec for --end"},
        {nullptr, "0.5", "-1", "Invalid time spec for --end"},
        {"x", nullptr, nullptr, "Invalid time spec for --start"},
        {nullptr, "1:2:3:4", nullptr, "Invalid time spec for --end"},
        {nullptr, nullptr, "abc", "Invalid time spec for --delay"},
    };
    for (const auto& c : cases) {
        // Sixty seconds lie beyond every time in the table, so the length error cannot come up
        // instead.
        for (uint64_t length : {uint64_t(44100 * 60), kUnknownLength}) {
            auto source = std::make_shared<CountingSource>(length, 1, 44100, TagMap{}, 44100 * 60);
            EXPECT_EQ(errorOf([&] { trimSource(source, timeOptions(c.start, c.end, c.delay)); }), c.error)
                << (c.start ? c.start : "-") << " " << (c.end ? c.end : "-") << " "
                << (c.delay ? c.delay : "-");
        }
    }
}
