// The browse panel over the real directory client, against an HTTP stub of
// the directory on 127.0.0.1 that the test's name lookups lead to: the
// country list on first opening, a chosen country's stations by popularity
// and a name search.
#include "player/filesystems/radio/ui/browse_panel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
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
#include "player/core/services/md5_hasher.h"
#include "player/core/tests/support/fake_desktop_opener.h"
#include "player/filesystems/radio/radio_station_store.h"
#include "player/filesystems/res/dialogs.h"
#include "player/filesystems/tests/support/net_test_support.h"
#include "player/filesystems/ui/tests/support/radio_ui_support.h"
#include "player/filesystems/tests/support/radio_directory_stub.h"
#include "sdk/service/console.h"
#include "sdk/testing/main_thread_fakes.h"
#include "sdk/tests/support/sdk_test_services.h"
#include "uilib/list/CListControlOwnerData.h"

namespace {

using namespace tlyn_filesystems::res;
using namespace radiotest;

// Drives the browse panel through the real client and real HTTP, with only the server replaced.
// The fixture starts a stub with canned replies by path, points name lookups at its port and opens
// the panel in a host frame. Requests run on the radio worker and their results come back through
// the main thread's queue, which runs only when a test runs it. So each test acts through the
// driver, then polls with wait_for until the list or the value box shows the result. Paths
// recorded by the stub show what was asked.
const bool registered = nettest::registerStore();
service_factory_single_t<nettest::capturedConsole, console_sink> g_console;
service_factory_single_t<tam_testing::held_queue> g_main_queue;
service_factory_single_t<sdk_test::counting_task_manager, async_task_manager> g_tasks;
// The hasher is a function-local static, so the pointer handed to the service core stays valid for
// the rest of the run.
const bool hasher_added = [] {
    static service_impl_single_t<md5_hasher_impl> hasher;
    cfgvar_test::core().add(md5_hasher::class_guid, &hasher);
    return true;
}();

// Must follow g_tasks, whose instance it uses: objects in one source file are initialized from top
// to bottom.
const bool worker_stops = radiotest::stop_radio_worker_at_end(g_tasks.get_static_instance());

const char* const countries = R"json([{"name": "Austria", "iso_3166_1": "AT", "stationcount": 2},
                                      {"name": "Brazil", "iso_3166_1": "BR", "stationcount": 1}])json";
// The reply lists the less popular station first, so the panel has to reorder it to pass. The id
// "a b/c" holds a space and a slash to exercise escaping in the details address, and only Loud has
// a home page.
const char* const austria = R"json([
  {"name": "Quiet", "url": "http://quiet.test/live", "stationuuid": "a b/c", "bitrate": 64, "clickcount": 3},
  {"name": "Loud", "url": "http://loud.test/live", "stationuuid": "l1", "homepage": "https://home.test/",
   "bitrate": 128, "clickcount": 90}])json";
const char* const jazz = R"json([
  {"name": "Jazz FM", "url": "http://jazz.test/live", "stationuuid": "j1", "bitrate": 128, "clickcount": 7}])json";
const char* const note = R"json([
  {"name": "Note Radio", "url": "http://note.test/live", "stationuuid": "n1", "bitrate": 96, "clickcount": 1}])json";

class BrowsePanelAgainstTheDirectory : public ::testing::Test {
protected:
    BrowsePanelAgainstTheDirectory() {
        services_available = true;
        nettest::clearProxyEnvironment();
        // A remembered search type, country or sort order would change what the panel does on
        // opening. Each key is deleted both as a number and as a string, whichever kind it was
        // stored as.
        for (const char* key : {"radio.browse.type", "radio.browse.country", "radio.browse.sortColumn",
                                "radio.browse.sortDescending"}) {
            nettest::harness().store().deleteConfigInt(key);
            nettest::harness().store().deleteConfigString(key);
        }
        // A server picked in an earlier test would lead past this test's stub.
        radioBrowser::resetCurrentServer();
        previous = tlyn_radio::radio_browse_set_directory(tlyn_radio::default_radio_directory());
        // The stub has to exist before the lookups are set up, since they need its port. The name
        // search for the note is keyed by its escaped path, so a request with other encoding would
        // not get that reply.
        stub = std::make_unique<kvtest::httpStub>(
            folder.path(), "{'/json/config': [" + config_ok + "], '/json/countries': [" + reply(countries) +
                               "], '/json/stations/bycountryexact/Austria': [" + reply(austria) +
                               "], '/json/stations/byname/jazz': [" + reply(jazz) +
                               "], '/json/stations/byname/%E2%99%AA': [" + reply(note) +
                               "], '/json/stations/bycountryexact/Brazil': [" + failure() + "]}");
        dns.servers = {resolved("127.0.0.1", stub->port())};
        dns.fallback_port = stub->port();
        nettest::setString(radioBrowser::server_list_host_key, list_host);
        host = radiotest::make_frame(700, 560);
    }
    ~BrowsePanelAgainstTheDirectory() override {
        // The window goes first, then whatever is still queued for it is run, and only then is the
        // earlier directory put back.
        if (ui::IsWindow(host)) ui::DestroyWindow(host);
        drv.pump();
        g_main_queue.get_static_instance().run_all();
        nettest::setString(radioBrowser::server_list_host_key, "");
        radioBrowser::resetCurrentServer();
        tlyn_radio::radio_browse_set_directory(previous);
    }

    void open() {
        panel = tlyn_radio::create_browse_panel(host, nullptr);
        ui::ShowWindow(panel, ui::SW_SHOW);
        drv.use(panel);
        drv.pump();
    }
    std::vector<std::string> column(size_t c) {
        auto& l = *tlyn_radio::browse_panel_list(panel);
        std::vector<std::string> out;
        for (size_t row = 0; row < l.GetItemCount(); ++row) {
            std::string text;
            l.GetSubItemText(row, c, text);
            out.push_back(text);
        }
        return out;
    }
    // The paths of the requests the stub received, in order.
    std::vector<std::string> asked() const {
        std::vector<std::string> paths;
        for (const auto& request : stub->requests()) {
            const std::string line = request.requestLine();
            // For "GET /json/config HTTP/1.1" the path starts at 4 and the next space is at 16,
            // which gives the 12 characters "/json/config".
            const auto from = line.find(' ') + 1;
            paths.push_back(line.substr(from, line.find(' ', from) - from));
        }
        return paths;
    }
    bool was_asked(const std::string& prefix) const {
        for (const auto& path : asked())
            if (path.rfind(prefix, 0) == 0) return true;
        return false;
    }
    void context_menu_on_row(size_t row, std::function<void(ui::test::Menu&)> script) {
        radiotest::context_menu_on_row(drv, panel, *tlyn_radio::browse_panel_list(panel), row,
                                       std::move(script));
    }
    void wait_for(const std::function<bool()>& shown, const char* what) {
        // Up to 1500 rounds with 10 ms sleeps, at least 15 seconds before giving up. The failure
        // is not fatal, so the test goes on to its own checks, which then show the state reached.
        for (int i = 0; i < 1500; ++i) {
            g_main_queue.get_static_instance().run_all();
            drv.pump();
            if (shown()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "the panel never showed " << what << "; it shows " << (column(0).empty() ? "" : column(0)[0]);
    }

    kvtest::tempFolder folder;
    lookups dns;
    std::unique_ptr<kvtest::httpStub> stub;
    tlyn_radio::radio_directory previous;
    ui::test::Driver drv;
    ui::HWND host = nullptr;
    ui::HWND panel = nullptr;
};

} // namespace

TEST_F(BrowsePanelAgainstTheDirectory, CountriesFirstThenAChosenCountryByPopularityAndANameSearch) {
    open();
    // The value box is polled rather than the list, which says "No results." while no country is
    // chosen.
    wait_for([&] { return drv.rows(browse_value).size() == 2; }, "the countries");
    EXPECT_EQ(column(0), std::vector<std::string>{"No results."});
    EXPECT_EQ(drv.rows(browse_value), (std::vector<std::string>{"Austria", "Brazil"}));

    drv.select(browse_value, "Austria");
    wait_for([&] { return column(0).size() == 2; }, "Austria's stations");
    // Loud has 90 clicks and Quiet 3, the reverse of the reply's order.
    EXPECT_EQ(column(0), (std::vector<std::string>{"Loud", "Quiet"}));
    EXPECT_EQ(nettest::harness().store().getConfigStringText("radio.browse.country"), "Austria");

    drv.select(browse_type, "Name");
    drv.type(browse_name, "jazz");
    // Name searches start after a pause in typing, measured on the driver's clock; 250 ms is
    // enough to pass it.
    drv.advance(250);
    wait_for([&] { return column(0) == std::vector<std::string>{"Jazz FM"}; }, "the name search");
}

TEST_F(BrowsePanelAgainstTheDirectory, ShortNamesAskNothingAndAThreeByteCharacterIsSearchedEncoded) {
    // Type 3 is the name search, stored beforehand so that the panel opens in it and fetches no
    // stations by country.
    nettest::harness().store().setConfigInt("radio.browse.type", 3);
    open();
    for (const char* text : {"j", "ja"}) {
        ui::SetDlgItemText(panel, browse_name, text);
        drv.advance(250);
        // There is nothing to poll for when no request is expected, so 200 ms of real time gives
        // an unwanted one the chance to reach the stub.
        for (int i = 0; i < 20; ++i) {
            g_main_queue.get_static_instance().run_all();
            drv.pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(column(0).empty()) << text;
    }
    EXPECT_FALSE(was_asked("/json/stations/")) << ::testing::PrintToString(asked());

    // The minimum length counts bytes: this single character is searched although the two letters
    // "ja" were not.
    ui::SetDlgItemText(panel, browse_name, "\xE2\x99\xAA"); // one character of three bytes
    drv.advance(250);
    wait_for([&] { return column(0) == std::vector<std::string>{"Note Radio"}; }, "the encoded search");
    EXPECT_TRUE(was_asked("/json/stations/byname/%E2%99%AA")) << ::testing::PrintToString(asked());
}

TEST_F(BrowsePanelAgainstTheDirectory, AServerErrorShowsTheClientsMessageAsTheOnlyRow) {
    // With a country stored, opening the panel searches at once, and the stub answers this one
    // with a failure.
    nettest::harness().store().setConfigString("radio.browse.country", "Brazil");
    open();
    wait_for([&] { return column(0).size() == 1 && column(0)[0] != "Loading..."; }, "an answer");
    // Fatal, because the next checks index the first row.
    ASSERT_EQ(column(0).size(), 1u);
    // The message's wording is left open; it only has to differ from the text for an empty result.
    EXPECT_NE(column(0)[0], "No results.");
    EXPECT_FALSE(column(0)[0].empty());
    EXPECT_TRUE(was_asked("/json/stations/bycountryexact/Brazil")) << ::testing::PrintToString(asked());
    // The other columns of the message row are empty.
    EXPECT_EQ(column(1), std::vector<std::string>{""});

    // Another choice that the server answers replaces the message.
    wait_for([&] { return drv.rows(browse_value).size() == 2; }, "the countries");
    // Can only be chosen once the countries have arrived, hence the wait before it.
    drv.select(browse_value, "Austria");
    wait_for([&] { return column(0) == std::vector<std::string>{"Loud", "Quiet"}; }, "Austria's stations");
}

TEST_F(BrowsePanelAgainstTheDirectory, TheStationMenuActsOnTheServersStations) {
    nettest::harness().store().setConfigString("radio.browse.country", "Austria");
    // Adding from the menu must store the station even with this setting off.
    nettest::setBool("radio.trackPlaying", false);
    open();
    wait_for([&] { return column(0) == std::vector<std::string>{"Loud", "Quiet"}; }, "Austria's stations");
    context_menu_on_row(1, radiotest::add_station_without_home_page);
    EXPECT_TRUE(radiotest::station_stored("http://quiet.test/live"))
        << "added even with played streams not recorded";

    {
        // The block ends this opener before the next one is made, so each records only its own
        // addresses.
        core_test::FakeOpener opener;
        context_menu_on_row(1, [](ui::test::Menu& menu) { menu.choose("Station details"); });
        // The address is checked after the queue has run, since the menu's action may be waiting
        // there.
        g_main_queue.get_static_instance().run_all();
        // In the id the space becomes %20 and the slash %2F, so the slash does not split the path.
        EXPECT_EQ(opener.opened(), std::string("https://") + list_host + "/history/a%20b%2Fc|");
    }
    core_test::FakeOpener opener;
    context_menu_on_row(0, [](ui::test::Menu& menu) {
        EXPECT_FALSE(menu.items().at(1).grayed);
        menu.choose("Open home page");
    });
    g_main_queue.get_static_instance().run_all();
    EXPECT_EQ(opener.opened(), "https://home.test/|");
    // The fixture does not reset this setting, so the test turns it back on for those that follow.
    nettest::setBool("radio.trackPlaying", true);
}
