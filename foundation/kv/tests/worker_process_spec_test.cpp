// The worker-process runner started from a spec: whole argument vectors,
// /dev/null for streams the child does not get, waiting with the thread's
// abort, termination and the grace time of stop.
#include "foundation/kv/abort.h"
#include "foundation/kv/exceptions.h"
#include "foundation/kv/worker_process.h"
#include "support/temp_folder.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace {

using clock_type = std::chrono::steady_clock;

// Mode 2 gives the parent a pipe it can read as stdoutPipe. A caller that passes 0 gets no pipe,
// and stdin and stderr keep the modes a fresh workerProcessSpec has.
KV::workerProcessSpec spec(std::vector<std::string> arguments, int32_t stdoutMode = 2) {
    KV::workerProcessSpec s;
    s.arguments = std::move(arguments);
    s.stdoutMode = stdoutMode;
    return s;
}

std::string readOutput(KV::pipeIn& pipe) {
    std::string out;
    char buffer[256];
    // A result of 0 means the end of the output, so this blocks until the write end is closed,
    // which normally comes with the end of the child.
    while (std::size_t got = pipe.readSome(buffer, sizeof buffer))
        out.append(buffer, got);
    return out;
}

// A file that cannot be opened gives an empty string, so a caller may poll a path that has gone
// away.
std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

TEST(KvWorkerProcessSpec, ArgumentsArriveAsGivenWithNoQuotingAdded) {
    // printf repeats its format for the operands that are left, so one pair of brackets stands for
    // one argv entry, and the empty argument shows up as []. Passing true starts the child within
    // the constructor.
    KV::workerProcess child(spec({"printf", "[%s]", "a b", "a\"b", "", "'$x'"}), true);
    EXPECT_EQ(readOutput(child.stdoutPipe), "[a b][a\"b][]['$x']");
    EXPECT_TRUE(child.waitForExit());
}

TEST(KvWorkerProcessSpec, CommandLineIsSplitAndProgramIsExecuted) {
    KV::workerProcessSpec s = spec({"ignored"});
    s.program = "/usr/bin/printf";
    // The command line replaces the arguments, so "ignored" shows up nowhere. Its first word takes
    // the place of argv[0], while the file executed is the one in program.
    s.commandLine = "printf [%s] \"a b\" c";
    KV::workerProcess child(s, true);
    EXPECT_EQ(readOutput(child.stdoutPipe), "[a b][c]");
}

TEST(KvWorkerProcessSpec, MissingProgramIsFileNotFoundAndHoldsNoProcess) {
    // The first round looks a bare name up through PATH, the second gives a full path in program.
    // Both must end in the same exception.
    for (const bool viaPath : {true, false}) {
        KV::workerProcessSpec s = spec({"tam-no-such-program", "x"});
        if (!viaPath) s.program = "/nonexistent/tam-no-such-program";
        KV::workerProcess child(s, false);
        EXPECT_THROW(child.start(), KV::file_not_found);
        EXPECT_EQ(child.pid(), 0);
        // With no process held there is nothing to wait for, and the answer is true.
        EXPECT_TRUE(child.waitForExit());
        EXPECT_THROW(KV::workerProcess(s, true), KV::file_not_found);
    }
}

TEST(KvWorkerProcessSpec, MissingWorkingFolderCannotStart) {
    KV::workerProcessSpec s = spec({"true"});
    s.workingFolder = "/nonexistent/tam-folder";
    KV::workerProcess child(s, false);
    try {
        child.start();
        FAIL() << "started";
    } catch (const KV::file_not_found&) {
        FAIL() << "reported as a missing program";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "could not start the worker process");
    }
    EXPECT_EQ(child.pid(), 0);
}

TEST(KvWorkerProcessSpec, StreamsInModeZeroAreNullDevicesInTheChild) {
    kvtest::tempFolder folder;
    const std::string report = folder.path() + "/report.txt";
    // The word sh becomes $0 and the report path $1. $$ keeps naming the main shell inside the
    // parentheses, so the links listed are that shell's own streams and not those of the subshell,
    // whose output goes to the report.
    KV::workerProcessSpec s = spec({"/bin/sh", "-c",
                                    "if read x; then echo got; else echo eof; fi > \"$1\"; "
                                    "echo out; echo err >&2; "
                                    "(for fd in 0 1 2; do readlink /proc/$$/fd/$fd; done) >> \"$1\"",
                                    "sh", report},
                                   0);
    KV::workerProcess child(s, true);
    EXPECT_TRUE(child.waitForExit());
    EXPECT_EQ(fileText(report), "eof\n/dev/null\n/dev/null\n/dev/null\n");
    EXPECT_EQ(child.stdoutPipe.fd(), -1);
    EXPECT_EQ(child.stderrPipe.fd(), -1);
    EXPECT_EQ(child.stdinPipe.fd(), -1);
}

TEST(KvWorkerProcessSpec, WaitForExitWithTheAbortAlreadySetRaisesAtOnce) {
    KV::workerProcess child(spec({"sleep", "30"}), true);
    KV::waitable abort;
    KV::abortScope scope(abort);
    abort.set();
    const auto start = clock_type::now();
    EXPECT_THROW(child.waitForExit(), KV::user_abort);
    EXPECT_LT(clock_type::now() - start, std::chrono::seconds(10));
    // Signal 0 delivers nothing and just tells whether the process exists.
    EXPECT_EQ(::kill(child.pid(), 0), 0) << "the child runs on";
    child.terminate();
    // The child may not be dead yet when terminate returns, and a wait with the abort still set
    // could raise again.
    abort.reset();
    EXPECT_TRUE(child.waitForExit());
}

TEST(KvWorkerProcessSpec, AnEndedChildWinsOverTheAbort) {
    KV::workerProcess child(spec({"true"}), true);
    // Wait until it is a zombie, without collecting it.
    const std::string stat = "/proc/" + std::to_string(child.pid()) + "/stat";
    const auto deadline = clock_type::now() + std::chrono::seconds(30);
    // The state letter follows the command name in parentheses, as in "(true) Z". Signal 0 could
    // not tell here, because a zombie still answers it.
    while (fileText(stat).find(") Z") == std::string::npos && clock_type::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    KV::waitable abort;
    KV::abortScope scope(abort);
    abort.set();
    EXPECT_TRUE(child.waitForExit());
}

TEST(KvWorkerProcessSpec, TerminateEndsTheChildAndWaitForExitSeesIt) {
    KV::workerProcess child(spec({"sleep", "30"}), true);
    // Kept aside because stop sets child.pid() back to 0.
    const pid_t pid = child.pid();
    child.terminate();
    const auto start = clock_type::now();
    EXPECT_TRUE(child.waitForExit());
    EXPECT_LT(clock_type::now() - start, std::chrono::seconds(10));
    child.stop();
    EXPECT_EQ(child.pid(), 0);
    EXPECT_EQ(::kill(pid, 0), -1);
}

TEST(KvWorkerProcessSpec, StopKillsAChildThatIgnoresItsClosedPipesAfterTwoSeconds) {
    // Ignored signals stay ignored across exec, so the sleep takes over the trap and outlives its
    // closed pipes. Because exec also keeps the pid, the kill reaches the sleep itself.
    KV::workerProcessSpec s = spec({"/bin/sh", "-c", "trap '' PIPE HUP TERM; exec sleep 30"});
    s.stdinMode = 2;
    s.stderrMode = 2;
    KV::workerProcess child(s, true);
    const pid_t pid = child.pid();
    const auto start = clock_type::now();
    child.stop();
    const auto elapsed = clock_type::now() - start;
    // The grace time is two seconds; the lower bound leaves 100 ms of slack.
    EXPECT_GE(elapsed, std::chrono::milliseconds(1900));
    EXPECT_LT(elapsed, std::chrono::seconds(10));
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    // Started again from the same spec.
    child.start();
    EXPECT_NE(child.pid(), 0);
    child.terminate();
    EXPECT_TRUE(child.waitForExit());
}

} // namespace
