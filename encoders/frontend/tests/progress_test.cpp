// The progress line with an injected clock and sinks.
#include "encoders/frontend/progress.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Drives the progress meter with a clock that moves only when a test moves it, so elapsed times,
// speeds and redraw intervals come out exact. What the meter would show is collected in memory:
// drawn lines, titles and the closing summary are kept apart. Each meter test moves the clock
// first, then updates, and looks at the stored line or at what was drawn.
TEST(FormatDuration, CutsAndClamps) {
    struct Case {
        double seconds;
        const char* text;
    };
    // Milliseconds are cut, not rounded, so 59.9999 stays below a minute. 400000 seconds are over
    // 111 hours and stop at the largest value shown; negative and non-finite input gives zero.
    for (auto c : {Case{0, "0:00.000"}, Case{59.9999, "0:59.999"}, Case{61.5, "1:01.500"},
                   Case{3600, "1:00:00.000"}, Case{400000, "99:59:59.000"}, Case{-5, "0:00.000"},
                   Case{std::numeric_limits<double>::quiet_NaN(), "0:00.000"},
                   Case{std::numeric_limits<double>::infinity(), "0:00.000"}})
        EXPECT_EQ(formatDuration(c.seconds), c.text) << c.seconds;
}

// 100-ns units per millisecond.
constexpr int64_t kMs = 10000;

// The callbacks hold a pointer to this object, so it must outlive the meter and stay where it is.
struct Screen {
    // Starting far from zero makes a meter that forgets to subtract its start time show up.
    int64_t now = 1700000000LL * 10000000LL;
    std::vector<std::string> writes;
    std::vector<std::string> titles;
    std::string log;

    ProgressMeter::Environment env(bool console = false) {
        ProgressMeter::Environment e;
        e.clock = [this] { return now; };
        e.write = [this](const std::string& s) { writes.push_back(s); };
        e.setTitle = [this](const std::string& s) { titles.push_back(s); };
        e.log = [this](const std::string& s) { log += s; };
        e.stderrValid = true;
        e.consoleVisible = console;
        e.programName = "vaxe";
        return e;
    }
};

TEST(ProgressMeter, FirstUpdateIsStoredAndFinishDrawsIt) {
    Screen screen;
    ProgressMeter meter(true, 441000, 44100, true, screen.env());
    screen.now += 50 * kMs;
    meter.update(44100);
    EXPECT_TRUE(screen.writes.empty());
    // One second of sound in 50 ms is 20 times real time, and the nine tenths left need 9 x 50 =
    // 450 ms.
    EXPECT_EQ(meter.line(), "\r[10.0%] 0:01.000/0:10.000 (20.0x), ETA 0:00.450  ");
    meter.finish(44100);
    // The line held back at 50 ms is drawn first, then the newline that ends it.
    ASSERT_EQ(screen.writes.size(), 2u);
    EXPECT_EQ(screen.writes[0], meter.line());
    EXPECT_EQ(screen.writes[1], "\n");
    EXPECT_EQ(screen.log, "44100/441000 samples processed in 0:00.050\n");
}

TEST(ProgressMeter, RedrawsAtMostEvery100ms) {
    Screen screen;
    ProgressMeter meter(true, 441000, 44100, true, screen.env());
    screen.now += 101 * kMs;
    meter.update(4096);
    screen.now += 50 * kMs;
    meter.update(8192);
    screen.now += 51 * kMs;
    meter.update(12288);
    // Draws fall at 101 ms and 202 ms. The update at 151 ms comes only 50 ms after the last draw
    // and is skipped.
    EXPECT_EQ(screen.writes.size(), 2u);
}

TEST(ProgressMeter, UnknownTotalShowsTimeAndSpeedOnly) {
    Screen screen;
    ProgressMeter meter(true, -1, 44100, true, screen.env());
    screen.now += 2000 * kMs;
    meter.update(88200);
    // 88200 samples at 44100 Hz are two seconds, done in two seconds. A percentage or ETA would
    // need the total.
    EXPECT_EQ(meter.line(), "\r0:02.000 (1.0x)   ");
    meter.finish(88200);
    EXPECT_EQ(screen.log, "88200/-1 samples processed in 0:02.000\n");
}

TEST(ProgressMeter, EndAtTheTotalShowsAHundredPercent) {
    Screen screen;
    ProgressMeter meter(true, 44100, 44100, false, screen.env());
    screen.now += 500 * kMs;
    meter.update(44100);
    EXPECT_EQ(meter.line(), "\r[100.0%] 0:01.000/0:01.000 (2.0x)  ");
    meter.finish(44100);
    EXPECT_EQ(screen.writes.back(), "\n");
}

TEST(ProgressMeter, SilentDrawsNothingButLogsTheSummary) {
    Screen screen;
    ProgressMeter meter(false, 44100, 44100, true, screen.env(true));
    screen.now += 500 * kMs;
    meter.update(22050);
    meter.finish(44100);
    EXPECT_TRUE(screen.writes.empty());
    EXPECT_TRUE(screen.titles.empty());
    // The summary takes the count given to finish, not the 22050 of the last update.
    EXPECT_EQ(screen.log, "44100/44100 samples processed in 0:00.500\n");
}

TEST(ProgressMeter, TitleFollowsTheLineEvery400msOnAConsole) {
    Screen screen;
    ProgressMeter meter(true, 441000, 44100, true, screen.env(true));
    for (int i = 1; i <= 10; ++i) {
        screen.now += 101 * kMs;
        meter.update(4410 * i);
    }
    // Titles at 505 ms and 909 ms after the start.
    ASSERT_EQ(screen.titles.size(), 2u);
    EXPECT_EQ(screen.titles[0].rfind("vaxe [", 0), 0u) << screen.titles[0];
    // The carriage return that starts the drawn line has no place in a title.
    EXPECT_EQ(screen.titles[0].find('\r'), std::string::npos);
}

TEST(ProgressMeter, ZeroRateAndZeroElapsedGiveNoNumbersOutOfNothing) {
    Screen screen;
    ProgressMeter meter(true, 100, 0, true, screen.env());
    meter.update(50);
    // Time and speed would divide by zero here and show as zero, while the percentage needs only
    // the two counts.
    EXPECT_EQ(meter.line(), "\r[50.0%] 0:00.000/0:00.000 (0.0x), ETA 0:00.000  ");
}

} // namespace
