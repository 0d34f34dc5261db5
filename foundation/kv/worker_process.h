// Runs a child program with its standard streams left alone, inherited,
// connected to files or to the parent through pipes, and exposes the parent's
// pipe ends as byte streams. Reads and writes wait on the thread's abort object
// and on a time-out together.
#pragma once

#include "foundation/kv/stream.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace KV {

struct workerProcessArgs {
    // The program's path. When empty, the first argument names the program and
    // is looked up on PATH.
    std::string application;
    // The child's arguments, one argv entry each (after the application when it
    // is given); empty ones add nothing. Used when commandLine is empty.
    std::vector<std::string> arguments;
    // When not empty, split by splitCommandLine into the arguments instead.
    std::string commandLine;
    // Empty: the parent's current folder.
    std::string workingDirectory;
    // 0 none, 1 inherit the parent's stream, 2 pipe to the parent. When all
    // three are 0 (and no file is given) the child inherits all three.
    int32_t stdinMode = 0, stdoutMode = 0, stderrMode = 0;
    // When not empty the stream is connected to this file and its mode is
    // ignored; an error file equal to the output file shares its descriptor.
    std::string stdinFile, stdoutFile, stderrFile;
    // Process-creation flags of the system the arguments were written for;
    // they have no meaning here and are kept only as given.
    uint32_t creationFlags = 0;
    // Names of environment variables the child does not inherit.
    std::vector<std::string> withheldVariables;
};

// What the external decoder runs: a program with its whole argument vector
// and each standard stream given none, inherited or piped.
struct workerProcessSpec {
    // The program file. Empty: the first argument names it, looked up on PATH.
    std::string program;
    // The child's whole argument vector, its first entry the program's name
    // as the child sees it; passed as it is (no quoting, no shell). Used
    // when commandLine is empty.
    std::vector<std::string> arguments;
    // When not empty, the whole command line, split by splitCommandLine into
    // the argument vector.
    std::string commandLine;
    // Empty: the parent's current folder.
    std::string workingFolder;
    // 0 none (the child's stream is /dev/null, so that no file the child
    // opens takes its number), 1 the parent's own stream, 2 a pipe to the
    // parent.
    int32_t stdinMode = 0, stdoutMode = 0, stderrMode = 0;
    // 2: the child's descriptor 3 is a pipe to the parent (descriptor3Pipe),
    // for a program told to write a second output there ("pipe:3"); 0: the
    // child has no descriptor 3.
    int32_t descriptor3Mode = 0;
    // Names of environment variables the child does not inherit; the rest of
    // the parent's environment goes with it.
    std::vector<std::string> withheldVariables;
};

// Splits a command line as the program's own command line is split: blanks
// separate, double quotes group (and are removed). No other character is
// special; nothing is ever given to a shell.
std::vector<std::string> splitCommandLine(std::string_view commandLine);

// The parent's read end of a child's output. One thread at a time.
class pipeIn : public streamIn {
public:
    pipeIn() = default;
    ~pipeIn() override;
    pipeIn(const pipeIn&) = delete;
    pipeIn& operator=(const pipeIn&) = delete;

    // Reads until n bytes came or the child closed its end; returns the count.
    std::size_t read(void* buffer, std::size_t n) override;
    // One read of what is there (waiting for something); 0 at the end.
    std::size_t readSome(void* buffer, std::size_t n) override;
    std::size_t readAvailable(void* buffer, std::size_t n) override { return readSome(buffer, n); }

    void attach(int fd);
    void close();
    int fd() const { return fd_; }

    // Seconds; 0 or less, or NaN, means no limit. Running out throws
    // network_error_timeout; the thread's abort object throws user_abort.
    double timeout = 0;

private:
    int fd_ = -1;
};

// The parent's write end of a child's input. One thread at a time.
class pipeOut : public streamOut {
public:
    pipeOut() = default;
    ~pipeOut() override;
    pipeOut(const pipeOut&) = delete;
    pipeOut& operator=(const pipeOut&) = delete;

    // Writes all n bytes. A child that closed its input makes this throw
    // file_access_error (never a signal).
    void write(const void* buffer, std::size_t n) override;

    void attach(int fd);
    void close();
    int fd() const { return fd_; }

    double timeout = 0; // as pipeIn::timeout

private:
    int fd_ = -1;
};

// A running child. Owned by one thread; cancellation comes through the abort
// object installed on that thread.
class workerProcess {
public:
    // Starts the child at once. Throws file_not_found for a missing program,
    // std::runtime_error "invalid directory name" for a bad working folder,
    // "Could not open stdin file" (stdout, stderr) for a file that cannot be
    // opened, and "could not start the worker process" otherwise; nothing is
    // left running then.
    explicit workerProcess(workerProcessArgs args);
    // Keeps the process description and, when startNow, starts at once (a failed start
    // leaves nothing running and passes its error on).
    workerProcess(workerProcessSpec spec, bool startNow);
    // close().
    ~workerProcess();
    workerProcess(const workerProcess&) = delete;
    workerProcess& operator=(const workerProcess&) = delete;

    // Closes the child's input (it sees the end), then the output pipes; waits
    // up to 2 s for the child to end and kills it when it has not. May be
    // called more than once. Blocks for up to the grace time.
    void close();

    // Starts the described process, after stopping one left from an earlier
    // start. Throws file_not_found for a missing program, std::runtime_error
    // "could not start the worker process" for a working folder that is not
    // one and any other failure, "pipe creation failure" when a pipe cannot
    // be made; nothing is left running then. Only for an object made from a
    // spec.
    void start();
    // True when no process runs or once it has ended. Otherwise waits, with
    // no time limit, for the end or for the thread's abort object, whichever
    // comes first (the end wins when both are there); the abort throws
    // user_abort. Blocks.
    bool waitForExit();
    // Kills the process at once; neither waits nor forgets it.
    void terminate();
    // Asks the process to end (SIGTERM), kills it when it has not ended
    // after graceSeconds, and collects it, so that nothing is left running.
    // Waits for at most the grace time plus the kill; no abort is watched.
    void stopWithin(double graceSeconds);
    // After waitForExit or stopWithin: the exit code, or 128 plus the signal
    // number for a child ended by a signal; -1 before.
    int exitCode() const { return exitCode_; }
    // A descriptor that polls readable once the child ended; -1 without one
    // (the system has no pidfd) or once closed. Owned by this object.
    int exitDescriptor() const { return pidFd_; }
    // close(): the pipes closed, the process ended (killed after the grace
    // time) and forgotten.
    void stop() { close(); }

    // The child's process id; 0 once closed.
    pid_t pid() const { return pid_; }
    const workerProcessArgs& args() const { return args_; }

    pipeIn stdoutPipe;
    pipeIn stderrPipe;
    pipeOut stdinPipe;
    // The child's descriptor 3, when the process description asks for one.
    pipeIn descriptor3Pipe;

    static constexpr double closeGraceSeconds = 2.0;

private:
    void spawn();

    pid_t pid_ = 0;
    // A descriptor that becomes readable when the child ends; -1 when the
    // system has none (then the end is polled).
    int pidFd_ = -1;
    // Set once waitForExit has collected the ended child.
    bool reaped_ = false;
    int exitCode_ = -1;
    void collect(int status);
    // Made from a spec: streams in mode 0 are always /dev/null and a bad
    // working folder is a plain start failure.
    bool fromSpec_ = false;
    int32_t descriptor3Mode_ = 0;
    workerProcessArgs args_;
};

} // namespace KV
