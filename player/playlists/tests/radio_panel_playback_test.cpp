// The Internet radio element end to end, as a user meets it: the tabbed
// panel over the real directory client, against an HTTP stub of the
// directory on 127.0.0.1 that the test's name lookups lead to; a station
// found by name, sorted by bitrate, added to Known stations and played there
// with a double click lands in the radio playlist of the real playlist
// manager, and playback is asked to start it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/kv/tests/support/http_peers.h"
#include "foundation/kv/tests/support/temp_folder.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/core/services/main_loop.h"
#include "player/core/services/md5_hasher.h"
#include "player/filesystems/radio/radio_browser.h"
#include "player/filesystems/radio/radio_playback.h"
#include "player/filesystems/radio/radio_station_store.h"
#include "player/filesystems/radio/ui/browse_panel.h"
#include "player/filesystems/radio/ui/radio_elements.h"
#include "player/filesystems/radio/ui/station_list_panel.h"
#include "player/filesystems/res/dialogs.h"
#include "player/filesystems/tests/support/net_test_support.h"
#include "player/filesystems/tests/support/radio_directory_stub.h"
#include "player/filesystems/ui/tests/support/radio_ui_support.h"
#include "player/metadb/metadb_handle_impl.h"
#include "player/playlists/playlist_manager_impl.h"
#include "player/playlists/playlist_store_index.h"
#include "player/playlists/tests/support/radio_test_support.h"
#include "sdk/config/config_object.h"
#include "sdk/playlist/playlist_helpers.h"
#include "sdk/service/console.h"
#include "sdk/testing/main_thread_fakes.h"
#include "sdk/testing/recording_playback.h"
#include "sdk/tests/support/sdk_test_services.h"
#include "uilib/list/CListControlOwnerData.h"

namespace {

using namespace tlyn_filesystems::res;
using namespace radiotest;
using playlist_test::handle_maker;
using playlist_test::sqlite3_output;

const bool registered = nettest::registerStore();
service_factory_single_t<nettest::capturedConsole, console_sink> g_console;
// The queue of main-thread calls is the test's own; the core's queue, which
// its message loop brings along, is taken out.
struct held_main_queue {
    service_impl_single_t<tam_testing::held_queue> queue;
    tam_testing::held_queue& get_static_instance() { return queue; }
} g_main_queue;
service_factory_single_t<sdk_test::counting_task_manager, async_task_manager> g_tasks;
const bool worker_stops = radiotest::stop_radio_worker_at_end(g_tasks.get_static_instance());

const char* const jazz = R"json([
  {"name": "Smooth Jazz", "url": "http://smooth.test/live", "stationuuid": "s1", "codec": "MP3",
   "bitrate": 64, "clickcount": 900},
  {"name": "Jazz Live", "url": "http://jazz.test/live", "stationuuid": "j1", "codec": "MP3",
   "bitrate": 320, "clickcount": 7}])json";

// The playback settings the manager reads.
const GUID follows_cursor = {0x5497FAA9, 0x690C, 0x4FB4, {0x8B, 0xC0, 0x67, 0x8C, 0xEB, 0xCB, 0xBD, 0xC4}};
const GUID stop_after_current = {0xB572C86F, 0x4206, 0x40A0, {0x84, 0x76, 0xC7, 0xB2, 0x7E, 0x74, 0xDB, 0x2D}};


class host_callback : public ui_element_host_callback {
public:
    bool is_edit_mode_enabled() override { return false; }
    ui::HFONT query_font(const GUID&) override { return nullptr; }
    bool query_color(const GUID&, ui::COLORREF&) override { return false; }
    bool request_activation(ui_element_instance::ptr) override { return true; }
    void on_min_max_info_change() override {}
};



class InternetRadioEndToEnd : public ::testing::Test {
protected:
    InternetRadioEndToEnd() {
        services_available = true;
        nettest::clearProxyEnvironment();
        auto& core = cfgvar_test::core();
        // The station store opens radio.sqlite in the profile on first use.
        core.profile_path = profile.path();
        // The directory's answer cache names its files by their paths'
        // digests.
        core.clear_class(main_thread_queue::class_guid);
        core.add<main_thread_queue>(service_ptr_t<main_thread_queue>(&g_main_queue.queue));
        core.clear_class(md5_hasher::class_guid);
        core.add(md5_hasher::class_guid, &hasher);
        core.clear_class(metadb::class_guid);
        core.add(metadb::class_guid, &database);
        core.clear_class(playback_control::class_guid);
        core.add<playback_control>(playback.get_ptr());
        for (const GUID& g : {follows_cursor, stop_after_current})
            core.add(config_object::class_guid, new service_impl_t<config_object_impl>(g, "\0", 1));
        std::vector<memory_playlist_store::stored> lists;
        lists.push_back({"Music", {metadb_handle_create(playable_location("/music/a.flac", 0))}, std::nullopt});
        manager = new service_impl_t<playlist_manager_impl>(std::make_unique<memory_playlist_store>(std::move(lists)));
        core.clear_class(playlist_manager::class_guid);
        core.add<playlist_manager>(manager.get_ptr());

        radiotest::forget_browse_choices();
        radioBrowser::resetCurrentServer();
        previous = tlyn_radio::radio_browse_set_directory(tlyn_radio::default_radio_directory());
        stub = std::make_unique<kvtest::httpStub>(
            folder.path(), "{'/json/config': [" + config_ok + "], '/json/stations/byname/jazz': [" + reply(jazz) +
                               "], '*': [" + failure() + "]}");
        dns.servers = {resolved("127.0.0.1", stub->port())};
        dns.fallback_port = stub->port();
        nettest::setString(radioBrowser::server_list_host_key, list_host);
        radiotest::keys_through_the_main_loop(drv);
        frame = radiotest::make_frame(760, 560);
    }
    ~InternetRadioEndToEnd() override {
        instance.release();
        settle();
        if (ui::IsWindow(frame)) ui::DestroyWindow(frame);
        drv.pump();
        drv.set_pretranslate(nullptr);
        settle();
        nettest::setString(radioBrowser::server_list_host_key, "");
        radioBrowser::resetCurrentServer();
        tlyn_radio::radio_browse_set_directory(previous);
        auto& core = cfgvar_test::core();
        core.clear_class(playlist_manager::class_guid);
        core.clear_class(playback_control::class_guid);
        core.clear_class(metadb::class_guid);
        core.clear_class(config_object::class_guid);
    }

    void settle() {
        for (int i = 0; i < 20; ++i) {
            g_main_queue.get_static_instance().run_all();
            drv.pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::vector<std::string> paths_asked() const {
        std::vector<std::string> paths;
        for (const auto& request : stub->requests()) {
            const std::string line = request.requestLine();
            const auto from = line.find(' ') + 1;
            paths.push_back(line.substr(from, line.find(' ', from) - from));
        }
        return paths;
    }
    std::vector<std::string> radio_playlist() {
        std::vector<std::string> out;
        for (std::size_t p = 0; p < manager->get_playlist_count(); ++p) {
            zcl::stringLite name;
            manager->playlist_get_name(p, name);
            if (std::string(name.c_str()) != tlyn_radio::radio_playlist_title) continue;
            for (std::size_t k = 0; k < manager->playlist_get_item_count(p); ++k) {
                metadb_handle_ptr entry;
                if (playlist_helpers::item_handle_at(*manager, p, k, entry))
                    out.push_back(entry->get_location().get_path());
            }
        }
        return out;
    }

    kvtest::tempFolder folder;
    kvtest::tempFolder profile;
    lookups dns;
    std::unique_ptr<kvtest::httpStub> stub;
    tlyn_radio::radio_directory previous;
    service_impl_single_t<md5_hasher_impl> hasher;
    service_impl_single_t<handle_maker> database;
    service_ptr_t<tam_testing::recording_playback> playback = new service_impl_t<tam_testing::recording_playback>();
    service_ptr_t<playlist_manager_impl> manager;
    service_impl_single_t<host_callback> host;
    ui::test::Driver drv;
    ui::HWND frame = nullptr;
    ui_element_instance::ptr instance;
};

} // namespace

TEST_F(InternetRadioEndToEnd, AStationFoundByNameAddedAndDoubleClickedInKnownStationsPlays) {
    instance = radiotest::element(tlyn_radio::radio_tabs_element_guid)->instantiate(frame, {}, &host);
    ui::HWND panel = instance->get_wnd();
    ui::SetWindowPos(panel, nullptr, 0, 0, 700, 480, ui::SWP_NOZORDER | ui::SWP_SHOWWINDOW);
    drv.use(panel);
    drv.pump();

    // The Search tab: "jazz" under Name.
    drv.key("Ctrl+Tab");
    ui::HWND search = tlyn_radio::radio_tabs_page(panel, 1);
    ASSERT_TRUE(search);
    settle();
    drv.use(search);
    drv.select(browse_type, "Name");
    drv.type(browse_name, "jazz");
    drv.advance(250);
    auto* results = tlyn_radio::browse_panel_list(search);
    for (int i = 0; i < 3000 && results->GetItemCount() != 2; ++i) {
        g_main_queue.get_static_instance().run_all();
        drv.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(results->GetItemCount(), 2u) << ::testing::PrintToString(paths_asked());
    EXPECT_EQ(paths_asked().back(), "/json/stations/byname/jazz");
    std::string first;
    results->GetSubItemText(0, 0, first);
    EXPECT_EQ(first, "Smooth Jazz") << "by popularity first";

    // A click on the bitrate header: the highest bitrate first.
    const ui::RECT cell = results->GetSubItemRect(0, 2);
    ui::POINT at{(cell.left + cell.right) / 2, 0};
    ui::ClientToScreen(results->m_hWnd, &at);
    ui::RECT header{};
    ui::GetWindowRect(results->GetHeaderCtrl(), &header);
    drv.mouse_move(nullptr, at.x, (header.top + header.bottom) / 2);
    drv.mouse_down();
    drv.mouse_up();
    drv.advance(1000);
    results->GetSubItemText(0, 0, first);
    ASSERT_EQ(first, "Jazz Live");

    context_menu_on_row(drv, search, *results, 0, add_station_without_home_page);
    settle();

    // Known stations: the added station, played with a double click.
    drv.use(panel);
    drv.key("Ctrl+Tab");
    ui::HWND stations = tlyn_radio::radio_tabs_page(panel, 0);
    auto* known = tlyn_radio::station_list_panel_list(stations);
    ASSERT_EQ(known->GetItemCount(), 1u) << "the added station reached the open list";
    std::string name;
    known->GetSubItemText(0, 0, name);
    EXPECT_EQ(name, "Jazz Live");
    EXPECT_TRUE(playback->calls.empty());
    const ui::RECT r = known->GetSubItemRect(0, 0);
    drv.mouse_move(known->m_hWnd, r.left + 4, (r.top + r.bottom) / 2);
    drv.mouse_down();
    drv.mouse_up();
    drv.mouse_down();
    drv.mouse_up();
    drv.pump();
    settle();

    EXPECT_EQ(radio_playlist(), std::vector<std::string>{"http://jazz.test/live"});
    EXPECT_EQ(manager->get_playing_playlist(), 1u);
    EXPECT_EQ(manager->get_active_playlist(), 1u);
    EXPECT_EQ(playback->calls, std::vector<std::string>{"start 1"});
    EXPECT_EQ(sqlite3_output(profile.path() + "/radio.sqlite", "SELECT name, url, bitrate FROM radio"),
              "Jazz Live|http://jazz.test/live|320\n");
}
