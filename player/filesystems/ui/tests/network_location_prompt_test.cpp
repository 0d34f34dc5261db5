// The network location prompt met as a user meets it, over the folder probe
// against a WebDAV server started for the test, with the configuration
// store that keeps the saved credentials.
#include "player/filesystems/ui/network_location_prompt.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "foundation/kv/net/url.h"
#include "foundation/kv/tests/support/http_peers.h"
#include "foundation/kv/tests/support/temp_folder.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/filesystems/net/net_credentials.h"
#include "player/filesystems/res/dialogs.h"
#include "player/filesystems/tests/support/net_test_support.h"
#include "sdk/testing/thread_per_run_pool.h"
#include "sdk/tests/support/sdk_test_services.h"

namespace {

using namespace tlyn_filesystems::res;
namespace fs = std::filesystem;

const bool registered = nettest::registerStore();
service_factory_single_t<nettest::capturedConsole, console_sink> g_console;
// Calls for the main thread wait here until a test calls run_all, so each test decides when a
// probe's report is delivered.
service_factory_single_t<sdk_test::held_queue> g_main_queue;
service_factory_single_t<tam_testing::thread_per_run_pool> g_pool;

// What the completion heard.
struct answer {
    // Counts every answer, with or without an address. One call with url still unset therefore
    // means that the prompt answered null.
    int calls = 0;
    std::optional<std::string> url;
};

class NetworkLocationPrompt : public ::testing::Test {
protected:
    NetworkLocationPrompt() {
        // A proxy taken from the environment could stand between the probe and the server started
        // on this machine.
        nettest::clearProxyEnvironment();
        services_available = true;
        ::chmod(folder.path().c_str(), 0755);
        root = folder.path() + "/www";
        // The music folder gets one subfolder and one file, so the "1 files" expected in the
        // status counts one.flac and not album.
        fs::create_directories(root + "/music/album");
        std::ofstream(root + "/music/one.flac") << "x";
    }
    // The order matters: the window goes first, then the workers are joined, then the calls they
    // queued are run. The pool and queue are static, so anything left in them would run during a
    // later test.
    ~NetworkLocationPrompt() override {
        if (ui::IsWindow(dialog)) ui::DestroyWindow(dialog);
        drv.pump();
        g_pool.get_static_instance().join_all();
        g_main_queue.get_static_instance().run_all();
    }

    // The completion captures the fixture, which must outlive the prompt; the destructor sees to
    // that by destroying a window still open. A second call replaces the dialog handle, so the
    // earlier prompt should be closed by then.
    void open(ui::HWND owner = nullptr) {
        dialog = tlyn_filesystems::show_network_location_prompt(owner, [this](const std::string* url) {
            ++heard.calls;
            // A null pointer leaves heard.url unset. Otherwise the text is copied, so the test can
            // read it after the completion has returned.
            if (url) heard.url = *url;
        });
        drv.use(dialog);
        drv.pump();
    }

    // Runs the main thread's queue until the status line shows a final
    // report of the probe, or the prompt has gone.
    void wait_for_probe() {
        // At most 1000 rounds with 10 ms of sleep each, so a probe that hangs fails the test after
        // roughly ten seconds.
        for (int i = 0; i < 1000; ++i) {
            g_main_queue.get_static_instance().run_all();
            drv.pump();
            // Tested before the status is read, because a successful Add closes the prompt and its
            // controls with it.
            if (!ui::IsWindow(dialog)) return;
            const std::string status = drv.text(location_status);
            // An empty status means that nothing is reported yet, and one starting with "Testing "
            // is progress. Any other text, success or error, ends the wait.
            if (status.rfind("Testing ", 0) != 0 && !status.empty()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "the probe never ended";
    }

    kvtest::tempFolder folder;
    std::string root;
    ui::test::Driver drv;
    ui::HWND dialog = nullptr;
    answer heard;
};

} // namespace

TEST_F(NetworkLocationPrompt, AddWithAnEmptyAddressDoesNothing) {
    open();
    drv.click(ui::IDOK);
    EXPECT_TRUE(ui::IsWindow(dialog));
    EXPECT_EQ(drv.text(location_status), "");
    EXPECT_EQ(heard.calls, 0);
}

TEST_F(NetworkLocationPrompt, TestShowsTheProbesFormOfTheAddressAndStaysOpen) {
    kvtest::lighttpdServer lighttpd(folder.path(), root);
    open();
    const std::string typed = lighttpd.url("/music/");
    drv.type(location_address, typed);
    drv.click(location_test);
    wait_for_probe();
    ASSERT_TRUE(ui::IsWindow(dialog));
    // The address box itself is rewritten: the typed address comes back with "webdav-" in front of
    // it.
    EXPECT_EQ(drv.text(location_address), "webdav-" + typed);
    EXPECT_NE(drv.text(location_status).find("1 files"), std::string::npos) << drv.text(location_status);
    // Test only reports in the prompt. The completion is kept for Add, Cancel or the window's end.
    EXPECT_EQ(heard.calls, 0);
}

TEST_F(NetworkLocationPrompt, AddSavesCredentialsOnlyWhenGiven) {
    kvtest::lighttpdServer lighttpd(folder.path(), root);
    open();
    const std::string typed = lighttpd.url("/music/");
    drv.type(location_address, typed);
    drv.click(ui::IDOK);
    wait_for_probe();
    EXPECT_FALSE(ui::IsWindow(dialog));
    EXPECT_EQ(heard.calls, 1);
    // Comparing the optional with a string is also well defined when no address came: the two are
    // unequal and the check fails.
    EXPECT_EQ(heard.url, "webdav-" + typed);
    EXPECT_EQ(tlyn_net::net_credentials_lookup(KV::parseUrlOrThrow(typed)).password, "");

    // Clears the count and the address, so that the second prompt is judged by its own answer.
    heard = {};
    open();
    const std::string private_folder = lighttpd.url("/private/");
    // The folder is needed only once the probe asks for it, so making it before the click on OK is
    // early enough.
    fs::create_directories(root + "/private");
    drv.type(location_address, private_folder);
    drv.type(location_user, "user");
    drv.type(location_password, "secret");
    drv.click(ui::IDOK);
    wait_for_probe();
    EXPECT_EQ(heard.calls, 1);
    // This has to be an ASSERT, since the next line dereferences the optional.
    ASSERT_TRUE(heard.url.has_value());
    // Looks up by the address the completion received, the form a caller would go on to use, and
    // not by the typed one.
    const tlyn_net::net_credentials saved = tlyn_net::net_credentials_lookup(KV::parseUrlOrThrow(*heard.url));
    EXPECT_EQ(saved.user, "user");
    EXPECT_EQ(saved.password, "secret");
}

TEST_F(NetworkLocationPrompt, StatusTextsShowTheirAmpersands) {
    // A single ampersand in a static control marks the next letter as a shortcut and is not drawn.
    // Doubling it makes one visible ampersand.
    EXPECT_EQ(tlyn_filesystems::status_text_of("Rock & Roll"), "Rock && Roll");
    open();
    drv.type(location_address, "/not/a/network/folder&co");
    drv.click(location_test);
    // Read right after the click, without wait_for_probe: an address that is no network location
    // has to be answered at once. The driver returns the raw control text, hence the doubled
    // ampersand.
    const std::string shown = drv.text(location_status);
    EXPECT_NE(shown.find("folder&&co"), std::string::npos) << shown;
}

TEST_F(NetworkLocationPrompt, ClosingWhileProbingEndsTheProbeWithoutAReport) {
    kvtest::lighttpdServer lighttpd(folder.path(), root);
    open();
    drv.type(location_address, lighttpd.url("/music/"));
    drv.click(ui::IDOK);
    // Escape comes before the main queue is run, so a report from the probe can at most be waiting
    // there.
    drv.key("Escape");
    EXPECT_FALSE(ui::IsWindow(dialog));
    // Joining first makes sure that nothing is queued after run_all. A late report would be
    // delivered on the next line and raise the call count to 2.
    g_pool.get_static_instance().join_all();
    g_main_queue.get_static_instance().run_all();
    // Cancel was the one answer: the probe's success never arrived.
    EXPECT_EQ(heard.calls, 1);
    EXPECT_FALSE(heard.url.has_value());
}

TEST_F(NetworkLocationPrompt, AnOwnerClosedWithThePromptHearsANullAnswer) {
    // A static local, because a window class name can be registered only once in a process.
    static const bool made = [] {
        ui::WNDCLASS wc{};
        wc.lpfnWndProc = ui::DefWindowProc;
        wc.lpszClassName = "TamPreferencesStandIn";
        return ui::RegisterClass(&wc) != 0;
    }();
    ASSERT_TRUE(made);
    // This window owns the prompt and is destroyed with it. The second one, host, has to survive
    // so that its enabled state can be read afterwards.
    ui::HWND preferences = ui::CreateWindowEx(0, "TamPreferencesStandIn", "", 0, 0, 0, 400, 300, nullptr,
                                              nullptr, nullptr, nullptr);
    // The caller disables its window while the prompt is open and enables it
    // in the completion.
    ui::HWND host = ui::CreateWindowEx(0, "TamPreferencesStandIn", "", 0, 0, 0, 400, 300, nullptr, nullptr,
                                       nullptr, nullptr);
    ui::EnableWindow(host, ui::FALSE);
    // Calls the prompt directly, because open() would install the fixture's own completion.
    // Storing the handle still lets the destructor clean up if a check fails.
    dialog = tlyn_filesystems::show_network_location_prompt(
        preferences, [host](const std::string*) { ui::EnableWindow(host, ui::TRUE); });
    drv.pump();
    // Destroying an owner also destroys the windows it owns, with no button pressed. If the
    // completion did not run on this path, host would stay disabled.
    ui::DestroyWindow(preferences);
    EXPECT_FALSE(ui::IsWindow(dialog));
    EXPECT_TRUE(ui::IsWindowEnabled(host));
    ui::DestroyWindow(host);
}

namespace {
class UiDialogsDemo : public NetworkLocationPrompt {};
} // namespace

TEST_F(UiDialogsDemo, NetworkLocation) {
    open();
    drv.type(location_address, "smb://nas/music & films");
    drv.type(location_user, "user");
    drv.type(location_password, "secret");
    // Nothing waits for the probe, so the picture shows the status as it stands right after the
    // click. The fixture's destructor joins whatever is still running.
    drv.click(location_test);
    drv.lint_layout();
    drv.snapshot(dialog, "UiNetworkLocation");
}
