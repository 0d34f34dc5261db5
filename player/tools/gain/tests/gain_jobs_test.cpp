// The two jobs' per-file work on real files: MP3 frames rewritten and their
// ID3v2 ReplayGain values shifted, Opus headers set and cleared, with the
// tags read and written by mutagen as another program would.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "player/tools/gain/gain_jobs.h"
#include "player/tools/gain/mpeg_audio_scaler.h"
#include "player/tools/gain/tests/gain_test_support.h"
#include "plugins/ffmpeg-decoder/ffmpeg_input.h"
#include "plugins/ffmpeg-decoder/mpeg_scale_editor.h"
#include "plugins/ffmpeg-decoder/opus_header_gain.h"

using namespace lossless_gain;
using gain_test::getTags;
using gain_test::setTags;

namespace {

// A tag that is absent leaves its field at the record's default, so unset values survive the trip
// from file to record. Tag names must match in upper case, as the map is searched by exact key.
replaygain_record recordOf(const std::map<std::string, std::string>& tags) {
    replaygain_record r;
    auto gain = [&](const char* n, float& out) {
        if (tags.count(n)) out = replaygain_parse_gain(tags.at(n).c_str());
    };
    // Peaks are bare numbers without a unit, so stof is enough; it throws on text that does not
    // start with a number.
    auto peak = [&](const char* n, float& out) {
        if (tags.count(n)) out = std::stof(tags.at(n));
    };
    gain("REPLAYGAIN_TRACK_GAIN", r.track_gain);
    gain("REPLAYGAIN_ALBUM_GAIN", r.album_gain);
    peak("REPLAYGAIN_TRACK_PEAK", r.track_peak);
    peak("REPLAYGAIN_ALBUM_PEAK", r.album_peak);
    return r;
}

// The reverse of recordOf. The formatters return false for a value that is not set, and that tag
// is then left out. Text holds fewer digits than a float, with two decimals for a gain, so a
// record read back can differ slightly from the one written.
std::map<std::string, std::string> tagsOf(const replaygain_record& r) {
    std::map<std::string, std::string> out;
    char text[16];
    if (replaygain_format_gain(r.track_gain, text)) out["REPLAYGAIN_TRACK_GAIN"] = text;
    if (replaygain_format_gain(r.album_gain, text)) out["REPLAYGAIN_ALBUM_GAIN"] = text;
    if (replaygain_format_peak(r.track_peak, text)) out["REPLAYGAIN_TRACK_PEAK"] = text;
    if (replaygain_format_peak(r.album_peak, text)) out["REPLAYGAIN_ALBUM_PEAK"] = text;
    return out;
}

// The program's side of the jobs over real files, with tags through mutagen.
class file_host : public gain_job_host {
public:
    std::string display_path(const std::string& path) override { return path; }
    // Notes the kind and order of the locks asked for, and hands back a dummy token that excludes
    // nobody. A test can therefore check the locking order but not real exclusion.
    std::shared_ptr<void> lock(const std::string& path, bool write, abort_callback&) override {
        std::lock_guard<std::mutex> hold(m_lock);
        locks.push_back((write ? "write " : "read ") + path);
        return std::make_shared<int>(0);
    }
    // Counts the opens for writing, which is how the tests tell a job that decided to leave a file
    // alone from one that went on to rewrite it.
    file_ptr open(const std::string& path, bool write, abort_callback&) override {
        if (write) ++opened_for_writing;
        return new service_impl_t<gain_test::disc_file>(path);
    }
    // A scripted answer takes the place of the file's tags. The test is for the key and not the
    // content, so an empty scripted list reaches the job as a file without subsongs. Otherwise the
    // file counts as one subsong with the values from its tags.
    std::vector<subsong_values> read_values(const std::string& path, file_ptr, abort_callback&) override {
        if (scripted.count(path)) return scripted[path];
        return {{recordOf(getTags(path)), 10.0}};
    }
    // Measures nothing: it notes the path, so a test can see that the job fell back to measuring,
    // and returns the prepared result.
    measured_gain measure(const std::string& path, file_ptr, bool, const std::function<void(double)>&,
                          abort_callback&) override {
        measured.push_back(path);
        return measurement;
    }
    // Returns whether the tags were rewritten. When the shift leaves the record equal, as with a
    // shift of 0, the file is not touched.
    bool shift_values(const std::string& path, double x) override {
        const auto before = recordOf(getTags(path));
        const auto after = shift_replaygain_values(before, x);
        if (after == before) return false;
        setTags(path, tagsOf(after));
        return true;
    }
    // Gives the job the header gain and the tag values together. A header that the reader refuses
    // with a runtime_error is reported as two subsongs without a header gain, which is how a
    // chained file reaches the job's own check. Other exceptions pass through to the caller.
    opus_header_info opus_read(const std::string& path, abort_callback& abort) override {
        opus_header_info info;
        service_ptr_t<gain_test::disc_file> f = new service_impl_t<gain_test::disc_file>(path);
        try {
            info.header_gain = ffmpeg_decoder::opus_header_gain_read(*f, abort);
            info.has_header_gain = true;
            info.subsongs = 1;
        } catch (const std::runtime_error&) {
            info.subsongs = 2;
        }
        info.values = recordOf(getTags(path));
        return info;
    }
    // The header gets the gain after a trip through its two-decimal text, so the value in the
    // header agrees with the one recorded for the tests. A null values pointer leaves the tags as
    // they are.
    void opus_write(const std::string& path, float header_gain, const replaygain_record* values) override {
        char text[16];
        replaygain_format_gain(header_gain, text);
        written_header_gains.push_back(text);
        service_ptr_t<gain_test::disc_file> f = new service_impl_t<gain_test::disc_file>(path);
        ffmpeg_decoder::opus_header_gain_write(*f, replaygain_parse_gain(text), tamberlyne_io::g_abort_dummy);
        if (values) setTags(path, tagsOf(*values));
    }

    // Guards the list of locks. The other records are filled without it, as the tests that use
    // them process one file at a time on their own thread.
    std::mutex m_lock;
    std::vector<std::string> locks;
    int opened_for_writing = 0;
    // Answers for read_values by path; a path without an entry is read from its real tags.
    std::map<std::string, std::vector<subsong_values>> scripted;
    std::vector<std::string> measured;
    measured_gain measurement;
    std::vector<std::string> written_header_gains;
};

// Makes quiet stereo noise. The volume of 0.2 leaves headroom, so decoded samples can be compared
// by a plain factor without clipping getting in the way.
std::string makeWav(const std::string& name, int seconds, int rate) {
    const std::string wav = gain_test::temp_folder() + "/" + name + ".wav";
    gain_test::run("sox -n -r " + std::to_string(rate) + " -c 2 -b 16 '" + wav + "' synth " +
                   std::to_string(seconds) + " pinknoise vol 0.2");
    return wav;
}

// Returns an empty string when the encoder fails, so each test asserts on the path before it uses
// the file.
std::string makeMp3(const std::string& name, int seconds = 10) {
    const std::string mp3 = gain_test::temp_folder() + "/" + name + ".mp3";
    if (!gain_test::run("lame -b 160 '" + makeWav(name, seconds, 44100) + "' '" + mp3 + "'")) return {};
    return mp3;
}

// Sets the target alone and relies on the default mode being track gain.
apply_gain_settings trackMode(float target = 89.0f) {
    apply_gain_settings s;
    s.target_level = target;
    return s;
}

} // namespace

// The whole path once: -7.30 dB is nearest to -5 steps of 1.505 dB, the frames are rewritten by
// that much, and the stored values are shifted to fit the new level.
TEST(ApplyGainFile, Mp3EndToEnd) {
    const auto mp3 = makeMp3("e2e");
    ASSERT_FALSE(mp3.empty());
    setTags(mp3, {{"REPLAYGAIN_TRACK_GAIN", "-7.30 dB"}, {"REPLAYGAIN_TRACK_PEAK", "0.500000"}});
    // Decoded before the job runs, because the file is rewritten in place.
    const auto before = gain_test::decode_f32(mp3);
    ASSERT_FALSE(before.empty());
    file_host host;
    lossless_gain::event_logger logger;
    std::vector<double> progress;
    process_apply_gain_file(
        host, gain_test::mpeg_services(), trackMode(), mp3, [&](double f) { progress.push_back(f); }, logger,
        tamberlyne_io::g_abort_dummy);
    EXPECT_TRUE(logger.problems().empty());
    // Reading and deciding happen under a read lock, and the write lock is taken after that.
    EXPECT_EQ(host.locks, (std::vector<std::string>{"read " + mp3, "write " + mp3}));
    const auto tags = getTags(mp3);
    // The remaining gain is -7.30 + 7.53, what is left after rounding to whole steps.
    EXPECT_EQ(tags.at("REPLAYGAIN_TRACK_GAIN"), "+0.23 dB");
    EXPECT_NEAR(std::stod(tags.at("REPLAYGAIN_TRACK_PEAK")), 0.210224, 1e-6);
    ASSERT_FALSE(progress.empty());
    // Progress has to end at exactly 1, since a caller may take that as the end of the file.
    EXPECT_EQ(progress.back(), 1.0);
    const auto after = gain_test::decode_f32(mp3);
    ASSERT_EQ(after.size(), before.size());
    // One Layer III step is a factor of 2^(1/4) in amplitude, so five steps down give about 0.42.
    const double scale = std::pow(2.0, -5.0 / 4.0);
    // Comparing each sample also finds a single frame that was missed or changed twice, which an
    // average level would hide.
    for (std::size_t i = 0; i < before.size(); ++i)
        ASSERT_NEAR(after[i], before[i] * scale, 1e-5) << i;
}

// Cases that must be settled before the file is opened for writing: two where no change results,
// and three where the values or the file are refused with a message.
TEST(ApplyGainFile, DecisionsBeforeTheWrite) {
    const auto mp3 = makeMp3("decide", 1);
    ASSERT_FALSE(mp3.empty());
    const auto original = gain_test::read_all(mp3);
    auto settingsWith = [](int mode, bool clip, bool increase) {
        apply_gain_settings s;
        s.mode = mode;
        s.prevent_clipping = clip;
        s.only_increase = increase;
        return s;
    };
    struct {
        const char* what;
        apply_gain_settings settings;
        // Each record lists album gain, track gain, album peak and track peak. A gain of -1000 and
        // a peak of -1 stand for values that are not set.
        std::vector<subsong_values> values;
        const char* error; // nullptr: the file stays as it is without error
    } cases[] = {
        {"limit 0 by peak 0.9", settingsWith(0, true, false), {{{-1000, 2.0f, -1, 0.9f}, 1}}, nullptr},
        {"only increase", settingsWith(0, false, true), {{{-1000, -2.0f, -1, 0.5f}, 1}}, nullptr},
        {"peak 0", settingsWith(0, true, false), {{{-1000, 2.0f, -1, 0.0f}, 1}}, "Invalid peak"},
        {"album mode without album gain",
         settingsWith(1, false, false),
         {{{-1000, 2.0f, -1, 0.5f}, 1}},
         "Missing album gain value"},
        {"no subsongs", settingsWith(0, false, false), {}, "Unsupported format or corrupted file"},
    };
    for (const auto& c : cases) {
        file_host host;
        // The values come from the script, so one encoded file serves for each case and its own
        // tags play no part.
        host.scripted[mp3] = c.values;
        lossless_gain::event_logger logger;
        try {
            process_apply_gain_file(host, gain_test::mpeg_services(), c.settings, mp3, nullptr, logger,
                                    tamberlyne_io::g_abort_dummy);
            // Reached when the job returned normally, so a case that expects a message fails here.
            EXPECT_EQ(c.error, nullptr) << c.what;
        } catch (const std::exception& e) {
            // An unexpected exception must end the test here, because the next line compares text
            // and needs a message.
            ASSERT_NE(c.error, nullptr) << c.what << ": " << e.what();
            EXPECT_STREQ(e.what(), c.error) << c.what;
        }
        // Equal bytes alone would not show that the file was left unopened, so the count is
        // checked as well.
        EXPECT_EQ(host.opened_for_writing, 0) << c.what;
        EXPECT_EQ(gain_test::read_all(mp3), original) << c.what;
    }
}

namespace {

// A scaler of the Layer III step that can change no frame.
class refusing_factory : public format_specific_scaler_factory {
public:
    // Declines the other codec kinds with an empty pointer and gives a scaler for Layer III. The
    // scaler class can be named before its declaration because member function bodies see the
    // complete class.
    format_specific_scaler::ptr create(const GUID& kind, uint32_t, const void*, std::size_t) override {
        if (kind != codec_kind_mpeg_layer3) return {};
        return new service_impl_t<refusing_scaler>();
    }
    class refusing_scaler : public format_specific_scaler {
    public:
        // The step is the real one, so the -7.30 dB of the test still asks for a change of five
        // steps and the job gets as far as the frames.
        float get_step_db() override { return gain_step_layer3; }
        void set_gain_db(float) override {}
        void on_first_frame(const void*, std::size_t) override {}
        // A frame that throws this is counted as failed and the job goes on to the next one, which
        // is why the test can find the total in a single message.
        void process_frame(void*, std::size_t) override { throw tamberlyne_io::exception_io_data(); }
    };
};

} // namespace

// If no frame changed, the stored values still describe the file, and shifting them would make
// them wrong.
TEST(ApplyGainFile, NoFrameChangedKeepsTheStoredValues) {
    const auto mp3 = makeMp3("refused", 2);
    ASSERT_FALSE(mp3.empty());
    setTags(mp3, {{"REPLAYGAIN_TRACK_GAIN", "-7.30 dB"}, {"REPLAYGAIN_TRACK_PEAK", "0.500000"}});
    const auto original = gain_test::read_all(mp3);
    auto services = gain_test::mpeg_services();
    // Replaces the whole list, so no working scaler is left to take the frames.
    services.factories = {new service_impl_t<refusing_factory>()};
    file_host host;
    lossless_gain::event_logger logger;
    process_apply_gain_file(host, services, trackMode(), mp3, nullptr, logger, tamberlyne_io::g_abort_dummy);
    // The bytes include the tags, so this one comparison covers both audio and stored values.
    EXPECT_EQ(gain_test::read_all(mp3), original);
    ASSERT_EQ(logger.problems().size(), 1u);
    unsigned failed = 0, frames = 0;
    // The result of 2 means that both numbers were read. The wording after the last number is not
    // checked by sscanf.
    ASSERT_EQ(std::sscanf(logger.problems()[0].c_str(), "%u of %u frames failed to change", &failed, &frames),
              2);
    // Two seconds at 44100 Hz are about 76 frames of 1152 samples. The loose bound allows for
    // encoder differences and still shows that the job went through the file.
    EXPECT_GT(frames, 50u);
    EXPECT_EQ(failed, frames);
}

TEST(ApplyGainFile, SubsongsThatDisagreeAreMeasured) {
    const auto mp3 = makeMp3("subsongs", 1);
    ASSERT_FALSE(mp3.empty());
    file_host host;
    // Two subsongs with -3 and -4 dB give no single track gain for the file, so neither value may
    // be used.
    host.scripted[mp3] = {{{-1000, -3.0f, -1, 0.5f}, 1}, {{-1000, -4.0f, -1, 0.5f}, 1}};
    host.measurement = {-1.0f, 0.4f, 1.0};
    lossless_gain::event_logger logger;
    process_apply_gain_file(host, gain_test::mpeg_services(), trackMode(), mp3, nullptr, logger,
                            tamberlyne_io::g_abort_dummy);
    EXPECT_EQ(host.measured, std::vector<std::string>{mp3});
    // -1.0 / 1.505 = -0.66 rounds to -1, so the measured gain leads to a write. A value nearer to
    // 0 than half a step would not.
    EXPECT_EQ(host.opened_for_writing, 1); // -1.0 dB: one step down
}

TEST(ApplyGainFile, AbortBeforeTheWriteLeavesTheFile) {
    const auto mp3 = makeMp3("abort", 1);
    ASSERT_FALSE(mp3.empty());
    setTags(mp3, {{"REPLAYGAIN_TRACK_GAIN", "-7.30 dB"}});
    const auto original = gain_test::read_all(mp3);
    file_host host;
    lossless_gain::event_logger logger;
    tamberlyne_io::abort_callback_impl abort;
    // The abort is set before the job starts, so it must be noticed before the write begins.
    abort.abort();
    EXPECT_THROW(
        process_apply_gain_file(host, gain_test::mpeg_services(), trackMode(), mp3, nullptr, logger, abort),
        tamberlyne_io::exception_aborted);
    EXPECT_EQ(gain_test::read_all(mp3), original);
}

// Once frames are being rewritten, stopping would leave a file with two levels and tags that fit
// neither part. The job must therefore finish the frames and the tags and return without throwing.
TEST(ApplyGainFile, AbortDuringTheRewriteCompletesTheFileAndItsTags) {
    const auto mp3 = makeMp3("abort_late", 2);
    ASSERT_FALSE(mp3.empty());
    setTags(mp3, {{"REPLAYGAIN_TRACK_GAIN", "-7.30 dB"}, {"REPLAYGAIN_TRACK_PEAK", "0.500000"}});
    const auto before = gain_test::decode_f32(mp3);
    file_host host;
    lossless_gain::event_logger logger;
    tamberlyne_io::abort_callback_impl abort;
    process_apply_gain_file(
        host, gain_test::mpeg_services(), trackMode(), mp3,
        [&](double f) {
            // The first report comes once the write lock is held: the user
            // cancels as the rewrite starts.
            if (f < 1) abort.abort();
        },
        logger, abort);
    // Shows that the callback really asked for the abort, without which the rest would pass as an
    // ordinary run.
    EXPECT_TRUE(abort.is_aborting());
    EXPECT_EQ(getTags(mp3).at("REPLAYGAIN_TRACK_GAIN"), "+0.23 dB");
    const auto after = gain_test::decode_f32(mp3);
    ASSERT_EQ(after.size(), before.size());
    const double scale = std::pow(2.0, -5.0 / 4.0);
    for (std::size_t i = 0; i < before.size(); ++i)
        ASSERT_NEAR(after[i], before[i] * scale, 1e-5) << i;
}

// An exception and a logged problem are reported differently: the first gets the three-line
// failure entry, the second its path as a heading followed by the logged text. A failed file does
// not stop those after it, and the file without trouble leaves no entry.
TEST(GainWorkersRun, FailuresAndProblemsInTheReport) {
    file_host host;
    gain_report report;
    const std::vector<std::string> files = {"/m/ok.mp3", "/m/bad \"one\".mp3", "/m/worse.mp3", "/m/odd.mp3"};
    // One worker keeps the entries in file order, so the whole text can be compared.
    run_gain_workers(
        files.size(), 1, host, [&](std::size_t i) { return files[i]; }, report, false,
        [&](std::size_t i, lossless_gain::event_logger& logger) {
            if (i == 1) throw tamberlyne_io::exception_io_unsupported_format();
            if (i == 2) throw std::runtime_error("Missing track gain value");
            if (i == 3) logger.log("1 of 9 frames failed to change; the file may be corrupted.", 2);
        });
    EXPECT_TRUE(report.has_problems());
    EXPECT_EQ(report.text(),
              "An error occurred while processing \"/m/bad \"one\".mp3\" : Unsupported file format\n"
              "The file was not completely processed.\n\n"
              "An error occurred while processing \"/m/worse.mp3\" : Missing track gain value\n"
              "The file was not completely processed.\n\n"
              "\"/m/odd.mp3\" :\n1 of 9 frames failed to change; the file may be corrupted.\n\n");
    gain_report clean;
    // Atomic because several workers add to it.
    std::atomic<int> done{0};
    // Ten indices go to four workers and each must be handled once. The names repeat by i % 4
    // because the list holds just four.
    run_gain_workers(
        10, 4, host, [&](std::size_t i) { return files[i % 4]; }, clean, false,
        [&](std::size_t, lossless_gain::event_logger&) { ++done; });
    EXPECT_EQ(done.load(), 10);
    EXPECT_FALSE(clean.has_problems());
    EXPECT_EQ(clean.text(), "");
}

namespace {

// Uses 48000 Hz, the rate Opus decodes at, and returns an empty string if the encoder fails.
std::string makeOpus(const std::string& name) {
    const std::string opus = gain_test::temp_folder() + "/" + name + ".opus";
    if (!gain_test::run("opusenc --quiet '" + makeWav(name, 2, 48000) + "' '" + opus + "'")) return {};
    return opus;
}

} // namespace

// Takes one file through setting the header gain, a second run that must do nothing, and clearing.
// Each part needs the state left by the one before.
TEST(OpusGainFile, EndToEndTwiceAndCleared) {
    const auto opus = makeOpus("opus_e2e");
    ASSERT_FALSE(opus.empty());
    setTags(opus, {{"REPLAYGAIN_TRACK_GAIN", "-6.20 dB"}});
    const auto first = gain_test::decode_f32(opus);
    ASSERT_FALSE(first.empty());
    file_host host;
    lossless_gain::event_logger logger;
    process_opus_gain_file(host, trackMode(), opus, logger, tamberlyne_io::g_abort_dummy);
    EXPECT_EQ(host.written_header_gains, std::vector<std::string>{"-6.20 dB"});
    // The header counts in 1/256 dB: -6.20 * 256 = -1587.2 is stored as -1587, which is -6.19922
    // dB.
    EXPECT_NE(gain_test::capture("opusinfo '" + opus + "'").find("Playback gain: -6.19922 dB"),
              std::string::npos);
    // Players apply the header gain on output, so the stored value has to drop by the same amount:
    // -6.20 + 6.20 = 0.
    EXPECT_EQ(getTags(opus).at("REPLAYGAIN_TRACK_GAIN"), "0.00 dB");
    const auto quieter = gain_test::decode_f32(opus);
    ASSERT_EQ(quieter.size(), first.size());
    // The factor uses the stored -1587/256 dB rather than -6.20, to match what the decoder
    // applies.
    const double scale = std::pow(10.0, -1587.0 / (256.0 * 20.0));
    for (std::size_t i = 0; i < first.size(); ++i)
        ASSERT_NEAR(quieter[i], first[i] * scale, 1e-5) << i;

    // Run again: the stored value now describes the output with the header
    // gain, so nothing changes.
    process_opus_gain_file(host, trackMode(), opus, logger, tamberlyne_io::g_abort_dummy);
    // Still one entry, so the second run did not write the header again.
    EXPECT_EQ(host.written_header_gains.size(), 1u);
    EXPECT_EQ(gain_test::decode_f32(opus), quieter);

    apply_gain_settings clear;
    clear.mode = apply_gain_settings::mode_clear_header;
    process_opus_gain_file(host, clear, opus, logger, tamberlyne_io::g_abort_dummy);
    EXPECT_EQ(host.written_header_gains.back(), "0.00 dB");
    EXPECT_NE(gain_test::capture("opusinfo '" + opus + "'").find("Playback gain: 0 dB"), std::string::npos);
    // The header gain acts on output and leaves the audio packets alone, so setting it to 0 brings
    // back the first level without loss.
    const auto back = gain_test::decode_f32(opus);
    ASSERT_EQ(back.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i)
        ASSERT_NEAR(back[i], first[i], 1e-5) << i;
}

TEST(OpusGainFile, Refusals) {
    const auto a = makeOpus("refuse_a"), b = makeOpus("refuse_b");
    ASSERT_FALSE(a.empty());
    const std::string chained = gain_test::temp_folder() + "/refuse.ogg";
    auto bytes = gain_test::read_all(a);
    const auto more = gain_test::read_all(b);
    // Two Ogg streams put one after the other form a chained file, which has a header for each
    // part, so one header gain could not cover it.
    bytes.insert(bytes.end(), more.begin(), more.end());
    gain_test::write_all(chained, bytes);
    file_host host;
    lossless_gain::event_logger logger;
    apply_gain_settings specified;
    // A specified gain needs no stored values, so neither refusal below can come from missing
    // tags.
    specified.mode = apply_gain_settings::mode_specified;
    specified.specified_gain = -3.0f;
    try {
        process_opus_gain_file(host, specified, chained, logger, tamberlyne_io::g_abort_dummy);
        ADD_FAILURE() << "a chained file was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Files with several audio streams are not supported");
    }
    // No helper here creates this path, so the refusal cannot rest on what the file holds.
    EXPECT_THROW(process_opus_gain_file(host, specified, "/m/x.mka", logger, tamberlyne_io::g_abort_dummy),
                 tamberlyne_io::exception_io_unsupported_format);
    EXPECT_TRUE(host.written_header_gains.empty());
}

// The overall value is the finished files plus the shares of those in work, divided by the file
// count. The list names the files in work in index order, whichever reported first.
TEST(ApplyGainProgress, FinishedFilesCountWholeAndFilesInWorkByTheirShare) {
    std::vector<std::pair<double, std::vector<std::size_t>>> shown;
    apply_gain_progress progress(4, [&](double overall, const std::vector<std::size_t>& inWork) {
        shown.emplace_back(overall, inWork);
    });
    // Without a range the fraction covers the whole file: 0.5 / 4 = 0.125.
    progress.report(2, 0.5);
    progress.report(1, 2.0, 0.5, 1.0); // clamped to the end of its share
    // Half of the range from 0.5 to 1.0 is 0.75, so the sum is 0.5 + 1.0 + 0.75 = 2.25.
    progress.report(3, 0.5, 0.5, 1.0);
    // File 2 now counts as 1 in place of 0.5 and leaves the list. File 1 stays in it although its
    // share is full, because a file ends with finish and not with a report of 1.
    progress.finish(2);
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_DOUBLE_EQ(shown[0].first, 0.125);
    EXPECT_EQ(shown[0].second, std::vector<std::size_t>{2});
    EXPECT_DOUBLE_EQ(shown[1].first, 1.5 / 4);
    EXPECT_DOUBLE_EQ(shown[2].first, 2.25 / 4);
    EXPECT_EQ(shown[2].second, (std::vector<std::size_t>{1, 2, 3}));
    EXPECT_DOUBLE_EQ(shown[3].first, 2.75 / 4);
    EXPECT_EQ(shown[3].second, (std::vector<std::size_t>{1, 3}));

    // Workers on threads of their own end at the whole.
    std::mutex lock;
    double last = 0;
    // Takes its own lock because the reports come from eight workers, and keeps the largest value
    // so the order in which they arrive does not matter.
    apply_gain_progress shared(64, [&](double overall, const std::vector<std::size_t>&) {
        std::lock_guard<std::mutex> hold(lock);
        last = std::max(last, overall);
    });
    file_host host;
    gain_report report;
    run_gain_workers(
        64, 8, host, [](std::size_t) { return std::string("/m/x.mp3"); }, report, false,
        [&](std::size_t i, lossless_gain::event_logger&) {
            shared.report(i, 0.5);
            shared.finish(i);
        });
    // 64 finished files of 64 give exactly 1, so no report may be lost between threads.
    EXPECT_DOUBLE_EQ(last, 1.0);
    EXPECT_FALSE(report.has_problems());
}
