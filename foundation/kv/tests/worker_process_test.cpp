/*
 * Runs real programs such as printf, cat, sleep and sh through KV::workerProcess and checks what
 * reaches them and how they end. A child described by workerProcessArgs starts in the constructor
 * and is ended by close. One described by workerProcessSpec starts in the constructor or by start,
 * depending on the flag, and is then waited for, terminated or stopped. Streams in mode 2 are
 * pipes held by the parent, and reading one to its end is how many tests learn that the child is
 * finished. Waits and reads also watch the abort that an abortScope sets for the calling thread.
 */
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

// Pipes the output so that readOutput can collect it. The other streams keep their defaults until
// a test changes them.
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

// A quote inside a word does not end it, so p"q r"s becomes the one argument pq rs. A quoted empty
// string yields no argument at all: a "" b gives two. Inside double quotes an apostrophe or a
// semicolon is plain text, and $HOME is not expanded.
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
    // Five operands follow the format but four pairs of brackets come out: the empty one is
    // dropped on this path. A child started from a workerProcessSpec does receive it, as [].
    KV::workerProcess child(command({"printf", "[%s]", "a", "b c", "", "d\"e", "$HOME;x"}));
    EXPECT_EQ(readOutput(child.stdoutPipe), "[a][b c][d\"e][$HOME;x]");
}

TEST(KvWorkerProcess, WholeCommandLineIsSplitNeverGivenToAShell) {
    KV::workerProcessArgs args = command({});
    // Single quotes do not group here and stay in the argument, so ';' arrives as three
    // characters. A shell would have removed them.
    args.commandLine = "printf [%s] a \"b c\" ';' '$(id)'";
    KV::workerProcess child(args);
    EXPECT_EQ(readOutput(child.stdoutPipe), "[a][b c][';']['$(id)']");
}

TEST(KvWorkerProcess, ApplicationPathComesBeforeTheArguments) {
    // With no operand after the script, sh takes $0 from its argv[0]. Printing /bin/sh therefore
    // shows that the application path was put in front of "-c".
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
    // The echo must be drained while the write is going on. Otherwise cat would block on its full
    // output pipe and stop reading, and the write below would block in turn.
    std::thread reader([&] { echoed = readOutput(child.stdoutPipe); });
    child.stdinPipe.write(data.data(), data.size());
    // cat ends only when its input does. Without this close the reader would not see the end of
    // the output and join would hang.
    child.stdinPipe.close();
    reader.join();
    EXPECT_EQ(echoed, data);
}

TEST(KvWorkerProcess, ReadingAfterTheChildClosedItsOutputGivesZero) {
    KV::workerProcess child(command({"true"}));
    char c;
    // The end of the stream is a result of 0 and not an exception, and asking once more gives 0
    // again.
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
    // A SIGPIPE that had merely been held back during the write would still be pending now, so an
    // empty set shows that none was left behind for this thread.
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
    // Two separate openings of the log would each have their own write position and overwrite one
    // another. The expected order out, err, out2 needs one position shared by both streams, and
    // the old content has to be cut off first.
    args.stdoutFile = log;
    args.stderrFile = log;
    // close has to see the shell end before it returns, since the log is read straight afterwards.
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
    // The temporary folder may be reached through a symbolic link while pwd in the child prints
    // the resolved path, so the expected text is resolved too.
    ASSERT_NE(realpath(folder.path().c_str(), resolved), nullptr);
    EXPECT_EQ(readOutput(child.stdoutPipe), std::string(resolved) + "\nfrom a file");
}

TEST(KvWorkerProcess, StartFailuresNameTheirCause) {
    EXPECT_THROW(KV::workerProcess(command({"no-such-program-kv-test"})), KV::file_not_found);
    // A bad folder and a bad input file are told apart by their messages. This path says "invalid
    // directory name", where a workerProcessSpec with a missing folder gives "could not start the
    // worker process".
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
    // The child stays silent for 30 seconds, so the short limit is what ends this read.
    child.stdoutPipe.timeout = 0.05;
    char c;
    EXPECT_THROW(child.stdoutPipe.readSome(&c, 1), KV::network_error_timeout);
    // Zero lifts the limit. With the old one the next read could time out before the abort
    // arrives.
    child.stdoutPipe.timeout = 0;
    KV::waitable abort;
    // The scope belongs to the thread that reads; the signalling thread needs just the waitable.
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
    // sleep does not read its input, so closing the pipe does not end it, and close has to wait
    // out the grace time of about two seconds and then kill.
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
    // The bound lies below the two seconds of grace, so passing means that cat left by itself at
    // the end of its input and was not killed.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
}

// ---- Started from a spec: whole argument vectors, /dev/null for streams
// the child does not get, waiting with the thread's abort, termination ----

using clock_type = std::chrono::steady_clock;

// Fills in a description and starts nothing; the flag given to the workerProcess constructor
// decides whether the child runs at once.
KV::workerProcessSpec spec(std::vector<std::string> arguments, int32_t stdoutMode = 2) {
    KV::workerProcessSpec s;
    s.arguments = std::move(arguments);
    s.stdoutMode = stdoutMode;
    return s;
}

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

TEST(KvWorkerProcessSpec, ArgumentsArriveAsGivenWithNoQuotingAdded) {
    KV::workerProcess child(spec({"printf", "[%s]", "a b", "a\"b", "", "'$x'"}), true);
    EXPECT_EQ(readOutput(child.stdoutPipe), "[a b][a\"b][]['$x']");
    // The output is read to its end before the wait. With a larger output the other order could
    // hang, because a child blocked on a full pipe does not exit.
    EXPECT_TRUE(child.waitForExit());
}

TEST(KvWorkerProcessSpec, CommandLineIsSplitAndProgramIsExecuted) {
    // These arguments give way to the command line set below.
    KV::workerProcessSpec s = spec({"ignored"});
    s.program = "/usr/bin/printf";
    s.commandLine = "printf [%s] \"a b\" c";
    KV::workerProcess child(s, true);
    EXPECT_EQ(readOutput(child.stdoutPipe), "[a b][c]");
}

TEST(KvWorkerProcessSpec, MissingProgramIsFileNotFoundAndHoldsNoProcess) {
    for (const bool viaPath : {true, false}) {
        KV::workerProcessSpec s = spec({"tam-no-such-program", "x"});
        if (!viaPath) s.program = "/nonexistent/tam-no-such-program";
        KV::workerProcess child(s, false);
        EXPECT_THROW(child.start(), KV::file_not_found);
        EXPECT_EQ(child.pid(), 0);
        EXPECT_TRUE(child.waitForExit());
        // With the flag true the same failure leaves through the constructor, so the caller has no
        // object to ask.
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
        // A missing folder must not pass for a missing program, although both stop the child
        // before it runs.
        FAIL() << "reported as a missing program";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "could not start the worker process");
    }
    EXPECT_EQ(child.pid(), 0);
}

TEST(KvWorkerProcessSpec, StreamsInModeZeroAreNullDevicesInTheChild) {
    kvtest::tempFolder folder;
    const std::string report = folder.path() + "/report.txt";
    // read fails at once on /dev/null, which gives the eof line; the two echoes vanish, and the
    // three links follow. The script reports through a file because the parent has no pipe to
    // read.
    KV::workerProcessSpec s = spec({"/bin/sh", "-c",
                                    "if read x; then echo got; else echo eof; fi > \"$1\"; "
                                    "echo out; echo err >&2; "
                                    "(for fd in 0 1 2; do readlink /proc/$$/fd/$fd; done) >> \"$1\"",
                                    "sh", report},
                                   0);
    KV::workerProcess child(s, true);
    EXPECT_TRUE(child.waitForExit());
    EXPECT_EQ(fileText(report), "eof\n/dev/null\n/dev/null\n/dev/null\n");
    // A descriptor of -1 means the parent holds no pipe for that stream.
    EXPECT_EQ(child.stdoutPipe.fd(), -1);
    EXPECT_EQ(child.stderrPipe.fd(), -1);
    EXPECT_EQ(child.stdinPipe.fd(), -1);
}

TEST(KvWorkerProcessSpec, WaitForExitWithTheAbortAlreadySetRaisesAtOnce) {
    KV::workerProcess child(spec({"sleep", "30"}), true);
    KV::waitable abort;
    KV::abortScope scope(abort);
    // Set before the wait begins, so the outcome does not hang on timing.
    abort.set();
    const auto start = clock_type::now();
    EXPECT_THROW(child.waitForExit(), KV::user_abort);
    EXPECT_LT(clock_type::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(::kill(child.pid(), 0), 0) << "the child runs on";
    child.terminate();
    abort.reset();
    EXPECT_TRUE(child.waitForExit());
}

TEST(KvWorkerProcessSpec, AnEndedChildWinsOverTheAbort) {
    KV::workerProcess child(spec({"true"}), true);
    // Wait until it is a zombie, without collecting it.
    const std::string stat = "/proc/" + std::to_string(child.pid()) + "/stat";
    const auto deadline = clock_type::now() + std::chrono::seconds(30);
    // The child must have ended but not been collected, so that both the exit and the abort are
    // ready when waitForExit looks. The deadline keeps a child that does not end from blocking the
    // test run.
    while (fileText(stat).find(") Z") == std::string::npos && clock_type::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    KV::waitable abort;
    KV::abortScope scope(abort);
    abort.set();
    EXPECT_TRUE(child.waitForExit());
}

TEST(KvWorkerProcessSpec, TerminateEndsTheChildAndWaitForExitSeesIt) {
    KV::workerProcess child(spec({"sleep", "30"}), true);
    const pid_t pid = child.pid();
    child.terminate();
    const auto start = clock_type::now();
    EXPECT_TRUE(child.waitForExit());
    EXPECT_LT(clock_type::now() - start, std::chrono::seconds(10));
    child.stop();
    EXPECT_EQ(child.pid(), 0);
    // A zombie would still answer signal 0, so -1 shows the child was also reaped.
    EXPECT_EQ(::kill(pid, 0), -1);
}

TEST(KvWorkerProcessSpec, StopKillsAChildThatIgnoresItsClosedPipesAfterTwoSeconds) {
    // The empty trap makes the shell ignore these signals, and the sleep that replaces it inherits
    // this. Nothing but the kill after the grace time ends it early.
    KV::workerProcessSpec s = spec({"/bin/sh", "-c", "trap '' PIPE HUP TERM; exec sleep 30"});
    s.stdinMode = 2;
    s.stderrMode = 2;
    KV::workerProcess child(s, true);
    const pid_t pid = child.pid();
    const auto start = clock_type::now();
    child.stop();
    const auto elapsed = clock_type::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(1900));
    EXPECT_LT(elapsed, std::chrono::seconds(10));
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    // Started again from the same spec.
    child.start();
    // stop leaves the object reusable: start builds a new child with a new pid.
    EXPECT_NE(child.pid(), 0);
    child.terminate();
    EXPECT_TRUE(child.waitForExit());
}

} // namespace

// A second output of the child arrives on its own pipe, apart from standard
// output, even when the standard streams are pipes themselves.
TEST(KvWorkerProcessSpec, DescriptorThreeIsASecondOutputOfItsOwn) {
    // The shell can write to descriptor 3 just because the runner opened it beforehand; echo does
    // not create it.
    KV::workerProcessSpec with = spec({"/bin/sh", "-c", "echo main; echo side >&3; echo err >&2"});
    with.stderrMode = 2;
    with.descriptor3Mode = 2;
    KV::workerProcess child(with, true);
    // Reading the pipes one after another works because the other two lines are short enough to
    // wait in their pipes. Large outputs would need reading at the same time, or the child could
    // block on one while the parent waits on another.
    EXPECT_EQ(readOutput(child.stdoutPipe), "main\n");
    EXPECT_EQ(readOutput(child.descriptor3Pipe), "side\n");
    EXPECT_EQ(readOutput(child.stderrPipe), "err\n");
    EXPECT_TRUE(child.waitForExit());
    child.close();
    EXPECT_EQ(child.descriptor3Pipe.fd(), -1);
}
