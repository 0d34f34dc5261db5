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
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/core/services/md5_hasher.h"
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

const bool registered = nettest::registerStore();
service_factory_single_t<nettest::capturedConsole, console_sink> g_console;
service_factory_single_t<tam_testing::held_queue> g_main_queue;
service_factory_single_t<sdk_test::counting_task_manager, async_task_manager> g_tasks;
const bool hasher_added = [] {
    static service_impl_single_t<md5_hasher_impl> hasher;
    cfgvar_test::core().add(md5_hasher::class_guid, &hasher);
    return true;
}();

const bool worker_stops = radiotest::stop_radio_worker_at_end(g_tasks.get_static_instance());

const char* const countries = R"json([{"name": "Austria", "iso_3166_1": "AT", "stationcount": 2},
                                      {"name": "Brazil", "iso_3166_1": "BR", "stationcount": 1}])json";
const char* const austria = R"json([
  {"name": "Quiet", "url": "http://quiet.test/live", "stationuuid": "q1", "bitrate": 64, "clickcount": 3},
  {"name": "Loud", "url": "http://loud.test/live", "stationuuid": "l1", "bitrate": 128, "clickcount": 90}])json";
const char* const jazz = R"json([
  {"name": "Jazz FM", "url": "http://jazz.test/live", "stationuuid": "j1", "bitrate": 128, "clickcount": 7}])json";

class BrowsePanelAgainstTheDirectory : public ::testing::Test {
protected:
    BrowsePanelAgainstTheDirectory() {
        services_available = true;
        nettest::clearProxyEnvironment();
        for (const char* key : {"radio.browse.type", "radio.browse.country", "radio.browse.sortColumn"}) {
            nettest::harness().store().deleteConfigInt(key);
            nettest::harness().store().deleteConfigString(key);
        }
        radioBrowser::resetCurrentServer();
        previous = tlyn_radio::radio_browse_set_directory(tlyn_radio::default_radio_directory());
        stub = std::make_unique<kvtest::httpStub>(
            folder.path(), "{'/json/config': [" + config_ok + "], '/json/countries': [" + reply(countries) +
                               "], '/json/stations/bycountryexact/Austria': [" + reply(austria) +
                               "], '/json/stations/byname/jazz': [" + reply(jazz) + "]}");
        dns.servers = {resolved("127.0.0.1", stub->port())};
        dns.fallback_port = stub->port();
        nettest::setString(radioBrowser::server_list_host_key, list_host);
        host = radiotest::make_frame(700, 560);
    }
    ~BrowsePanelAgainstTheDirectory() override {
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
    void wait_for(const std::function<bool()>& shown, const char* what) {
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
    wait_for([&] { return drv.rows(browse_value).size() == 2; }, "the countries");
    EXPECT_EQ(column(0), std::vector<std::string>{"No results."});
    EXPECT_EQ(drv.rows(browse_value), (std::vector<std::string>{"Austria", "Brazil"}));

    drv.select(browse_value, "Austria");
    wait_for([&] { return column(0).size() == 2; }, "Austria's stations");
    EXPECT_EQ(column(0), (std::vector<std::string>{"Loud", "Quiet"}));
    EXPECT_EQ(nettest::harness().store().getConfigStringText("radio.browse.country"), "Austria");

    drv.select(browse_type, "Name");
    drv.type(browse_name, "jazz");
    drv.advance(250);
    wait_for([&] { return column(0) == std::vector<std::string>{"Jazz FM"}; }, "the name search");
}
