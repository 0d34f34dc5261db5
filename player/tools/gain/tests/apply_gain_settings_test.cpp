// The arithmetic of the gain jobs: changes, steps, shifted values, workers,
// the Opus header gain and the report lines of a failed file.
#include <gtest/gtest.h>

#include <cmath>

#include "player/tools/gain/apply_gain_settings.h"
#include "player/tools/gain/scale_engine.h"

using namespace lossless_gain;

namespace {

// Keeps a copy of the text of each log call, whatever its severity, so a test can count lines that
// are plain notes as well as problems.
class recording_logger : public lossless_gain::event_logger {
public:
    void log(const std::string& text, int severity) override {
        lines.push_back(text);
        // The base class must still get the call, because the tests also ask it for problems().
        lossless_gain::event_logger::log(text, severity);
    }
    std::vector<std::string> lines;
};

// With the target of 89 a stored gain is used as it stands. Another target adds the difference, so
// 95 turns -7.3 dB into -1.3 dB.
apply_gain_settings settings(int mode, float target = 89.0f, bool clip = false, bool increase = false) {
    apply_gain_settings s;
    s.mode = mode;
    s.target_level = target;
    s.prevent_clipping = clip;
    s.only_increase = increase;
    return s;
}

// Give it a gain that is set, since the formatter's result is not looked at here.
std::string gainText(float gain) {
    char text[16];
    replaygain_format_gain(gain, text);
    return text;
}

} // namespace

// One Layer III step is about 1.505 dB and the wanted change goes to the nearest step: -7.3 /
// 1.505 = -4.85 gives -5, and -4.0 / 1.505 = -2.66 gives -3. A change that clipping prevention or
// the increase rule holds back leaves one log line but no problem.
TEST(ApplyGainSteps, Table) {
    struct {
        apply_gain_settings s;
        float gain, peak;
        int steps;
        std::size_t logLines;
    } cases[] = {
        {settings(0), -7.3f, 0.5f, -5, 0},
        {settings(0, 95.0f), -7.3f, 0.5f, -1, 0},
        {settings(0, 89.0f, true), 2.0f, 0.9f, 0, 1},   // limit floor(0.915 / 1.505) = 0 steps
        {settings(0, 89.0f, true), -3.0f, 0.9f, -2, 0}, // below the limit already
        {settings(0, 89.0f, false, true), -2.0f, 0.5f, 0, 1},
        {settings(0, 89.0f, false, true), 3.1f, 0.5f, 2, 0},
        {settings(1), -4.0f, 0.5f, -3, 0},
    };
    for (const auto& c : cases) {
        recording_logger logger;
        EXPECT_EQ(apply_gain_steps(c.s, c.gain, c.peak, gain_step_layer3, logger), c.steps) << c.gain;
        EXPECT_EQ(logger.lines.size(), c.logLines) << c.gain;
        EXPECT_TRUE(logger.problems().empty());
    }
    // Mode 2 takes its own gain and ignores the values passed in, here an unset gain and peak.
    // With a Layer III step 4 dB would round to 3, so the result of 2 also shows that the step
    // argument is used.
    apply_gain_settings specified = settings(2);
    specified.specified_gain = 4.0f;
    recording_logger logger;
    EXPECT_EQ(apply_gain_steps(specified, -1000.0f, -1.0f, gain_step_layer2(), logger), 2);
    // A peak of 0 gives no usable limit, so clipping prevention throws even though this change
    // lowers the level.
    EXPECT_THROW(apply_gain_steps(settings(0, 89.0f, true), -3.0f, 0.0f, gain_step_layer3, logger),
                 std::runtime_error);
}

TEST(ApplyGainSteps, ShiftFollowsTheAppliedSteps) {
    replaygain_record values;
    values.track_gain = -7.3f;
    values.track_peak = 0.5f;
    // The shift is the change really applied, five whole steps, and not the -7.3 dB asked for.
    const double x = -5 * double(gain_step_layer3);
    EXPECT_NEAR(x, -7.53, 0.005);
    // The gain moves against the change, -7.3 + 7.53 = +0.23, and the peak moves with it, 0.5 *
    // 2^(-5/4) = 0.210224.
    const auto shifted = shift_replaygain_values(values, x);
    EXPECT_EQ(gainText(shifted.track_gain), "+0.23 dB");
    EXPECT_NEAR(shifted.track_peak, 0.210224, 1e-6);
    // Unset album values must stay unset and not turn into shifted numbers.
    EXPECT_FALSE(shifted.is_album_gain_set());
    EXPECT_FALSE(shifted.is_album_peak_set());
}

TEST(GainWorkers, Counts) {
    // Without the parallel flag there is one worker. Otherwise the count is the smallest of files,
    // processors and limit, where a limit of 0 means none, and it does not drop below 1 even for
    // no files.
    EXPECT_EQ(apply_gain_worker_count(false, 10, 8, 4), 1u);
    EXPECT_EQ(apply_gain_worker_count(true, 10, 8, 4), 4u);
    EXPECT_EQ(apply_gain_worker_count(true, 10, 8, 0), 8u);
    EXPECT_EQ(apply_gain_worker_count(true, 3, 8, 0), 3u);
    EXPECT_EQ(apply_gain_worker_count(true, 0, 8, 0), 1u);
    // Opus jobs stop at four workers however many processors there are.
    EXPECT_EQ(opus_gain_worker_count(true, 12, 16), 4u);
    EXPECT_EQ(opus_gain_worker_count(true, 3, 16), 3u);
    EXPECT_EQ(opus_gain_worker_count(false, 12, 16), 1u);
}

TEST(OpusNewHeaderGain, Table) {
    struct {
        apply_gain_settings s;
        float gain, peak, current;
        // No value means that the header is to be left alone.
        std::optional<std::string> written;
    } cases[] = {
        {settings(0), -6.2f, -1.0f, 0.0f, "-6.20 dB"},
        {settings(0, 95.0f), -6.2f, -1.0f, 0.0f, "-0.20 dB"},
        {settings(0, 89.0f, false, true), -6.2f, -1.0f, 1.0f, std::nullopt},
        {settings(0, 89.0f, true), 3.0f, 1.2f, 0.0f, "-1.58 dB"},
        {settings(3), 0.0f, -1.0f, 3.0f, "0.00 dB"},
        {settings(3), 0.0f, -1.0f, 0.0f, std::nullopt},
        // Values measured on output that includes the header gain: the
        // second run leaves the header as the first one set it.
        {settings(0), 0.0f, -1.0f, -1587.0f / 256.0f, std::nullopt},
        {settings(0), -1.0f, -1.0f, -2.0f, "-3.00 dB"},
    };
    for (const auto& c : cases) {
        // The change is added to the gain already in the header, so -2 and -1 give -3.00. A peak
        // of 1.2 allows at most 20 * log10(1 / 1.2) = -1.58 dB, which replaces the wanted +3. Mode
        // 3 writes 0 unless the header is at 0 already.
        const auto v = opus_new_header_gain(c.s, c.gain, c.peak, c.current);
        // This has to stop the test on a mismatch, or the next line could read an empty optional.
        ASSERT_EQ(v.has_value(), c.written.has_value()) << c.gain << " " << c.current;
        if (v) EXPECT_EQ(gainText(*v), *c.written);
    }
}

TEST(FailureReport, ThreeLinesPerFileWithThePathAsItIs) {
    // The quotes inside the second path are not escaped, and the empty line that ends each entry
    // lets entries be joined directly.
    const std::string report = failure_report_entry("/music/a.mp3", "Unsupported file format") +
                               failure_report_entry("/music/say \"hi\".mp3", "Object not found");
    EXPECT_EQ(report, "An error occurred while processing \"/music/a.mp3\" : Unsupported file format\n"
                      "The file was not completely processed.\n"
                      "\n"
                      "An error occurred while processing \"/music/say \"hi\".mp3\" : Object not found\n"
                      "The file was not completely processed.\n"
                      "\n");
}
