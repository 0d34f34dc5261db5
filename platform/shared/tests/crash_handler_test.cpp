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

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string temp_log() {
    char pattern[] = "/tmp/tam-crash-XXXXXX";
    const int fd = ::mkstemp(pattern);
    ::close(fd);
    return pattern;
}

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
    EXPECT_EXIT(crash_with(GetParam(), log), ::testing::KilledBySignal(GetParam()), "");
    const std::string text = read_file(log);
    EXPECT_NE(text.find("Crash: " + std::string(GetParam() == SIGSEGV ? "SIGSEGV" : "SIGABRT")),
              std::string::npos);
    EXPECT_NE(text.find("Backtrace:\n"), std::string::npos);
    EXPECT_NE(text.find("Call stack labels: crash test > inner step\n"), std::string::npos);
    ::unlink(log.c_str());
}

INSTANTIATE_TEST_SUITE_P(Signals, CrashHandler, ::testing::Values(SIGSEGV, SIGABRT));

TEST(TerminationSignals, ArriveThroughTheDescriptorOnly) {
    const int fd = termination_signal_install();
    EXPECT_EQ(termination_signal_install(), fd);
    pollfd pfd{fd, POLLIN, 0};
    EXPECT_EQ(::poll(&pfd, 1, 0), 0);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        ::raise(sig); // handled: the test process goes on
        pfd.revents = 0;
        EXPECT_EQ(::poll(&pfd, 1, 0), 1);
        EXPECT_EQ(termination_signal_take(), sig);
        EXPECT_EQ(::poll(&pfd, 1, 0), 0) << "taking empties the descriptor";
    }
}
