// The Media Library page over the library of a test profile, with scripted
// folder watchers and a file-dialog service whose answers the test gives.
#include "player/metadb/library/ui/media_library_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/core/config/config_store.h"
#include "player/core/startup/startup_state.h"
#include "player/core/tests/support/fake_desktop_opener.h"
#include "player/metadb/library/library_config.h"
#include "player/metadb/library/library_error_log.h"
#include "player/metadb/library/library_manager_impl.h"
#include "player/metadb/library/ui/library_error_log_dialog.h"
#include "player/metadb/res/metadb_dialogs.h"
#include "player/metadb/tests/support/library_test_env.h"
#include "sdk/metadb/library_viewer.h"
#include "sdk/service/service_values.h"
#include "sdk/testing/recording_ui_control.h"
#include "sdk/ui/file_dialog.h"

using namespace tlyn_library;
namespace r = tlyn_library::res;

namespace {

// A watcher that scans nothing. It writes down the calls the library makes and reports whatever
// state the test has set, so a test decides when a folder moves from one status to the next.
class scripted_watcher : public media_folder_watcher {
public:
    // The two text arguments are dropped; a call with flags 0 is recorded as "start 0".
    void start(const char*, const char*, uint32_t flags) override {
        calls.push_back("start " + std::to_string(flags));
    }
    int32_t get_state() override { return state; }
    void restart(uint32_t flags) override { calls.push_back("restart " + std::to_string(flags)); }
    void stop() override { calls.push_back("stop"); }
    // The state until a test changes it; the page shows it as "Initializing...".
    int32_t state = watcher_initializing;
    std::vector<std::string> calls;
};

// A dialog that keeps the notify it was run with, for the test to answer.
class held_dialog : public tlyn::fileDialogSetup {
public:
    // The list of runs belongs to the provider, which must therefore outlive its dialogs.
    explicit held_dialog(std::vector<tlyn::fileDialogNotify::ptr>& runs, std::string kind)
        : m_runs(runs), m_kind(std::move(kind)) {}
    void setTitle(const char* title) override { titles.push_back(m_kind + ": " + title); }
    void setMultiSelect(int) override {}
    void setFileTypes(const char*) override {}
    void setDefaultType(int) override {}
    void setDefaultExtension(const char*) override {}
    void setDirectory(const char*) override {}
    void setFileName(const char*) override {}
    void setParent(platform::window_handle) override {}
    void reserved() override {}
    // Returns at once, as a dialog that is still open would. The position in the list is the
    // number a test later passes to answer().
    void run(const tlyn::fileDialogNotify::ptr& notify) override { m_runs.push_back(notify); }
    bool query() override { return false; }
    tlyn::array::ptr runSync() override { return {}; }
    static inline std::vector<std::string> titles;

private:
    std::vector<tlyn::fileDialogNotify::ptr>& m_runs;
    std::string m_kind;
};

// Only the folder and the add-location dialogs exist here; the other requests get a null pointer.
// Both kinds share one list of runs, in the order they were run.
class held_dialogs : public tlyn::fileDialogProvider {
public:
    service_ptr setupOpen() override { return {}; }
    service_ptr setupSave() override { return {}; }
    service_ptr setupFolder() override { return new service_impl_t<held_dialog>(runs, "folder"); }
    service_ptr setupAddLocation() override { return new service_impl_t<held_dialog>(runs, "location"); }
    service_ptr setupSavePlaylist() override { return {}; }
    std::vector<tlyn::fileDialogNotify::ptr> runs;
};

// Counts how often the page tells its host that its state has changed.
class recording_callback : public preferences_page_callback {
public:
    void on_state_changed() override { ++calls; }
    int calls = 0;
};

constexpr int kHost = 9300;
// A child without WS_VISIBLE, so nothing of it appears in the snapshots.
constexpr ui::DialogItem kHostItems[] = {{-2, "Static", "", 0, 0, 1, 1, ui::WS_CHILD}};
// Plays the part of the Preferences dialog: the window that the page is created in.
constexpr ui::DialogTemplate kHostTemplate{.id = kHost,
                                           .cx = 340,
                                           .cy = 296,
                                           .style = ui::WS_POPUP | ui::WS_VISIBLE | ui::WS_CAPTION |
                                                    ui::DS_SETFONT,
                                           .caption = "Preferences: Media Library",
                                           .font = "MS Shell Dlg",
                                           .point_size = 8,
                                           .items = kHostItems};
// Only its address matters: it serves as a module handle that no other object in the process can
// have.
int tag;
// TRUE for WM_INITDIALOG lets the dialog code set the initial focus; FALSE leaves the other
// messages to the default handling.
ui::INT_PTR host_proc(ui::HWND, ui::UINT msg, ui::WPARAM, ui::LPARAM) {
    return msg == ui::WM_INITDIALOG ? ui::TRUE : ui::FALSE;
}

// The library, its configuration store and the page are real; the watchers, the dialogs and the
// host window are replaced. Edits stay in the page until apply(), so the tests compare the
// controls with library_config_copy() before or after that call. Watchers exist only once the
// manager is initialized or a configuration is applied.
class MediaLibraryPage : public ::testing::Test {
protected:
    MediaLibraryPage() {
        // The fixture is built anew for each test, but the template needs to be registered only
        // once in a process, hence the static.
        static const bool registered =
            ui::register_dialog(reinterpret_cast<ui::HINSTANCE>(&tag), &kHostTemplate);
        (void)registered;
        library_error_log_reset_for_tests();
        config_store_impl::options options;
        options.folder = env.profile;
        // Runs posted work on the spot, so the store never waits for a queue that a test would
        // have to drain.
        options.poster = [](std::function<void()> fn) { fn(); };
        store = new service_impl_t<config_store_impl>(options);
        env.api.clear_class(tlyn::configStore::class_guid);
        env.api.add<tlyn::configStore>(service_ptr_t<tlyn::configStore>(store.get_ptr()));
        // The class is emptied first so that the page can find no other dialog provider than this
        // one.
        env.api.clear_class(tlyn::fileDialogProvider::class_guid);
        env.api.add<tlyn::fileDialogProvider>(service_ptr_t<tlyn::fileDialogProvider>(&dialogs));
        // Keeps each watcher in the order the library asks for them, so watchers[0] goes with the
        // first folder. It has to be in place before anything starts the library.
        set_library_watcher_factory([this](const service_ptr_t<library_folder_client>&) {
            service_ptr_t<scripted_watcher> w = new service_impl_t<scripted_watcher>();
            watchers.push_back(w);
            return service_ptr_t<media_folder_watcher>(w.get_ptr());
        });
        // Folders are stored as URLs with a closing slash. The page shows them without the scheme,
        // so this one is listed as the profile path followed by "/Music/".
        music = "file://" + env.profile + "/Music/";
        jazz = "file://" + env.profile + "/Jazz/";
        t_ML_config config;
        config.folders = {{music, 0}, {"file-relative://Sub/", 0}};
        config.restrict_text = "*.flac";
        config.exclude_text = "*.CUE";
        // Installed before a page is opened, because the page fills its controls from the running
        // configuration.
        library_config_install(config);
        host = ui::CreateDialogParam(reinterpret_cast<ui::HINSTANCE>(&tag), kHost, nullptr, host_proc, 0);
    }
    // The page goes before the host, whose child window it owns. Safe mode is a setting of the
    // whole process and would otherwise carry over into the next test.
    ~MediaLibraryPage() override {
        page.release();
        if (ui::HWND w = library_error_log_window()) ui::DestroyWindow(w);
        ui::DestroyWindow(host);
        tlyn_core::g_startup_state().safe_mode = false;
    }

    // The service is a temporary that ends with the statement; the page lives on through the
    // reference kept here. The driver is aimed at the page's own window, not at the host.
    void open() {
        page = service_impl_single_t<media_library_page_service>().instantiate(
            ui::detail::to_handle(host), service_ptr_t<preferences_page_callback>(&callback));
        ui::HWND window = ui::detail::to_hwnd(page->get_wnd());
        ui::ShowWindow(window, ui::SW_SHOW);
        drv.use(window);
        drv.pump();
    }
    // The dialog's answer: the chosen paths.
    void answer(std::size_t run, const std::vector<std::string>& paths) {
        // The paths are wrapped as strings in a service array, the form in which the notify takes
        // them. The index is checked by at(), so a dialog that was never run makes the test fail
        // with an exception.
        std::vector<service_ptr> items;
        for (const auto& p : paths)
            items.push_back(tlyn::makeString(p.c_str()));
        dialogs.runs.at(run)->dialogDone(tlyn::makeArrayFixed(items));
        drv.pump();
    }
    std::vector<int> selected() { return drv.list(r::library_folders).selected(); }
    // The row is selected first because the menu commands act on the selection. The position -1 is
    // what Windows sends for a menu opened from the keyboard, so no mouse position is needed.
    void menu_choose(int row, const char* text) {
        drv.list(r::library_folders).select(row);
        drv.expect_menu([text](ui::test::Menu& m) { m.choose(text); });
        ui::SendMessage(drv.current(), ui::WM_CONTEXTMENU,
                        reinterpret_cast<ui::WPARAM>(drv.item(r::library_folders)), -1);
        drv.pump();
    }

    // Before the registry, which lets go of them when it ends.
    service_impl_single_t<held_dialogs> dialogs;
    service_impl_single_t<recording_callback> callback;
    library_test::library_env env;
    service_ptr_t<config_store_impl> store;
    ui::test::Driver drv;
    std::string music, jazz;
    ui::HWND host = nullptr;
    // These references keep the watchers alive, so their calls can still be read after the library
    // has let go of them.
    std::vector<service_ptr_t<scripted_watcher>> watchers;
    service_ptr_t<preferences_page_instance> page;
};

TEST_F(MediaLibraryPage, SetUpShowsTheFoldersFiltersAndPlaylistSettings) {
    open();
    // Both folders read "Waiting" because the manager hasn't been initialized and so no watcher
    // exists yet.
    EXPECT_EQ(drv.rows(r::library_folders),
              (std::vector<std::string>{env.profile + "/Music/ | Waiting", "Sub/ | Waiting"}));
    EXPECT_EQ(drv.text(r::library_restrict), "*.flac");
    EXPECT_EQ(drv.text(r::library_exclude), "*.CUE");
    EXPECT_FALSE(drv.checked(r::library_playlist_enabled));
    // The box keeps its check mark while it is disabled: it depends on the box above, which is off
    // at first.
    EXPECT_TRUE(drv.checked(r::library_playlist_activate));
    EXPECT_FALSE(drv.enabled(r::library_playlist_activate));
    drv.check(r::library_playlist_enabled, true);
    EXPECT_TRUE(drv.enabled(r::library_playlist_activate));
    // The lowest bit says there is something to apply. Checking the box set it: 0x10009 is
    // 0x10008, the state after an apply, plus 1.
    EXPECT_EQ(page->get_state(), 0x10009u);
    // No row is selected yet, so there is nothing to remove.
    EXPECT_FALSE(drv.enabled(r::library_remove));
    drv.lint_layout();
}

TEST_F(MediaLibraryPage, AddFolderAddsARowOnceAndRemoveDropsIt) {
    open();
    drv.click(r::library_add);
    ASSERT_EQ(dialogs.runs.size(), 1u);
    answer(0, {jazz});
    EXPECT_EQ(drv.rows(r::library_folders).size(), 3u);
    // The new row comes last and is selected, which is also what enables the Remove button.
    EXPECT_EQ(selected(), std::vector<int>{2});
    EXPECT_TRUE(drv.enabled(r::library_remove));
    // One folder added gives one notification; opening the page and running the dialog gave none.
    EXPECT_EQ(callback.calls, 1);
    drv.click(r::library_add);
    answer(1, {jazz, music}); // both are there already
    EXPECT_EQ(drv.rows(r::library_folders).size(), 3u);
    drv.list(r::library_folders).select(0);
    drv.click(r::library_remove);
    // With row 0 gone, Jazz moves from index 2 to index 1. Apply then stores the folders in the
    // order of the rows.
    EXPECT_EQ(drv.rows(r::library_folders),
              (std::vector<std::string>{"Sub/ | Waiting", env.profile + "/Jazz/ | Waiting"}));
    page->apply();
    EXPECT_EQ(library_config_copy().folders,
              (std::vector<library_folder_setting>{{"file-relative://Sub/", 0}, {jazz, 0}}));
}

TEST_F(MediaLibraryPage, BrowseOpensTheFolderInTheFileManager) {
    core_test::FakeOpener opener;
    open();
    menu_choose(0, "Browse");
    // One argument: the folder's own path.
    EXPECT_EQ(opener.opened(), env.profile + "/Music/|");
}

TEST_F(MediaLibraryPage, ANetworkFolderIsNeitherRescannedNorWatched) {
    open();
    drv.click(r::library_add_network);
    ASSERT_EQ(dialogs.runs.size(), 1u);
    answer(0, {"ftp://127.0.0.1/music/"});
    std::vector<ui::test::menu_item_state> items;
    // The items are copied out while the menu is open, then it is dismissed without a choice. No
    // row is selected by hand: the menu works on the row just added.
    drv.expect_menu([&](ui::test::Menu& m) {
        items = m.items();
        m.dismiss();
    });
    ui::SendMessage(drv.current(), ui::WM_CONTEXTMENU,
                    reinterpret_cast<ui::WPARAM>(drv.item(r::library_folders)), -1);
    drv.pump();
    ASSERT_EQ(items.size(), 8u);
    EXPECT_TRUE(items[0].grayed);                      // Browse
    EXPECT_TRUE(items[2].grayed && !items[2].checked); // Rescan at start-up
    EXPECT_TRUE(items[3].grayed && !items[3].checked); // Watch
    page->apply();
    // The flags are set by the page itself for a network address; the test chose nothing in the
    // menu.
    EXPECT_EQ(library_config_copy().folders.back().flags, 6u);
}

TEST_F(MediaLibraryPage, AnAnswerAfterThePageClosedIsDropped) {
    open();
    drv.click(r::library_add);
    // The notify outlives the page, since the list of runs still holds it. The answer that follows
    // must find out that its page is gone and do nothing.
    page.release();
    answer(0, {jazz}); // must not reach the gone page
    EXPECT_EQ(library_config_copy().folders.size(), 2u);
}

TEST_F(MediaLibraryPage, FolderOptionsMarkChangedButRescanNowActsAtOnce) {
    // Creates one watcher for each of the two configured folders, which "Rescan now" needs in
    // order to have something to restart.
    env.manager().init();
    ASSERT_EQ(watchers.size(), 2u);
    open();
    menu_choose(0, "Rescan now");
    // The command reaches the running watcher without an apply, and so must not mark the page as
    // changed.
    EXPECT_EQ(watchers[0]->calls.back(), "restart 0");
    EXPECT_EQ(page->get_state() & 1u, 0u);
    // The flags say what is switched off: a folder with flags 0 is rescanned at start-up, and
    // choosing the item once sets the no-rescan flag.
    menu_choose(0, "Rescan at start-up");
    EXPECT_EQ(page->get_state() & 1u, 1u);
    page->apply();
    EXPECT_EQ(library_config_copy().folders[0].flags, folder_flag_no_rescan_at_start);
}

TEST_F(MediaLibraryPage, ApplyWithoutChangesRestartsNothingButStoresTheBoxes) {
    env.manager().init();
    open();
    // A copy of the calls made so far, so that a later start, stop or restart would show as a
    // difference.
    const auto before = watchers[0]->calls;
    drv.check(r::library_playlist_enabled, true);
    drv.check(r::library_playlist_activate, false);
    page->apply();
    // Neither a new watcher nor a new call: the playlist boxes are stored without touching the
    // folders. The state ends at 0x10008, with the changed bit cleared.
    EXPECT_EQ(watchers.size(), 2u);
    EXPECT_EQ(watchers[0]->calls, before);
    EXPECT_TRUE(library_selection_playlist_enabled());
    EXPECT_FALSE(library_selection_playlist_follows_selection());
    EXPECT_EQ(page->get_state(), 0x10008u);
}

// Removing a folder and adding it again leaves the same folders in another
// order: Apply takes that as a change and stores the new order.
TEST_F(MediaLibraryPage, TheSameFoldersInAnotherOrderAreAChange) {
    env.manager().init();
    open();
    drv.list(r::library_folders).select(0);
    drv.click(r::library_remove);
    drv.click(r::library_add);
    ASSERT_EQ(dialogs.runs.size(), 1u);
    // Music was row 0 and comes back as the last row, so the order is now Sub, Music with the same
    // two folders as before.
    answer(0, {music});
    page->apply();
    EXPECT_EQ(library_config_copy().folders,
              (std::vector<library_folder_setting>{{"file-relative://Sub/", 0}, {music, 0}}));
    t_ML_config stored;
    // Reads the profile again instead of relying on the running copy, so the new order must have
    // been written to disk too.
    ASSERT_TRUE(library_config_read(stored, library_profile_folder().c_str()));
    EXPECT_EQ(stored.folders, library_config_copy().folders);
}

TEST_F(MediaLibraryPage, ResetThenCancelLeavesTheRunningConfiguration) {
    open();
    // Puts defaults into the controls only. The restrict text turns from "*.flac" into "*", and
    // the page counts as changed, but the running configuration keeps "*.flac" because apply() is
    // never called.
    page->reset();
    EXPECT_EQ(drv.text(r::library_restrict), "*");
    EXPECT_EQ(drv.text(r::library_exclude), "*.CUE");
    EXPECT_FALSE(drv.checked(r::library_playlist_activate));
    EXPECT_EQ(page->get_state() & 1u, 1u);
    page.release(); // the dialog closes without applying
    EXPECT_EQ(library_config_copy().restrict_text, "*.flac");
    EXPECT_EQ(library_config_copy().folders.size(), 2u);
}

TEST_F(MediaLibraryPage, ShowErrorsIsEnabledWhileTheLogHoldsEntries) {
    open();
    EXPECT_FALSE(drv.enabled(r::library_show_errors));
    tlyn::libraryLog::logLibraryError("/music/bad.mp3", "unreadable");
    // The entry is announced through the queue, so the button can change only after the queue has
    // run and the page has handled its messages.
    env.queue().run_all();
    drv.pump();
    EXPECT_TRUE(drv.enabled(r::library_show_errors));
    drv.click(r::library_show_errors);
    EXPECT_NE(library_error_log_window(), nullptr);
    // The page must follow a clearing done elsewhere, not just one that its own button led to.
    library_error_log_clear();
    drv.pump();
    EXPECT_FALSE(drv.enabled(r::library_show_errors));
}

TEST_F(MediaLibraryPage, SafeModeKeepsThePageOutOfTheTree) {
    service_impl_single_t<media_library_page_service> service;
    EXPECT_EQ(service.get_parent_guid(), preferences_root_guid);
    // The same service object answers differently before and after, so the parent has to be worked
    // out on each call and not kept from the first one.
    tlyn_core::g_startup_state().safe_mode = true;
    EXPECT_EQ(service.get_parent_guid(), media_library_page_safe_parent);
}

TEST_F(MediaLibraryPage, AppliedFolderGoesFromWaitingToMonitoring) {
    open();
    drv.click(r::library_add);
    answer(0, {jazz});
    page->apply();
    // The manager was not initialized here, so no watcher existed before. Apply makes one for each
    // of the three folders: the two configured ones and Jazz.
    ASSERT_EQ(watchers.size(), 3u);
    // The status texts are refreshed by time, not by the watcher, so the clock has to move on
    // before a new state shows in the row.
    drv.advance(500);
    EXPECT_EQ(drv.rows(r::library_folders)[2], env.profile + "/Jazz/ | Initializing...");
    for (auto& w : watchers)
        w->state = watcher_monitoring;
    drv.advance(500);
    EXPECT_EQ(drv.rows(r::library_folders)[2], env.profile + "/Jazz/ | Monitoring");
    EXPECT_EQ(library_config_copy().folders.back().path, jazz);
    // The configuration is in the profile for the next start.
    t_ML_config stored;
    ASSERT_TRUE(library_config_read(stored, library_profile_folder().c_str()));
    EXPECT_EQ(stored.folders.back().path, jazz);
}

TEST_F(MediaLibraryPage, FilterBoxesKeepAHistoryOfAppliedTexts) {
    open();
    // Opening puts the running texts first in the histories.
    EXPECT_EQ(drv.rows(r::library_restrict).front(), "*.flac");
    EXPECT_EQ(drv.rows(r::library_exclude).front(), "*.CUE");
    // Opens the context menu of either box and picks one entry; the page tells the boxes apart by
    // the window handle in the message.
    const auto menu = [&](int box, const char* choice) {
        drv.expect_menu([choice](ui::test::Menu& m) { m.choose(choice); });
        ui::SendMessage(drv.current(), ui::WM_CONTEXTMENU, reinterpret_cast<ui::WPARAM>(drv.item(box)), -1);
        drv.pump();
    };
    menu(r::library_restrict, "Wipe history");
    // Wiping empties the drop-down list but leaves the text in the edit field. It takes effect at
    // once and is no change to apply.
    EXPECT_EQ(drv.rows(r::library_restrict), std::vector<std::string>{});
    EXPECT_EQ(drv.text(r::library_restrict), "*.flac");
    EXPECT_EQ(page->get_state() & 1u, 0u);

    // Typing adds to the text that is there: "*.flac" and "*.mp3" become "*.flac*.mp3". After
    // apply that text is the one item of the history wiped above.
    drv.type(r::library_restrict, "*.mp3");
    EXPECT_EQ(page->get_state() & 1u, 1u); // typing is a change
    page->apply();
    EXPECT_EQ(library_config_copy().restrict_text, "*.flac*.mp3");
    EXPECT_EQ(drv.rows(r::library_restrict), std::vector<std::string>{"*.flac*.mp3"});
    EXPECT_EQ(drv.text(r::library_restrict), "*.flac*.mp3");

    menu(r::library_restrict, "Remove this history item");
    EXPECT_EQ(drv.rows(r::library_restrict), std::vector<std::string>{});
    // Only the history item is removed; the text in use stays, just as it does after a wipe.
    EXPECT_EQ(drv.text(r::library_restrict), "*.flac*.mp3");
    // The exclude box has a history of its own.
    EXPECT_EQ(drv.rows(r::library_exclude).front(), "*.CUE");
}

// A viewer with a fixed name and page that counts its activations. A null page GUID stands for a
// viewer with nothing to configure.
class test_viewer : public library_viewer {
public:
    test_viewer(std::string name, GUID guid, GUID page, bool can_activate)
        : m_name(std::move(name)), m_guid(guid), m_page(page), m_can_activate(can_activate) {}
    void get_name(zcl::string_base& out) override { out.set_bounded(m_name.c_str()); }
    GUID get_guid() override { return m_guid; }
    GUID get_preferences_page() override { return m_page; }
    bool have_activate() override { return m_can_activate; }
    void activate() override { ++activations; }
    int activations = 0;

private:
    std::string m_name;
    GUID m_guid, m_page;
    bool m_can_activate;
};

TEST_F(MediaLibraryPage, ViewersAreListedAndTheirButtonsFollowTheSelectedViewer) {
    const GUID page_guid{0x1234, 0, 0, {1}};
    service_impl_single_t<test_viewer> album_list("Album list", GUID{0x77, 0, 0, {1}}, page_guid, true);
    service_impl_single_t<test_viewer> plain("Plain view", GUID{0x78, 0, 0, {1}}, GUID{}, false);
    service_impl_single_t<tam_testing::recording_ui_control> control;
    // Registered before the page opens, so that its list of viewers has them from the start.
    env.api.add<library_viewer>(service_ptr_t<library_viewer>(&album_list));
    env.api.add<library_viewer>(service_ptr_t<library_viewer>(&plain));
    env.api.add<ui_control>(service_ptr_t<ui_control>(&control));
    open();
    EXPECT_EQ(drv.rows(r::library_viewers), (std::vector<std::string>{"Album list", "Plain view"}));
    // With no viewer selected both buttons are off. "Album list" has an activate command and a
    // page and turns both on; "Plain view" has neither and turns them off again.
    EXPECT_FALSE(drv.enabled(r::library_viewer_activate));
    EXPECT_FALSE(drv.enabled(r::library_viewer_configure));
    drv.list(r::library_viewers).select(0);
    EXPECT_TRUE(drv.enabled(r::library_viewer_activate));
    EXPECT_TRUE(drv.enabled(r::library_viewer_configure));
    drv.click(r::library_viewer_activate);
    EXPECT_EQ(album_list.activations, 1);
    drv.click(r::library_viewer_configure);
    // The Configure button asks the user interface to show the viewer's own page, identified by
    // its GUID.
    EXPECT_EQ(control.pages, std::vector<GUID>{page_guid});
    drv.list(r::library_viewers).select(1);
    EXPECT_FALSE(drv.enabled(r::library_viewer_activate));
    EXPECT_FALSE(drv.enabled(r::library_viewer_configure));
    // The viewers and the control live on the stack of this test, while the registry belongs to
    // the fixture and outlasts them. The page is closed and the classes are emptied before they
    // end.
    page.release();
    env.api.clear_class(library_viewer::class_guid);
    env.api.clear_class(ui_control::class_guid);
}

TEST_F(MediaLibraryPage, UiPreferencesPagesDemo) {
    env.manager().init();
    // Set before the page opens, so that after the refresh the picture shows folders being
    // monitored.
    for (auto& w : watchers)
        w->state = watcher_monitoring;
    open();
    drv.advance(500);
    drv.list(r::library_folders).select(0);
    // The picture is taken from inside the menu handler, while the menu is still open. The driver
    // switches to the host so that the whole dialog is in it, and dismissing the menu lets the
    // SendMessage call below return.
    drv.expect_menu([&](ui::test::Menu& m) {
        drv.use(host);
        drv.lint_layout();
        drv.snapshot(nullptr, "UiMediaLibraryPage");
        m.dismiss();
    });
    ui::SendMessage(drv.current(), ui::WM_CONTEXTMENU,
                    reinterpret_cast<ui::WPARAM>(drv.item(r::library_folders)), -1);
    drv.pump();
}

} // namespace
