// The update check against a python3 HTTPS stand-in for the update service on
// loopback: the address asked, each kind of reply, a refused connection and
// an abort, and what the user sees for each.
#include "player/core/system/update_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/kv/tests/support/net_peers.h"
#include "player/core/startup/help_commands.h"
#include "player/core/services/main_loop.h"
#include "player/core/services/main_thread_callback.h"
#include "player/core/tests/support/cfgvar_test_support.h"
#include "player/core/tests/support/core_commands_test_support.h"
#include "player/core/tests/support/main_loop_test_support.h"
#include "player/core/tests/support/service_recorders.h"
#include "player/core/tests/support/web_service_stub.h"
#include "player/core/services/threaded_process.h"
#include "sdk/service/core_api.h"
#include "sdk/ui/mainmenu.h"
#include "sdk/ui/popup_message.h"
#include "sdk/net/web_address_opener.h"

using namespace cfgvar_test;
using core_test::opener_recorder;
using core_test::popup_recorder;

namespace {

class UpdateCheck : public ::testing::Test {
protected:
    // The core is shared by the whole program, so each class is cleared before its recorder is
    // added; otherwise services from an earlier test would still be registered beside it.
    UpdateCheck() {
        core();
        services_available = true;
        loop();
        core().clear_class(popup_message_service::class_guid);
        core().add<popup_message_service>(popups);
        core().clear_class(web_address_opener::class_guid);
        core().add<web_address_opener>(opener);
        harness.store().setConfigString("core.webServices.downloadPage", "https://localhost/download");
    }
    // A task released last on its worker is destroyed by the main thread's queue.
    ~UpdateCheck() override { tlyn_core::run_main_thread_callbacks(true); }

    static platform::message_loop& loop() { return core_test::test_main_loop(); }
    static void pump_until(const std::function<bool()>& done) { core_test::pump_until(done); }
    // Not part of the constructor, so that a test can run with the host setting still empty.
    void use_stub() { harness.store().setConfigString("core.webServices.host", stub.host().c_str()); }
    // Runs the Help menu command and waits until its check has ended.
    void run_check() {
        // A failed ASSERT in a helper returns from the helper only; the calling test goes on to
        // its own checks.
        ASSERT_TRUE(core_commands_test::run_command(tlyn_core::guid_command_check_for_update));
        // The check counts as ended when no progress dialog is left. This relies on the dialog
        // being listed by the time the command returns, or the wait would be over before it began.
        pump_until([] { return tlyn_core::progress_dialogs().empty(); });
    }
    // Requests are numbered from 1. If the text has no line end, find() gives npos and the whole
    // text is returned.
    std::string request_line(int n) {
        const std::string text = stub.request(n);
        return text.substr(0, text.find("\r\n"));
    }

    storeHarness harness;
    core_test::web_service_stub stub;
    service_ptr_t<popup_recorder> popups = new service_impl_t<popup_recorder>();
    service_ptr_t<opener_recorder> opener = new service_impl_t<opener_recorder>();
};

// Recorded popups are fields joined by bars. The failures in these tests end in 1, the "No new
// version" message in 0.
const std::string failed_invalid = "Information|Update check failed: Invalid response|1";

TEST_F(UpdateCheck, CommandSitsInTheHelpGroup) {
    const core_commands_test::command_ref found =
        core_commands_test::find_command(tlyn_core::guid_command_check_for_update);
    ASSERT_TRUE(found.set.is_valid());
    EXPECT_EQ(found.set->parent_group(), tlyn_core::guid_group_help);
    EXPECT_EQ(found.set->sort_priority(), 0x80000000u);
    zcl::stringLite name;
    // Index 1 has no command in this set: its name stays empty, and executing it must not start a
    // check.
    found.set->command_name(1, name);
    EXPECT_EQ(name.length(), 0u);
    found.set->execute_command(1, {}); // does nothing
    EXPECT_TRUE(tlyn_core::progress_dialogs().empty());
}

TEST_F(UpdateCheck, WithoutAHostFailsWithoutConnecting) {
    run_check();
    ASSERT_EQ(popups->taken().size(), 1u);
    // rfind with position 0 can match only at the very start, so this tests the prefix and leaves
    // the wording of the error open.
    EXPECT_EQ(popups->taken()[0].rfind("Information|Update check failed: ", 0), 0u) << popups->taken()[0];
    EXPECT_EQ(stub.request_count(), 0);
    EXPECT_TRUE(opener->taken().empty());
}

TEST_F(UpdateCheck, EachReplyGivesItsResult) {
    use_stub();
    // Only the exact bodies "1" and "0" are answers. "00" would pass as zero if the reply were
    // read as a number, and as "0" if only its first character counted, yet it must be invalid.
    const struct {
        std::string reply;
        std::string popup; // empty: none, and the download page opens
    } cases[] = {
        {"1", ""},
        {"0", "Information|No new version of tamberlyne is available.|0"},
        {"", failed_invalid},
        {"00", failed_invalid},
        {"2", failed_invalid},
    };
    int requests = 0;
    for (const auto& c : cases) {
        // The recorders keep what they took, so without this a case would also see the popups and
        // pages of the ones before it.
        popups->shown.clear();
        opener->opened.clear();
        stub.reply(c.reply);
        run_check();
        ++requests;
        // One request per check, neither repeated nor left out; the running count is also the
        // number of the request read next.
        ASSERT_EQ(stub.request_count(), requests) << c.reply;
        EXPECT_EQ(request_line(requests), "GET /update-core?version=2.25.10 HTTP/1.1") << c.reply;
        if (c.popup.empty()) {
            EXPECT_TRUE(popups->taken().empty()) << c.reply;
            // A new version opens the page from the core.webServices.downloadPage setting straight
            // away, with no popup.
            EXPECT_EQ(opener->taken(), std::vector<std::string>{"https://localhost/download"});
        } else {
            EXPECT_EQ(popups->taken(), std::vector<std::string>{c.popup}) << c.reply;
            EXPECT_TRUE(opener->taken().empty()) << c.reply;
        }
    }
}

TEST_F(UpdateCheck, BetaIsAskedForWhenSetAtTheStartOfTheCheck) {
    use_stub();
    stub.reply("0");
    harness.store().setConfigBool("update.checkForBeta", true);
    run_check();
    EXPECT_EQ(request_line(1), "GET /update-core?version=2.25.10&beta HTTP/1.1");

    // Turned on while a check runs: that check still asks without it.
    harness.store().setConfigBool("update.checkForBeta", false);
    // Holds the reply back, so the check cannot finish before the setting is changed.
    stub.hang();
    ASSERT_TRUE(core_commands_test::run_command(tlyn_core::guid_command_check_for_update));
    // The count covers the whole test: the check above made request 1, so 2 means this one has
    // reached the stub.
    ASSERT_TRUE(stub.wait_for_requests(2));
    harness.store().setConfigBool("update.checkForBeta", true);
    stub.release();
    pump_until([] { return tlyn_core::progress_dialogs().empty(); });
    EXPECT_EQ(request_line(2), "GET /update-core?version=2.25.10 HTTP/1.1");
}

TEST_F(UpdateCheck, RefusedConnectionAndAbortShowTheirTexts) {
    // Nothing is started on this port, so the connection is refused.
    const unsigned port = kvtest::freePort();
    harness.store().setConfigString("core.webServices.host", ("localhost:" + std::to_string(port)).c_str());
    run_check();
    ASSERT_EQ(popups->taken().size(), 1u);
    EXPECT_EQ(popups->taken()[0].rfind("Information|Update check failed: ", 0), 0u);
    // Only this word is looked for, as the rest of the message is not fixed by the test.
    EXPECT_NE(popups->taken()[0].find("connect"), std::string::npos) << popups->taken()[0];

    popups->shown.clear();
    // Replaces the refused address set above. That check never reached the stub, so the request
    // awaited below is number 1.
    use_stub();
    // Must come before the command: a reply that got through would end the check and leave no
    // dialog to abort.
    stub.hang();
    ASSERT_TRUE(core_commands_test::run_command(tlyn_core::guid_command_check_for_update));
    ASSERT_TRUE(stub.wait_for_requests(1));
    ASSERT_FALSE(tlyn_core::progress_dialogs().empty());
    tlyn_core::progress_dialogs().back()->press_abort();
    pump_until([] { return tlyn_core::progress_dialogs().empty(); });
    ASSERT_EQ(popups->taken().size(), 1u);
    // Built from the exception's own text, so the expectation follows it if the wording changes.
    EXPECT_EQ(popups->taken()[0], std::string("Information|Update check failed: ") +
                                      tamberlyne_io::exception_aborted().what() + "|1");
}

} // namespace
