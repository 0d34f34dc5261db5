// The directory browse panel as a user meets it, over a directory that
// answers on the radio worker from the test's tables (a search can be held
// until the test lets it go), with the real station store and the main
// thread's queue run by the test.
#include "player/filesystems/radio/ui/browse_panel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/views/header.h"
#include "platform/ui/controls/common/sys_link.h"
#include "platform/ui/core/accessibility.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/core/tests/support/fake_desktop_opener.h"
#include "player/filesystems/radio/radio_station_store.h"
#include "player/filesystems/res/dialogs.h"
#include "player/filesystems/tests/support/net_test_support.h"
#include "player/filesystems/ui/tests/support/radio_ui_support.h"
#include "sdk/testing/main_thread_fakes.h"
#include "sdk/tests/support/sdk_test_services.h"
#include "uilib/list/CListControlOwnerData.h"

namespace {

using namespace tlyn_filesystems::res;
using radioBrowser::stream_t;

// Tests the browse panel against an in-memory directory instead of a server. The panel's queries
// run on the radio worker, where fake_directory records each call and returns, throws or blocks as
// the test has set it up. Results return through a held main-thread queue, so nothing arrives
// until settle or wait_for runs it. Tests set the stored settings and the answers first, then open
// the panel, act through the driver and compare the rows, the stored keys and the recorded calls.
// Delays in the panel pass on the driver's clock, separate from the real sleeps that give the
// worker time.
const bool registered = nettest::registerStore();
service_factory_single_t<tam_testing::held_queue> g_main_queue;
service_factory_single_t<sdk_test::counting_task_manager, async_task_manager> g_tasks;

const bool worker_stops = radiotest::stop_radio_worker_at_end(g_tasks.get_static_instance());

stream_t station(const char* name, int bitrate, int clicks, const char* home = "", const char* uuid = "u-1") {
    stream_t s;
    s.name = name;
    s.url = std::string("http://stream.example/") + name;
    s.homepage = home;
    s.codec = "MP3";
    s.stationuuid = uuid;
    s.bitrate = bitrate;
    s.clickcount = clicks;
    return s;
}

// The directory's answers, and what it was asked.
struct fake_directory {
    // Guards the call record, which the worker appends to while the test's thread reads it.
    std::mutex lock;
    std::condition_variable released;
    // While true, a search is recorded but not answered, which keeps the panel in its loading
    // state. Value lists are not held.
    bool hold = false;
    std::vector<std::string> asked;
    std::vector<std::string> countries{"Austria", "Brazil"};
    std::vector<stream_t> answer;
    std::string failure;

    // The functions capture this object, so it must outlive their use; the fixture puts the
    // previous directory back before its members are destroyed.
    tlyn_radio::radio_directory make() {
        tlyn_radio::radio_directory d;
        d.list_values = [this](int type) {
            std::lock_guard g(lock);
            asked.push_back("values " + std::to_string(type));
            // Only type 0, the countries, has values here; other types get an empty list.
            return type == 0 ? countries : std::vector<std::string>{};
        };
        d.search = [this](int type, const std::string& term) {
            std::unique_lock g(lock);
            asked.push_back("search " + std::to_string(type) + " " + term);
            // Waiting gives up the mutex, so calls() and release() still work while a search is
            // held.
            released.wait(g, [this] { return !hold; });
            // Read after the wait and thrown on the worker, from where the text has to reach the
            // list's only row.
            if (!failure.empty()) throw std::runtime_error(failure);
            return answer;
        };
        d.play = [this](const stream_t& s) {
            std::lock_guard g(lock);
            asked.push_back("play " + s.name);
            return true;
        };
        return d;
    }
    std::vector<std::string> calls() {
        // Returns a copy, so a test can compare it without holding the lock.
        std::lock_guard g(lock);
        return asked;
    }
    void release() {
        {
            std::lock_guard g(lock);
            hold = false;
        }
        // Notified after the lock is dropped, so a woken search can take it at once.
        released.notify_all();
    }
};

class BrowsePanel : public ::testing::Test {
protected:
    BrowsePanel() {
        services_available = true;
        // Settings left by an earlier test would decide the opening search and sort; a key may be
        // stored as either kind, so both are removed.
        for (const char* key : {"radio.browse.type", "radio.browse.country", "radio.browse.sortColumn",
                                "radio.browse.sortDescending"}) {
            nettest::harness().store().deleteConfigInt(key);
            nettest::harness().store().deleteConfigString(key);
        }
        previous = tlyn_radio::radio_browse_set_directory(directory.make());
        host = radiotest::make_frame(700, 560);
    }
    ~BrowsePanel() override {
        // A search still held would keep the worker blocked. It is let go first, then the window
        // is closed and late answers are drained, before the fake directory is taken out of use.
        directory.release();
        if (ui::IsWindow(host)) ui::DestroyWindow(host);
        drv.pump();
        settle();
        tlyn_radio::radio_browse_set_directory(previous);
    }

    ui::HWND open() {
        panel = tlyn_radio::create_browse_panel(host, nullptr);
        ui::ShowWindow(panel, ui::SW_SHOW);
        drv.use(panel);
        drv.pump();
        return panel;
    }
    // Runs the main thread's queue until the directory has been asked n
    // things and the answers have arrived.
    void settle(std::size_t calls = 0) {
        // The count is a total since the fixture was made, not since the last call. A call is
        // recorded when it starts, before its answer is queued, so an empty queue alone proves
        // little: after 20 ms more the queue is run again and has to be empty still.
        for (int i = 0; i < 1000; ++i) {
            g_main_queue.get_static_instance().run_all();
            drv.pump();
            if (directory.calls().size() >= calls && g_main_queue.get_static_instance().size() == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                g_main_queue.get_static_instance().run_all();
                drv.pump();
                if (g_main_queue.get_static_instance().size() == 0) return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "the directory was never asked " << calls << " things";
    }
    // Runs the main thread's queue until what the panel shows is as wanted.
    void wait_for(const std::function<bool()>& shown, const char* what) {
        // At least 10 seconds of polling. Used where a result's effect on the panel matters, since
        // settle looks only at calls and the queue.
        for (int i = 0; i < 1000; ++i) {
            g_main_queue.get_static_instance().run_all();
            drv.pump();
            if (shown()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "the panel never showed " << what;
    }
    CListControlOwnerData& list() { return *tlyn_radio::browse_panel_list(panel); }
    std::vector<std::string> column(size_t c) {
        std::vector<std::string> out;
        for (size_t row = 0; row < list().GetItemCount(); ++row) {
            std::string text;
            list().GetSubItemText(row, c, text);
            out.push_back(text);
        }
        return out;
    }
    void click_header(size_t c) {
        auto& l = list();
        // The column's horizontal place comes from the cell in row 0, so the list needs at least
        // one row; a status row will do.
        const ui::RECT cell = l.GetSubItemRect(0, c);
        ui::POINT at{(cell.left + cell.right) / 2, 0};
        ui::ClientToScreen(l.m_hWnd, &at);
        ui::RECT header{};
        ui::GetWindowRect(l.GetHeaderCtrl(), &header);
        // The height comes from the header's own window, the horizontal position from the cell.
        drv.mouse_move(nullptr, at.x, (header.top + header.bottom) / 2);
        drv.mouse_down();
        drv.mouse_up();
        // Keeps successive clicks on one header far enough apart not to count as a double click.
        drv.advance(1000);
    }
    // The fallback text tells a key that was never stored from one stored with some value.
    std::string stored(const char* key) { return nettest::harness().store().getConfigStringText(key, "<absent>"); }
    // Chooses a search type, and then a value for types 0 to 2.
    void choose_type(const char* type) {
        drv.select(browse_type, type);
        settle(directory.calls().size());
    }
    void context_menu_on_row(size_t row, std::function<void(ui::test::Menu&)> script) {
        radiotest::context_menu_on_row(drv, panel, list(), row, std::move(script));
    }

    fake_directory directory;
    tlyn_radio::radio_directory previous;
    ui::test::Driver drv;
    ui::HWND host = nullptr;
    ui::HWND panel = nullptr;
};

} // namespace

TEST_F(BrowsePanel, FirstOpeningFetchesCountriesAndAChosenCountryListsByPopularity) {
    // Given in neither rising nor falling order of clicks, so the order shown must come from the
    // panel's sort.
    directory.answer = {station("Low", 64, 5), station("High", 128, 900), station("Mid", 96, 40)};
    open();
    settle(1);
    // With no country stored, opening fetches the values and searches nothing.
    EXPECT_EQ(directory.calls(), std::vector<std::string>{"values 0"});
    wait_for([&] { return drv.rows(browse_value).size() == 2; }, "the countries");
    EXPECT_EQ(column(0), std::vector<std::string>{"No results."});
    EXPECT_EQ(drv.rows(browse_value), (std::vector<std::string>{"Austria", "Brazil"}));
    drv.lint_layout();

    drv.select(browse_value, "Brazil");
    settle(2);
    wait_for([&] { return column(0).size() == 3; }, "the stations");
    // The calls are now "values 0" and "search 0 Brazil"; the 0 is the country type.
    EXPECT_EQ(directory.calls().back(), "search 0 Brazil");
    EXPECT_EQ(stored("radio.browse.country"), "Brazil");
    EXPECT_EQ(column(0), (std::vector<std::string>{"High", "Mid", "Low"}));
    // Column 3 shows the click counts the rows are sorted by.
    EXPECT_EQ(column(3), (std::vector<std::string>{"900", "40", "5"}));

    list().SelectSingle(1);
    list().ExecuteDefaultAction(1);
    // Row 1 on screen is Mid, while index 1 of the answer is High, so playing must go by the
    // sorted order. No settling is needed: the call is recorded before the action returns.
    EXPECT_EQ(directory.calls().back(), "play Mid");
}

TEST_F(BrowsePanel, NameSearchesWaitForThreeBytesAndTwoHundredMillisecondsOfQuiet) {
    directory.answer = {station("Jazz One", 128, 1)};
    // Stored before opening, so the panel starts in the name search, with the name box in place of
    // the value box.
    nettest::harness().store().setConfigInt("radio.browse.type", 3);
    open();
    settle();
    EXPECT_TRUE(directory.calls().empty()) << "a name search fetches no value list";
    EXPECT_FALSE(drv.visible(browse_value));
    EXPECT_TRUE(drv.visible(browse_name));

    ui::SetDlgItemText(panel, browse_name, "ja");
    drv.advance(250);
    settle();
    EXPECT_TRUE(directory.calls().empty()) << "two bytes start nothing";
    // Not even "No results." appears, because no search was made.
    EXPECT_TRUE(column(0).empty());

    ui::SetDlgItemText(panel, browse_name, "\xE2\x99\xAA"); // one character of three bytes
    drv.advance(250);
    settle(1);
    wait_for([&] { return column(0) == std::vector<std::string>{"Jazz One"}; }, "the station");
    EXPECT_EQ(directory.calls(), std::vector<std::string>{"search 3 \xE2\x99\xAA"});

    // The second text comes 100 ms after the first. At 250 ms from the first only 150 ms have
    // passed since the last change, so nothing is asked; 100 ms later the pause is long enough and
    // one search goes out, for "jazz" and not for "jaz".
    ui::SetDlgItemText(panel, browse_name, "jaz");
    drv.advance(100);
    ui::SetDlgItemText(panel, browse_name, "jazz");
    drv.advance(150);
    g_main_queue.get_static_instance().run_all();
    EXPECT_EQ(directory.calls().size(), 1u) << "typing goes on: no search yet";
    drv.advance(100);
    settle(2);
    wait_for([&] { return column(0) == std::vector<std::string>{"Jazz One"}; }, "the station");
    EXPECT_EQ(directory.calls().back(), "search 3 jazz");
    EXPECT_EQ(column(0), std::vector<std::string>{"Jazz One"});
}

// The labels a panel shows, in the order of its children.
std::vector<std::string> static_texts(ui::HWND panel) {
    std::vector<std::string> out;
    // Walks the direct children in window order. Only the "Static" class with a text counts, so an
    // empty label is left out.
    for (ui::HWND c = ui::GetWindow(panel, ui::GW_CHILD); c; c = ui::GetWindow(c, ui::GW_HWNDNEXT)) {
        char text[64] = {};
        char cls[32] = {};
        ui::GetClassName(c, cls, sizeof cls);
        if (std::string(cls) == "Static" && ui::GetWindowText(c, text, sizeof text) > 0) out.push_back(text);
    }
    return out;
}

// Once an accessibility client has read a window of the program, a new panel
// names its search boxes by labels before them; a panel made earlier keeps
// its plain form, and the labelled one searches all the same.
TEST_F(BrowsePanel, AfterAScreenReaderAskedForAWindowNewPanelsLabelTheirSearchBoxes) {
    // The flag belongs to the whole program. A destructor clears it, so it is reset even if the
    // fatal check below leaves the test early.
    struct reset_flag {
        ~reset_flag() { ui::acc::set_client_object_requested(false); }
    } reset;
    ui::acc::set_client_object_requested(false);
    directory.answer = {station("Jazz One", 128, 1)};
    nettest::harness().store().setConfigInt("radio.browse.type", 3);
    open();
    settle();
    EXPECT_TRUE(static_texts(panel).empty());
    // The next open() overwrites the panel member, and this first window is checked again
    // afterwards.
    const ui::HWND plain = panel;
    ui::RECT plain_type{};
    ui::GetWindowRect(ui::GetDlgItem(plain, browse_type), &plain_type);

    // What the desktop's accessibility bridge does when a client reads the
    // host window.
    ui::IAccessible* object = nullptr;
    ASSERT_EQ(ui::AccessibleObjectFromWindow(host, ui::OBJID_CLIENT, ui::IID_IAccessible,
                                             reinterpret_cast<void**>(&object)),
              ui::S_OK);
    // Only the request matters; the object itself is given back at once.
    object->Release();

    open();
    settle();
    EXPECT_EQ(static_texts(panel), (std::vector<std::string>{"Search by:", "Search:"}));
    EXPECT_TRUE(static_texts(plain).empty());
    ui::RECT type{}, name{};
    ui::GetWindowRect(ui::GetDlgItem(panel, browse_type), &type);
    ui::GetWindowRect(ui::GetDlgItem(panel, browse_name), &name);
    // Not a real rectangle: left and right carry two horizontal positions in dialog units, 44 for
    // the type box and 144 for the name box, so that one call turns both into pixels for the
    // panel's font.
    ui::RECT units{44, 8, 144, 8};
    ui::MapDialogRect(panel, &units);
    ui::RECT panel_rect{};
    ui::GetWindowRect(panel, &panel_rect);
    EXPECT_EQ(type.left - panel_rect.left, units.left);
    EXPECT_EQ(name.left - panel_rect.left, units.right);
    EXPECT_LT(type.right - type.left, plain_type.right - plain_type.left) << "the type box is narrower";

    ui::SetDlgItemText(panel, browse_name, "jazz");
    drv.advance(250);
    settle(1);
    wait_for([&] { return column(0) == std::vector<std::string>{"Jazz One"}; }, "the station");
    // Exactly one search: the first panel, still open, asks nothing when text is typed in the
    // second.
    EXPECT_EQ(directory.calls(), std::vector<std::string>{"search 3 jazz"});
}

TEST_F(BrowsePanel, HeaderClicksSortStoreAndShowTheArrowButNotOnTheStatusRow) {
    nettest::harness().store().setConfigString("radio.browse.country", "Austria");
    // Held so that the test can click a header while the list still shows its status row.
    directory.hold = true;
    directory.answer = {station("a", 128, 1), station("b", 64, 2), station("c", 128, 3), station("d", 256, 4)};
    open();
    // Two calls are the value list and the stored country's search; the second is recorded
    // although it is still blocked.
    settle(2);
    EXPECT_EQ(column(0), std::vector<std::string>{"Loading..."});
    click_header(2);
    EXPECT_EQ(stored("radio.browse.sortColumn"), "<absent>") << "the status row takes no sort";

    directory.release();
    settle(2);
    wait_for([&] { return column(0).size() == 4; }, "the stations");
    // Clicks run 4, 3, 2, 1, the default order before any header is clicked.
    EXPECT_EQ(column(0), (std::vector<std::string>{"d", "c", "b", "a"}));
    click_header(2);
    // The first click sorts by falling bitrate: 256, 128, 128, 64. Stations c and a are equal and
    // stay as they were in the popularity order.
    EXPECT_EQ(column(0), (std::vector<std::string>{"d", "c", "a", "b"})) << "equal bitrates keep their order";
    EXPECT_EQ(stored("radio.browse.sortColumn"), "bitrate");
    // The fallback is the opposite of the expected value here and after the next click, so a
    // missing key would fail the check.
    EXPECT_TRUE(nettest::harness().store().getConfigBool("radio.browse.sortDescending", false));
    click_header(2);
    // The second click turns the direction, but c still precedes a: the rows are sorted stably
    // again, not simply reversed.
    EXPECT_EQ(column(0), (std::vector<std::string>{"b", "c", "a", "d"}));
    EXPECT_FALSE(nettest::harness().store().getConfigBool("radio.browse.sortDescending", true));

    ui::HDITEM item;
    // The mask tells the header which field to fill; without it fmt would not be returned.
    item.mask = ui::HDI_FORMAT;
    ui::SendMessage(list().GetHeaderCtrl(), ui::HDM_GETITEM, 2, reinterpret_cast<ui::LPARAM>(&item));
    EXPECT_TRUE(item.fmt & ui::HDF_SORTUP);
}

TEST(BrowseSort, NamesByLogicThenBytesAndNumbersStably) {
    std::vector<stream_t> s = {station("beta", 1, 0), station("Beta", 2, 0), station("alpha", 3, 0),
                               station("item 10", 4, 0), station("item 9", 5, 0)};
    ASSERT_TRUE(tlyn_radio::sortStreams(s, tlyn_radio::browse_by_name, 1));
    std::vector<std::string> names;
    for (const auto& x : s) names.push_back(x.name);
    // Numbers inside names compare by value, so 9 comes before 10. "Beta" and "beta" are equal
    // apart from case, and the byte order then puts the capital first.
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Beta", "beta", "item 9", "item 10"}));
    std::vector<stream_t> one = {station("x", 1, 0)};
    // False reports that nothing was sorted: a single station has no order to change, and
    // direction 0 asks for none.
    EXPECT_FALSE(tlyn_radio::sortStreams(one, tlyn_radio::browse_by_name, 1));
    EXPECT_FALSE(tlyn_radio::sortStreams(s, tlyn_radio::browse_by_name, 0));
}

TEST_F(BrowsePanel, AFailingQueryShowsItsMessageAndALateResultAfterClosingIsDropped) {
    nettest::harness().store().setConfigString("radio.browse.country", "Austria");
    // Set before opening, since the stored country makes the panel search at once.
    directory.failure = "The directory is unreachable";
    open();
    settle(2);
    wait_for([&] { return column(0) == std::vector<std::string>{"The directory is unreachable"}; }, "the failure");
    EXPECT_EQ(column(0), std::vector<std::string>{"The directory is unreachable"});

    // Failure is cleared and the hold set before the next choice, so the third call blocks with a
    // good answer pending.
    directory.failure.clear();
    directory.hold = true;
    directory.answer = {station("Late", 128, 1)};
    drv.select(browse_value, "Brazil");
    settle(3);
    // The panel is destroyed while its search is still blocked on the worker, and the release
    // comes only afterwards.
    ui::DestroyWindow(panel);
    directory.release();
    settle(3); // the answer arrives for a panel that is gone and is dropped
    EXPECT_FALSE(ui::IsWindow(panel));
}

TEST_F(BrowsePanel, StationMenuGreysAnEmptyHomePageAddsAndOpensDetails) {
    nettest::harness().store().setConfigString("radio.browse.country", "Austria");
    nettest::harness().store().setConfigString(radioBrowser::server_list_host_key, "directory.example");
    nettest::setBool("radio.trackPlaying", false);
    // Plain has more clicks and so takes row 0; its empty home page is what the menu must grey.
    directory.answer = {station("Plain", 128, 2, "", "a b/c"), station("Homed", 64, 1, "https://home.example/")};
    open();
    settle(2);
    wait_for([&] { return column(0).size() == 2; }, "the stations");
    // Fatal, because the menu steps address the station by its row.
    ASSERT_EQ(column(0).at(0), "Plain");
    context_menu_on_row(0, radiotest::add_station_without_home_page);
    EXPECT_TRUE(radiotest::station_stored("http://stream.example/Plain"))
        << "added even with played streams not recorded";

    core_test::FakeOpener opener;
    context_menu_on_row(0, [](ui::test::Menu& menu) { menu.choose("Station details"); });
    settle();
    // The id "a b/c" is escaped as one path segment, so its slash becomes %2F.
    EXPECT_EQ(opener.opened(), "https://directory.example/history/a%20b%2Fc|");
    nettest::setBool("radio.trackPlaying", true);
    // The fixture's constructor clears only the browse keys, so this one and the tracking setting
    // are put back here.
    nettest::harness().store().deleteConfigString(radioBrowser::server_list_host_key);
}

TEST_F(BrowsePanel, TheLinkOpensTheDirectorysSite) {
    nettest::harness().store().setConfigString(radioBrowser::server_list_host_key, "directory.example");
    open();
    settle(1);
    core_test::FakeOpener opener;
    // The link's notification is built by hand and sent to the panel, which stands in for a click
    // at a place in the link's text.
    ui::NMLINK link{};
    link.hdr.hwndFrom = drv.item(browse_link);
    link.hdr.idFrom = browse_link;
    link.hdr.code = ui::NM_CLICK;
    ui::SendMessage(panel, ui::WM_NOTIFY, browse_link, reinterpret_cast<ui::LPARAM>(&link));
    settle();
    EXPECT_EQ(opener.opened(), "https://directory.example/|");
    nettest::harness().store().deleteConfigString(radioBrowser::server_list_host_key);
}
