// The two gain jobs as the player starts them: real files behind the local
// file system, the ffmpeg plug-in as decoder, tag writer and editor, the
// file lock manager, a threaded process that runs each job at once, and
// recorders for the console, the popups and the track-database hints.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>

#include "player/tools/gain/gain_job_program.h"
#include "player/tools/gain/tests/gain_test_support.h"
#include "player/tools/tests/support/tool_test_core.h"
#include "plugins/ffmpeg-decoder/opus_header_gain.h"
#include "sdk/metadb/metadb_io.h"
#include "sdk/service/console.h"
#include "sdk/testing/test_metadb_io.h"

using namespace lossless_gain;

namespace {

// Logs calls as plain text: add_hint is dropped, a reader hint is kept with its path and the end
// of the list is kept as "done", so one vector compare checks both content and order. The mutex
// guards the writers, but the tests read calls without it, so they may do that just after a job
// has ended.
class recording_hints : public metadb_hint_list {
public:
    void add_hint(const metadb_handle_ptr&, const file_info&, const tamberlyne_io::t_filestats2&,
                  bool) override {}
    void add_hint_reader(const char* path, input_info_reader*, tamberlyne_io::abort_callback&) override {
        std::lock_guard<std::mutex> hold(lock);
        calls.push_back(std::string("reader ") + path);
    }
    void on_done() override {
        std::lock_guard<std::mutex> hold(lock);
        calls.push_back("done");
    }
    std::mutex lock;
    std::vector<std::string> calls;
};

class hint_metadb_io : public tam_testing::test_metadb_io {
public:
    // Hands out the same list at each call so that a test can reach it through hints. Several jobs
    // run in one test therefore add to one vector.
    service_ptr_t<metadb_hint_list> create_hint_list() override { return hints; }
    service_ptr_t<recording_hints> hints = new service_impl_t<recording_hints>();
};

class console_recorder : public console_sink {
public:
    // A negative length means that the text ends at its zero byte. Otherwise exactly length bytes
    // are copied, and no zero byte is needed after them.
    void print(const char* text, std::ptrdiff_t length) override {
        std::lock_guard<std::mutex> hold(lock);
        lines.emplace_back(text, length < 0 ? std::strlen(text) : std::size_t(length));
    }
    bool has_prefix(const std::string& prefix) {
        std::lock_guard<std::mutex> hold(lock);
        // With start position 0, rfind can match at the first character alone, so text found later
        // in a line does not count. A prefix is enough for lines that end in a varying duration.
        for (const auto& line : lines)
            if (line.rfind(prefix, 0) == 0) return true;
        return false;
    }
    std::mutex lock;
    std::vector<std::string> lines;
};

class GainProgram : public ::testing::Test {
protected:
    // Runs before the test body, so the jobs find these services when they look them up. The hint
    // recorder replaces the core's metadb_io, while the decoder entry and the console recorder are
    // added.
    GainProgram() {
        core.api.add<input_entry>(service_ptr_t<input_entry>(&ffmpegEntry));
        core.replace<metadb_io>(io.get_ptr());
        core.api.add<console_sink>(service_ptr_t<console_sink>(console.get_ptr()));
        // The exchange returns the former value, which the destructor puts back, so the flag does
        // not carry over into later tests of the same program.
        wasAvailable = services_available.exchange(true); // console lines reach the sinks
        const uint16_t on = ffmpeg_decoder::decoderDesc_t::enabled;
        // FLAC has to be enabled here for the skip test: its file must be left out for want of a
        // scaler, not for want of a decoder.
        ffmpeg_decoder::decodersSet({{"*.WAV", "WAV", "", "", on},
                                     {"*.MP3", "MP3", "ID3v2", "", on},
                                     {"*.OPUS", "Opus", "", "", on},
                                     {"*.FLAC", "FLAC", "", "", on},
                                     {"*.M4A;*.AAC", "AAC", "", "", on}});
    }
    ~GainProgram() override { services_available = wasAvailable; }
    // Makes three seconds of quiet stereo pink noise and passes it to an encoder. The command must
    // accept the input and output paths as its last two arguments, which is why the ffmpeg one
    // ends in -i. The source stays beside the result, so making t.opus also leaves t.opus.wav in
    // the folder. The returned path is the native one, for command-line tools.
    std::string make(const std::string& name, const std::string& encode) {
        const std::string wav = core.folder.native(name + ".wav");
        tool_test::run("sox -n -r 48000 -c 2 -b 16 '" + wav + "' synth 3 pinknoise vol 0.2");
        tool_test::run(encode + " '" + wav + "' '" + core.folder.native(name) + "'");
        return core.folder.native(name);
    }
    // Takes bare file names and builds handles from the folder's URLs, the form the player uses,
    // where make returns native paths.
    metadb_handle_list_t tracks(const std::vector<std::string>& names) {
        metadb_handle_list_t out;
        for (const auto& name : names)
            out.add_item(core.handle(core.folder.url(name)));
        return out;
    }

    bool wasAvailable = false;
    tool_test::tool_core core;
    service_impl_single_t<ffmpeg_decoder::ffmpeg_input_entry> ffmpegEntry;
    service_ptr_t<hint_metadb_io> io = new service_impl_t<hint_metadb_io>();
    service_ptr_t<console_recorder> console = new service_impl_t<console_recorder>();
};

} // namespace

TEST_F(GainProgram, ApplyGainJobRewritesTheFileShiftsItsTagsAndReportsFailures) {
    const auto mp3 = make("t.mp3", "lame --quiet -b 160");
    // With the default settings the job follows this stored gain: -7.30 / 1.50515 is -4.85, which
    // rounds to -5 steps, a real change of -7.526 dB.
    gain_test::setTags(mp3, {{"REPLAYGAIN_TRACK_GAIN", "-7.30 dB"}, {"REPLAYGAIN_TRACK_PEAK", "0.500000"}});
    const auto before = gain_test::decode_f32(mp3);
    ASSERT_FALSE(before.empty());
    // A second "MP3" that is no audio at all.
    gain_test::write_all(core.folder.native("bad.mp3"), std::vector<uint8_t>(4000, 0x20));

    EXPECT_TRUE(apply_gain_eligible(tracks({"t.mp3"})));
    // Each file counts by itself: a remote one is left out, the local one
    // still counts.
    metadb_handle_list_t remote;
    remote.add_item(core.handle("http://127.0.0.1:9/t.mp3"));
    EXPECT_FALSE(apply_gain_eligible(remote));
    auto withRemote = tracks({"t.mp3"});
    withRemote.add_item(remote[0]);
    EXPECT_TRUE(apply_gain_eligible(withRemote));
    start_apply_gain_job(tracks({"t.mp3", "bad.mp3"}), apply_gain_settings{});

    // Both files must share one job. The assertion stops the test here because the next line
    // indexes the first entry.
    ASSERT_EQ(core.process->jobs.size(), 1u);
    EXPECT_EQ(core.process->jobs[0].title, "Applying ReplayGain to files...");
    const auto tags = gain_test::getTags(mp3);
    // The audio fell by 7.526 dB, so the remaining gain is -7.30 + 7.526 = +0.23 dB. The peak
    // shrinks by the same factor: 0.5 * 2^(-5/4) = 0.210224.
    EXPECT_EQ(tags.at("REPLAYGAIN_TRACK_GAIN"), "+0.23 dB");
    EXPECT_NEAR(std::stod(tags.at("REPLAYGAIN_TRACK_PEAK")), 0.210224, 1e-6);
    const auto after = gain_test::decode_f32(mp3);
    ASSERT_EQ(after.size(), before.size());
    // One Layer III step changes the amplitude by a factor of 2^(1/4), so five steps down give
    // 2^(-5/4), about 0.42.
    const double scale = std::pow(2.0, -5.0 / 4.0);
    for (std::size_t i = 0; i < before.size(); ++i)
        ASSERT_NEAR(after[i], before[i] * scale, 1e-5) << i;

    // The exact compare also shows that bad.mp3 gave no hint and that the list was closed after
    // the reader was added.
    EXPECT_EQ(io->hints->calls, (std::vector<std::string>{"reader " + core.folder.url("t.mp3"), "done"}));
    // The count includes the file that failed.
    EXPECT_TRUE(console->has_prefix("Gain change in 2 files finished in "));
    const auto popups = core.popups->taken();
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_NE(popups[0].find("\"" + core.folder.native("bad.mp3") + "\" : "), std::string::npos) << popups[0];
    // This search cannot match the failing file by accident, since "bad.mp3" ends in "d.mp3".
    EXPECT_EQ(popups[0].find("t.mp3"), std::string::npos) << popups[0];
}

TEST_F(GainProgram, OpusJobSetsTheHeaderAndClearsIt) {
    const auto opus = make("t.opus", "opusenc --quiet");
    EXPECT_TRUE(opus_gain_eligible(tracks({"t.opus"})));
    // One file that is not Opus makes the whole selection ineligible, whereas apply_gain_eligible
    // accepts a list as soon as one file fits.
    EXPECT_FALSE(opus_gain_eligible(tracks({"t.opus", "t.opus.wav"})));
    // Opens the file anew at each call, so the value comes from what is on disc after the job and
    // not from an earlier handle.
    const auto headerGain = [&] {
        service_ptr_t<gain_test::disc_file> f = new service_impl_t<gain_test::disc_file>(opus);
        return ffmpeg_decoder::opus_header_gain_read(*f, tamberlyne_io::g_abort_dummy);
    };
    apply_gain_settings specified;
    specified.mode = apply_gain_settings::mode_specified;
    specified.specified_gain = 1.5f;

    start_opus_gain_job(tracks({"t.opus"}), specified);
    ASSERT_EQ(core.process->jobs.size(), 1u);
    EXPECT_EQ(core.process->jobs[0].title, "Processing Opus headers...");
    // The Opus header stores its gain in steps of 1/256 dB. 1.5 dB is exactly 384 of them, so the
    // value can be compared without a tolerance.
    EXPECT_EQ(headerGain(), 1.5);
    EXPECT_TRUE(console->has_prefix("Gain change in 1 files finished in "));
    // A specified gain is the header's value: asked again, nothing is written.
    const std::string once = tool_test::bytes_of(opus);
    start_opus_gain_job(tracks({"t.opus"}), specified);
    EXPECT_EQ(tool_test::bytes_of(opus), once);

    apply_gain_settings clear;
    clear.mode = apply_gain_settings::mode_clear_header;
    start_opus_gain_job(tracks({"t.opus"}), clear);
    EXPECT_EQ(headerGain(), 0.0);
    // Covers the three jobs above: none of them may have reported a failure.
    EXPECT_TRUE(core.popups->taken().empty());
    // capture merges the error stream into its result, so an empty string means that ffmpeg read
    // the edited file to its end without an error line.
    EXPECT_EQ(gain_test::capture("ffmpeg -v error -i '" + opus + "' -f null -"), "");
}

TEST_F(GainProgram, ApplyGainTakesTheFilesWhoseFormatHasAScalerAndListsTheOthersAsSkipped) {
    const auto mp3 = make("s.mp3", "lame --quiet -b 160");
    const auto flac = make("s.flac", "sox");
    // Both files are kept as bytes before the job, so the test can tell an untouched file from an
    // edited one without decoding.
    const std::string flacBytes = tool_test::bytes_of(flac);
    const std::string mp3Bytes = tool_test::bytes_of(mp3);
    // The decoder claims FLAC and has an editor, but no scaler takes FLAC.
    EXPECT_FALSE(apply_gain_eligible(tracks({"s.flac"})));
    EXPECT_TRUE(apply_gain_eligible(tracks({"s.flac", "s.mp3"})));

    apply_gain_settings specified;
    specified.mode = apply_gain_settings::mode_specified;
    // 3.0 dB is 1.99 Layer III steps and rounds to 2, so the MP3 is certain to get a change that
    // is not zero.
    specified.specified_gain = 3.0f;
    start_apply_gain_job(tracks({"s.flac", "s.mp3"}), specified);
    EXPECT_EQ(tool_test::bytes_of(flac), flacBytes);
    EXPECT_NE(tool_test::bytes_of(mp3), mp3Bytes);
    const auto popups = core.popups->taken();
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_NE(popups[0].find("\"" + flac + "\" : skipped: its audio format has no lossless gain"),
              std::string::npos)
        << popups[0];
    EXPECT_EQ(popups[0].find("s.mp3"), std::string::npos) << popups[0];
    // The skip has to reach the console as well as the popup, in the same form of quoted path and
    // reason.
    EXPECT_TRUE(console->has_prefix("\"" + flac + "\" : skipped: "));
}

// An M4A without ReplayGain values: measured, raised by whole steps, then
// lowered by the same gain given by hand, which restores every byte.
TEST_F(GainProgram, ApplyGainOnAnM4aAndUndoWithTheOppositeGain) {
    const auto m4a = make("t.m4a", "ffmpeg -v error -y -i");
    const std::string original = tool_test::bytes_of(m4a);
    const auto before = gain_test::decode_f32(m4a);
    ASSERT_FALSE(before.empty());
    EXPECT_TRUE(apply_gain_eligible(tracks({"t.m4a"})));

    apply_gain_settings settings; // track gain, target 89: pink noise at 0.2 is quiet
    start_apply_gain_job(tracks({"t.m4a"}), settings);
    const auto popups = core.popups->taken();
    // The message after << is evaluated just when the expectation fails, so popups[0] is not
    // touched while the list is empty.
    EXPECT_TRUE(popups.empty()) << popups[0];
    const auto after = gain_test::decode_f32(m4a);
    ASSERT_EQ(after.size(), before.size());
    // Finds the number of steps from the sound itself: the ratio of one middle sample gives it,
    // and the loop below then checks that the other samples moved by the same factor. Three steps,
    // for example, give a ratio of 2^(3/4) = 1.682, whose log2 is 0.75, and 4 * 0.75 = 3.
    const double ratio = double(after[after.size() / 2]) / before[before.size() / 2];
    const int steps = static_cast<int>(std::lround(4 * std::log2(std::abs(ratio))));
    ASSERT_GT(steps, 0);
    const double scale = std::pow(2.0, steps / 4.0);
    // The tolerance has a fixed part for samples near zero and a relative part for loud ones.
    for (std::size_t i = 0; i < before.size(); ++i)
        ASSERT_NEAR(after[i], before[i] * scale, 1e-6 + std::abs(before[i] * scale) * 1e-5) << i;

    apply_gain_settings undo;
    undo.mode = apply_gain_settings::mode_specified;
    // Turns the steps back into decibels so that the job rounds them to the same count: 4 steps
    // become -6.0206 dB and then -4 steps. Equal bytes afterwards also show that neither run left
    // new tags in the file.
    undo.specified_gain = static_cast<float>(-steps * 1.50515);
    start_apply_gain_job(tracks({"t.m4a"}), undo);
    EXPECT_EQ(tool_test::bytes_of(m4a), original);
}

// Stored values that no writer could shift would count twice in playback
// once the audio changed: such a file is left out before anything changes.
TEST_F(GainProgram, AnM4aWithValuesNoWriterTakesIsSkippedUnchanged) {
    const auto m4a = make("v.m4a", "ffmpeg -v error -y -i");
    ASSERT_TRUE(
        gain_test::run("/usr/bin/python3 -c \"from mutagen.mp4 import MP4, MP4FreeForm; f = MP4('" + m4a +
                       "'); f['----:com.apple.iTunes:replaygain_track_gain'] = [MP4FreeForm(b'-7.30 dB')]; "
                       "f.save()\""));
    // Read after the tag was added, so the comparison covers the stored value as well as the
    // audio. Without the skip, the default settings would act on this -7.30 dB.
    const std::string tagged = tool_test::bytes_of(m4a);
    start_apply_gain_job(tracks({"v.m4a"}), apply_gain_settings{});
    EXPECT_EQ(tool_test::bytes_of(m4a), tagged);
    const auto popups = core.popups->taken();
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_NE(popups[0].find("\"" + m4a + "\" : skipped: its ReplayGain values cannot be written"),
              std::string::npos)
        << popups[0];
}
