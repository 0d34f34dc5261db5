// The audio stream choice dialog over the input manager: a two-stream
// Matroska file made by ffmpeg and read by the external decoder (the real
// ffprobe), a file no decoder opens, and a test decoder whose second stream
// fails. The loading job runs on its own thread; its answer waits in a held
// main-thread queue until the test lets it through.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/playback/input/stream_choice.h"
#include "player/playback/res/playback_dialogs.h"
#include "player/playback/tests/support/input_manager_fixture.h"
#include "player/playback/tests/support/recording_hints.h"
#include "player/playback/ui/stream_choice_dialog.h"
#include "plugins/ffmpeg-decoder/decoder_presets.h"
#include "plugins/ffmpeg-decoder/ffmpeg_input.h"
#include "plugins/input-std/tag_processors.h"
#include "sdk/metadb/metadb_io.h"
#include "sdk/testing/main_thread_fakes.h"
#include "sdk/testing/test_metadb_io.h"
#include "sdk/testing/thread_per_run_pool.h"
#include "sdk/tests/support/loader_test_services.h"
#include "uilib/list/CListControlOwnerData.h"

using namespace playback_test;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;
using tlyn_playback::stream_choice_describe;
using tlyn_playback::stream_choice_store_impl;
namespace r = tlyn::res;

namespace {

constexpr GUID ffmpeg_guid = ffmpeg_decoder::ffmpeg_input_entry::guid;
// The test decoder and its stream selector share this GUID. It ties the two together, and the
// choice is stored under it.
const GUID failing_guid = make_guid(0x51);

// Streams of the test decoder: two, of which the second cannot be read.
class failing_streams : public input_stream_info_reader {
public:
    uint32_t stream_count() override { return 2; }
    void get_stream_info(uint32_t index, file_info& info, tamberlyne_io::abort_callback&) override {
        info.replace_info_field("codec", "PCM");
        info.replace_info_field("samplerate", "8000");
        info.replace_info_field("channels", "1");
        // Thrown after the fields are set, so the info is already partly filled when reading
        // fails. The row must still read "<error>" and not "PCM, 8000Hz, 1ch".
        if (index == 1) throw tamberlyne_io::exception_io_data("Stream header damaged");
    }
    uint32_t default_stream() override { return 0; }
};

// Offers the streams of the decoder with the same GUID. It ignores the file and path it is given,
// so a test file may hold anything.
class selector : public input_stream_selector {
public:
    explicit selector(GUID guid) : m_guid(guid) {}
    GUID get_guid() override { return m_guid; }
    service_ptr_t<input_stream_info_reader> open(tamberlyne_io::file_ptr, const char*,
                                                 tamberlyne_io::abort_callback&) override {
        return new service_impl_t<failing_streams>();
    }

private:
    GUID m_guid;
};

// Holds both halves of the loading: the pool whose threads do the reading and the queue where the
// answers wait. A test decides when an answer arrives by choosing when to call finish_loading.
class StreamChoiceDialog : public InputManagerFixture {
protected:
    StreamChoiceDialog() {
        core().add<tlyn::cpuThreadPool>(pool);
        core().add<main_thread_queue>(queue);
        core().add<metadb_io>(io);
        core().add<stream_choice_store>(&stream_choice_store_impl::program());
        add(service_ptr_t<input_entry>(new service_impl_t<ffmpeg_decoder::ffmpeg_input_entry>()));
        core().add<tag_processor_id3v2>(new service_impl_t<input_std::tag_processor_id3v2_impl>());
        core().add<tag_processor_trailing>(new service_impl_t<input_std::tag_processor_trailing_impl>());
        // The decoder entry and its stream list are separate services. The entry is registered
        // above, and the dialog needs the list to learn what streams a file has.
        core().add<input_stream_selector>(new service_impl_t<ffmpeg_decoder::ffmpeg_stream_list>());
        add(input_spec::of(failing_guid, "failing").ext("fail"));
        core().add<input_stream_selector>(new service_impl_t<selector>(failing_guid));
        ::setenv("XDG_CACHE_HOME", (env.folder + "/cache").c_str(), 1);
        // The pattern is in upper case while the test files end in ".mka", so these tests also
        // rely on the match ignoring case.
        ffmpeg_decoder::decodersSet({{"*.MKA", "Matroska", "", "", ffmpeg_decoder::decoderDesc_t::enabled}});
        media = env.folder + "/media";
        std::filesystem::create_directory(media);
    }
    ~StreamChoiceDialog() override {
        // Many tests close the dialog themselves and leave the old handle here, so it is checked
        // before use.
        if (dialog && ui::IsWindow(dialog)) ui::DestroyWindow(dialog);
        drv.pump();
        // Threads are joined before the queue is run, so an answer posted by the last job is dealt
        // with here and does not outlive the fixture.
        pool->join_all();
        queue->run_all();
    }

    // A mono and a stereo FLAC stream, the stereo one marked default; the
    // mono one is in English.
    std::string two_streams() {
        const std::string mono = media + "/m.flac", stereo = media + "/st.flac", out = media + "/two.mka";
        EXPECT_EQ(run_program({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", mono, "synth", "1", "sine", "440"}),
                  0);
        EXPECT_EQ(run_program({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", stereo, "synth", "1", "sine",
                               "440"}),
                  0);
        // The two -map options fix the order: mono is stream 0 and stereo is stream 1. The default
        // mark goes to stream 1 so that a test can tell "the default" from "the first".
        EXPECT_EQ(run_program({"ffmpeg", "-v", "error", "-i", mono, "-i", stereo, "-map", "0", "-map", "1", "-c:a",
                               "flac", "-metadata:s:a:0", "language=eng", "-disposition:a:0", "0",
                               "-disposition:a:1", "default", out}),
                  0);
        return out;
    }

    // A failed assertion here leaves this helper but not the test that called it. On success the
    // job may still be running, and the list shows the loading row.
    void open(const std::string& path) {
        dialog = tlyn_playback::show_stream_choice(path.c_str(), nullptr);
        ASSERT_TRUE(dialog);
        drv.use(dialog);
        drv.pump();
    }
    // Lets the loading job end and its answer reach the window.
    void finish_loading() {
        // The order matters: after the join the job has posted its answer, so run_all is sure to
        // find it.
        pool->join_all();
        queue->run_all();
        drv.pump();
    }
    CListControlOwnerData& list() {
        auto* found = tlyn_playback::stream_choice_list(dialog);
        // A reference cannot be null, so a missing list is reported by throwing, which fails the
        // test instead of crashing it.
        if (!found) throw std::logic_error("no stream choice dialog is open");
        return *found;
    }
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        auto& l = list();
        for (std::size_t i = 0; i < l.GetItemCount(); ++i) {
            std::string text;
            l.GetSubItemText(i, 0, text);
            out.push_back(text);
        }
        return out;
    }
    std::size_t selected() { return list().list_single_selection(); }
    void click_row(std::size_t row) {
        auto& l = list();
        // The rectangle is in the list's own coordinates. The click lands 4 pixels in from the
        // left edge at half the row's height.
        const ui::RECT rect = l.GetItemRect(row);
        drv.mouse_move(l.m_hWnd, rect.left + 4, (rect.top + rect.bottom) / 2);
        drv.mouse_down();
        drv.mouse_up();
        drv.pump();
    }
    void double_click_row(std::size_t row) {
        auto& l = list();
        const ui::RECT rect = l.GetItemRect(row);
        // Sends the double click message itself, so the result does not depend on the time between
        // two clicks.
        ui::SendMessage(l.m_hWnd, ui::WM_LBUTTONDBLCLK, ui::MK_LBUTTON,
                        ui::MAKELPARAM(rect.left + 4, (rect.top + rect.bottom) / 2));
        drv.pump();
    }

    ui::test::Driver drv;
    ui::HWND dialog = nullptr;
    std::string media;
    service_ptr_t<tam_testing::thread_per_run_pool> pool = new service_impl_t<tam_testing::thread_per_run_pool>();
    service_ptr_t<tam_testing::held_queue> queue = new service_impl_t<tam_testing::held_queue>();
    // Records the hints given to the metadata layer, by which the tests see whether a file was
    // read again.
    service_ptr_t<hint_metadb_io> io = new service_impl_t<hint_metadb_io>();
};

TEST(StreamChoiceDescribe, RowTextsFromTheStreamsFields) {
    // The long codec name wins over the short one, and missing fields are left out. Mask 0x3 names
    // two channels against a count of 6, so the usual six are shown; 0x603 has four bits for four
    // channels and is used as it is. For 40 channels the channel part is dropped altogether.
    const struct {
        std::vector<std::pair<const char*, const char*>> fields;
        const char* expected;
    } cases[] = {
        {{{"codec", "FLAC"}, {"samplerate", "44100"}, {"channels", "2"}}, "FLAC, 44100Hz, 2ch"},
        {{{"codec", "AAC"}, {"codec_profile", "LC"}, {"bitrate", "128"}, {"stream_language", "eng"},
          {"samplerate", "48000"}, {"channels", "1"}},
         "AAC / LC, 128 kbps, eng, 48000Hz, 1ch"},
        {{{"codec_long", "Opus (Open source)"}, {"codec", "Opus"}}, "Opus (Open source)"},
        {{{"samplerate", "8000"}}, "[unknown codec], 8000Hz"},
        // A mask that does not match the count gives way to the usual layout.
        {{{"codec", "AC3"}, {"channels", "6"}, {"WAVEFORMATEXTENSIBLE_CHANNEL_MASK", "0x3"}},
         "AC3, 6ch, FL FR FC LFE BL BR"},
        {{{"codec", "PCM"}, {"channels", "4"}, {"WAVEFORMATEXTENSIBLE_CHANNEL_MASK", "0x603"}},
         "PCM, 4ch, FL FR SL SR"},
        {{{"codec", "PCM"}, {"channels", "40"}}, "PCM"},
    };
    for (const auto& c : cases) {
        // A fresh info for each case, so no field of an earlier case shows up in a later row.
        file_info_impl info;
        for (const auto& [name, value] : c.fields)
            info.replace_info_field(name, value);
        EXPECT_EQ(stream_choice_describe(info), c.expected);
    }
}

TEST_F(StreamChoiceDialog, TwoStreamsAreListedAndTheConfirmedRowIsStoredAndReRead) {
    const std::string path = two_streams();
    open(path);
    // The answer is still held in the queue, so this row is certain to be seen even if the job has
    // already ended.
    EXPECT_EQ(rows(), std::vector<std::string>{"Loading, please wait..."});
    EXPECT_EQ(ui::get_window_text(drv.item(r::stream_choice_path)), path);
    finish_loading();
    // "<codec>, <bitrate> kbps, <language>, <format>"; the decoder reports the
    // file's bitrate for each stream.
    EXPECT_THAT(rows(), ElementsAre(MatchesRegex("flac, [0-9]+ kbps, eng, 44100Hz, 1ch"),
                                    MatchesRegex("flac, [0-9]+ kbps, 48000Hz, 2ch")));
    EXPECT_EQ(selected(), 1u) << "nothing stored: the stream marked default";
    drv.lint_layout();

    // Picks the row that is not the default, so the stored 0 below can come from the click alone.
    click_row(0);
    EXPECT_EQ(selected(), 0u);
    drv.click(ui::IDOK);
    EXPECT_FALSE(ui::IsWindow(dialog));
    EXPECT_EQ(stream_choice_store_impl::program().get_choice(ffmpeg_guid, path.c_str()), 0);
    // Lets anything that OK set going finish before the recorded hints are compared.
    pool->join_all();
    queue->run_all();
    EXPECT_EQ(io->hints->calls, (std::vector<std::string>{"reader " + path, "done"}));
}

TEST_F(StreamChoiceDialog, TheStoredChoiceIsSelectedUnlessOutOfRange) {
    const std::string path = two_streams();
    const struct {
        int32_t stored;
        // The default is stream 1, so a stored 0 shows that the choice is honoured. A stored 3 is
        // past the two streams and falls back to 1.
        std::size_t selected;
    } cases[] = {{0, 0}, {1, 1}, {3, 1}};
    for (const auto& c : cases) {
        // Writes the setting directly, so the dialog finds a choice it did not make itself, even
        // one it would not offer.
        env.store->setConfigInt(stream_choice_setting_name(ffmpeg_guid, path.c_str()).c_str(), c.stored);
        open(path);
        finish_loading();
        EXPECT_EQ(selected(), c.selected) << "stored " << c.stored;
        drv.click(ui::IDCANCEL);
        EXPECT_FALSE(ui::IsWindow(dialog));
        // The stored 3 is still there afterwards: falling back to the default changes the
        // selection and not the setting.
        EXPECT_EQ(stream_choice_store_impl::program().get_choice(ffmpeg_guid, path.c_str()), c.stored)
            << "Cancel stores nothing";
    }
    EXPECT_TRUE(io->hints->calls.empty());
}

TEST_F(StreamChoiceDialog, ADoubleClickChoosesTheRowAndConfirms) {
    const std::string path = two_streams();
    open(path);
    finish_loading();
    double_click_row(0);
    EXPECT_FALSE(ui::IsWindow(dialog));
    // Row 0 is not the default row, so a stored 0 means the double click selected it before
    // confirming.
    EXPECT_EQ(stream_choice_store_impl::program().get_choice(ffmpeg_guid, path.c_str()), 0);
}

TEST_F(StreamChoiceDialog, ClosingWhileLoadingNeverShowsALateResult) {
    const std::string path = two_streams();
    open(path);
    // Closes before finish_loading, so the answer has not yet been let through to the window.
    ui::SendMessage(dialog, ui::WM_CLOSE, 0, 0);
    drv.pump();
    EXPECT_FALSE(ui::IsWindow(dialog));
    // The job ends on its own; its answer finds the window gone.
    finish_loading();
    // -1 means that no choice is stored for this file.
    EXPECT_EQ(stream_choice_store_impl::program().get_choice(ffmpeg_guid, path.c_str()), -1);
}

TEST_F(StreamChoiceDialog, AFileNoDecoderOpensShowsTheErrorRowAndStoresNothing) {
    // The name matches the enabled "*.MKA" pattern, so the decoder is tried, and it is the content
    // that makes it fail.
    const std::string path = env.write_file("broken.mka", "not a Matroska file at all");
    open(path);
    finish_loading();
    EXPECT_EQ(rows(), std::vector<std::string>{"Error"});
    // OK still closes the dialog, but the error row is no stream, so its index 0 must not be
    // stored.
    drv.click(ui::IDOK);
    EXPECT_FALSE(ui::IsWindow(dialog));
    EXPECT_EQ(stream_choice_store_impl::program().get_choice(ffmpeg_guid, path.c_str()), -1);
    EXPECT_TRUE(io->hints->calls.empty());
}

TEST_F(StreamChoiceDialog, AStreamThatCannotBeReadShowsTheErrorAsItsCodec) {
    const std::string path = env.write_file("a.fail", "x");
    open(path);
    finish_loading();
    EXPECT_EQ(rows(), (std::vector<std::string>{"PCM, 8000Hz, 1ch", "<error>"}));
    click_row(1);
    drv.click(ui::IDOK);
    // A stream whose details could not be read can still be chosen; its row index is stored as
    // usual.
    EXPECT_EQ(stream_choice_store_impl::program().get_choice(failing_guid, path.c_str()), 1);
}

TEST_F(StreamChoiceDialog, TheCommandOpensTheDialogForTheFirstTrack) {
    const std::string path = two_streams();
    metadb_handle_list_t tracks;
    tracks.add_item(sdk_test::make_handle(path.c_str(), 0));
    service_impl_single_t<tlyn_playback::stream_choice_command> command;
    ASSERT_TRUE(tlyn_playback::stream_choice_command::applies_to(tracks));
    command.context_command(0, tracks, zcl::guid_null);
    drv.pump();
    // The command does not hand back the window, so it is looked up by its template number among
    // those not yet gone. Keeping it in dialog lets the list helpers reach it and the destructor
    // close it.
    for (const auto& w : ui::detail::state().windows)
        if (!w->gone && ui::dialog_template_id(w->hwnd) == r::stream_choice_dialog) dialog = w->hwnd;
    ASSERT_TRUE(dialog);
    finish_loading();
    EXPECT_EQ(rows().size(), 2u);
}

// Adds nothing to the fixture; it gives the demo below a suite name of its own with the same
// set-up.
class UiDialogsDemo : public StreamChoiceDialog {};

TEST_F(UiDialogsDemo, StreamChoice) {
    const std::string path = two_streams();
    open(path);
    finish_loading();
    click_row(1);
    drv.lint_layout();
    drv.snapshot(dialog, "UiStreamChoice");
}

} // namespace
