// "Search on Site" as a user meets it: the rows and query that come back
// from the results file, the context menu of the rows, the selection keys,
// and the rows sent to playlists.
#include "plugins/video/ui/search/search_page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <fstream>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/core/cfgex_legacy.h"
#include "plugins/video/core/files.h"
#include "plugins/video/feeds/messages/task_list_feed.pb.h"
#include "plugins/video/tasks/feed/task_list_feed.h"
#include "plugins/video/tasks/ui/task_list_view.h"
#include "plugins/video/testing/modeless_runner.h"
#include "plugins/video/testing/playlists_by_name.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "plugins/video/ui/menus/menu_windows.h"
#include "sdk/metadb/metadb.h"
#include "sdk/testing/empty_playlist_manager.h"
#include "sdk/testing/info_track.h"
#include "sdk/testing/test_metadb_io.h"
#include "sdk/input/input.h"
#include "sdk/metadb/metadb_io.h"
#include "plugins/video/feeds/messages/stored_state.h"
#include "platform/ui/core/exchange/data_object.h"
#include "platform/ui/core/exchange/drag_drop.h"
#include "sdk/ui/contextmenu.h"
#include "sdk/ui/data_object.h"
#include "sdk/ui/ole_transfer.h"
#include "sdk/ui/keyboard_shortcut.h"
#include "sdk/service/abort_callback.h"
#include "sdk/threads/threaded_process.h"

namespace {

using ui::HWND;

using video_testing::path_database;
using video_testing::playlists_by_name;

// The results file as a finished search for query leaves it: rows named
// after titles, then the "...get more" placeholder.
void write_results(const std::string& query, const std::vector<std::string>& titles) {
    // Writes the file directly instead of running a search, so tests control the rows exactly. It
    // must run before the page opens, since the page reads its rows then.
    pb::TaskListFeed feed;
    feed.set_query(query);
    for (const std::string& title : titles) {
        auto* task = feed.mutable_tasks()->add_tasks();
        task->set_location("https://www.deridod.test/watch?v=" + title);
        auto* p = task->add_properties();
        // The value stored under id 0 is what the page shows as the row's title, which titles()
        // reads back.
        p->set_id(0);
        p->set_value(title);
    }
    // The placeholder is recognised by its search address and has no properties. Its position is 3
    // however many titles are given, so it matches the row count only for three titles.
    feed.mutable_tasks()->add_tasks()->set_location("search://deridod.web?query=" + query + "&pos=3");
    // The stream is a temporary, so it is closed, and the file complete, at the end of this
    // statement.
    std::ofstream(util::GetProfileSubfolder() + "/" + zu::search::kResultsFile, std::ios::binary)
        << feed.SerializeAsString();
}

class SearchPage : public ::testing::Test {
protected:
    void SetUp() override {
        video_test::core();
        ui::register_controls();
        // Both files live in the profile and outlast a test. Old rows would show up in the next
        // page, and a stored column layout could move the title away from the cell titles() reads.
        std::filesystem::remove(util::GetProfileSubfolder() + "/" + zu::search::kResultsFile);
        std::filesystem::remove(util::GetProfileSubfolder() + "/" + tlv::kColumnsFile);
        // Cleared first so that the fixture's services are the only ones of their class and the
        // page cannot pick up another.
        video_test::core().clear_class(playlist_manager::class_guid);
        video_test::core().clear_class(metadb::class_guid);
        video_test::core().add<playlist_manager>(service_ptr_t<playlist_manager>(&playlists));
        video_test::core().add<metadb>(service_ptr_t<metadb>(&database));
    }
    void TearDown() override {
        // The page closes while its services are still registered. They are members of the
        // fixture, so the registrations must be gone before the fixture is.
        zu::search::ClosePage();
        drv.pump();
        video_test::core().clear_class(playlist_manager::class_guid);
        video_test::core().clear_class(metadb::class_guid);
    }
    HWND open() {
        HWND window = zu::search::ShowPage(true);
        drv.pump();
        // The driver's keys, cells and texts refer to the window it was last given, so each
        // opening has to hand it the new one.
        if (window) drv.use(window);
        return window;
    }
    HWND list() { return zu::search::PageList()->window(); }
    void click_row(int row, ui::test::button b = ui::test::button::left) {
        ui::RECT r{};
        // The row's rectangle is asked for each time, because the page and its layout may have
        // changed since the last click. Its vertical middle is clicked.
        ui::SendMessage(list(), ui::LVM_GETITEMRECT, static_cast<ui::WPARAM>(row), reinterpret_cast<ui::LPARAM>(&r));
        drv.mouse_move(list(), 30, (r.top + r.bottom) / 2);
        drv.mouse_down(b);
        drv.mouse_up(b);
        drv.pump();
        drv.advance(1000); // no double click with the next one
    }
    std::vector<int> selected() {
        std::vector<int> out;
        // Starts at -1, before the first row, and asks for the next selected row after the last
        // one found until the answer is negative. The result is therefore in ascending order.
        for (int row = -1;;) {
            row = static_cast<int>(
                ui::SendMessage(list(), ui::LVM_GETNEXTITEM, static_cast<ui::WPARAM>(row), ui::LVNI_SELECTED));
            if (row < 0) return out;
            out.push_back(row);
        }
    }
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        // Cell 1 holds the title. A row with fewer cells gives an empty string, so it still counts
        // in comparisons.
        for (const auto& cells : drv.cells(zu::search::kResults))
            out.push_back(cells.size() > 1 ? cells[1] : "");
        return out;
    }

    ui::test::Driver drv;
    // These two are registered by address in SetUp and belong to the fixture, so the tests can
    // read the recorded playlists after the page has closed.
    service_impl_single_t<playlists_by_name> playlists;
    service_impl_single_t<path_database> database;
};

TEST_F(SearchPage, StoredRowsAndQueryComeBackAndAreWrittenBackWhole) {
    write_results("x", {"one", "two", "three"});
    HWND window = open();
    ASSERT_TRUE(window);
    EXPECT_EQ(drv.title(), "Search on Site");
    EXPECT_EQ(titles(), (std::vector<std::string>{"one", "two", "three", "...get more"}));
    EXPECT_EQ(drv.text(zu::search::kQueryBox), "x");
    drv.lint_layout();
    drv.snapshot(window, "SearchPage.ThreeRows");
    // A second command brings the open window forward.
    EXPECT_EQ(zu::search::ShowPage(true), window);
    zu::search::ClosePage();
    drv.pump();
    EXPECT_FALSE(ui::IsWindow(window));
    pb::TaskListFeed stored;
    ASSERT_TRUE(stored.ParseFromString(
        video_test::read_file(util::GetProfileSubfolder() + "/" + zu::search::kResultsFile)));
    EXPECT_EQ(stored.query(), "x");
    // Three rows and the placeholder: the "...get more" row is written back too, so a reopened
    // page can still fetch on.
    EXPECT_EQ(stored.tasks().tasks_size(), 4);
    // This time the rows come from the file the page wrote on closing, not from the one the test
    // prepared.
    open();
    EXPECT_EQ(titles(), (std::vector<std::string>{"one", "two", "three", "...get more"}));
    EXPECT_EQ(drv.text(zu::search::kQueryBox), "x");
}

// "Initial focus to search box", a flag of the plug-in's older kind.
cfg_var_legacy::cfg_bool& initial_focus_to_search_box() {
    // The setting is reached by its GUID through the list of registered variables, as the page
    // offers no accessor for it here. The cast to a reference throws if the variable found is of
    // another type, so a changed kind fails loudly.
    const GUID id{0x0C90AA1F, 0xB1B1, 0x4E8B, {0x8A, 0x6E, 0x88, 0x6B, 0xC3, 0xAF, 0x90, 0x7D}};
    for (cfgex::base* v = cfgex::writer_list(); v != nullptr; v = v->next_writer())
        if (v->get_guid() == id) return dynamic_cast<cfg_var_legacy::cfg_bool&>(*v);
    throw std::runtime_error("the page has no such flag");
}

TEST_F(SearchPage, InitialFocusToTheSearchBoxPutsTheFocusThereWhereverItWasLast) {
    write_results("x", {"one", "two"});
    cfg_var_legacy::cfg_bool& flag = initial_focus_to_search_box();
    // The first half of the test depends on the flag being off; with it on, the rows could not get
    // the focus back.
    ASSERT_FALSE(flag.get());
    HWND window = open();
    ASSERT_TRUE(window);
    // Puts the focus in the list, which is then the place the page remembers when it closes.
    click_row(0);
    ASSERT_EQ(ui::GetFocus(), list());
    zu::search::ClosePage();
    drv.pump();
    // Without the option the page opens where the focus was last: the rows.
    open();
    EXPECT_EQ(ui::GetFocus(), list());
    zu::search::ClosePage();
    drv.pump();
    flag.set(true);
    window = open();
    const HWND focus = ui::GetFocus();
    const HWND box = ui::GetDlgItem(window, zu::search::kQueryBox);
    // A combo box passes the focus to its inner edit, so either the control itself or a child of
    // it counts.
    EXPECT_TRUE(focus == box || ui::GetParent(focus) == box);
    // The flag is global and outlives the page; left on, it would change the focus in later tests.
    flag.reset();
}

TEST_F(SearchPage, AMissingOrDamagedResultsFileGivesAnEmptyPage) {
    open();
    EXPECT_TRUE(titles().empty());
    EXPECT_EQ(drv.text(zu::search::kQueryBox), "");
    zu::search::ClosePage();
    drv.pump();
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 random(3);
    std::string noise(100000, '\0');
    for (char& c : noise)
        c = static_cast<char>(random());
    std::ofstream(util::GetProfileSubfolder() + "/" + zu::search::kResultsFile, std::ios::binary) << noise;
    // Bytes that do not parse are treated like a missing file: the page still opens, with no rows.
    open();
    EXPECT_TRUE(titles().empty());
}

TEST_F(SearchPage, TheGetMoreRowAloneOffersOnlyColumnsAndCopy) {
    write_results("x", {"one", "two", "three"});
    open();
    std::vector<ui::test::menu_item_state> items;
    // The handler is set before the click because the menu opens inside the click and would
    // otherwise wait with nobody to answer it. Items are copied out, as the menu is gone once it
    // is dismissed.
    drv.expect_menu([&](ui::test::Menu& menu) {
        items = menu.items();
        menu.dismiss();
    });
    click_row(3, ui::test::button::right);
    // The placeholder stands for no track, so the actions on tracks are left out and just the two
    // general items remain.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].text, "Columns");
    EXPECT_TRUE(items[0].submenu);
    EXPECT_EQ(items[1].text, "Copy");
    // With a row: the actions first.
    drv.expect_menu([&](ui::test::Menu& menu) {
        items = menu.items();
        menu.dismiss();
    });
    click_row(0, ui::test::button::right);
    ASSERT_GT(items.size(), 2u);
    EXPECT_EQ(items[0].text, "Send to current playlist");
    EXPECT_EQ(items[1].text, "Send to current playlist and play");
    // Counted from the end, because the number of items between the actions and "Columns" is not
    // fixed by this test.
    EXPECT_EQ(items[items.size() - 2].text, "Columns");
}

TEST_F(SearchPage, CtrlASelectsEveryRowButGetMore) {
    write_results("x", {"one", "two", "three"});
    open();
    // The click gives the list the focus, without which Ctrl+A would not reach it. Row 3, the
    // placeholder, must stay out of the selection so that actions on all rows concern tracks only.
    click_row(0);
    drv.key("Ctrl+A");
    EXPECT_EQ(selected(), (std::vector<int>{0, 1, 2}));
}

TEST_F(SearchPage, SendToCurrentPlaylistWithoutOneMakesANewNumberedPlaylistAndActivatesIt) {
    write_results("x", {"one", "two", "three"});
    open();
    for (const char* expected : {"New Playlist", "New Playlist (2)"}) {
        // SIZE_MAX means that no playlist is active. The first round activates the one it makes,
        // so this is set again to force a second new playlist, whose name is taken and gets "(2)".
        playlists.active = SIZE_MAX;
        click_row(1);
        drv.expect_menu([](ui::test::Menu& menu) { menu.choose("Send to current playlist"); });
        click_row(1, ui::test::button::right);
        ASSERT_FALSE(playlists.names.empty());
        EXPECT_EQ(playlists.names.back(), expected);
        EXPECT_EQ(playlists.active, playlists.names.size() - 1);
        // The stored page address gains the "zu+" prefix on its way to the playlist.
        EXPECT_EQ(playlists.entries.back(), (std::vector<std::string>{"zu+https://www.deridod.test/watch?v=two"}));
    }
}

TEST_F(SearchPage, CtrlWhileChoosingPlayMakesItTheDefaultAndShiftClosesTheWindow) {
    write_results("x", {"one", "two", "three"});
    HWND window = open();
    click_row(2);
    drv.expect_menu([&](ui::test::Menu& menu) {
        // Ctrl goes down once the menu is already open, so it is the state at the moment of
        // choosing that counts, not the state at the right click.
        drv.key_down(ui::VK_CONTROL);
        menu.choose("Play");
    });
    click_row(2, ui::test::button::right);
    // Released before going on, as a held Ctrl would turn the following click and Enter into other
    // commands.
    drv.key_up(ui::VK_CONTROL);
    drv.pump();
    EXPECT_EQ(playlists.queue, (std::vector<std::string>{"zu+https://www.deridod.test/watch?v=three"}));
    // Enter runs the default action, now Play.
    click_row(0);
    drv.key("Enter");
    // The queue holds "one" alone and not "three" before it, so Play replaces the queue. "Add to
    // playback queue" below appends and brings it to 2.
    EXPECT_EQ(playlists.queue, (std::vector<std::string>{"zu+https://www.deridod.test/watch?v=one"}));
    // Shift held: queued, and the window closes.
    drv.expect_menu([&](ui::test::Menu& menu) {
        drv.key_down(ui::VK_SHIFT);
        menu.choose("Add to playback queue");
    });
    click_row(0, ui::test::button::right);
    drv.key_up(ui::VK_SHIFT);
    drv.pump();
    EXPECT_EQ(playlists.queue.size(), 2u);
    EXPECT_FALSE(ui::IsWindow(window));
    // Closing through Shift also stores the page as hidden, as if the user had closed it.
    EXPECT_FALSE(zu::search::PageVisibleSetting());
}

TEST(ShortcutKeys, ModifiersAddTheirBits) {
    // 'P' is 0x50 and the first flag adds 0x100, giving 0x150. The other three add 0x200, 0x400
    // and 0x800, together 0xE00, giving 0xE50.
    EXPECT_EQ(zu::search::ShortcutKeyCode('P', true, false, false, false), 0x150u);
    EXPECT_EQ(zu::search::ShortcutKeyCode('P', false, true, true, true), 0xE50u);
}

} // namespace

namespace {

// Stands in for the player's shortcut service: it notes the key code and the number of tracks of
// each call, and claims one combination, so both handled and unhandled keys are covered.
class RecordingShortcuts : public keyboard_shortcut_service {
public:
    std::vector<uint32_t> keys;
    std::vector<std::size_t> counts;
    bool process_key_for_type(uint32_t, const metadb_handle_list_t& items, uint32_t key) override {
        keys.push_back(key);
        counts.push_back(items.get_count());
        // Only Ctrl+P is reported as handled; the other keys are recorded but refused.
        return key == (0x50u | keyboard_key::ctrl);
    }
    bool process_key_for_type_with_caller(uint32_t type, const metadb_handle_list_t& items, uint32_t key,
                                          const GUID&) override {
        // Both entry points record in the same place, so the tests hold whichever of the two the
        // page calls.
        return process_key_for_type(type, items, key);
    }
    bool describe_key_for_action(const GUID&, const GUID&, zcl::string_base&, uint32_t, bool) override {
        return false;
    }
};

TEST_F(SearchPage, OtherKeysReachThePlayersShortcutsWithTheirModifierBits) {
    service_impl_single_t<RecordingShortcuts> shortcuts;
    video_test::core().clear_class(keyboard_shortcut_service::class_guid);
    video_test::core().add<keyboard_shortcut_service>(service_ptr_t<keyboard_shortcut_service>(&shortcuts));
    // A guard rather than a last statement, because a failed ASSERT returns early. It is declared
    // after `shortcuts` and so runs before that object is destroyed.
    struct Unregister {
        ~Unregister() { video_test::core().clear_class(keyboard_shortcut_service::class_guid); }
    } unregister;
    write_results("x", {"one", "two", "three"});
    open();
    click_row(0);
    drv.key("Ctrl+P");
    drv.key("Shift+Ctrl+Y");
    // The Windows key is held as a key press of its own around 'Q', as the driver gets no combined
    // name for it here.
    drv.key_down(ui::VK_LWIN);
    drv.key_down('Q');
    drv.key_up('Q');
    drv.key_up(ui::VK_LWIN);
    drv.pump();
    // A lower bound, since the press of the Windows key may itself be passed on as a key; for the
    // same reason the last code is read with back().
    ASSERT_GE(shortcuts.keys.size(), 3u);
    EXPECT_EQ(shortcuts.keys[0], 0x250u);
    // 'Y' is 0x59; Shift adds 0x100 and Ctrl 0x200, giving 0x359. In the same way 'Q', 0x51, with
    // the Windows key's 0x800 gives 0x851.
    EXPECT_EQ(shortcuts.keys[1], 0x359u);
    EXPECT_EQ(shortcuts.keys.back(), 0x851u);
    // Each call carried just the clicked row's track.
    for (std::size_t n : shortcuts.counts)
        EXPECT_EQ(n, 1u);
    // Only "...get more" selected: no tracks, no shortcut.
    shortcuts.keys.clear();
    ui::LVITEM none;
    none.stateMask = ui::LVIS_SELECTED;
    // Item -1 addresses all rows at once. The mask names the selected bit and the state leaves it
    // 0, so the whole selection is cleared.
    ui::SendMessage(list(), ui::LVM_SETITEMSTATE, static_cast<ui::WPARAM>(-1), reinterpret_cast<ui::LPARAM>(&none));
    ui::LVITEM more;
    more.state = more.stateMask = ui::LVIS_SELECTED;
    // The placeholder is selected by message and not by a click, so nothing else can happen to it
    // on the way.
    ui::SendMessage(list(), ui::LVM_SETITEMSTATE, 3, reinterpret_cast<ui::LPARAM>(&more));
    drv.key("Ctrl+P");
    EXPECT_TRUE(shortcuts.keys.empty());
}

} // namespace

namespace {

using video_testing::ModelessRunner;

// A found item with the two properties the tests need, its address and its title, in the form the
// analysis hands to media_found.
sa::MediaPtr medium(const std::string& url, const std::string& title) {
    auto media = std::make_shared<sa::Media>();
    media->props.Set("url", url);
    media->props.Set("media.title", title);
    return media;
}

// Closing has to do three things in order: tell the running fetch to stop, wait until it has, and
// then write the rows. A file written while the fetch still adds rows could hold a half-filled
// one.
TEST_F(SearchPage, ClosingWhileAPageIsFetchedStopsTheFetchAndWritesWholeRows) {
    write_results("x", {"one", "two", "three"});
    open();
    service_impl_single_t<ModelessRunner> runner;
    auto feed = zu::search::PageFeed();
    ASSERT_TRUE(feed);
    // Must be set before Enter starts the job. The runner replaces the progress window, so the
    // test can go on while the fetch is still running.
    feed->SetProgressRunner(service_ptr_t<threaded_process>(&runner));
    // Atomic because the analysis may write it on another thread than the one that reads it below.
    std::atomic<bool> stopped{false};
    // Takes the place of the site's analysis: it reports one row, then lingers until it is told to
    // stop.
    feed->SetAnalyse([&](const std::string&, std::shared_ptr<const ctx::Context>, util::abort::AbortPtr abort,
                         const TaskListFeed::AnalysisCallbacks& callbacks) {
        callbacks.media_found({medium("https://www.deridod.test/watch?v=four", "four")});
        // A slow server: the rest of the page is long in coming.
        for (int i = 0; i < 1000 && !abort->IsAborted(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        stopped = abort->IsAborted();
        if (!stopped) callbacks.media_found({medium("https://www.deridod.test/watch?v=five", "five")});
    });
    ui::LVITEM more;
    // Enter acts on the focused row, so the placeholder gets the focus state as well as the
    // selection; that starts the fetch of the next page.
    more.state = more.stateMask = ui::LVIS_SELECTED | ui::LVIS_FOCUSED;
    ui::SendMessage(list(), ui::LVM_SETITEMSTATE, 3, reinterpret_cast<ui::LPARAM>(&more));
    ui::SetFocus(list());
    drv.key("Enter");
    // Without a running job, closing would have nothing to stop and the rest would prove nothing.
    ASSERT_TRUE(feed->JobRunning());
    zu::search::ClosePage();
    // Checked right after ClosePage() without pumping messages, so the fetch must have ended by
    // the time the call returns.
    EXPECT_TRUE(stopped) << "the fetch was told to stop";
    EXPECT_FALSE(feed->JobRunning());
    pb::TaskListFeed stored;
    ASSERT_TRUE(stored.ParseFromString(
        video_test::read_file(util::GetProfileSubfolder() + "/" + zu::search::kResultsFile)));
    EXPECT_EQ(stored.query(), "x");
    // The three rows stored before the fetch must survive. The bound leaves open whether "four"
    // and a placeholder are stored as well.
    EXPECT_GE(stored.tasks().tasks_size(), 3);
}

} // namespace

namespace {

// Collects the track number given with each hinted track. Hints wait in m_pending and reach the
// shared list only in on_done(), so a list that is filled but never finished leaves no trace in
// the results.
class NumberHints : public metadb_hint_list {
public:
    explicit NumberHints(std::vector<std::pair<std::string, std::string>>& out) : m_out(out) {}
    void add_hint(const metadb_handle_ptr& handle, const file_info& info, const tamberlyne_io::t_filestats2&,
                  bool) override {
        // A track without the field gives a null pointer, recorded as an empty string so that it
        // still shows up in the comparison.
        const char* number = info.meta_value_by_name("tracknumber");
        m_pending.emplace_back(handle->get_location().get_path(), number ? number : "");
    }
    void add_hint_reader(const char*, input_info_reader*, tamberlyne_io::abort_callback&) override {}
    void on_done() override {
        m_out.insert(m_out.end(), m_pending.begin(), m_pending.end());
        m_pending.clear();
    }

private:
    // Refers to the vector of the service that made this list, which therefore has to outlive it.
    std::vector<std::pair<std::string, std::string>>& m_out;
    std::vector<std::pair<std::string, std::string>> m_pending;
};

// Hands out recording hint lists that share one vector, so the commits of several lists appear
// there in the order they finished.
class NumberingIo : public tam_testing::test_metadb_io {
public:
    std::vector<std::pair<std::string, std::string>> committed;
    service_ptr_t<metadb_hint_list> create_hint_list() override {
        return new service_impl_t<NumberHints>(committed);
    }
};

TEST_F(SearchPage, WithTrackNumbersOnSentRowsAreNumberedByTheirRows) {
    service_impl_single_t<NumberingIo> io;
    video_test::core().clear_class(metadb_io::class_guid);
    video_test::core().add<metadb_io>(service_ptr_t<metadb_io>(&io));
    struct Unregister {
        ~Unregister() { video_test::core().clear_class(metadb_io::class_guid); }
    } unregister;
    // The options are stored globally, so the old value is kept and put back once the page has
    // closed.
    const pb::SiteSearchEx saved = stored::site_search_ex.get();
    pb::SiteSearchEx numbered = saved;
    numbered.set_add_track_number(true);
    stored::site_search_ex.set(numbered);
    write_results("x", {"one", "two", "three", "four", "five"});
    open();
    // Selects row 2 by a click and adds row 4 by message, leaving a gap, so that numbering by row
    // and numbering by place in the selection give different results.
    click_row(2);
    ui::LVITEM fifth;
    fifth.state = fifth.stateMask = ui::LVIS_SELECTED;
    ui::SendMessage(list(), ui::LVM_SETITEMSTATE, 4, reinterpret_cast<ui::LPARAM>(&fifth));
    drv.expect_menu([](ui::test::Menu& menu) { menu.choose("Send to new playlist"); });
    // The row is already selected, so the right click keeps both rows selected for the menu.
    click_row(4, ui::test::button::right);
    zu::search::ClosePage();
    stored::site_search_ex.set(saved);
    // The numbers are the rows' places in the list counted from 1: index 2 gives "3" and index 4
    // gives "5", where counting the sent tracks would give "1" and "2".
    EXPECT_EQ(io.committed, (std::vector<std::pair<std::string, std::string>>{
                                {"zu+https://www.deridod.test/watch?v=three", "3"},
                                {"zu+https://www.deridod.test/watch?v=five", "5"}}));
    ASSERT_FALSE(playlists.entries.empty());
    EXPECT_EQ(playlists.entries.back().size(), 2u);
}

} // namespace

namespace {

TEST_F(SearchPage, ThePlugInsViewMenuCommandTogglesTheWindow) {
    // The menu keeps its windows in a table indexed by the enumerator, and the page has to have
    // filled its own entry.
    const auto& tool = zu::menus::TheMenuWindows().tools[static_cast<int>(zu::menus::ToolWindow::site_search)];
    // Both callables must be set before they are used below; calling an empty one would throw.
    ASSERT_TRUE(tool.is_open && tool.toggle);
    EXPECT_FALSE(tool.is_open());
    tool.toggle();
    drv.pump();
    ASSERT_TRUE(tool.is_open());
    EXPECT_EQ(ui::get_window_text(zu::search::PageWindow()), "Search on Site");
    // The setting follows the window in both directions, so it can tell later whether the page was
    // open.
    EXPECT_TRUE(zu::search::PageVisibleSetting());
    tool.toggle();
    drv.pump();
    EXPECT_FALSE(tool.is_open());
    EXPECT_FALSE(zu::search::PageVisibleSetting());
}

} // namespace

namespace {

// The stored properties and track numbers each committed track carries.
class FieldHints : public metadb_hint_list {
public:
    using Fields = std::map<std::string, std::string>;
    // As in NumberHints, the results go to a vector owned by the service, which must outlive this
    // list.
    explicit FieldHints(std::vector<std::pair<std::string, Fields>>& out) : m_out(out) {}
    void add_hint(const metadb_handle_ptr& handle, const file_info& info, const tamberlyne_io::t_filestats2&,
                  bool) override {
        Fields fields;
        // A field that is missing and one that is empty are both left out of the map, so the
        // expected maps need only name the fields that carry a value.
        for (const char* name : {"title", "playlist_title", "playlist_url", "playlist_pos", "tracknumber"})
            if (const char* value = info.meta_value_by_name(name); value && *value) fields[name] = value;
        m_pending.emplace_back(handle->get_location().get_path(), fields);
    }
    void add_hint_reader(const char*, input_info_reader*, tamberlyne_io::abort_callback&) override {}
    // Only a finished list counts as committed.
    void on_done() override {
        m_out.insert(m_out.end(), m_pending.begin(), m_pending.end());
        m_pending.clear();
    }

private:
    std::vector<std::pair<std::string, Fields>>& m_out;
    std::vector<std::pair<std::string, Fields>> m_pending;
};

// The counterpart of NumberingIo for whole sets of fields; a test that reuses it for several
// rounds has to clear `committed` itself.
class FieldsIo : public tam_testing::test_metadb_io {
public:
    std::vector<std::pair<std::string, FieldHints::Fields>> committed;
    service_ptr_t<metadb_hint_list> create_hint_list() override {
        return new service_impl_t<FieldHints>(committed);
    }
};

// Rows of a playlist's feed: "one" and "two" know the playlist's title,
// address and position; "three" knows only its position.
void write_playlist_rows() {
    // No placeholder is added, so Ctrl+A selects the whole list and each row is a track.
    pb::TaskListFeed feed;
    feed.set_query("x");
    const auto add = [&](const std::string& title, bool with_playlist) {
        auto* task = feed.mutable_tasks()->add_tasks();
        task->set_location("https://www.deridod.test/watch?v=" + title);
        // Adds one property to the current task. The ids come from the enumeration, so the rows
        // are stored under the same ids the page reads.
        const auto property = [&](sa::Property kind, const std::string& value) {
            auto* p = task->add_properties();
            p->set_id(static_cast<int>(kind));
            p->set_value(value);
        };
        property(sa::Property::title, title);
        if (with_playlist) {
            property(sa::Property::playlist_title, "Mix");
            property(sa::Property::playlist_url, "https://www.deridod.test/playlist?list=PL1");
        }
        // Each row gets its position, "three" too. That shows that a position alone is not enough
        // for the tags to be passed on.
        property(sa::Property::playlist_pos, title == "one" ? "1" : title == "two" ? "2" : "3");
    };
    add("one", true);
    add("two", true);
    add("three", false);
    std::ofstream(util::GetProfileSubfolder() + "/" + zu::search::kResultsFile, std::ios::binary)
        << feed.SerializeAsString();
}

TEST_F(SearchPage, PlaylistMetaTagsGoWithTheTracksOnlyWhenAskedAndKnown) {
    service_impl_single_t<FieldsIo> io;
    video_test::core().clear_class(metadb_io::class_guid);
    video_test::core().add<metadb_io>(service_ptr_t<metadb_io>(&io));
    const pb::SiteSearchEx saved = stored::site_search_ex.get();
    // Restores the options and removes the service even when a check returns early; both are
    // global and would reach later tests.
    struct Restore {
        pb::SiteSearchEx saved;
        ~Restore() {
            stored::site_search_ex.set(saved);
            video_test::core().clear_class(metadb_io::class_guid);
        }
    } restore{saved};
    write_playlist_rows();
    using Fields = FieldHints::Fields;
    const std::string mix_url = "https://www.deridod.test/playlist?list=PL1";
    // The same rows are sent twice: without the option only the titles may arrive, with it the
    // playlist's fields join them where the playlist's title is known.
    struct Case {
        bool plmeta;
        std::vector<Fields> fields;
    } cases[] = {
        {false, {{{"title", "one"}}, {{"title", "two"}}, {{"title", "three"}}}},
        {true,
         {{{"title", "one"}, {"playlist_title", "Mix"}, {"playlist_url", mix_url}, {"playlist_pos", "1"}},
          {{"title", "two"}, {"playlist_title", "Mix"}, {"playlist_url", mix_url}, {"playlist_pos", "2"}},
          // Without the playlist's title a row carries none of its tags.
          {{"title", "three"}}}},
    };
    for (const auto& c : cases) {
        pb::SiteSearchEx options = saved;
        options.set_add_playlist_meta(c.plmeta);
        // Stored before the page opens, and built from the saved options, so that just this one
        // setting differs between the rounds.
        stored::site_search_ex.set(options);
        // The service lives through both rounds and only appends, so the first round's tracks
        // would otherwise lead the second's.
        io.committed.clear();
        open();
        click_row(0);
        drv.key("Ctrl+A");
        drv.expect_menu([](ui::test::Menu& menu) { menu.choose("Send to new playlist"); });
        // The clicked row belongs to the selection made with Ctrl+A, so all three rows are sent.
        click_row(0, ui::test::button::right);
        zu::search::ClosePage();
        drv.pump();
        std::vector<Fields> got;
        // Just the fields are compared, in the order of the commit, which is the order of the
        // rows.
        for (const auto& [path, fields] : io.committed) got.push_back(fields);
        EXPECT_EQ(got, c.fields) << "plmeta " << c.plmeta;
    }
}

// The player's context menu as its builder gives it: "Properties" (command
// 5), a separator, and "Convert" holding "Wave" (command 9). Records the
// tracks it was made for and the command run.
class RecordingPlayerMenu : public contextmenu_builder {
public:
    // One entry of the menu tree. The defaults describe a command without an id; popups and
    // separators change the kind, and only nodes with `ran` set do anything when executed.
    struct Node : built_menu_node {
        uint32_t kind = type_command, id = no_id;
        std::string name;
        std::vector<Node*> children;
        std::function<void(uint32_t)> ran;
        uint32_t node_type() override { return kind; }
        const char* node_name() override { return name.c_str(); }
        std::size_t child_count() override { return children.size(); }
        // A wrong index throws instead of reading past the children.
        built_menu_node* child(std::size_t i) override { return children.at(i); }
        uint32_t display_flags() override { return 0; }
        uint32_t command_id() override { return id; }
        void execute() override {
            if (ran) ran(id);
        }
        bool node_description(zcl::string_base&) override { return false; }
        bool reserved_text(zcl::string_base&) override { return false; }
        void* reserved_pointer() override { return nullptr; }
    };
    std::vector<std::string> tracks;
    std::vector<uint32_t> ran;

    // The nodes point at each other as members of this object, so the tree holds only as long as
    // the object stays where it is.
    RecordingPlayerMenu() {
        properties.name = "Properties";
        properties.id = 5;
        separator.kind = built_menu_node::type_separator;
        convert.kind = built_menu_node::type_popup;
        convert.name = "Convert";
        wave.name = "Wave";
        wave.id = 9;
        convert.children = {&wave};
        root.kind = built_menu_node::type_popup;
        root.children = {&properties, &separator, &convert};
        // Only the two commands report back, each with its own id, through the one shared list.
        for (Node* n : {&properties, &wave}) n->ran = [this](uint32_t id) { ran.push_back(id); };
    }
    void init_for_tracks(const metadb_handle_list_t& list, uint32_t) override {
        // Paths are added to those already there, so a test that opens a second menu has to empty
        // the list first.
        for (std::size_t i = 0; i < list.get_count(); ++i) tracks.emplace_back(list[i]->get_location().get_path());
    }
    void init_for_active_playlist(uint32_t) override {}
    // A builder that was given no tracks has no menu to offer.
    built_menu_node* root_node() override { return tracks.empty() ? nullptr : &root; }
    built_menu_node* node_by_id(uint32_t id) override {
        // The cast gives both arms of the choice the same pointer type; ids other than 5 and 9
        // yield null.
        return id == 5 ? static_cast<built_menu_node*>(&properties) : id == 9 ? &wave : nullptr;
    }
    void set_shortcut_types(const uint32_t*, std::size_t) override {}
    // The variant with a caller records in the same way, so either call by the page will do.
    void init_for_tracks_with_caller(const metadb_handle_list_t& list, uint32_t flags, const GUID&) override {
        init_for_tracks(list, flags);
    }
    bool init_for_now_playing(uint32_t) override { return false; }

private:
    Node root, properties, separator, convert, wave;
};

TEST_F(SearchPage, ThePlayersMenuForTheSelectedTracksIsASubmenuAndRunsTheChosenCommand) {
    service_impl_single_t<RecordingPlayerMenu> builder;
    video_test::core().clear_class(contextmenu_builder::class_guid);
    video_test::core().add<contextmenu_builder>(service_ptr_t<contextmenu_builder>(&builder));
    struct Unregister {
        ~Unregister() { video_test::core().clear_class(contextmenu_builder::class_guid); }
    } unregister;
    write_results("x", {"one", "two", "three"});
    open();
    click_row(1);
    ui::LVITEM third;
    third.state = third.stateMask = ui::LVIS_SELECTED;
    ui::SendMessage(list(), ui::LVM_SETITEMSTATE, 2, reinterpret_cast<ui::LPARAM>(&third));
    std::vector<ui::test::menu_item_state> items;
    drv.expect_menu([&](ui::test::Menu& menu) {
        items = menu.items();
        // "Wave" lies inside "Convert", so choosing it shows that nested entries are carried over
        // and still lead back to their own command.
        menu.choose("Wave");
    });
    click_row(2, ui::test::button::right);
    // The tracks arrive in row order, with the addresses a playlist would get.
    EXPECT_EQ(builder.tracks, (std::vector<std::string>{"zu+https://www.deridod.test/watch?v=two",
                                                        "zu+https://www.deridod.test/watch?v=three"}));
    EXPECT_EQ(builder.ran, (std::vector<uint32_t>{9}));
    // Under the actions and their hints: the player's menu, a separator,
    // then "Columns" and "Copy".
    ASSERT_GE(items.size(), 5u);
    // Positions are counted from the end, since the number of action items above is not what this
    // test is about.
    const std::size_t n = items.size();
    EXPECT_EQ(items[n - 4].text, "tamberlyne");
    EXPECT_TRUE(items[n - 4].submenu);
    EXPECT_TRUE(items[n - 3].separator);
    EXPECT_EQ(items[n - 2].text, "Columns");
    EXPECT_EQ(items[n - 1].text, "Copy");
    EXPECT_TRUE(playlists.entries.empty()) << "a command of the player's menu is no row action";

    // "...get more" alone yields no tracks: no player's menu.
    builder.tracks.clear();
    ui::LVITEM none;
    none.stateMask = ui::LVIS_SELECTED;
    ui::SendMessage(list(), ui::LVM_SETITEMSTATE, static_cast<ui::WPARAM>(-1), reinterpret_cast<ui::LPARAM>(&none));
    drv.expect_menu([&](ui::test::Menu& menu) {
        items = menu.items();
        menu.dismiss();
    });
    click_row(3, ui::test::button::right);
    // With neither tracks nor a player's menu, only "Columns" and "Copy" are left.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].text, "Columns");
    EXPECT_TRUE(builder.tracks.empty());
}

} // namespace

namespace {

// The player's transfer service as far as a drag of tracks needs it: the
// tracks' object holds their paths as text, one a line.
class PathsTransfer : public ole_transfer {
public:
    // Counts the objects made, which later shows that a drag without tracks never gets as far as
    // asking for one.
    std::size_t made = 0;
    const char* get_clipboard_format(unsigned) override { return "tracks"; }
    data_object::ptr create_playlists_dataobject(playlists_desc&) override { return {}; }
    data_object::ptr create_tracks_dataobject(const metadb_handle_list_t& tracks) override {
        ++made;
        std::string text;
        for (std::size_t i = 0; i < tracks.get_count(); ++i)
            text += std::string(tracks[i]->get_location().get_path()) + "\n";
        data_object::ptr object = data_object_create_store();
        // Stored as Unicode text, the format TextTarget asks for on a drop, so the paths can be
        // compared as plain strings.
        object->set_data(data_format(data_format_unicode_text), unicode_text_block(text));
        return object;
    }
    // The parsing side is not needed for a drag out of the page; these calls only report that.
    data_result parse_playlists(data_object&, playlists_desc&) override { return data_result::not_implemented; }
    data_result parse_tracks(data_object&, metadb_handle_list_t&) override { return data_result::not_implemented; }
    data_result parse_dropped_items(data_object&, dropped_items_receiver&) override {
        return data_result::not_implemented;
    }
    data_result check_dataobject(data_object&, uint32_t&, bool&) override { return data_result::not_implemented; }
    data_result check_playlists_dataobject(data_object&) override { return data_result::not_implemented; }
};

// A playlist's window as a drop target: takes copies and keeps the text
// dropped on it.
class TextTarget : public ui::ref_counted<TextTarget, ui::IDropTarget> {
public:
    // The constructor is private, so each instance is made here on the heap, where reference
    // counting can delete it.
    static TextTarget* create() { return new TextTarget(); }
    std::vector<std::string> dropped;
    ui::DWORD offered = 0;
    ui::HRESULT QueryInterface(ui::REFIID iid, void** out) override {
        // The usual COM contract: the result is cleared before the interface is looked up, so a
        // refusal leaves null, and a success adds a reference for the caller.
        if (!out) return ui::E_POINTER;
        *out = nullptr;
        if (!(iid == ui::IID_IUnknown) && !(iid == ui::IID_IDropTarget)) return ui::E_NOINTERFACE;
        AddRef();
        *out = static_cast<ui::IDropTarget*>(this);
        return ui::S_OK;
    }
    ui::HRESULT DragEnter(ui::IDataObject*, ui::DWORD, ui::POINTL, ui::DWORD* effect) override {
        // Noted before the mask is applied, so it shows what the page allowed and not what this
        // target accepts.
        offered = *effect;
        *effect &= ui::DROPEFFECT_COPY;
        return ui::S_OK;
    }
    ui::HRESULT DragOver(ui::DWORD, ui::POINTL, ui::DWORD* effect) override {
        *effect &= ui::DROPEFFECT_COPY;
        return ui::S_OK;
    }
    ui::HRESULT DragLeave() override { return ui::S_OK; }
    ui::HRESULT Drop(ui::IDataObject* data, ui::DWORD, ui::POINTL, ui::DWORD* effect) override {
        std::vector<ui::BYTE> bytes;
        // Only a drop with readable Unicode text is kept, so an entry in `dropped` proves that the
        // object carried the paths.
        if (ui::read_data(data, ui::CF_UNICODETEXT, bytes)) dropped.push_back(ui::text_from_unicode_bytes(bytes));
        *effect = ui::DROPEFFECT_COPY;
        return ui::S_OK;
    }

private:
    TextTarget() = default;
};

TEST_F(SearchPage, DraggedRowsReachAPlaylistAsTheirTracksWithTheCopyEffect) {
    service_impl_single_t<PathsTransfer> transfer;
    video_test::core().clear_class(ole_transfer::class_guid);
    video_test::core().add<ole_transfer>(service_ptr_t<ole_transfer>(&transfer));
    HWND playlist = ui::CreateWindowEx(0, "Static", "Playlist", ui::WS_POPUP | ui::WS_VISIBLE, 20, 20, 200, 200,
                                       nullptr, nullptr, nullptr, nullptr);
    // The new object already has one reference; attaching takes it over without adding another.
    auto target = ui::com_ptr<TextTarget>::attach(TextTarget::create());
    ASSERT_EQ(ui::RegisterDragDrop(playlist, target.get()), ui::S_OK);
    // Declared after the transfer service, so it unregisters that service before it is destroyed,
    // also when a check returns early.
    struct Undo {
        HWND window;
        ~Undo() {
            ui::DestroyWindow(window);
            video_test::core().clear_class(ole_transfer::class_guid);
        }
    } undo{playlist};
    write_results("x", {"one", "two", "three"});
    open();
    // Rows 1 and 3 (and "...get more", which carries no track) selected.
    click_row(0);
    // Adds a row to the selection and leaves the others as they are, as a Ctrl+click would.
    const auto select = [&](int row) {
        ui::LVITEM on;
        on.state = on.stateMask = ui::LVIS_SELECTED;
        ui::SendMessage(list(), ui::LVM_SETITEMSTATE, static_cast<ui::WPARAM>(row), reinterpret_cast<ui::LPARAM>(&on));
    };
    select(2);
    select(3);
    const auto middle = [&](int row) {
        ui::RECT r{};
        ui::SendMessage(list(), ui::LVM_GETITEMRECT, static_cast<ui::WPARAM>(row), reinterpret_cast<ui::LPARAM>(&r));
        // A point in the list's own coordinates at the row's middle, which the driver takes
        // together with the list's window.
        return ui::POINT{30, (r.top + r.bottom) / 2};
    };
    // The drag starts on a row that is already selected, so pressing the button must not reduce
    // the selection to that row.
    drv.drag(list(), middle(2), playlist, ui::POINT{100, 100});
    ASSERT_EQ(target->dropped.size(), 1u);
    // One line for each track in row order. The placeholder was selected too but adds no line.
    EXPECT_EQ(target->dropped[0],
              "zu+https://www.deridod.test/watch?v=one\nzu+https://www.deridod.test/watch?v=three\n");
    // Copy is the only effect offered: a target can never ask for a move, which would suggest
    // removing the rows from the page.
    EXPECT_EQ(target->offered, ui::DROPEFFECT_COPY);
    EXPECT_EQ(selected(), (std::vector<int>{0, 2, 3})) << "the dragged selection stays";
    EXPECT_TRUE(playlists.entries.empty()) << "the drop is the playlist's to take";

    // "...get more" alone has no track to drag, and the drag is no click
    // that would fetch the next page.
    ui::LVITEM none;
    none.stateMask = ui::LVIS_SELECTED;
    ui::SendMessage(list(), ui::LVM_SETITEMSTATE, static_cast<ui::WPARAM>(-1), reinterpret_cast<ui::LPARAM>(&none));
    select(3);
    drv.drag(list(), middle(3), playlist, ui::POINT{100, 100});
    // Pressing and releasing on the placeholder would fetch more if it counted as a click, so the
    // job must not be running.
    EXPECT_FALSE(zu::search::PageFeed()->JobRunning());
    // Still the one drop and the one object from the first drag: without tracks no drag begins,
    // and the service is not even asked.
    EXPECT_EQ(target->dropped.size(), 1u);
    EXPECT_EQ(transfer.made, 1u);
}

} // namespace

