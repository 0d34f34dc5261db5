// The bit-compare command in the player: real files made by sox, flac and
// ffmpeg, decoded by the ffmpeg plug-in, compared by a job that the test's
// threaded process runs at once; the report reaches a recording popup
// service.
#include "player/tools/bitcompare/bitcompare_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "foundation/zcl/exceptions.h"
#include "player/metadb/metadb_info_record.h"
#include "sdk/playback/audio_chunk.h"
#include "player/tools/tests/support/tool_test_core.h"

using namespace bitcompare;
using tool_test::run;

namespace {

// One second of a sine in blocks of 4410 frames; tells its logger a
// warning when warn is set.
class scripted_decoder : public input_decoder_v2 {
public:
    // The warn flag affects the log alone; the samples are the same either way, so two of these
    // decoders compare as identical.
    explicit scripted_decoder(bool warn) : m_warn(warn) {}
    uint32_t get_subsong_count() override { return 1; }
    uint32_t get_subsong(uint32_t) override { return 0; }
    void get_info(uint32_t, file_info&, abort_callback&) override {}
    tamberlyne_io::t_filestats get_file_stats(abort_callback&) override { return {}; }
    // Rewinds to the first frame and logs the warning before any audio is handed out. The logger
    // has to be set before this call, otherwise the warning is skipped.
    void initialize(uint32_t, uint32_t, abort_callback&) override {
        m_at = 0;
        if (m_warn && m_logger.is_valid()) m_logger->log_entry("Bad frame skipped", event_logger::severity_warning);
    }
    // Hands out ten blocks of 4410 frames, then returns false at 44100.
    bool run(audio_chunk& chunk, abort_callback&) override {
        if (m_at >= 44100) return false;
        std::vector<double> samples(4410 * 2);
        // Both channels get the same value. The phase uses m_at + i, not i, so the sine runs on
        // across block borders: the second block starts at frame 4410.
        for (std::size_t i = 0; i < 4410; ++i)
            samples[2 * i] = samples[2 * i + 1] = 0.25 * std::sin(0.03 * double(m_at + i));
        audio_chunk_set_data(chunk, samples.data(), 4410, {44100, 2, 3});
        m_at += 4410;
        return true;
    }
    // Agrees with can_seek: a caller that tries anyway gets an exception, not audio from the wrong
    // position.
    void seek(double, abort_callback&) override { throw zcl::exception_not_implemented(); }
    bool can_seek() override { return false; }
    bool get_dynamic_info(file_info&, double&) override { return false; }
    bool get_dynamic_info_track(file_info&, double&) override { return false; }
    void on_idle(abort_callback&) override {}
    bool run_raw(audio_chunk&, tamberlyne_io::mem_block_container&, abort_callback&) override {
        throw zcl::exception_not_implemented();
    }
    void set_logger(const service_ptr_t<event_logger>& logger) override { m_logger = logger; }

private:
    bool m_warn;
    // Frames handed out so far, from 0 to 44100 in steps of 4410.
    std::size_t m_at = 0;
    service_ptr_t<event_logger> m_logger;
};

class BitcompareJob : public ::testing::Test {
protected:
    // Names are relative to the test folder and become URLs here. The files need not exist, as
    // several tests look only at the menu or at the pairing. A name given twice yields two
    // entries, which the self-comparison test relies on.
    metadb_handle_list_t list(const std::vector<std::string>& names) {
        metadb_handle_list_t out;
        for (const std::string& name : names)
            out.add_item(core.handle(core.folder.url(name)));
        return out;
    }
    // Unlike list, path must already be a URL. Subsongs run from 1 to count.
    static metadb_handle_list_t chapters(tool_test::tool_core& core, const std::string& path, uint32_t count) {
        metadb_handle_list_t out;
        for (uint32_t k = 1; k <= count; ++k)
            out.add_item(core.handle(path, k));
        return out;
    }
    // The copy in a is extended and returned, so both halves can be reused by the caller.
    static metadb_handle_list_t joined(metadb_handle_list_t a, const metadb_handle_list_t& b) {
        for (std::size_t i = 0; i < b.get_count(); ++i)
            a.add_item(b[i]);
        return a;
    }
    // Gives the track an info record of that length in the track database.
    static void set_length(const metadb_handle_ptr& track, double seconds) {
        file_info_impl info;
        info.set_duration(seconds);
        metadb_handle_impl::from(track).store_record(
            {metadb_info_record_create(info, tamberlyne_io::t_filestats2{}), nullptr, nullptr});
    }
    // Asks the way a menu would, by creating the node for command 0 and querying its display. The
    // label and flags are dropped; the returned bool is the visibility.
    bool shown(const metadb_handle_list_t& tracks) {
        zcl::stringLite label;
        uint32_t flags = 0;
        return command.instantiate_item(0, tracks, GUID{})->query_display(label, flags, tracks, GUID{});
    }
    // Job i must exist, or at() throws, and it must be a bitcompare_job, because the cast result
    // is dereferenced directly. Fetch the reference again after jobs.clear(), which drops the
    // process's hold on the job.
    bitcompare_job& job(std::size_t i) {
        return *dynamic_cast<bitcompare_job*>(core.process->jobs.at(i).job.get_ptr());
    }
    // Turns each pair into one comparable string, with "#" and the subsong when that key is
    // present: chapter 1 of x and y gives "x#1 | y#1", whole files give "x | y".
    std::vector<std::string> pair_paths(bitcompare_job& j) {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < j.pairCount(); ++i) {
            // New maps for each pair, so a subsong key left from the previous pair cannot leak
            // into this one.
            trackSpec a, b;
            j.trackA(a, i);
            j.trackB(b, i);
            out.push_back(a.at("location") + (a.count("subsong") ? "#" + a.at("subsong") : "") + " | " +
                          b.at("location") + (b.count("subsong") ? "#" + b.at("subsong") : ""));
        }
        return out;
    }

    // Declared before command, so it is constructed first and destroyed last. GoogleTest creates a
    // new fixture object for each test.
    tool_test::tool_core core;
    service_impl_single_t<contextmenu_bitcompare> command;
};

TEST_F(BitcompareJob, TheItemIsTheToolsCommandForEvenSelections) {
    zcl::stringLite text;
    // Both identifiers are written out as literals, so changing either one in the command makes
    // this test fail.
    EXPECT_EQ(command.item_guid(0),
              (GUID{0x3873AAD8, 0xB132, 0x478B, {0xA8, 0x2D, 0x53, 0x19, 0x35, 0x44, 0xC6, 0x06}}));
    EXPECT_EQ(command.parent_group(),
              (GUID{0xFB0A55D6, 0xE693, 0x4C4A, {0x8C, 0x62, 0xF2, 0x4E, 0xA0, 0xCE, 0xF8, 0xB7}}));
    command.item_name(0, text);
    EXPECT_STREQ(text.c_str(), "Bit-compare tracks...");
    command.item_default_path(0, text);
    EXPECT_STREQ(text.c_str(), "Tools");
    // The command member of the fixture would pass the checks above without being registered, so
    // the item is also looked up by its id among the registered services.
    bool registered = false;
    service_enum_t<contextmenu_item> items;
    for (service_ptr_t<contextmenu_item> item; items.next(item);)
        registered = registered || item->item_guid(0) == contextmenu_bitcompare::item_id;
    EXPECT_TRUE(registered);

    EXPECT_FALSE(shown(list({"a.wav", "b.wav", "c.wav"})));
    EXPECT_TRUE(shown(list({"a.wav", "b.wav"})));
    // Calls the command directly, past the visibility check: it has to refuse the odd selection by
    // itself and start no job.
    command.command(0, list({"a.wav", "b.wav", "c.wav"}));
    EXPECT_TRUE(core.process->jobs.empty());
}

TEST_F(BitcompareJob, RealTracksArePairedAcrossTheHalvesAndReported) {
    const auto& f = core.folder;
    // FLAC is lossless and the samples stay 16-bit, so a.wav, a.flac and c.wav, which is decoded
    // back from a.flac, all hold the same audio.
    run("sox -n -r 44100 -c 2 -b 16 '" + f.native("a.wav") + "' synth 30 pinknoise");
    run("flac -s '" + f.native("a.wav") + "' -o '" + f.native("a.flac") + "'");
    run("ffmpeg -v error -i '" + f.native("a.flac") + "' -c:a pcm_s16le '" + f.native("c.wav") + "'");
    // The s suffix means samples: b is a with 100 zero frames in front, which is the shift the
    // second pair has to reveal.
    run("sox '" + f.native("a.wav") + "' '" + f.native("b.wav") + "' pad 100s");
    run("flac -s '" + f.native("b.wav") + "' -o '" + f.native("b.flac") + "'");

    // Item i of the first half is paired with item i + 2: a.flac with c.wav, and a.wav with
    // b.flac. Neighbours are not paired.
    const metadb_handle_list_t selection = list({"a.flac", "a.wav", "c.wav", "b.flac"});
    // The lengths are stored before the command is called, since the job runs during that call.
    // Only b.flac, at index 3, gets the extra 100 / 44100 s, about 2.27 ms.
    for (std::size_t i = 0; i < 4; ++i)
        set_length(selection[i], i == 3 ? 30.0 + 100 / 44100.0 : 30.0);
    command.command(0, selection);
    ASSERT_EQ(core.process->jobs.size(), 1u);
    EXPECT_EQ(job(0).pairLength(0), 30.0);
    // The tracks of this pair last 30 s and 30 s plus 100 frames; the longer one is the pair's
    // length.
    EXPECT_EQ(job(0).pairLength(1), 30.0 + 100 / 44100.0);
    EXPECT_EQ(core.process->jobs[0].flags, 5u);
    EXPECT_EQ(core.process->jobs[0].title, "Comparing files...");
    EXPECT_EQ(pair_paths(job(0)), (std::vector<std::string>{f.url("a.flac") + " | " + f.url("c.wav"),
                                                             f.url("a.wav") + " | " + f.url("b.flac")}));

    // The job has already run inside command(), so the popup can be collected without waiting.
    const auto shown = core.popups->taken();
    ASSERT_EQ(shown.size(), 1u);
    // The recording service joins title and text with "|", so the title is cut off to leave the
    // report.
    const std::string prefix = "Bit-compare results|";
    ASSERT_EQ(shown[0].rfind(prefix, 0), 0u) << shown[0];
    const std::string report = shown[0].substr(prefix.size());
    // The search includes the "Comparing:" heading, so a mention of a.wav elsewhere in the report
    // is not taken for the start of the second pair.
    const std::size_t second = report.find("Comparing:\n\"" + f.native("a.wav") + "\"");
    const std::size_t first = report.find("Comparing:\n\"" + f.native("a.flac") + "\"\n\"" + f.native("c.wav"));
    ASSERT_NE(first, std::string::npos) << report;
    ASSERT_NE(second, std::string::npos) << report;
    ASSERT_LT(first, second);
    // The report is cut at the second heading so that text from one pair cannot satisfy a check
    // meant for the other. This matters because the second pair becomes identical too once the
    // shift is removed.
    const std::string pair1 = report.substr(first, second - first);
    const std::string pair2 = report.substr(second);
    EXPECT_NE(pair1.find("No differences in decoded data found."), std::string::npos) << pair1;
    EXPECT_NE(pair2.find("Discarded 100 leading silent samples from file #2.\n"), std::string::npos) << pair2;
    EXPECT_NE(report.find("Differences found in 1 out of 2 track pairs, 1 of them became identical"),
              std::string::npos)
        << report;
    // Both pairs decoded about 30 s each; the run took some time.
    const std::size_t total = report.find("\n\nTotal duration processed: 1:0");
    // The expected text stops after "1:0" because the sum, 30 + 30.002 s, is only approximate; the
    // remaining digits are left open.
    ASSERT_NE(total, std::string::npos) << report;
    // Searching from total onwards also proves that the speed comes after the duration.
    EXPECT_NE(report.find("x realtime", total), std::string::npos) << report;
    EXPECT_NEAR(job(0).processedSeconds(), 60.0, 0.1);
    const auto progress = core.process->progress();
    ASSERT_FALSE(progress.empty());
    // Progress may repeat a value but must not go back, including when the second pair starts or
    // is compared again.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_GE(progress.back(), 4990u); // the fraction of the last report, truncated
    EXPECT_LE(progress.back(), 5000u);
}

TEST_F(BitcompareJob, ATrackComparedWithItselfIsNamedOnceAndNothingRuns) {
    // The file really exists, so the refusal below comes from the selection and not from a failed
    // open.
    run("sox -n -r 44100 -c 2 -b 16 '" + core.folder.native("a.flac") + "' synth 1 pinknoise");
    command.command(0, list({"a.flac", "a.flac"}));
    EXPECT_TRUE(core.process->jobs.empty());
    // The message shows the native path, although the selection was built from URLs.
    EXPECT_EQ(core.popups->taken(),
              (std::vector<std::string>{"Information|You are trying to compare a file with itself:\n\"" +
                                        core.folder.native("a.flac") + "\""}));
}

TEST_F(BitcompareJob, ChaptersOfTwoFilesAskWhetherToCompareTheWholeFiles) {
    // x.flac and y.flac are not created in this test; the job is held so that its pair list can be
    // inspected without decoding.
    core.process->hold = true;
    const std::string x = core.folder.url("x.flac"), y = core.folder.url("y.flac");
    const metadb_handle_list_t selection = joined(chapters(core, x, 8), chapters(core, y, 8));
    // The final 0 matches none of the three buttons and must act like a cancel.
    for (uint32_t answer : {popup_message_v3::buttonYes, popup_message_v3::buttonNo, popup_message_v3::buttonCancel,
                            0u}) {
        // Jobs and questions from the previous answer are dropped, so the counts below belong to
        // this round alone.
        core.process->jobs.clear();
        core.questions->asked.clear();
        command.command(0, selection);
        ASSERT_EQ(core.questions->asked.size(), 1u);
        const auto& q = core.questions->asked[0];
        EXPECT_EQ(q.title, "Binary comparator");
        EXPECT_EQ(q.buttons, 14u);
        EXPECT_EQ(q.defaultButton, popup_message_v3::buttonYes);
        EXPECT_EQ(q.icon, popup_icon::none);
        EXPECT_TRUE(core.process->jobs.empty()) << "nothing runs before the answer";
        // The job starts from this callback, not from command(). q refers into the asked list, so
        // the reply has to be given before the next round clears it.
        q.reply->on_completion(answer);
        if (answer == popup_message_v3::buttonYes) {
            ASSERT_EQ(core.process->jobs.size(), 1u);
            // Yes replaces the sixteen chapters by one pair of whole files, hence no "#" part.
            EXPECT_EQ(pair_paths(job(0)), std::vector<std::string>{x + " | " + y});
        } else if (answer == popup_message_v3::buttonNo) {
            ASSERT_EQ(core.process->jobs.size(), 1u);
            // No keeps the selection as it was: chapter k of x against chapter k of y, eight
            // pairs.
            const auto pairs = pair_paths(job(0));
            ASSERT_EQ(pairs.size(), 8u);
            EXPECT_EQ(pairs[0], x + "#1 | " + y + "#1");
            EXPECT_EQ(pairs[7], x + "#8 | " + y + "#8");
        } else {
            EXPECT_TRUE(core.process->jobs.empty()) << answer;
        }
    }
}

TEST_F(BitcompareJob, OtherSelectionsStartAtOnce) {
    core.process->hold = true;
    const std::vector<metadb_handle_list_t> cases = {
        list({"x.flac", "y.flac"}),
        joined(chapters(core, core.folder.url("x.cue"), 8), chapters(core, core.folder.url("y.cue"), 8)),
        joined(chapters(core, core.folder.url("x.m4a"), 8), chapters(core, core.folder.url("y.m4a"), 8)),
    };
    for (const auto& selection : cases) {
        core.process->jobs.clear();
        EXPECT_FALSE(contextmenu_bitcompare::detect_chapters(selection));
        command.command(0, selection);
        EXPECT_EQ(core.process->jobs.size(), 1u);
    }
    // The question list is not cleared inside the loop, so this one check covers all the cases.
    EXPECT_TRUE(core.questions->asked.empty());
}

TEST_F(BitcompareJob, DecoderWarningsMarkTheTrackAsProblematic) {
    // Set before the command is called, because the job opens its tracks during that call. Of the
    // two names used, only warn.raw ends with "warn.raw", so plain.raw gets a decoder without the
    // warning.
    core.input->custom_decoder = [](const std::string& path) -> service_ptr_t<input_decoder> {
        if (!path.ends_with(".raw")) return {};
        return new service_impl_t<scripted_decoder>(path.ends_with("warn.raw"));
    };
    command.command(0, list({"plain.raw", "warn.raw"}));
    const auto shown = core.popups->taken();
    ASSERT_EQ(shown.size(), 1u);
    const std::string& report = shown[0];
    // A warning has severity 2, and a log counts as having problems above 1, so the notice appears
    // even though the samples are equal.
    EXPECT_NE(report.find("The compared tracks contain obvious errors reported by the decoder"), std::string::npos)
        << report;
    EXPECT_NE(report.find("Problematic files:\n\"" + core.folder.native("warn.raw") + "\"\n"), std::string::npos)
        << report;
    // The heading must not be followed by plain.raw, whose decoder logged nothing.
    EXPECT_EQ(report.find("Problematic files:\n\"" + core.folder.native("plain.raw")), std::string::npos) << report;
    EXPECT_NE(report.find("No differences in decoded data found."), std::string::npos) << report;
}

TEST(BitcompareTiming, ClosingLines) {
    // With no elapsed time there is no speed to compute, so the second line is left out. 90.5 s is
    // written as 1:30.500.
    EXPECT_EQ(bitcompare_timing_lines(90.5, 0), "\n\nTotal duration processed: 1:30.500");
    // The speed is processed time over elapsed time: 60 / 2.5 = 24.
    EXPECT_EQ(bitcompare_timing_lines(60, 2.5),
              "\n\nTotal duration processed: 1:00.000\nTime elapsed: 0:02.500 - 24.00x realtime");
}

} // namespace
