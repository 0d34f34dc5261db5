/*
 * Crashes forked children on purpose and reads the report they leave in a log file made by the
 * parent. The child installs the handler, names the log, sets up labels, components, environment
 * lines or panic handlers, and raises the signal; the parent checks how the child ended and then
 * the contents and order of the report. The other tests run in the test process itself:
 * termination signals arriving through a descriptor, panic handlers that throw, the run log, and
 * the file check.
 */
#include "platform/shared/crash_handler.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/shared/crash_info.h"
#include "platform/shared/file_exists.h"
#include "platform/shared/panic_handler.h"

#include <stdexcept>

namespace {

// A file that cannot be opened gives an empty string, so a missing report shows up as a failed
// search in the caller.
std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string temp_log() {
    // mkstemp replaces the X's in place, so this must be a writable array. It also creates the
    // file, which the caller has to unlink.
    char pattern[] = "/tmp/tam-crash-XXXXXX";
    const int fd = ::mkstemp(pattern);
    ::close(fd);
    return pattern;
}

// Does not return, so it is called inside a death test's child. The trackers are still open when
// raise delivers the signal to this same thread, which is why the report can list their labels.
void crash_with(int sig, const std::string& log) {
    crash_handler_install();
    crash_handler_set_log_path(log.c_str());
    uCallStackTracker outer("crash test");
    uCallStackTracker inner("inner step");
    ::raise(sig);
}

} // namespace

class CrashHandler : public ::testing::TestWithParam<int> {};

TEST_P(CrashHandler, WritesReportAndEndsBySameSignal) {
    // The child must write to the file the parent made and reads: a forked
    // child, not a fresh run of the test that would make its own.
    GTEST_FLAG_SET(death_test_style, "fast");
    const std::string log = temp_log();
    // The child must die of the signal itself, not exit with a code after the report. The empty
    // pattern accepts whatever it prints to standard error.
    EXPECT_EXIT(crash_with(GetParam(), log), ::testing::KilledBySignal(GetParam()), "");
    const std::string text = read_file(log);
    EXPECT_NE(text.find("Crash: " + std::string(GetParam() == SIGSEGV ? "SIGSEGV" : "SIGABRT")),
              std::string::npos);
    EXPECT_NE(text.find("Backtrace:\n"), std::string::npos);
    EXPECT_NE(text.find("Call stack labels: crash test > inner step\n"), std::string::npos);
    ::unlink(log.c_str());
}

INSTANTIATE_TEST_SUITE_P(Signals, CrashHandler, ::testing::Values(SIGSEGV, SIGABRT));

TEST(CrashHandlerReport, DeferredEventsComeBeforeTheReport) {
    GTEST_FLAG_SET(death_test_style, "fast");
    const std::string log = temp_log();
    EXPECT_EXIT(
        {
            uPrintCrashInfo_SetLogPath(log.c_str());
            uPrintCrashInfo_OnEventDeferred("setConfigInt(last.before.crash,1)", -1);
            crash_with(SIGSEGV, log);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    const std::string text = read_file(log);
    const auto event = text.find("setConfigInt(last.before.crash,1)\n");
    ASSERT_NE(event, std::string::npos) << text;
    // A report without the crash line would give npos here, the largest value, and the order check
    // alone would pass; the signal's heading is covered by the tests above.
    EXPECT_LT(event, text.find("Crash: SIGSEGV"));
    ::unlink(log.c_str());
}

TEST(TerminationSignals, ArriveThroughTheDescriptorOnly) {
    const int fd = termination_signal_install();
    // A second install hands back the same descriptor instead of making another.
    EXPECT_EQ(termination_signal_install(), fd);
    pollfd pfd{fd, POLLIN, 0};
    // With a timeout of 0 poll returns at once with the number of ready descriptors: 0 while no
    // signal is waiting, 1 after one was raised.
    EXPECT_EQ(::poll(&pfd, 1, 0), 0);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        ::raise(sig); // handled: the test process goes on
        pfd.revents = 0;
        EXPECT_EQ(::poll(&pfd, 1, 0), 1);
        EXPECT_EQ(termination_signal_take(), sig);
        EXPECT_EQ(::poll(&pfd, 1, 0), 0) << "taking empties the descriptor";
    }
}

namespace {

// Appends its text to the crash log when the process crashes.
class note_on_panic : public PanicHandler {
public:
    // Keeps the pointer and does not copy the text, so the text must outlive the handler; the
    // callers pass string literals.
    explicit note_on_panic(const char* text) : m_text(text) {}
    void OnPanic() override { uPrintCrashInfo_OnEvent(m_text, -1); }

private:
    const char* m_text;
};

void crash_inside_handlers(const std::string& log) {
    crash_handler_install();
    crash_handler_set_log_path(log.c_str());
    // The report and the events have separate path settings. Both name the same file here, so that
    // the panic handler's line lands beside the report.
    uPrintCrashInfo_SetLogPath(log.c_str());
    uPrintCrashInfo_SetComponentList("tam_first.so: Test plug-in 1.0\ntam_newer.so: Test plug-in 1.0\n");
    static note_on_panic gone("removed handler ran");
    static note_on_panic kept("reading /music/a.flac");
    { uPanicHandlerScope scope(gone); }
    // This scope is still open at the raise, while the one for the other handler ended with its
    // block and took its registration along.
    uPanicHandlerScope scope(kept);
    ::raise(SIGSEGV);
}

} // namespace

TEST(CrashHandlerReport, ListsComponentsAndRunsRegisteredPanicHandlersOnly) {
    GTEST_FLAG_SET(death_test_style, "fast");
    const std::string log = temp_log();
    EXPECT_EXIT(crash_inside_handlers(log), ::testing::KilledBySignal(SIGSEGV), "");
    const std::string text = read_file(log);
    const auto components =
        text.find("Components:\ntam_first.so: Test plug-in 1.0\ntam_newer.so: Test plug-in 1.0\n");
    const auto handler = text.find("reading /music/a.flac\n");
    ASSERT_NE(components, std::string::npos) << text;
    ASSERT_NE(handler, std::string::npos) << text;
    // A missing backtrace heading would give npos, the largest value, and fail this comparison
    // too.
    EXPECT_LT(text.find("Backtrace:\n"), components);
    EXPECT_EQ(text.find("removed handler ran"), std::string::npos);
    ::unlink(log.c_str());
}

TEST(PanicHandlers, AThrowingHandlerDoesNotStopTheOthers) {
    struct thrower : PanicHandler {
        void OnPanic() override { throw std::runtime_error("broken"); }
    } first;
    struct counter : PanicHandler {
        int calls = 0;
        void OnPanic() override { ++calls; }
    } second;
    // Both handlers are registered together, and the exception from the first must stay inside
    // uRunPanicHandlers for the count to be reached.
    uPanicHandlerScope a(first);
    uPanicHandlerScope b(second);
    uRunPanicHandlers();
    EXPECT_EQ(second.calls, 1);
}

TEST(CrashInfoRunLog, EventsGoToTheRunLogUntilItIsStopped) {
    const std::string log = temp_log();
    const std::string run = temp_log();
    ASSERT_TRUE(uPrintCrashInfo_SetLogPath(log.c_str()));
    ASSERT_TRUE(uPrintCrashInfo_StartLogging(run.c_str()));
    uPrintCrashInfo_OnEvent("first", -1);
    // A null path stops the run log and counts as success. The crash log goes on, so "second" is
    // found there but not in the run log.
    EXPECT_TRUE(uPrintCrashInfo_StartLogging(nullptr));
    uPrintCrashInfo_OnEvent("second", -1);
    EXPECT_FALSE(uPrintCrashInfo_StartLogging("/nonexistent-folder/run.txt"));
    // Detaches the process-wide log from the temporary file before that file is read and unlinked.
    uPrintCrashInfo_SetLogPath(nullptr);
    EXPECT_EQ(read_file(run), "first\n");
    EXPECT_EQ(read_file(log), "first\nsecond\n");
    ::unlink(log.c_str());
    ::unlink(run.c_str());
}

namespace {

void crash_with_environment(const std::string& log) {
    uPrintCrashInfo_AddEnvironmentInfo("UI: Fancy UI 1.2.3");
    uPrintCrashInfo_AddEnvironmentInfo("Output: null");
    crash_with(SIGSEGV, log);
}

} // namespace

TEST(CrashHandlerReport, ListsTheEnvironmentLinesInTheOrderAdded) {
    GTEST_FLAG_SET(death_test_style, "fast");
    const std::string log = temp_log();
    EXPECT_EXIT(crash_with_environment(log), ::testing::KilledBySignal(SIGSEGV), "");
    const std::string text = read_file(log);
    // One search for the heading and both lines together proves that they follow each other
    // directly and in the order added.
    EXPECT_NE(text.find("Environment:\nUI: Fancy UI 1.2.3\nOutput: null\n"), std::string::npos) << text;
    ::unlink(log.c_str());
}

TEST(FileExists, TellsFilesFromFoldersAndNothing) {
    const std::string file = temp_log();
    EXPECT_TRUE(uFileExists(file.c_str()));
    // A folder exists but is not a file, so the answer is false, as it is for a null path.
    EXPECT_FALSE(uFileExists("/tmp"));
    EXPECT_FALSE(uFileExists((file + ".missing").c_str()));
    EXPECT_FALSE(uFileExists(nullptr));
    ::unlink(file.c_str());
}
