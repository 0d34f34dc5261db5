// The radio elements hosted by a test host callback: the tabbed panel's
// pages and keys, bump with the flash overlay on the fake clock, instance
// lifetime across threads, and the host's colours in the lists.
#include "player/filesystems/radio/ui/radio_elements.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

#include "platform/ui/controls/common/tab_control.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/core/services/main_loop.h"
#include "player/filesystems/radio/radio_station_store.h"
#include "player/filesystems/radio/ui/browse_panel.h"
#include "player/filesystems/radio/ui/station_list_panel.h"
#include "player/filesystems/res/dialogs.h"
#include "player/filesystems/tests/support/net_test_support.h"
#include "player/filesystems/ui/tests/support/radio_ui_support.h"
#include "sdk/metadb/file_info.h"
#include "sdk/testing/main_thread_fakes.h"
#include "sdk/tests/support/sdk_test_services.h"
#include "uilib/dark_mode.h"
#include "uilib/tests/support/dark_hooks_fakes.h"
#include "uilib/list/CListControlOwnerData.h"

namespace {

using namespace tlyn_filesystems::res;

const bool registered = nettest::registerStore();
// The queue of main-thread calls is the test's own; the core's queue, which
// its message loop brings along, is taken out.
struct held_main_queue {
    // Not registered by being declared, unlike the factories used elsewhere. The fixture's
    // constructor adds it to the core by hand after clearing the class.
    service_impl_single_t<tam_testing::held_queue> queue;
    // Named like the accessor of service_factory_single_t, so calls on this queue look the same as
    // calls on the other fakes.
    tam_testing::held_queue& get_static_instance() { return queue; }
} g_main_queue;
service_factory_single_t<sdk_test::counting_task_manager, async_task_manager> g_tasks;

// Must stay below g_tasks: objects in one file are initialised in the order they are declared, and
// this one uses that instance.
const bool worker_stops = radiotest::stop_radio_worker_at_end(g_tasks.get_static_instance());

// Plays the host for the elements. A test steers it through the public fields, setting the colours
// and the consent to activation, and reads back which instances asked to be activated.
class test_host : public ui_element_host_callback {
public:
    bool is_edit_mode_enabled() override { return false; }
    ui::HFONT query_font(const GUID&) override { return nullptr; }
    bool query_color(const GUID& what, ui::COLORREF& out) override {
        const auto found = colours.find(what);
        // False means that the host has no opinion on this colour, and out is left untouched. With
        // an empty map every query ends here.
        if (found == colours.end()) return false;
        out = found->second;
        return true;
    }
    bool request_activation(ui_element_instance::ptr instance) override {
        // Recorded before the answer is given, so a refused request is counted as well. The raw
        // pointer holds no reference and serves only to compare identities.
        activated.push_back(instance.get_ptr());
        return accept;
    }
    void on_min_max_info_change() override {}

    // The comparator is spelled out because GUID has no operator< of its own for std::map to use.
    std::map<GUID, ui::COLORREF, zcl::guid_less> colours;
    std::vector<ui_element_instance*> activated;
    bool accept = true;
};


class RadioElements : public ::testing::Test {
protected:
    RadioElements() {
        services_available = true;
        // The class is emptied before the test's queue is added, so that a lookup finds this queue
        // and no other. The same steps run for each test, as the core outlives the fixture.
        cfgvar_test::core().clear_class(main_thread_queue::class_guid);
        cfgvar_test::core().add<main_thread_queue>(service_ptr_t<main_thread_queue>(&g_main_queue.queue));
        // A directory that answers every question with nothing, so a panel that loads values or
        // searches does not go out to a real one. The one it replaces is kept for the destructor
        // to put back.
        tlyn_radio::radio_directory quiet;
        quiet.list_values = [](int) { return std::vector<std::string>{}; };
        quiet.search = [](int, const std::string&) { return std::vector<radioBrowser::stream_t>{}; };
        quiet.play = [](const radioBrowser::stream_t&) { return true; };
        previous = tlyn_radio::radio_browse_set_directory(quiet);
        // Set for every test because the store is shared: the test that turns the flash off would
        // otherwise change those that run after it.
        nettest::setBool("UI.flashOnBumpElement", true);
        radiotest::forget_browse_choices();
        radiotest::keys_through_the_main_loop(drv);
        frame = radiotest::make_frame(760, 560);
    }
    // The instance is released while its parent frame still exists, and settle() runs the
    // main-thread calls this may have queued. The quiet directory stays in place until the very
    // end, so late work still meets it.
    ~RadioElements() override {
        instance.release();
        settle();
        if (ui::IsWindow(frame)) ui::DestroyWindow(frame);
        drv.pump();
        drv.set_pretranslate(nullptr);
        settle();
        tlyn_radio::radio_browse_set_directory(previous);
    }

    // Makes the element as a child of the frame, with the fixture's host as its callback, and
    // points the driver at it. Assigning to instance drops the reference to the element made
    // before.
    ui::HWND open(const GUID& guid = tlyn_radio::radio_tabs_element_guid) {
        instance = radiotest::element(guid)->instantiate(frame, {}, &host);
        ui::HWND panel = instance->get_wnd();
        // The host is responsible for placing an element. The 700 by 480 panel fits inside the 760
        // by 560 frame.
        ui::SetWindowPos(panel, nullptr, 0, 0, 700, 480, ui::SWP_NOZORDER | ui::SWP_SHOWWINDOW);
        drv.use(panel);
        drv.pump();
        return panel;
    }
    // Takes turns between the queue and the messages, since either can produce work for the other,
    // while the sleeps give worker threads time. It is a fixed wait of at least 20 times 5 ms, 100
    // ms in all, and checks no condition.
    void settle() {
        for (int i = 0; i < 20; ++i) {
            g_main_queue.get_static_instance().run_all();
            drv.pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Asks the tab control itself for its current page: 0 is the stations, 1 the search.
    int tab(ui::HWND panel) {
        return static_cast<int>(ui::SendMessage(ui::GetDlgItem(panel, radio_tabs_control), ui::TCM_GETCURSEL, 0, 0));
    }
    bool overlay_shown(ui::HWND panel) {
        // The overlay may not exist yet, for instance when no bump has flashed. That counts as not
        // shown.
        ui::HWND overlay = tlyn_radio::radio_tabs_overlay(panel);
        return overlay && ui::IsWindowVisible(overlay);
    }

    // Declared first and so destroyed last: the instance holds a plain pointer to the host and
    // must be gone before it.
    service_impl_single_t<test_host> host;
    tlyn_radio::radio_directory previous;
    ui::test::Driver drv;
    ui::HWND frame = nullptr;
    ui_element_instance::ptr instance;
};

} // namespace

TEST_F(RadioElements, TheThreeElementsNameThemselvesAndOnlyTheTabsBump) {
    const struct {
        GUID guid;
        const char* name;
        bool bumps;
    } cases[] = {
        {tlyn_radio::radio_tabs_element_guid, "Internet radio", true},
        {tlyn_radio::radio_list_element_guid, "Internet radio list", false},
        {tlyn_radio::radio_search_element_guid, "Internet radio search", false},
    };
    for (const auto& c : cases) {
        ui_element::ptr e = radiotest::element(c.guid);
        ASSERT_TRUE(e.is_valid()) << c.name;
        EXPECT_EQ(e->get_name(), c.name);
        EXPECT_EQ(e->get_subclass(), ui_element_subclass::utility);
        EXPECT_EQ(e->get_default_configuration()->get_data_size(), 0u);
        service_ptr_t<ui_element_v2> v2;
        // The query doubles as the test for bumping: v2 is filled only if the element offers that
        // interface, which is why the flags are read for the tabs alone.
        EXPECT_EQ(e->service_query_t(v2), c.bumps) << c.name;
        if (c.bumps) EXPECT_EQ(v2->get_flags(), 3u);
    }
}

TEST_F(RadioElements, PagesAreMadeOnFirstShowingAndKeptWhenSwitching) {
    ui::HWND panel = open();
    ui::HWND stations = tlyn_radio::radio_tabs_page(panel, 0);
    ASSERT_TRUE(stations);
    EXPECT_EQ(tlyn_radio::radio_tabs_page(panel, 1), nullptr) << "the search waits for its first showing";
    drv.lint_layout();

    // Puts the focus deep inside the first page, so the keys have to find their way from a nested
    // control to the panel. It also gives the return to this page a focus to restore.
    ui::SetFocus(tlyn_radio::station_list_panel_list(stations)->m_hWnd);
    drv.key("Ctrl+Tab");
    EXPECT_EQ(tab(panel), 1);
    ui::HWND search = tlyn_radio::radio_tabs_page(panel, 1);
    ASSERT_TRUE(search);
    EXPECT_FALSE(ui::IsWindowVisible(stations));
    EXPECT_EQ(ui::GetFocus(), ui::GetDlgItem(search, browse_type)) << "no results: the type combo";

    // With two tabs, going forward from the last one wraps round to the first.
    drv.key("Ctrl+Tab");
    EXPECT_EQ(tab(panel), 0);
    EXPECT_EQ(ui::GetFocus(), tlyn_radio::station_list_panel_list(stations)->m_hWnd);
    // Going back from tab 0 wraps the other way, to tab 1.
    drv.key("Ctrl+PageUp");
    EXPECT_EQ(tab(panel), 1);
    // The same handles as before: switching hides a page and does not destroy it, so its contents
    // survive.
    EXPECT_EQ(tlyn_radio::radio_tabs_page(panel, 0), stations);
    EXPECT_EQ(tlyn_radio::radio_tabs_page(panel, 1), search);
}

TEST_F(RadioElements, BumpFlashesTwiceAndAHiddenPanelStopsTheFlash) {
    ui::HWND panel = open();
    EXPECT_TRUE(tlyn_radio::radio_tabs_bump());
    ASSERT_EQ(host.activated.size(), 1u);
    EXPECT_EQ(host.activated[0], instance.get_ptr());
    bool focused_inside = false;
    // The focus may sit several levels down, so the loop climbs from the focused window through
    // its parents until it meets the panel or runs out.
    for (ui::HWND f = ui::GetFocus(); f; f = ui::GetParent(f)) focused_inside |= f == panel;
    EXPECT_TRUE(focused_inside);
    ui::HWND overlay = tlyn_radio::radio_tabs_overlay(panel);
    ASSERT_TRUE(overlay);
    // The mask requires all of the listed style bits and ignores any others the window may have.
    EXPECT_EQ(static_cast<ui::DWORD>(ui::GetWindowLongPtr(overlay, ui::GWL_EXSTYLE)) & 0x800A8u, 0x800A8u);
    // 128 out of 255 is about half opaque, so the panel stays visible through the flash.
    EXPECT_EQ(ui::detail::live(overlay)->layered_alpha, 128);
    ui::RECT a{}, b{};
    ui::GetWindowRect(overlay, &a);
    ui::GetWindowRect(panel, &b);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);

    // The first number is a step, not a time. The samples fall at 250, 750, 1250, 1750 and 2750 ms
    // after the bump: shown, hidden, shown, hidden, and still hidden, so there is no third flash.
    const std::pair<uint64_t, bool> timeline[] = {{250, true}, {500, false}, {500, true}, {500, false}, {1000, false}};
    for (const auto& [step, shown] : timeline) {
        drv.advance(step);
        EXPECT_EQ(overlay_shown(panel), shown) << "after " << step;
    }

    EXPECT_TRUE(tlyn_radio::radio_tabs_bump());
    drv.advance(250);
    EXPECT_TRUE(overlay_shown(panel));
    // The zero tells the element that it is no longer visible. The window itself is not hidden
    // here, so the notification alone has to take the overlay away.
    instance->notify(ui_element_notify::visibility_changed, 0, nullptr, 0);
    EXPECT_FALSE(overlay_shown(panel));
    // This reaches 1250 ms after the bump, where an undisturbed flash would be showing for the
    // second time.
    drv.advance(1000);
    EXPECT_FALSE(overlay_shown(panel)) << "the timer stopped with it";
}

TEST_F(RadioElements, BumpWithTheSettingOffOnlyActivatesAndWithoutAPanelOrConsentFails) {
    EXPECT_FALSE(tlyn_radio::radio_tabs_bump()) << "no live panel";
    ui::HWND panel = open();
    nettest::setBool("UI.flashOnBumpElement", false);
    EXPECT_TRUE(tlyn_radio::radio_tabs_bump());
    // Activation is asked for even with the flash turned off; the setting governs only the
    // overlay.
    EXPECT_EQ(host.activated.size(), 1u);
    EXPECT_FALSE(overlay_shown(panel));
    // When the host refuses the activation, the bump as a whole reports failure.
    host.accept = false;
    EXPECT_FALSE(tlyn_radio::radio_tabs_bump());
}

TEST_F(RadioElements, AnInstanceReleasedOnAnotherThreadGoesOnTheMainThread) {
    ui::HWND panel = open(tlyn_radio::radio_list_element_guid);
    // Moves the reference out of the fixture, so the thread below lets go of the last one. A copy
    // left in the fixture would keep the window alive.
    ui_element_instance::ptr moved = std::move(instance);
    // Joined at once, so the release is complete before the window is checked. What remains is the
    // destruction waiting in the main-thread queue, which run_all then carries out.
    std::thread([&moved] { moved.release(); }).join();
    EXPECT_TRUE(ui::IsWindow(panel)) << "not destroyed on the other thread";
    g_main_queue.get_static_instance().run_all();
    EXPECT_FALSE(ui::IsWindow(panel));
}

TEST_F(RadioElements, TheHostsColoursReachTheListsAndABlackAnswerMakesThemDark) {
    // Set before the element is created, so that the list picks the colours up without any
    // notification.
    host.colours[ui_element_look::colour_text] = 0x0000FF;
    host.colours[ui_element_look::colour_background] = 0x101010;
    host.colours[ui_element_look::colour_highlight] = 0x00FF00;
    host.colours[ui_element_look::colour_selection] = 0xFF0000;
    ui::HWND panel = open(tlyn_radio::radio_list_element_guid);
    auto* list = tlyn_radio::station_list_panel_list(panel);
    // The list asks by system colour index. Each index must lead to its own host colour: 8 to the
    // text, 5 to the background, 26 to the highlight and 13 to the selection.
    EXPECT_EQ(list->GetSysColorHook(8), 0x0000FFu);
    EXPECT_EQ(list->GetSysColorHook(5), 0x101010u);
    EXPECT_EQ(list->GetSysColorHook(26), 0x00FF00u);
    EXPECT_EQ(list->GetSysColorHook(13), 0xFF0000u);
    // The background is nearly black, yet the list is not dark: only the host's answer for
    // colour_dark_mode decides, and so far there is none.
    EXPECT_FALSE(list->IsDark());

    // The value 0 is an answer too, and differs from having no entry. The notification that
    // follows makes the element ask again.
    host.colours[ui_element_look::colour_dark_mode] = 0;
    instance->notify(ui_element_notify::colours_changed, 0, nullptr, 0);
    EXPECT_TRUE(list->IsDark());
}

// With the player's dark-mode hooks there, the tabbed panel and both its
// pages take them at their creation and follow the player's switch; the
// hooks let go of the configuration with the windows.
TEST_F(RadioElements, ThePanelsFollowThePlayersDarkModeThroughTheirHooks) {
    static dark_test::switchable_config config; // outlive the registry
    static dark_test::hooks_service hooks(&config);
    // Set before the panel is opened, so the windows have to read the state when they are created.
    config.dark = true;
    cfgvar_test::core().add<optional_object_service>(service_ptr_t<optional_object_service>(&hooks));
    ui::HWND panel = open();
    // The search page exists only after its first showing. Without this key there would be two
    // sets of hooks, not three.
    drv.key("Ctrl+Tab");
    settle();
    ui::HWND stations = tlyn_radio::radio_tabs_page(panel, 0);
    ui::HWND search = tlyn_radio::radio_tabs_page(panel, 1);
    ASSERT_TRUE(stations && search);
    EXPECT_EQ(hooks.made, 3);
    for (ui::HWND dialog : {panel, stations, search})
        EXPECT_TRUE(dark_colors_probe(dialog));
    // No host notification is sent here, so the change has to reach the open windows through the
    // callbacks they registered with the configuration.
    config.set(false);
    for (ui::HWND dialog : {panel, stations, search})
        EXPECT_FALSE(dark_colors_probe(dialog));
    // Released here and not left to the destructor, so that the list of callbacks can be checked
    // once the windows are gone.
    instance.release();
    settle();
    EXPECT_TRUE(config.callbacks.empty());
    // The core outlives this test, and later ones expect to run without the hooks.
    cfgvar_test::core().clear_class(optional_object_service::class_guid);
}

namespace {
// The demonstration: the end-to-end path and the panels' pictures.
class UiRadioAndPagesDemo : public RadioElements {};
} // namespace

TEST_F(UiRadioAndPagesDemo, SearchingByNameAddingAndPlayingFromKnownStations) {
    // The directory answers "jazz" by name; what plays is recorded.
    std::vector<std::string> played;
    tlyn_radio::radio_directory jazz;
    jazz.list_values = [](int) { return std::vector<std::string>{"Austria"}; };
    jazz.search = [](int type, const std::string& term) {
        std::vector<radioBrowser::stream_t> out;
        // Any other kind of search or term finds nothing, so results prove that choosing "Name"
        // was sent as type 3 with the typed word.
        if (type != 3 || term != "jazz") return out;
        // The lower bitrate is returned first, so "Jazz Live" can reach the top row only by
        // sorting.
        for (const auto& [name, bitrate] : {std::pair{"Smooth Jazz", 64}, std::pair{"Jazz Live", 320}}) {
            radioBrowser::stream_t s;
            s.name = name;
            s.url = std::string("http://jazz.example/") + (bitrate == 64 ? "smooth" : "live");
            s.codec = "MP3";
            s.stationuuid = name;
            s.bitrate = bitrate;
            s.clickcount = bitrate;
            out.push_back(s);
        }
        return out;
    };
    jazz.play = [](const radioBrowser::stream_t&) { return true; };
    tlyn_radio::radio_browse_set_directory(jazz);
    // The player writes to a local vector by reference, so the previous player has to be put back
    // before this test returns.
    const auto previous_player = tlyn_radio::station_list_set_player([&played](const std::string& url) {
        played.push_back(url);
        return true;
    });
    {
        // Names and addresses are gathered in step and removed in one call after the loop. The
        // store is shared, and the count of one station expected below needs it to start empty.
        std::vector<std::string> names, urls;
        for (const auto& s : tlyn_radio::radio_store().list()) {
            names.push_back(s.name);
            urls.push_back(s.URL);
        }
        tlyn_radio::radio_store().remove(names, urls);
    }

    ui::HWND panel = open();
    drv.key("Ctrl+Tab");
    ui::HWND search = tlyn_radio::radio_tabs_page(panel, 1);
    ASSERT_TRUE(search);
    settle();
    // The combo and the edit box belong to the search page, so the driver has to look for them
    // there and not in the panel.
    drv.use(search);
    drv.select(browse_type, "Name");
    drv.type(browse_name, "jazz");
    drv.advance(250);
    auto* results = tlyn_radio::browse_panel_list(search);
    // The results come from a worker through the held queue, so the loop runs both queues and
    // sleeps in real time, for about ten seconds at most. If nothing arrives, the ASSERT on the
    // count fails.
    for (int i = 0; i < 1000 && !tlyn_radio::browse_panel_has_results(search); ++i) {
        g_main_queue.get_static_instance().run_all();
        drv.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(results->GetItemCount(), 2u);
    // Sorted by bitrate, highest first.
    ui::RECT cell = results->GetSubItemRect(0, 2);
    // Only the horizontal middle of column 2 is needed from the cell. The vertical position is
    // taken from the header, which is what gets clicked.
    ui::POINT at{(cell.left + cell.right) / 2, 0};
    ui::ClientToScreen(results->m_hWnd, &at);
    ui::RECT header{};
    ui::GetWindowRect(results->GetHeaderCtrl(), &header);
    // With no window given, the position is in screen coordinates, which is why both parts were
    // converted first.
    drv.mouse_move(nullptr, at.x, (header.top + header.bottom) / 2);
    drv.mouse_down();
    drv.mouse_up();
    drv.advance(1000);
    std::string first;
    results->GetSubItemText(0, 0, first);
    EXPECT_EQ(first, "Jazz Live");
    drv.snapshot(frame, "UiRadioSearch");

    results->SelectSingle(0);
    const ui::RECT row = results->GetSubItemRect(0, 0);
    ui::POINT point{row.left + 4, (row.top + row.bottom) / 2};
    ui::ClientToScreen(results->m_hWnd, &point);
    drv.expect_menu([](ui::test::Menu& menu) { menu.choose("Add to the station list"); });
    ui::SendMessage(search, ui::WM_CONTEXTMENU, reinterpret_cast<ui::WPARAM>(results->m_hWnd),
                    ui::MAKELPARAM(point.x, point.y));
    drv.pump();
    // Gives the added station time to pass through the store to the stations page, which has been
    // open all along and is not made anew.
    settle();

    drv.use(panel);
    drv.key("Ctrl+Tab");
    ui::HWND stations = tlyn_radio::radio_tabs_page(panel, 0);
    auto* known = tlyn_radio::station_list_panel_list(stations);
    ASSERT_EQ(known->GetItemCount(), 1u) << "the added station reached the open list";
    const ui::RECT r = known->GetSubItemRect(0, 0);
    drv.mouse_move(known->m_hWnd, r.left + 4, (r.top + r.bottom) / 2);
    drv.mouse_down();
    drv.mouse_up();
    // The second click lands on the same spot without the fake clock moving in between, so the two
    // count as a double click, which plays the station.
    drv.mouse_down();
    drv.mouse_up();
    drv.pump();
    // Row 0 of the sorted results was the 320 entry, whose address ends in "live". Playing exactly
    // that one ties the search, the adding and the playing together.
    EXPECT_EQ(played, std::vector<std::string>{"http://jazz.example/live"});
    tlyn_radio::station_list_set_player(previous_player);
}

TEST_F(UiRadioAndPagesDemo, StationsAndTheFlashOverlay) {
    {
        std::vector<std::string> names, urls;
        for (const auto& s : tlyn_radio::radio_store().list()) {
            names.push_back(s.name);
            urls.push_back(s.URL);
        }
        tlyn_radio::radio_store().remove(names, urls);
    }
    // The store was emptied just above, so the picture shows these three stations and none left by
    // other tests.
    for (const auto& [url, name] : {std::pair{"http://one.example/live", "Station One"},
                                    std::pair{"http://two.example/live", "Station Two"},
                                    std::pair{"https://three.example/live", "Station Three"}}) {
        file_info_impl info;
        info.replace_meta_field("title", name);
        info.replace_info_field("bitrate", "128");
        info.replace_info_field("codec", "MP3");
        tlyn_radio::radio_store().add_station(url, info, true);
    }
    ui::HWND panel = open();
    ui::HWND stations = tlyn_radio::radio_tabs_page(panel, 0);
    drv.use(stations);
    // Fills the address box for the picture only. Nothing is pressed, so no fourth station is
    // added.
    ui::SetDlgItemText(stations, stations_url, "http://four.example/live");
    drv.pump();
    drv.lint_layout();
    drv.snapshot(frame, "UiRadioStations");

    EXPECT_TRUE(tlyn_radio::radio_tabs_bump());
    // 250 ms is inside the first flash, so the overlay is in the picture.
    drv.advance(250);
    EXPECT_TRUE(overlay_shown(panel));
    drv.snapshot(nullptr, "UiRadioTabs");
}
