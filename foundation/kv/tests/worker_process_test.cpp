#include "foundation/kv/abort.h"
#include "foundation/kv/exceptions.h"
#include "foundation/kv/worker_process.h"
#include "support/temp_folder.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>

namespace {

KV::workerProcessArgs command(std::vector<std::string> arguments) {
    KV::workerProcessArgs args;
    args.arguments = std::move(arguments);
    args.stdoutMode = 2;
    return args;
}

std::string readOutput(KV::pipeIn& pipe) {
    std::string out;
    char buffer[256];
    while (std::size_t got = pipe.readSome(buffer, sizeof buffer))
        out.append(buffer, got);
    return out;
}

TEST(KvSplitCommandLine, BlanksSeparateAndQuotesGroup) {
    struct {
        const char* line;
        std::vector<std::string> arguments;
    } cases[] = {
        {"a b", {"a", "b"}},       {"a \"b c\"", {"a", "b c"}},
        {"  x\t y  ", {"x", "y"}}, {"p\"q r\"s", {"pq rs"}},
        {"a \"\" b", {"a", "b"}},  {"say \"it's; rm -rf x\" $HOME", {"say", "it's; rm -rf x", "$HOME"}}};
    for (const auto& c : cases)
        EXPECT_EQ(KV::splitCommandLine(c.line), c.arguments) << c.line;
}

TEST(KvWorkerProcess, EachArgumentArrivesAsItsOwnArgvEntry) {
    KV::workerProcess child(command({"printf", "[%s]", "a", "b c", "", "d\"e", "$HOME;x"}));
    EXPECT_EQ(readOutput(child.stdoutPipe), "[a][b c][d\"e][$HOME;x]");
}

TEST(KvWorkerProcess, WholeCommandLineIsSplitNeverGivenToAShell) {
    KV::workerProcessArgs args = command({});
    args.commandLine = "printf [%s] a \"b c\" ';' '$(id)'";
    KV::workerProcess child(args);
    EXPECT_EQ(readOutput(child.stdoutPipe), "[a][b c][';']['$(id)']");
}

TEST(KvWorkerProcess, ApplicationPathComesBeforeTheArguments) {
    KV::workerProcessArgs args = command({"-c", "printf %s \"$0\""});
    args.application = "/bin/sh";
    KV::workerProcess child(args);
    EXPECT_EQ(readOutput(child.stdoutPipe), "/bin/sh");
}

TEST(KvWorkerProcess, WritesToInputAndReadsTheEchoBack) {
    KV::workerProcessArgs args = command({"cat"});
    args.stdinMode = 2;
    KV::workerProcess child(args);
    const std::string data(200000, 'q'); // more than a pipe holds
    std::string echoed;
    std::thread reader([&] { echoed = readOutput(child.stdoutPipe); });
    child.stdinPipe.write(data.data(), data.size());
    child.stdinPipe.close();
    reader.join();
    EXPECT_EQ(echoed, data);
}

TEST(KvWorkerProcess, ReadingAfterTheChildClosedItsOutputGivesZero) {
    KV::workerProcess child(command({"true"}));
    char c;
    EXPECT_EQ(child.stdoutPipe.read(&c, 1), 0u);
    EXPECT_EQ(child.stdoutPipe.readSome(&c, 1), 0u);
}

TEST(KvWorkerProcess, WritingToAChildThatStoppedReadingIsAnErrorNotASignal) {
    KV::workerProcessArgs args = command({"true"});
    args.stdinMode = 2;
    KV::workerProcess child(args);
    char c;
    child.stdoutPipe.read(&c, 1); // the child has ended once its output closed
    const std::string data(100000, 'x');
    EXPECT_THROW(child.stdinPipe.write(data.data(), data.size()), KV::file_access_error);
    sigset_t pending;
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

TEST(KvWorkerProcess, StandardErrorFileEqualToOutputFileSharesIt) {
    kvtest::tempFolder folder;
    const std::string log = folder / "log.txt";
    kvtest::writeFile(log, "old content that must go away\n");
    KV::workerProcessArgs args;
    args.arguments = {"sh", "-c", "echo out; echo err >&2; echo out2"};
    args.stdoutFile = log;
    args.stderrFile = log;
    KV::workerProcess(args).close();
    EXPECT_EQ(kvtest::readFile(log), "out\nerr\nout2\n");
}

TEST(KvWorkerProcess, InputFileAndWorkingFolderReachTheChild) {
    kvtest::tempFolder folder;
    kvtest::writeFile(folder / "in.txt", "from a file");
    KV::workerProcessArgs args = command({"sh", "-c", "pwd; cat"});
    args.stdinFile = folder / "in.txt";
    args.workingDirectory = folder.path();
    KV::workerProcess child(args);
    char resolved[4096];
    ASSERT_NE(realpath(folder.path().c_str(), resolved), nullptr);
    EXPECT_EQ(readOutput(child.stdoutPipe), std::string(resolved) + "\nfrom a file");
}

TEST(KvWorkerProcess, StartFailuresNameTheirCause) {
    EXPECT_THROW(KV::workerProcess(command({"no-such-program-kv-test"})), KV::file_not_found);
    KV::workerProcessArgs badFolder = command({"true"});
    badFolder.workingDirectory = "/no/such/folder";
    try {
        KV::workerProcess child(badFolder);
        FAIL() << "expected a failure";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "invalid directory name");
    }
    KV::workerProcessArgs badInput = command({"true"});
    badInput.stdinFile = "/no/such/input";
    try {
        KV::workerProcess child(badInput);
        FAIL() << "expected a failure";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Could not open stdin file");
    }
}

TEST(KvWorkerProcess, ReadTimesOutAndAbortEndsARead) {
    KV::workerProcess child(command({"sleep", "30"}));
    child.stdoutPipe.timeout = 0.05;
    char c;
    EXPECT_THROW(child.stdoutPipe.readSome(&c, 1), KV::network_error_timeout);
    child.stdoutPipe.timeout = 0;
    KV::waitable abort;
    KV::abortScope scope(abort);
    std::thread signaller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        abort.set();
    });
    EXPECT_THROW(child.stdoutPipe.readSome(&c, 1), KV::user_abort);
    signaller.join();
    // The child is still there; the stream can be used again.
    EXPECT_EQ(::kill(child.pid(), 0), 0);
}

TEST(KvWorkerProcess, ChildThatIgnoresItsInputIsKilledAfterTheGraceTime) {
    KV::workerProcessArgs args = command({"sleep", "30"});
    args.stdinMode = 2;
    KV::workerProcess child(args);
    const pid_t pid = child.pid();
    const auto start = std::chrono::steady_clock::now();
    child.close();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(1900));
    EXPECT_LT(elapsed, std::chrono::seconds(10));
    EXPECT_EQ(child.pid(), 0);
    EXPECT_EQ(::kill(pid, 0), -1); // gone and reaped
    EXPECT_EQ(errno, ESRCH);
    child.close(); // a second close does nothing
}

TEST(KvWorkerProcess, ChildThatEndsOnItsClosedInputIsNotWaitedFor) {
    KV::workerProcessArgs args = command({"cat"});
    args.stdinMode = 2;
    KV::workerProcess child(args);
    const auto start = std::chrono::steady_clock::now();
    child.close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
}

} // namespace
