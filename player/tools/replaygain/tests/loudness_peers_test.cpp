// The meters beside outside loudness measurements of the same sox-made
// signals: libebur128 (gain, album gain, sample and true peak), ffmpeg's
// ebur128 filter, and metaflac's classic ReplayGain on FLAC files.
#include <gtest/gtest.h>

#include <ebur128.h>

#include <cmath>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "player/playback/dsp/resampler_soxr.h"
#include "player/tools/replaygain/meters/peak_meter.h"
#include "player/tools/replaygain/meters/r128_meter.h"
#include "player/tools/replaygain/scanner_service.h"
#include "player/tools/replaygain/tests/support/rg_signals.h"

namespace {

// Renders a set of signals once for the suite, scans each through a full scan instance and holds
// the results to independent measurements within fixed tolerances. The files stay in a shared
// temporary folder because ffmpeg and metaflac read them from disk, while the meters and
// libebur128 work on the same samples decoded into memory. Loudness in LUFS is turned into a gain
// as -18 minus the loudness. Album values come from merging the track results one by one.
rg_meter_settings real_settings() {
    rg_meter_settings s;
    // The source rate goes unused, as the resampler is built from its target alone. Conversion has
    // to be real here because the measured values themselves are compared.
    s.make_resampler = [](unsigned, unsigned target) -> service_ptr_t<dsp> {
        return new service_impl_t<soxr_resampler_dsp>(target, 1.0f);
    };
    return s;
}

// Owns a libebur128 state that has taken in the whole signal by the time the constructor returns,
// so it can be queried at once. The destructor frees the state, so a raw pointer copied from it is
// good only while the object lives.
struct oracle {
    ebur128_state* state = nullptr;
    explicit oracle(const rg_test::signal& s) {
        // Each quantity read later must be requested here; libebur128 answers a query for a mode
        // that was not enabled with an error.
        state = ebur128_init(s.channels, s.rate,
                             EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK);
        // A lone centre channel counts as both sides of a pair.
        if (s.channels == 1) ebur128_set_channel(state, 0, EBUR128_DUAL_MONO);
        // The length is in frames, not samples: 20 s at 48000 Hz is 960000 for any channel count.
        // The mono weighting is set before this because libebur128 applies it while frames are
        // added.
        ebur128_add_frames_double(state, s.samples.data(), s.frames());
    }
    ~oracle() { ebur128_destroy(&state); }
    double loudness() const {
        double out = 0;
        ebur128_loudness_global(state, &out);
        return out;
    }
    // libebur128 keeps one peak per channel and the scanner reports one per track, so the largest
    // is taken. The getter is passed in, which lets the same loop serve sample and true peaks.
    double peak(int (*get)(ebur128_state*, unsigned, double*)) const {
        double most = 0;
        for (unsigned c = 0; c < state->channels; ++c) {
            double v = 0;
            get(state, c, &v);
            most = std::max(most, v);
        }
        return most;
    }
};

// Converts an amplitude to decibels: 0.5 gives about -6.02, and 0 gives minus infinity.
double db(double v) {
    return 20 * std::log10(v);
}

class LoudnessPeers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Has to come first, since the paths below are all built from this folder.
        dir = new rg_test::temp_folder;
        const auto noise = [](const char* seconds) {
            return std::vector<std::string>{"synth", seconds, "pinknoise", "vol", "0.3"};
        };
        ASSERT_TRUE(rg_test::make_with_sox(dir->file("pink.wav"), 44100, 2, noise("20"), {"-b", "24"}));
        ASSERT_TRUE(rg_test::make_with_sox(dir->file("t.wav"), 48000, 2,
                                           {"synth", "20", "sine", "997", "vol", "0.25"}, {"-b", "24"}));
        ASSERT_TRUE(rg_test::make_with_sox(dir->file("n.wav"), 48000, 2, noise("20"), {"-b", "24"}));
        int status = -1;
        // Mixes the tone and the noise into one file. The status starts at -1, so the assertion
        // also fails if no exit status is ever stored.
        rg_test::capture(
            {"sox", "-m", dir->file("t.wav"), dir->file("n.wav"), "-b", "24", dir->file("tone.wav")},
            &status);
        ASSERT_EQ(status, 0);
        ASSERT_TRUE(rg_test::make_with_sox(dir->file("surround.wav"), 48000, 6,
                                           {"synth", "20", "pinknoise", "gain", "-20"}, {"-b", "24"}));
        ASSERT_TRUE(rg_test::make_with_sox(dir->file("mono.wav"), 44100, 1, noise("15"), {"-b", "24"}));
        // t.wav and n.wav are only inputs to the mix and are not measured. Each name doubles as
        // the file's stem, which lets the ffmpeg test find the WAV belonging to a signal.
        for (const char* name : {"pink", "tone", "surround", "mono"})
            signals.push_back({name, rg_test::read_with_sox(dir->file(std::string(name) + ".wav"),
                                                            dir->file(std::string(name) + ".raw"))});
    }
    static void TearDownTestSuite() {
        delete dir;
        signals.clear();
    }
    // A pointer, so the folder is created and removed with the suite rather than at program start
    // and exit.
    static inline rg_test::temp_folder* dir = nullptr;
    static inline std::vector<std::pair<std::string, rg_test::signal>> signals;
};

// Flags of 3 build both meters. Chunks of 4410 frames last 100 ms at 44100 Hz but only about 92 ms
// at 48000 Hz, so at the higher rate measuring blocks end in the middle of chunks.
replaygain_scan_result::ptr scan(const rg_test::signal& s, const rg_meter_settings& settings) {
    auto instance = rg_scan_instance_create(settings, 3);
    rg_test::feed(s, 4410, [&](const audio_chunk& c) { instance->process_chunk(c); });
    return instance->finalize();
}

TEST_F(LoudnessPeers, GainsAndPeaksMatchLibebur128) {
    replaygain_scan_result::ptr album;
    // Kept until the end of the test: states holds raw pointers into these objects, and the album
    // loudness is computed from all of them after the loop.
    std::vector<std::unique_ptr<oracle>> oracles;
    std::vector<ebur128_state*> states;
    for (const auto& [name, s] : signals) {
        SCOPED_TRACE(name);
        const auto result = scan(s, real_settings());
        oracles.push_back(std::make_unique<oracle>(s));
        const oracle& o = *oracles.back();
        states.push_back(o.state);
        // A loudness of -18 LUFS means a gain of 0, so a signal at -23 LUFS should read +5 dB.
        EXPECT_NEAR(result->get_gain(), -18.0 - o.loudness(), 0.05);
        EXPECT_NEAR(result->get_peak(), o.peak(ebur128_sample_peak), 1e-6);
        // On the first pass the album is still empty, and merge hands back the track's own result.
        album = result->merge(album);
    }
    double album_loudness = 0;
    // Gates the blocks of all the states together instead of averaging the track values, which is
    // what the merged result has to reproduce.
    ebur128_loudness_global_multiple(states.data(), states.size(), &album_loudness);
    EXPECT_NEAR(album->get_gain(), -18.0 - album_loudness, 0.05);
}

TEST_F(LoudnessPeers, TruePeakAtFactorFourMatchesLibebur128) {
    auto settings = real_settings();
    settings.true_peak = true;
    // libebur128 also oversamples by four at these sample rates, so both sides look for peaks on
    // an equally fine grid.
    settings.true_peak_factor = 4;
    for (const auto& [name, s] : signals) {
        SCOPED_TRACE(name);
        const oracle o(s);
        const float sample_peak = scan(s, rg_meter_settings{})->get_peak();
        const float true_peak = scan(s, settings)->get_peak();
        EXPECT_GE(true_peak, sample_peak);
        // The two interpolate with different filters, so an exact match can't be expected; 0.2 dB
        // allows about 2.3 percent of amplitude.
        EXPECT_NEAR(db(true_peak), db(o.peak(ebur128_true_peak)), 0.2);
    }
}

// The integrated loudness ffmpeg's ebur128 filter prints in its summary.
// A mono file is measured as dual mono, as the meters weigh a lone centre.
double ffmpeg_loudness(const std::string& path, bool mono = false) {
    const std::string out = rg_test::capture({"ffmpeg", "-nostats", "-hide_banner", "-i", path, "-af",
                                              mono ? "ebur128=dualmono=true" : "ebur128", "-f", "null", "-"});
    std::smatch m;
    std::string::const_iterator from = out.begin();
    double last = NAN;
    static const std::regex integrated(R"(I:\s+(-?[0-9.]+) LUFS)");
    // The filter prints running values in the same form while it works, so the search goes on to
    // the last match, the one in the summary. If nothing matches, NAN is returned, and a nearness
    // check against NAN fails.
    while (std::regex_search(from, out.end(), m, integrated)) {
        last = std::stod(m[1]);
        // Continues after the whole match; starting again at the same place would find it for
        // ever.
        from = m[0].second;
    }
    return last;
}

TEST_F(LoudnessPeers, GainsMatchFfmpegsFilter) {
    for (const auto& [name, s] : signals) {
        SCOPED_TRACE(name);
        const double loudness = ffmpeg_loudness(dir->file(name + ".wav"), s.channels == 1);
        // Separates a missing or unreadable summary from a real difference in loudness.
        ASSERT_FALSE(std::isnan(loudness));
        EXPECT_NEAR(scan(s, real_settings())->get_gain(), -18.0 - loudness, 0.1);
    }
}

TEST_F(LoudnessPeers, Tech3341CaseOneReadsMinus23) {
    // 20 s of a stereo 1 kHz sine at -23 dBFS is -23 LUFS: 5 dB below the
    // reference.
    ASSERT_TRUE(rg_test::make_with_sox(dir->file("case1.wav"), 48000, 2,
                                       {"synth", "20", "sine", "1000", "gain", "-23"}, {"-b", "24"}));
    const auto s = rg_test::read_with_sox(dir->file("case1.wav"), dir->file("case1.raw"));
    EXPECT_NEAR(scan(s, real_settings())->get_gain(), 5.0, 0.1);
    EXPECT_NEAR(ffmpeg_loudness(dir->file("case1.wav")), -23.0, 0.1);
}

// The value of a "NAME=-1.23 dB" tag.
double tag_db(const std::string& path, const char* name) {
    const std::string out = rg_test::capture({"metaflac", std::string("--show-tag=") + name, path});
    const auto at = out.find('=');
    // std::stod stops at the space before the unit, so "=-6.50 dB" gives -6.5. A missing tag gives
    // NAN, which then fails the comparison.
    return at == std::string::npos ? NAN : std::stod(out.substr(at + 1));
}

// Tones agree within 0.02 dB. On broadband noise metaflac's values sit up to
// 0.03 dB from ours (three histogram bins), so the noise file gets 0.04.
TEST_F(LoudnessPeers, ClassicGainsMatchMetaflac) {
    auto settings = real_settings();
    settings.classic_mode = true;
    for (unsigned rate : {44100u, 48000u}) {
        SCOPED_TRACE(rate);
        // The rate is part of each file name, so the second pass works on fresh files instead of
        // ones already tagged by the first.
        const std::string r = std::to_string(rate);
        const std::vector<std::string> files = {dir->file("a" + r + ".flac"), dir->file("b" + r + ".flac"),
                                                dir->file("c" + r + ".flac")};
        const std::vector<double> tolerance = {0.02, 0.02, 0.04};
        ASSERT_TRUE(rg_test::make_with_sox(files[0], rate, 2, {"synth", "6", "sine", "440", "vol", "0.1"},
                                           {"-b", "16"}));
        ASSERT_TRUE(rg_test::make_with_sox(files[1], rate, 2, {"synth", "5", "sine", "2500", "vol", "0.5"},
                                           {"-b", "16"}));
        ASSERT_TRUE(rg_test::make_with_sox(files[2], rate, 2, {"synth", "8", "pinknoise", "vol", "0.3"},
                                           {"-b", "16"}));
        int status = -1;
        // All three files go into one call because metaflac computes the album gain over the files
        // it is given together. It writes the same album value to each, so reading it from the
        // first file is enough.
        rg_test::capture({"metaflac", "--add-replay-gain", files[0], files[1], files[2]}, &status);
        ASSERT_EQ(status, 0);
        replaygain_scan_result::ptr album;
        for (std::size_t i = 0; i < files.size(); ++i) {
            const auto s = rg_test::read_with_sox(files[i], files[i] + ".raw");
            const auto result = scan(s, settings);
            EXPECT_NEAR(result->get_gain(), tag_db(files[i], "REPLAYGAIN_TRACK_GAIN"), tolerance[i])
                << files[i];
            album = result->merge(album);
        }
        // The album keeps the tighter bound although the noise file is part of it.
        EXPECT_NEAR(album->get_gain(), tag_db(files[0], "REPLAYGAIN_ALBUM_GAIN"), 0.02);
    }
}

} // namespace
