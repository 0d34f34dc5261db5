// For the reviewer: three FLAC files of one album made by sox and flac are
// scanned with the context command "Scan as albums (by tags)"; the results
// window is written as a picture, its first button writes the tags, and
// metaflac reads them back from the files.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/metadb/metadb_io_impl.h"
#include "player/tools/replaygain/scan_window.h"
#include "player/tools/replaygain/ui/results_dialog.h"
#include "plugins/input-std/tag_processors.h"
#include "player/tools/tests/support/tool_test_core.h"
#include "sdk/testing/main_thread_fakes.h"
#include "sdk/testing/thread_per_run_pool.h"
#include "sdk/ui/contextmenu.h"
#include "uilib/list/CListControlOwnerData.h"

namespace {

constexpr GUID scan_by_tags = {0x6A2DBA02, 0x260C, 0x436F, {0x8F, 0x41, 0x01, 0x90, 0xA4, 0x29, 0x82, 0x66}};

ui::HWND window_of(int template_id) {
    for (const auto& w : ui::detail::state().windows)
        if (w && !w->gone && ui::dialog_template_id(w->hwnd) == template_id) return w->hwnd;
    return nullptr;
}
ui::HWND results_window() {
    return window_of(rg_results_dialog);
}

TEST(UiReplayGainDemo, ResultsDialogOfAnAlbumScanByTagsWritesTheTags) {
    ui::test::Driver drv;
    service_impl_single_t<tam_testing::held_queue> queue;
    service_impl_single_t<tam_testing::thread_per_run_pool> pool;
    tool_test::tool_core core;
    core.replace<main_thread_queue>(&queue);
    core.replace<tlyn::cpuThreadPool>(&pool);
    core.replace<tag_processor_flac>(new service_impl_t<input_std::tag_processor_flac_impl>());
    // The track database's own tag-update service, registered by its module.
    EXPECT_FALSE(metadb2::needs_loading(metadb_handle_list_t(), metadb_io::load_mode_missing));

    const std::vector<std::pair<std::string, std::string>> tracks = {
        {"One", "440"}, {"Two", "660"}, {"Three", "880"}};
    metadb_handle_list_t selection;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const std::string wav = core.folder.native(std::to_string(i) + ".wav");
        const std::string flac = core.folder.native(std::to_string(i + 1) + ".flac");
        tool_test::run("sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth 2 sine " + tracks[i].second + " vol " +
                       std::to_string(0.2 + 0.2 * static_cast<double>(i)));
        tool_test::run("flac -s -f -T 'TITLE=" + tracks[i].first +
                       "' -T 'ALBUM=Demo Album' -T 'ARTIST=Demo Band' -T DATE=2024 -o '" + flac + "' '" + wav + "'");
        files.push_back(flac);
        selection.add_item(core.handle(core.folder.url(std::to_string(i + 1) + ".flac")));
    }

    service_ptr_t<contextmenu_item> commands;
    uint32_t index = 0;
    service_enum_t<contextmenu_item> all;
    for (service_ptr_t<contextmenu_item> item; all.next(item) && commands.is_empty();)
        for (uint32_t i = 0; i < item->item_count(); ++i)
            if (item->item_guid(i) == scan_by_tags) {
                commands = item;
                index = i;
            }
    ASSERT_TRUE(commands.is_valid());
    commands->execute_by_guid(index, GUID{}, selection, GUID{});

    auto wait = [&](auto done) {
        for (int i = 0; i < 3000 && !done(); ++i) {
            queue.run_all();
            drv.pump();
            drv.advance(50);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    };
    ASSERT_TRUE(wait([] { return results_window() != nullptr && window_of(rg_progress_dialog) == nullptr; }))
        << "no results window";
    ui::HWND dialog = results_window();
    drv.use(dialog);
    CListControlOwnerData& list = *rg_results_list(dialog);
    ASSERT_EQ(list.GetItemCount(), 3u);
    std::vector<std::string> album_gains;
    for (std::size_t row = 0; row < 3; ++row) {
        std::string status, gain;
        list.GetSubItemText(row, 1, status);
        list.GetSubItemText(row, 2, gain);
        EXPECT_EQ(status, "Done") << row;
        album_gains.push_back(gain);
    }
    EXPECT_NE(album_gains[0], "");
    EXPECT_EQ(album_gains[0], album_gains[1]);
    EXPECT_EQ(album_gains[0], album_gains[2]);
    drv.lint_layout();
    drv.snapshot(nullptr, "UiReplayGainResultsDemo");

    // The test's job runner keeps every job it ran, and with it the read
    // lock of the info load's last file; the program's runner lets go.
    core.process->jobs.clear();
    drv.click(ui::IDOK);
    // The update's worker may call into the main thread: the loop runs
    // until the window has gone.
    wait([&] { return !ui::IsWindow(dialog) || ui::IsWindowEnabled(ui::GetDlgItem(dialog, ui::IDOK)); });
    pool.join_all();
    queue.run_all();
    for (const std::string& p : core.popups->taken())
        ADD_FAILURE() << p;
    ASSERT_FALSE(ui::IsWindow(dialog)) << drv.status_text(rg_id_results_status, 0);
    for (const std::string& f : files) {
        const std::string shown = tool_test::capture("metaflac --show-tag=REPLAYGAIN_ALBUM_GAIN '" + f + "'");
        EXPECT_EQ(shown, "REPLAYGAIN_ALBUM_GAIN=" + album_gains[0] + "\n") << f;
        EXPECT_NE(tool_test::capture("metaflac --show-tag=REPLAYGAIN_TRACK_PEAK '" + f + "'"), "") << f;
    }
}

} // namespace
