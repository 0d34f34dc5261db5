// For the reviewer: the Properties dialog on three FLAC files of one album
// made by sox and flac; on the ReplayGain tab the values are cleared, the
// files are scanned as one album, the unsaved values are written as a
// picture, and OK writes them into the files, where metaflac reads them.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/properties/dialog/properties_window.h"
#include "player/tools/replaygain/ui/rg_tab.h"
#include "player/tools/settings.h"
#include "player/tools/tests/support/plain_ui_config.h"
#include "player/tools/tests/support/tool_test_core.h"
#include "sdk/testing/main_thread_fakes.h"
#include "sdk/testing/thread_per_run_pool.h"
#include "sdk/tests/support/sdk_test_services.h"
#include "sdk/ui/user_interface.h"

namespace {

using namespace MultiProperties;

// The test body acts as the main thread itself. Work goes to the replaced pool and queue, and
// nothing queued is handled until wait below drains the queue and pumps the window messages, so a
// check on the result of background work has to come after a wait.
TEST(UiReplayGainDemo, PropertiesTabScansOneAlbumIntoUnsavedValuesThenOkWritesThem) {
    ui::test::Driver drv;
    // The services outlive the core that hands them out.
    service_impl_single_t<tam_testing::held_queue> queue;
    service_impl_single_t<tam_testing::thread_per_run_pool> pool;
    service_impl_single_t<tool_test::plain_ui_config> colours;
    service_impl_single_t<sdk_test::counting_task_manager> tasks;
    tool_test::tool_core core;
    core.replace<main_thread_queue>(&queue);
    core.replace<tlyn::cpuThreadPool>(&pool);
    core.replace<ui_config_manager>(&colours);
    core.replace<async_task_manager>(&tasks);
    core.replace<tag_processor_flac>(new service_impl_t<input_std::tag_processor_flac_impl>());
    core.api.pin_main_thread();
    register_replaygain_tab(make_replaygain_tab);
    tag_tools::cfg_rg_tab_skip_existing.set(true);

    metadb_handle_list_t selection;
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i) {
        // The source is numbered from 0 and the FLAC file from 1, so the first round makes 0.wav
        // and 1.flac, which holds "Track 1".
        const std::string wav = core.folder.native(std::to_string(i) + ".wav");
        const std::string flac = core.folder.native(std::to_string(i + 1) + ".flac");
        // The tones are 440, 660 and 880 Hz at volumes 0.2, 0.4 and 0.6, so the three tracks
        // differ in loudness and peak. Even the quietest peaks near 0.2, above the old stored peak
        // of 0.1, which lets the peak check below tell a scanned value from an old one.
        tool_test::run("sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth 2 sine " +
                       std::to_string(440 + 220 * i) + " vol " + std::to_string(0.2 + 0.2 * i));
        // Old values, which the scan must replace.
        tool_test::run(
            "flac -s -f -T 'TITLE=Track " + std::to_string(i + 1) +
            "' -T 'ALBUM=Demo Album' -T REPLAYGAIN_ALBUM_GAIN=-1.00 -T REPLAYGAIN_TRACK_GAIN=-1.00 "
            "-T REPLAYGAIN_ALBUM_PEAK=0.100000 -T REPLAYGAIN_TRACK_PEAK=0.100000 -o '" +
            flac + "' '" + wav + "'");
        files.push_back(flac);
        selection.add_item(core.handle(core.folder.url(std::to_string(i + 1) + ".flac")));
    }

    auto wait = [&](auto done) {
        // Gives up after 6000 rounds of at least 5 ms, so about 30 seconds or more.
        for (int i = 0; i < 6000 && !done(); ++i) {
            queue.run_all();
            drv.pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Asks once more after the loop, so a timeout returns false and fails the caller's
        // assertion instead of passing silently.
        return done();
    };
    const ui::HWND w = open_properties(selection, tabMetadata);
    ASSERT_NE(nullptr, w);
    auto state = properties_state_of(w);
    // The dialog fills its state after it opens; the records are not looked at until the fields
    // are there and OK is enabled.
    ASSERT_TRUE(wait([&] { return state->fields && ui::IsWindowEnabled(ui::GetDlgItem(w, ui::IDOK)); }));
    ASSERT_EQ(3u, state->replayGainValues.size());
    // Shows that the old value really came from the file, so that the clearing below has something
    // to clear.
    EXPECT_EQ(-1.0f, state->replayGainValues[0].album_gain);
    drv.use(w);

    CListControlRG* tab = nullptr;
    // The tabs come as a general type, so the ReplayGain tab is found by its dynamic type and not
    // by a fixed position.
    for (const auto& t : properties_tabs(w))
        if (auto* rg = dynamic_cast<CListControlRG*>(t.get())) tab = rg;
    ASSERT_NE(nullptr, tab);
    // The command brings its tab to the front.
    ASSERT_TRUE(tab->runCommand(cmdRgClearAll));
    EXPECT_EQ(tab, properties_tabs(w)[std::size_t(properties_current_tab(w))].get());
    for (const auto& r : state->replayGainValues)
        EXPECT_EQ(replaygain_record{}, r);
    ASSERT_TRUE(tab->runCommand(cmdRgScanSingleAlbum));
    ASSERT_TRUE(wait([&] { return state->window && !state->window->jobRunning(); }));
    EXPECT_EQ("ReplayGain scan successful", state->statusText) << state->statusLog;
    EXPECT_TRUE(state->replayGainModified);
    // A copy of the first record. Scanned as one album, the others must carry exactly the same
    // album gain, while track gain and peak belong to each file.
    const replaygain_record first = state->replayGainValues[0];
    ASSERT_TRUE(first.is_album_gain_set());
    for (const auto& r : state->replayGainValues) {
        EXPECT_EQ(first.album_gain, r.album_gain);
        EXPECT_TRUE(r.is_track_gain_set());
        EXPECT_GT(r.track_peak, 0.1f);
    }
    // The gain in the tab's own text form, which is what the files must hold after OK.
    const std::string albumGain = rg_gain_cell(first.album_gain);
    drv.pump();
    drv.lint_layout();
    drv.snapshot(w, "UiReplayGainTabDemo");
    // Nothing is in the files before OK.
    EXPECT_EQ("REPLAYGAIN_ALBUM_GAIN=-1.00\n",
              tool_test::capture("metaflac --show-tag=REPLAYGAIN_ALBUM_GAIN '" + files[0] + "'"));

    drv.click(ui::IDOK);
    // Each round lets the pool's threads finish, and the next one handles what they left in the
    // queue. The window being gone is the sign that OK has completed.
    ASSERT_TRUE(wait([&] {
        pool.join_all();
        return !ui::IsWindow(w);
    })) << state->statusLog;
    for (const std::string& f : files) {
        EXPECT_EQ("REPLAYGAIN_ALBUM_GAIN=" + albumGain + "\n",
                  tool_test::capture("metaflac --show-tag=REPLAYGAIN_ALBUM_GAIN '" + f + "'"))
            << f;
        EXPECT_NE("", tool_test::capture("metaflac --show-tag=REPLAYGAIN_TRACK_GAIN '" + f + "'")) << f;
    }
    register_replaygain_tab(nullptr);
}

} // namespace
