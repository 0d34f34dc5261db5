// The crash report's window over its state, driven as a user meets it,
// against the HTTPS stand-in for the crash-report service; the desktop's
// opener is a recording stand-in xdg-open on PATH.
#include "player/core/ui/crash_dialog_window.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/core/res/core_dialogs.h"
#include "player/core/tests/support/cfgvar_test_support.h"
#include "player/core/tests/support/service_recorders.h"
#include "player/core/tests/support/web_service_stub.h"
#include "sdk/net/web_address_opener.h"

using namespace cfgvar_test;
namespace r = tlyn_core::res;

namespace {

// Runs the crash report window as a modal dialog and checks what it sends and opens. The
// constructor sets the upload address and help page to a local web stub, puts a recorder in place
// of the web address opener, and puts a script named xdg-open first on PATH. A test hands its
// steps to expect_modal before run_crash_dialog_window, which returns only when the dialog is
// closed; results are then read from the dialog object, the stub, the recorder and opened.txt. The
// destructor restores PATH.
class CrashDialogWindow : public ::testing::Test {
protected:
    CrashDialogWindow() {
        core();
        services_available = true;
        // Removes openers registered earlier, so that the recorder added next is the one that
        // receives addresses.
        core().clear_class(web_address_opener::class_guid);
        core().add<web_address_opener>(opener);
        help_page = "https://" + stub.host() + "/help";
        harness.store().setConfigString("core.crashReport.uploadAddress",
                                        ("https://" + stub.host() + "/crash").c_str());
        harness.store().setConfigString("core.crashReport.helpPage", help_page.c_str());
        tlyn_core::crash_system_texts() = {"Test OS 1, Linux 6.1 x86_64", "Test CPU", ""};
        report = stub.folder + "/crash.log";
        std::ofstream(report, std::ios::binary) << "Crash: SIGSEGV (signal 11)\n";
        const std::string bin = stub.folder + "/bin";
        std::filesystem::create_directories(bin);
        // The script appends its first argument and a newline to opened.txt, so several calls
        // would show as several lines.
        std::ofstream(bin + "/xdg-open")
            << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << stub.folder << "/opened.txt'\n";
        ::chmod((bin + "/xdg-open").c_str(), 0755);
        m_path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
        ::setenv("PATH", (bin + ":" + m_path).c_str(), 1);
    }
    ~CrashDialogWindow() override { ::setenv("PATH", m_path.c_str(), 1); }

    // Pumps the dialog until the condition holds.
    static bool pump_until(ui::test::Driver& d, const std::function<bool()>& done) {
        // Uses real time, because the upload and the started script do not follow a test clock.
        // The 60 seconds are just a limit for failure; the loop ends as soon as the condition
        // holds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            d.pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // If the script has not run yet the file is missing and the result is an empty string, which
    // the waiting test uses as its "not yet".
    std::string opened() {
        std::ifstream in(stub.folder + "/opened.txt");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    storeHarness harness;
    core_test::web_service_stub stub;
    service_ptr_t<core_test::opener_recorder> opener = new service_impl_t<core_test::opener_recorder>();
    std::string help_page, report, m_path;
    ui::test::Driver drv;
};

TEST_F(CrashDialogWindow, SendIsDisabledWhenSendingIsNotAllowed) {
    tlyn_core::crash_dialog dialog(report, "text", false);
    drv.expect_modal(r::crash_dialog, [](ui::test::Driver& d) {
        EXPECT_FALSE(d.enabled(r::crash_send));
        EXPECT_EQ(d.text(r::crash_status), "tamberlyne has crashed. This report cannot be sent from here.");
        d.click(r::crash_cancel);
    });
    // false starts the upload without asking, yet the dialog was built with sending not allowed,
    // and that wins: the stub sees no request.
    tlyn_core::run_crash_dialog_window(dialog, false);
    EXPECT_EQ(stub.request_count(), 0);
    EXPECT_TRUE(dialog.closed());
}

TEST_F(CrashDialogWindow, UiCoreWindowsDemoWithoutAskingFirstTheReportIsSentAsTheWindowOpens) {
    stub.reply("");
    tlyn_core::crash_dialog dialog(report, "text", true);
    drv.expect_modal(r::crash_dialog, [&](ui::test::Driver& d) {
        EXPECT_TRUE(pump_until(d, [&] { return dialog.sent(); }));
        // sent() can turn true before the window shows it, so the test keeps pumping until the
        // button reads "Close" and then checks the texts.
        pump_until(d, [&] { return d.text(r::crash_cancel) == "Close"; });
        EXPECT_EQ(d.text(r::crash_status), "The crash report was sent. Thank you.");
        EXPECT_FALSE(d.enabled(r::crash_send));
        d.lint_layout();
        d.snapshot(d.current(), "UiCrashReport");
        d.click(r::crash_cancel);
    });
    tlyn_core::run_crash_dialog_window(dialog, false);
    EXPECT_EQ(stub.request_count(), 1);
    // The help page opens after a sent report.
    EXPECT_EQ(opener->taken(), (std::vector<std::string>{help_page}));
}

TEST_F(CrashDialogWindow, ViewOpensTheReportsFolderAndHelpOpensTheHelpPage) {
    tlyn_core::crash_dialog dialog(report, "text", true);
    drv.expect_modal(r::crash_dialog, [&](ui::test::Driver& d) {
        EXPECT_NE(ui::GetWindowLongPtr(d.current(), ui::GWL_EXSTYLE) & ui::WS_EX_CONTEXTHELP, 0);
        d.click(r::crash_view);
        ui::SendMessage(d.current(), ui::WM_SYSCOMMAND, ui::SC_CONTEXTHELP, -1);
        // The opener script is a separate process, so its line may arrive some time after the
        // click.
        EXPECT_TRUE(pump_until(d, [&] { return !opened().empty(); }));
        d.click(r::crash_cancel);
    });
    tlyn_core::run_crash_dialog_window(dialog, true);
    // View passes the folder of the report, with a slash at the end, not the file itself.
    EXPECT_EQ(opened(), stub.folder + "/\n");
    EXPECT_EQ(opener->taken(), (std::vector<std::string>{help_page}));
    EXPECT_EQ(stub.request_count(), 0);
}

TEST_F(CrashDialogWindow, CancelDuringAnUploadStopsIt) {
    // The stub leaves the request unanswered, so the upload is still running when Cancel is
    // clicked.
    stub.hang();
    tlyn_core::crash_dialog dialog(report, "text", true);
    drv.expect_modal(r::crash_dialog, [&](ui::test::Driver& d) {
        d.click(r::crash_send);
        // Waiting for the request to arrive makes sure that Cancel meets an upload in progress and
        // not one still about to start.
        EXPECT_TRUE(stub.wait_for_requests(1));
        EXPECT_FALSE(d.enabled(r::crash_send));
        d.click(r::crash_cancel);
    });
    tlyn_core::run_crash_dialog_window(dialog, true);
    EXPECT_TRUE(dialog.closed());
    EXPECT_FALSE(dialog.uploading());
    EXPECT_FALSE(dialog.sent());
}

} // namespace
