// The program started after a crash ("/crashed <report>") in a sandbox, its
// question answered on standard input, sending to a python3 HTTPS stand-in
// for the crash-report service, with xdg-open replaced by a recorder.
#include <gtest/gtest.h>

#include <string>

#include "player/core/tests/support/fake_desktop_opener.h"
#include "player/core/tests/support/startup_test_support.h"
#include "player/core/tests/support/web_service_stub.h"

using namespace startup_test;

namespace {

// Runs the program in crash mode and checks what it sends, opens and prints. The fixture's
// constructor makes a profile with one ordinary run, points the two crash-report settings at the
// local stub, and writes a small report. Each test then feeds scripted answers through
// run_crash_mode and looks at the stub's requests, the opener's record and the output. The report
// path is shared state: run_crash_mode reads it at each call, so a test can point it elsewhere
// between runs.
class StartupCrashReport : public ::testing::Test {
protected:
    StartupCrashReport() {
        // A first run makes the profile and its settings store.
        child first = box.start_instance();
        // EXPECT rather than ASSERT: a fatal GoogleTest assertion returns from the enclosing
        // function in a way that a constructor does not allow.
        EXPECT_EQ(box.stop_instance(first), 0);
        help = "https://" + stub.host() + "/help";
        set("core.crashReport.uploadAddress", "https://" + stub.host() + "/crash");
        set("core.crashReport.helpPage", help);
        box.extra_env.push_back("SSL_CERT_FILE=" + std::string(std::getenv("SSL_CERT_FILE")));
        // The opener's folder comes first, so its program is found before one of the same name in
        // the system folders.
        box.extra_env.push_back("PATH=" + opener.folder + ":/usr/bin:/bin");
        report = box.work + "/crash.log";
        write_file(report, "Crash: SIGSEGV (signal 11)\n");
    }
    void set(const std::string& name, const std::string& value) {
        const std::string sql =
            "INSERT OR REPLACE INTO configStrings (name, value) VALUES ('" + name + "', '" + value + "');";
        const std::string command = "sqlite3 '" + box.profile() + "/config.sqlite' \"" + sql + "\"";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    int run_crash_mode(const std::string& answers, std::string& output) {
        child c = box.start({"/crashed", report});
        c.send_stdin(answers);
        // Ends the input after the scripted answers, so a further question meets end of file
        // instead of waiting.
        c.close_stdin();
        const int code = c.exit_code();
        output = c.output();
        return code;
    }

    sandbox box;
    core_test::web_service_stub stub;
    core_test::FakeOpener opener;
    std::string help, report;
};

TEST_F(StartupCrashReport, YesSendsTheCompletedReportAndOpensThePageTheReplyNames) {
    const std::string page = "https://" + stub.host() + "/help/known-crash";
    // Two addresses come back under different keywords; the test expects the one after "urgent:"
    // to be opened, not the one after "hint:".
    stub.reply("hint:https://127.0.0.1:1/elsewhere\nurgent:" + page + "\n");
    std::string output;
    EXPECT_EQ(run_crash_mode("yes\nsend\nclose\n", output), 0) << output;
    ASSERT_EQ(stub.request_count(), 1) << output;
    const std::string request = stub.request(1);
    // The report was written with a single LF at its end, and the added text uses CR LF. The
    // search string spans the joint, so it proves that the specifications follow the original
    // report directly.
    EXPECT_NE(request.find("Crash: SIGSEGV (signal 11)\n\r\n\r\nMachine specifications:\r\nOS: "),
              std::string::npos)
        << request;
    EXPECT_NE(request.find("tamberlyne v2.25.10"), std::string::npos);
    // The whole record is compared, so the hint address or the configured help page turning up as
    // well would fail the test.
    EXPECT_EQ(opener.opened(), page + "|");
    EXPECT_NE(output.find("Crash report mode: " + report), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(box.profile() + "/running")) << "crash mode takes no lock";
}

TEST_F(StartupCrashReport, NoSendsNothingAndDisableMarkerShowsNothing) {
    std::string output;
    EXPECT_EQ(run_crash_mode("no\n", output), 0) << output;
    EXPECT_NE(output.find("Send the crash report?"), std::string::npos) << output;
    EXPECT_EQ(stub.request_count(), 0);
    EXPECT_FALSE(opener.has_run());

    // A report that cannot be completed ends the run in order, sending nothing.
    report = box.work + "/missing/crash.log";
    EXPECT_EQ(run_crash_mode("yes\n", output), 0) << output;
    EXPECT_NE(output.find("Crash report mode failed: Cannot complete the crash report"), std::string::npos)
        << output;
    EXPECT_EQ(stub.request_count(), 0);

    // The valid path is restored first, so the missing question can be put down to the marker and
    // not to an unreadable report.
    report = box.work + "/crash.log";
    write_file(box.program_folder + "/disable-tamcrash");
    const std::string before = read_file(report);
    // "yes" is supplied all the same: a run that ignored the marker would have an answer to act
    // on.
    EXPECT_EQ(run_crash_mode("yes\n", output), 0) << output;
    EXPECT_EQ(output.find("Send the crash report?"), std::string::npos) << output;
    EXPECT_EQ(read_file(report), before);
    EXPECT_EQ(stub.request_count(), 0);
}

} // namespace
