// Crash-report mode against a python3 HTTPS stand-in for the crash-report
// service: the form as it arrives, the buttons, the reply's actions and the
// question on the terminal; and the texts that describe the machine.
#include "player/core/system/crash_report.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "player/core/services/main_thread_callback.h"
#include "player/core/tests/support/cfgvar_test_support.h"
#include "player/core/tests/support/service_recorders.h"
#include "player/core/tests/support/web_service_stub.h"
#include "sdk/net/web_address_opener.h"

using namespace cfgvar_test;
using core_test::opener_recorder;
using tlyn_core::crash_dialog;

namespace {

class CrashReport : public ::testing::Test {
protected:
    CrashReport() {
        core();
        services_available = true;
        core().clear_class(web_address_opener::class_guid);
        core().add<web_address_opener>(opener);
        help_page = "https://" + stub.host() + "/help";
        harness.store().setConfigString("core.crashReport.uploadAddress",
                                        ("https://" + stub.host() + "/crash").c_str());
        harness.store().setConfigString("core.crashReport.helpPage", help_page.c_str());
        tlyn_core::crash_system_info& texts = tlyn_core::crash_system_texts();
        texts = {"Test OS 1, Linux 6.1 x86_64", "Test CPU, features: SSE SSE2", ""};
        report = stub.folder + "/crash.log";
        std::ofstream(report, std::ios::binary) << "Crash: SIGSEGV (signal 11)\nBacktrace:\n";
    }

    // Sends with the dialog and waits for the result.
    void send(crash_dialog& dialog) {
        dialog.press_send();
        dialog.wait_for_upload();
    }
    std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    storeHarness harness;
    core_test::web_service_stub stub;
    service_ptr_t<opener_recorder> opener = new service_impl_t<opener_recorder>();
    std::string help_page, report;
};

TEST_F(CrashReport, FormCarriesItsPartsInOrder) {
    stub.reply("");
    crash_dialog dialog(report, "the report text", true);
    send(dialog);
    ASSERT_TRUE(dialog.sent()) << dialog.error_text();
    ASSERT_EQ(stub.request_count(), 1);
    const std::string request = stub.request(1);
    EXPECT_EQ(request.rfind("POST /crash HTTP/1.1\r\n", 0), 0u) << request;
    // The parts in order: name, header lines of the part, value.
    const struct {
        const char* name;
        std::string value;
        bool plain_text;
    } parts[] = {
        {"arch", "x64", false},
        {"content", "the report text", true},
        {"revision", "2", false},
        {"appversion", "tamberlyne v2.25.10", false},
        {"info_os_version", "Test OS 1, Linux 6.1 x86_64", false},
        {"info_cpu", "Test CPU, features: SSE SSE2", false},
    };
    std::size_t at = 0;
    for (const auto& part : parts) {
        const std::size_t found = request.find(std::string("name=\"") + part.name + "\"\r\n", at);
        ASSERT_NE(found, std::string::npos) << part.name << "\n" << request;
        const std::size_t body = request.find("\r\n\r\n", found);
        ASSERT_NE(body, std::string::npos);
        const std::string headers = request.substr(found, body - found);
        EXPECT_EQ(headers.find("Content-Type: text/plain") != std::string::npos, part.plain_text) << headers;
        EXPECT_EQ(request.substr(body + 4, part.value.size() + 4), part.value + "\r\n--") << part.name;
        at = body;
    }
    EXPECT_EQ(request.find("minidump"), std::string::npos);
    EXPECT_EQ(request.find("info_audio"), std::string::npos) << "an empty audio text is left out";

    tlyn_core::crash_system_texts().audio = "Null output: Null device";
    crash_dialog again(report, "x", true);
    send(again);
    const std::string second = stub.request(2);
    const std::size_t audio = second.find("name=\"info_audio\"");
    ASSERT_NE(audio, std::string::npos) << second;
    EXPECT_EQ(second.find("\r\n\r\nNull output: Null device\r\n--", audio), second.find("\r\n\r\n", audio));
}

TEST_F(CrashReport, SendWorksOnceWhileRunningAndAfterSuccess) {
    stub.reply("");
    stub.hang();
    crash_dialog dialog(report, "text", true);
    dialog.press_send();
    EXPECT_FALSE(dialog.send_enabled());
    ASSERT_TRUE(stub.wait_for_requests(1));
    dialog.press_send();
    stub.release();
    dialog.wait_for_upload();
    EXPECT_TRUE(dialog.sent());
    EXPECT_EQ(dialog.cancel_label(), "Close");
    dialog.press_send();
    dialog.wait_for_upload();
    EXPECT_FALSE(dialog.uploading());
    EXPECT_EQ(stub.request_count(), 1);
    EXPECT_FALSE(dialog.send_enabled());
}

TEST_F(CrashReport, OversizedReplyFailsAndSendingStaysAvailable) {
    stub.reply(std::string(65537, 'x'));
    crash_dialog dialog(report, "text", true);
    send(dialog);
    EXPECT_FALSE(dialog.sent());
    EXPECT_EQ(dialog.status().rfind("Report submission failed:\r\n", 0), 0u) << dialog.status();
    EXPECT_TRUE(dialog.send_enabled());
    EXPECT_TRUE(opener->taken().empty());
    stub.reply(std::string(65536, 'x'));
    send(dialog);
    EXPECT_TRUE(dialog.sent()) << dialog.error_text();
}

TEST_F(CrashReport, ReplyActionsOpenOnlyPagesOfTheHelpSite) {
    const std::string other_host = "https://127.0.0.1:1/elsewhere";
    const std::string on_help_site = "https://" + stub.host() + "/answers/42";
    const struct {
        std::string body, type;
        std::vector<std::string> opened;
        bool closed;
    } cases[] = {
        {"hint:" + other_host + "\r\nurgent:" + on_help_site + "\r\n", "text/plain", {on_help_site}, false},
        {"urgent:" + on_help_site + "\nhint:file:///etc/passwd\n", "TEXT/PLAIN", {on_help_site}, false},
        {"urgent:file:///etc/passwd", "text/plain", {help_page}, false},
        {"close\nhint:" + on_help_site, "text/plain", {on_help_site}, true},
        {"urgent:" + on_help_site, "text/html", {help_page}, false},
    };
    for (const auto& c : cases) {
        opener->opened.clear();
        stub.reply(c.body, c.type);
        crash_dialog dialog(report, "text", true);
        send(dialog);
        EXPECT_TRUE(dialog.sent()) << c.body;
        EXPECT_EQ(opener->taken(), c.opened) << c.body;
        EXPECT_EQ(dialog.closed(), c.closed) << c.body;
    }
}

TEST_F(CrashReport, CancelStopsARunningUpload) {
    stub.hang();
    crash_dialog dialog(report, "text", true);
    dialog.press_send();
    ASSERT_TRUE(stub.wait_for_requests(1));
    dialog.press_cancel();
    EXPECT_TRUE(dialog.closed());
    EXPECT_FALSE(dialog.uploading());
    EXPECT_FALSE(dialog.sent());
}

TEST_F(CrashReport, TerminalAlwaysAsksAndNoSendsNothing) {
    // Asking first or not (the start-up check failing), "no" sends nothing.
    for (const bool ask_first : {true, false}) {
        std::istringstream in("no\n");
        std::ostringstream out;
        tlyn_core::crash_report_main(report, ask_first, in, out);
        EXPECT_NE(out.str().find("Send the crash report?"), std::string::npos) << out.str();
        EXPECT_EQ(stub.request_count(), 0);
    }
    const std::string completed = read(report);
    EXPECT_EQ(
        completed.rfind("Crash: SIGSEGV (signal 11)\nBacktrace:\n\r\n\r\nMachine specifications:\r\nOS: ", 0),
        0u)
        << completed;
    EXPECT_NE(completed.find("\r\nCPU: "), std::string::npos);
    EXPECT_NE(completed.find("\r\nCPU threads: "), std::string::npos);
}

TEST_F(CrashReport, TerminalYesSendsOnceAndThenOffersToClose) {
    stub.reply("");
    std::istringstream in("yes\nsend\nclose\n");
    std::ostringstream out;
    tlyn_core::crash_report_main(report, true, in, out);
    EXPECT_EQ(stub.request_count(), 1) << out.str();
    EXPECT_NE(out.str().find("The crash report was sent."), std::string::npos) << out.str();
    EXPECT_NE(stub.request(1).find("Machine specifications:"), std::string::npos);
    EXPECT_EQ(opener->taken(), std::vector<std::string>{help_page});
}

TEST_F(CrashReport, WithoutAnUploadAddressNothingIsOfferedOrSent) {
    harness.store().setConfigString("core.crashReport.uploadAddress", "");
    std::istringstream in("yes\n");
    std::ostringstream out;
    tlyn_core::crash_report_main(report, false, in, out);
    EXPECT_EQ(out.str().find("Send the crash report?"), std::string::npos) << out.str();
    EXPECT_EQ(stub.request_count(), 0);
}

TEST(CrashSystemTexts, OsTextFromOsReleaseAndUname) {
    const std::string with_release =
        tlyn_core::describe_os("ID=debian\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    EXPECT_EQ(with_release.rfind("Debian GNU/Linux 12 (bookworm), Linux ", 0), 0u) << with_release;
    const std::string bare = tlyn_core::describe_os("");
    EXPECT_EQ(bare.rfind("Linux ", 0), 0u) << bare;
    EXPECT_NE(bare.find("x86_64"), std::string::npos) << bare;
}

} // namespace
