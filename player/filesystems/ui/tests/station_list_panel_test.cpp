// The stored station list panel as a user meets it, over the profile's real
// station store (radio.sqlite in the test store's folder): rows, header
// sorts that rewrite the stored order, drags, removal, copying, the URL box
// and the check box of played streams.
#include "player/filesystems/radio/ui/station_list_panel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/filesystems/radio/radio_station_store.h"
#include "player/filesystems/res/dialogs.h"
#include "player/filesystems/tests/support/net_test_support.h"
#include "player/filesystems/ui/tests/support/radio_ui_support.h"
#include "sdk/metadb/file_info.h"
#include "sdk/testing/main_thread_fakes.h"
#include "uilib/clipboard.h"
#include "uilib/list/CListControlOwnerData.h"

namespace {

using namespace tlyn_filesystems::res;
using tlyn_radio::radio_store;

// Initialised before the tests run, and ahead of the queue defined below it.
const bool registered = nettest::registerStore();
// Holds callbacks for the main thread until run_all is called, so a test decides when they run.
service_factory_single_t<tam_testing::held_queue> g_main_queue;

// The bitrate is stored as text and left unset when it is null, as it is for the Jazz stations.
void add(const char* url, const char* title, const char* bitrate = nullptr) {
    file_info_impl info;
    info.replace_meta_field("title", title);
    if (bitrate) info.replace_info_field("bitrate", bitrate);
    radio_store().add_station(url, info, true);
}

class StationListPanel : public ::testing::Test {
protected:
    StationListPanel() {
        services_available = true;
        std::vector<std::string> names, urls;
        // The store is shared by the tests, so stations from an earlier one are cleared first. The
        // two lists run in parallel: the same index in both means the same station.
        for (const auto& s : radio_store().list()) {
            names.push_back(s.name);
            urls.push_back(s.URL);
        }
        radio_store().remove(names, urls);
        nettest::setBool("radio.trackPlaying", true);
        add("http://b.example/live", "beta", "128");
        add("http://a.example/live", "Alpha", "64");
        add("http://c.example/live", "gamma", "256");
        // The user's order: beta, Alpha, gamma (not the order of the names).
        auto stations = radio_store().list();
        // The list comes back as Alpha, beta, gamma, and the swap makes it beta, Alpha, gamma.
        // That order is sorted neither by name nor by bitrate (128, 64, 256), so a header click
        // has something to change.
        std::swap(stations[0], stations[1]);
        radio_store().save_order(stations);
        // The lambda holds this fixture's address, so the destructor must put the previous player
        // back before the fixture goes.
        previous = tlyn_radio::station_list_set_player([this](const std::string& url) {
            played.push_back(url);
            return true;
        });
        // The beep count is kept outside the fixture and would otherwise carry over from an
        // earlier test.
        ui::detail::reset_beeps();
        host = radiotest::make_frame(700, 500);
    }
    ~StationListPanel() override {
        // The panels are children of the host and go with it. Callbacks still queued run after
        // that, while the recording player is in place.
        ui::DestroyWindow(host);
        drv.pump();
        g_main_queue.get_static_instance().run_all();
        tlyn_radio::station_list_set_player(previous);
    }

    // Each call makes another panel in the same host and points the driver at it. With two panels
    // open, call drv.use to go back to the first.
    ui::HWND open() {
        ui::HWND panel = tlyn_radio::create_station_list_panel(host, nullptr);
        ui::ShowWindow(panel, ui::SW_SHOW);
        drv.use(panel);
        drv.pump();
        return panel;
    }
    CListControlOwnerData& list(ui::HWND panel) { return *tlyn_radio::station_list_panel_list(panel); }
    // Reads the cells through the list, so it gives what the user sees; stored_names gives what
    // the store holds.
    std::vector<std::string> column(ui::HWND panel, size_t c) {
        std::vector<std::string> out;
        auto& l = list(panel);
        for (size_t row = 0; row < l.GetItemCount(); ++row) {
            std::string text;
            l.GetSubItemText(row, c, text);
            out.push_back(text);
        }
        return out;
    }
    std::vector<std::string> stored_names() {
        std::vector<std::string> out;
        for (const auto& s : radio_store().list()) out.push_back(s.name);
        return out;
    }
    // Takes the horizontal position from the cell in row 0, so the list needs at least one row,
    // and the vertical one from the header's own window.
    void click_header(ui::HWND panel, size_t c) {
        auto& l = list(panel);
        const ui::RECT cell = l.GetSubItemRect(0, c);
        ui::POINT at{(cell.left + cell.right) / 2, 0};
        ui::ClientToScreen(l.m_hWnd, &at);
        ui::RECT header{};
        ui::GetWindowRect(l.GetHeaderCtrl(), &header);
        drv.mouse_move(nullptr, at.x, (header.top + header.bottom) / 2);
        drv.mouse_down();
        drv.mouse_up();
        // Moves the driver's clock on, so that two calls in a row count as two clicks and not as a
        // double click.
        drv.advance(1000);
    }
    std::string clipboard_text(ui::HWND panel) {
        clipboard_scope clipboard(panel);
        // Stays in place if the clipboard gives no text, which tells that case from an empty text.
        std::string text = "<none>";
        clipboard_get_text(text);
        return text;
    }

    ui::test::Driver drv;
    ui::HWND host = nullptr;
    std::vector<std::string> played;
    tlyn_radio::station_player previous;
};

} // namespace

TEST_F(StationListPanel, RowsShowTheStoredOrderAndADoubleClickPlays) {
    ui::HWND panel = open();
    EXPECT_EQ(column(panel, 0), (std::vector<std::string>{"beta", "Alpha", "gamma"}));
    EXPECT_EQ(column(panel, 2), (std::vector<std::string>{"128", "64", "256"}));
    EXPECT_EQ(column(panel, 3).at(1), "http://a.example/live");
    drv.lint_layout();

    auto& l = list(panel);
    const ui::RECT r = l.GetSubItemRect(1, 0);
    // Two presses with no time between them make a double click. Row 1 is Alpha in the stored
    // order, and comparing the whole list shows that it played exactly once.
    drv.mouse_move(l.m_hWnd, r.left + 4, (r.top + r.bottom) / 2);
    drv.mouse_down();
    drv.mouse_up();
    drv.mouse_down();
    drv.mouse_up();
    drv.pump();
    EXPECT_EQ(played, std::vector<std::string>{"http://a.example/live"});
}

TEST_F(StationListPanel, HeaderClicksSortAndTheStoredOrderSurvivesARestart) {
    ui::HWND panel = open();
    click_header(panel, 0);
    EXPECT_EQ(column(panel, 0), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
    // A second click on the same column turns the order round.
    click_header(panel, 0);
    EXPECT_EQ(column(panel, 0), (std::vector<std::string>{"gamma", "beta", "Alpha"}));
    // A second store object over the same database has to read the order from disk, as a restarted
    // program would.
    tlyn_radio::radio_station_store reopened(nettest::harness().folder / "radio.sqlite", false);
    std::vector<std::string> names;
    for (const auto& s : reopened.list()) names.push_back(s.name);
    EXPECT_EQ(names, (std::vector<std::string>{"gamma", "beta", "Alpha"}));

    // Another column starts in ascending order again. Compared as text, the result would be 128,
    // 256, 64.
    click_header(panel, 2);
    EXPECT_EQ(column(panel, 2), (std::vector<std::string>{"64", "128", "256"})) << "bitrates compare as numbers";
}

TEST_F(StationListPanel, ADragReordersAndSavesButAPermutationOfAnotherLengthChangesNothing) {
    ui::HWND panel = open();
    auto& l = list(panel);
    // Two entries for three rows. The request must be dropped whole, with both the list and the
    // store left as they were.
    const size_t wrong[] = {1, 0};
    l.RequestReorder(wrong, 2);
    EXPECT_EQ(column(panel, 0), (std::vector<std::string>{"beta", "Alpha", "gamma"}));
    EXPECT_EQ(stored_names(), (std::vector<std::string>{"beta", "Alpha", "gamma"}));
    // Entry i names the old row that moves to row i: old row 2 (gamma) comes first, then 0 (beta),
    // then 1 (Alpha). Read the other way round it would give Alpha, gamma, beta.
    const size_t order[] = {2, 0, 1};
    l.RequestReorder(order, 3);
    EXPECT_EQ(column(panel, 0), (std::vector<std::string>{"gamma", "beta", "Alpha"}));
    EXPECT_EQ(stored_names(), (std::vector<std::string>{"gamma", "beta", "Alpha"}));
}

TEST_F(StationListPanel, RemovingAStationOfASharedNameLeavesListAndStoreAgreeing) {
    add("http://jazz.example/one", "Jazz");
    add("http://jazz.example/two", "Jazz");
    ui::HWND panel = open();
    ASSERT_EQ(column(panel, 0).size(), 5u);
    auto& l = list(panel);
    size_t jazz = 0;
    while (column(panel, 0).at(jazz) != "Jazz") ++jazz;
    // One of the two rows is selected, but both stations are expected to go. A list that dropped
    // just the selected row would no longer match the store.
    l.SelectSingle(jazz);
    l.RequestRemoveSelection();
    drv.pump();
    EXPECT_EQ(column(panel, 0), stored_names());
    for (const auto& name : column(panel, 0)) EXPECT_NE(name, "Jazz");
}

TEST_F(StationListPanel, CtrlCCopiesTheSelectedUrlsJoinedWithCrLf) {
    ui::HWND panel = open();
    auto& l = list(panel);
    ui::SetFocus(l.m_hWnd);
    drv.key("Ctrl+C");
    EXPECT_EQ(clipboard_text(panel), "") << "nothing selected copies an empty text";
    // The first argument says which rows are affected, the second which of those end up selected:
    // everything but row 1, so beta and gamma. The joined text has no line break at its end.
    l.SetSelection(zcl::bit_array_true(), zcl::bit_array_not(zcl::bit_array_one(1)));
    drv.key("Ctrl+C");
    EXPECT_EQ(clipboard_text(panel), "http://b.example/live\r\nhttp://c.example/live");
}

TEST_F(StationListPanel, OnlyLowerCaseHttpUrlsPlayFromTheBox) {
    const std::pair<const char*, bool> cases[] = {
        {"http://x.example/a", true}, {"https://x.example/a", true}, {"HTTP://x", false},
        {"Https://x.example", false}, {"ftp://x.example", false},     {"x.example/a", false},
    };
    for (const auto& [text, playable] : cases) EXPECT_EQ(tlyn_radio::station_url_playable(text), playable) << text;

    ui::HWND panel = open();
    ui::SetFocus(drv.item(stations_url));
    drv.type(stations_url, "HTTP://x");
    drv.key("Enter");
    EXPECT_EQ(ui::detail::beep_count(), 1);
    EXPECT_TRUE(played.empty());
    // Replaces the whole text, where typing might add to the refused address still in the box.
    ui::SetDlgItemText(panel, stations_url, "http://x.example/typed");
    drv.pump();
    drv.key("Enter");
    EXPECT_EQ(played, std::vector<std::string>{"http://x.example/typed"});
}

TEST_F(StationListPanel, TheCheckBoxWritesTheSettingAndPlayedStreamsReachEveryOpenList) {
    ui::HWND first = open();
    ui::HWND second = open();
    drv.use(first);
    EXPECT_TRUE(drv.checked(stations_track_playing));
    drv.check(stations_track_playing, false);
    // The fallback passed is the opposite of the value expected, here and below, so a setting that
    // was not written fails the check.
    EXPECT_FALSE(nettest::harness().store().getConfigBool("radio.trackPlaying", true));
    drv.check(stations_track_playing, true);
    EXPECT_TRUE(nettest::harness().store().getConfigBool("radio.trackPlaying", false));

    file_info_impl info;
    info.replace_meta_field("title", "Played");
    ASSERT_TRUE(radio_store().add_station("http://played.example/", info, false));
    // News of the added station waits in the held queue. It has to run before the pump, or the
    // lists would still show the old rows.
    g_main_queue.get_static_instance().run_all();
    drv.pump();
    // Both panels are checked, not just the one the driver is using.
    for (ui::HWND panel : {first, second}) {
        const auto names = column(panel, 0);
        EXPECT_NE(std::find(names.begin(), names.end(), "Played"), names.end());
    }
}
