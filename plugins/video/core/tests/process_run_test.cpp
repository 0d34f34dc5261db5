// Outside programs run to their end: real children, their output, the
// abort, the output cap and the argument vector.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sys/stat.h>
#include <thread>

#include "foundation/kv/exceptions.h"
#include "plugins/video/core/abort.h"
#include "plugins/video/core/process_run.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/service/exceptions.h"

using extbin::ExecuteProcess;

namespace {

const util::abort::Abort& never() {
    return *util::abort::never();
}

bool Alive(pid_t pid) {
    return ::kill(pid, 0) == 0;
}

// The pid a child wrote into file, once it is there.
pid_t WaitForPid(const std::string& file) {
    for (int i = 0; i < 1000; ++i) {
        std::ifstream in(file);
        pid_t pid = 0;
        if (in >> pid && pid > 0) return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

} // namespace

TEST(ExecuteProcess, ExitCodeWithoutOutputIsNoFailure) {
    EXPECT_EQ(ExecuteProcess("/bin/sh", {"-c", "exit 1"}, never()), (extbin::ProcessResult{"", "", 1}));
    EXPECT_EQ(ExecuteProcess("/bin/sh", {"-c", "printf out; printf err >&2; exit 3"}, never()),
              (extbin::ProcessResult{"out", "err", 3}));
}

TEST(ExecuteProcess, BothPipesAreDrainedTogether) {
    // Each output alone is larger than a pipe's buffer: reading one to its
    // end before the other would leave the child blocked on the second.
    const auto [out, err, code] = ExecuteProcess(
        "/bin/sh", {"-c", "head -c 1048576 /dev/zero; head -c 1048576 /dev/zero >&2"}, never());
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out.size(), 1048576u);
    EXPECT_EQ(err.size(), 1048576u);
}

TEST(ExecuteProcess, AbortEndsTheRunAndLeavesNoChild) {
    video_test::TestDir dir;
    auto abort = util::abort::MakeEvent();
    std::thread firer([&] {
        WaitForPid(dir / "pid");
        abort->Fire();
    });
    const auto started = std::chrono::steady_clock::now();
    try {
        // The child ignores SIGTERM, so only the kill a second later ends it.
        ExecuteProcess("/bin/sh", {"-c", "trap '' TERM; echo $$ > " + dir / "pid" + "; exec sleep 30"},
                       *abort);
        ADD_FAILURE() << "no abort";
    } catch (const tamberlyne_io::exception_aborted& e) {
        EXPECT_STREQ(e.what(), "User abort");
    }
    firer.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    const pid_t pid = WaitForPid(dir / "pid");
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(Alive(pid));
}

TEST(ExecuteProcess, OutputBeyondTheCapStopsTheChild) {
    video_test::TestDir dir;
    try {
        ExecuteProcess("/bin/sh", {"-c", "echo $$ > " + dir / "pid" + "; exec yes"}, never());
        ADD_FAILURE() << "no limit";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "output limit reached");
    }
    const pid_t pid = WaitForPid(dir / "pid");
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(Alive(pid));
}

TEST(ExecuteProcess, MissingProgramFailsToStart) {
    EXPECT_THROW(ExecuteProcess("/nonexistent/program", {}, never()), KV::file_not_found);
}

TEST(ExecuteProcess, ArgumentsArriveOneElementEach) {
    video_test::TestDir dir;
    const std::string stub = dir / "stub";
    std::ofstream(stub) << "#!/usr/bin/env python3\n"
                           "import sys\n"
                           "open(sys.argv[1], 'wb').write(b'\\0'.join(a.encode() for a in sys.argv[2:]))\n";
    ::chmod(stub.c_str(), 0755);
    const std::vector<std::string> arguments = {"-x", "with \"quotes\" and  blanks", "", "--", "last"};
    std::vector<std::string> given = {dir / "argv"};
    given.insert(given.end(), arguments.begin(), arguments.end());
    const auto [out, err, code] = ExecuteProcess(stub, given, never());
    ASSERT_EQ(code, 0) << err;
    std::string expected;
    for (const std::string& a : arguments)
        expected += (&a == &arguments.front() ? "" : std::string(1, '\0')) + a;
    EXPECT_EQ(video_test::read_file(dir / "argv"), expected);
}
