/*
 * Starts one child with posix_spawn, moves bytes through pipes and brings the child to an end.
 * spawn() turns the stored arguments into an argv, descriptor actions and an environment, and
 * keeps the parent's pipe ends, which it makes non-blocking. Reads and writes try the system call
 * first and enter waitReady() only on EAGAIN, which is where the time-out and the abort object
 * take effect. pid_, reaped_ and pidFd_ hold the child's state: once it is collected its id must
 * not be signalled again, so the stopping methods test them first.
 */
#include "foundation/kv/worker_process.h"

#include "foundation/kv/abort.h"
#include "foundation/kv/exceptions.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace KV {

namespace {

constexpr std::size_t chunkLimit = 16777216; // 16 MiB per read or write

// Milliseconds for poll(): no limit for 0 or less and NaN.
int pipeTimeoutMs(double seconds) {
    // Written as a negated comparison so that NaN lands here too; poll() takes -1 as no limit.
    if (!(seconds > 0)) return -1;
    // Rounds to the nearest millisecond: 0.0015 s gives 2, while 0.0004 s gives 0, which makes
    // poll() test once without waiting.
    const double ms = std::floor(seconds * 1000 + 0.5);
    return ms >= 2147483647.0 ? 2147483647 : static_cast<int>(ms);
}

// Waits until fd is ready for `events`, watching the thread's abort object.
void waitReady(int fd, short events, double timeout) {
    // Checked before polling, so an abort already signalled wins even when fd is ready. The clock
    // starts anew on each call, so the time-out limits one wait and not a whole transfer.
    abortCheck();
    waitable* abort = currentAbort();
    pollfd fds[2] = {{fd, events, 0}, {abort ? abort->fd() : -1, POLLIN, 0}};
    const int totalMs = pipeTimeoutMs(timeout);
    const double start = monotonicSeconds();
    for (;;) {
        // Recomputed on every round, since EINTR or a wake-up without a result must not restart
        // the full time: with 500 ms in total and 200 ms gone, the next poll gets 300.
        int waitMs = totalMs;
        if (totalMs >= 0)
            waitMs = std::max(0, totalMs - static_cast<int>((monotonicSeconds() - start) * 1000.0));
        const int n = ::poll(fds, abort ? 2 : 1, waitMs);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw file_access_error();
        }
        if (n == 0) throw network_error_timeout();
        // The abort object is looked at before fd, so it wins when both are ready. When test()
        // says no, the loop goes on waiting.
        if (abort && (fds[1].revents & POLLIN) && abort->test()) throw user_abort();
        // Any event ends the wait, a hang-up or error included; the caller's next read or write
        // then reports what happened.
        if (fds[0].revents) return;
    }
}

// Resetting to -1 makes a second close do nothing; otherwise it could hit an unrelated descriptor
// that had been given the same number.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Closes descriptors opened for the child when start-up fails half way.
struct fdList {
    std::vector<int> fds;
    ~fdList() {
        for (int fd : fds)
            ::close(fd);
    }
    int add(int fd) {
        fds.push_back(fd);
        return fd;
    }
};

// Ties the action list to the scope, so that each throw in spawn() releases it. The child carries
// out the actions in the order they were added.
struct spawnActions {
    posix_spawn_file_actions_t actions;
    spawnActions() { posix_spawn_file_actions_init(&actions); }
    ~spawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

} // namespace

// Quotes toggle grouping anywhere in a word, so a "b c"d gives the two arguments a and b cd. A
// quote left open runs to the end of the text, blanks included, and a backslash is an ordinary
// character.
std::vector<std::string> splitCommandLine(std::string_view commandLine) {
    std::vector<std::string> out;
    std::string current;
    bool inQuotes = false, inArgument = false;
    for (char c : commandLine) {
        if (c == '"') {
            inQuotes = !inQuotes;
            inArgument = true;
        } else if (!inQuotes && (c == ' ' || c == '\t')) {
            if (inArgument && !current.empty()) out.push_back(current);
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    // An empty argument adds nothing here either, so "" is no argument.
    if (inArgument && !current.empty()) out.push_back(current);
    return out;
}

pipeIn::~pipeIn() {
    close();
}

void pipeIn::attach(int fd) {
    close();
    fd_ = fd;
}

void pipeIn::close() {
    closeFd(fd_);
}

// Reads before waiting, so data already in the pipe costs no poll. A return of 0 means the end of
// the stream, but also n == 0 or no attached pipe.
std::size_t pipeIn::readSome(void* buffer, std::size_t n) {
    abortCheck();
    if (n == 0 || fd_ < 0) return 0;
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, std::min(n, chunkLimit));
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno == EINTR) continue;
        if (errno != EAGAIN) throwErrno(errno);
        waitReady(fd_, POLLIN, timeout);
    }
}

// A count below n means that the stream ended. When a time-out or abort throws half way, the bytes
// already stored in the buffer are not reported.
std::size_t pipeIn::read(void* buffer, std::size_t n) {
    auto* out = static_cast<uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < n) {
        const std::size_t got = readSome(out + done, n - done);
        if (got == 0) break;
        done += got;
    }
    return done;
}

pipeOut::~pipeOut() {
    close();
}

void pipeOut::attach(int fd) {
    close();
    fd_ = fd;
}

void pipeOut::close() {
    closeFd(fd_);
}

void pipeOut::write(const void* buffer, std::size_t n) {
    abortCheck();
    if (n == 0) return;
    if (fd_ < 0) throw file_access_error();
    // A reader that went away would raise SIGPIPE and end the whole program;
    // the signal is held back on this thread and the error becomes EPIPE.
    sigset_t pipeSignal, previous, pending;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    // Noted before the signal is blocked: a SIGPIPE that was already pending belongs to someone
    // else and must not be consumed below.
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    int failure = 0;
    const auto* in = static_cast<const uint8_t*>(buffer);
    std::size_t done = 0;
    try {
        while (done < n) {
            // A write may take only part of the data, so the loop continues at in + done. 40 MiB
            // needs at least three rounds because of chunkLimit.
            const ssize_t put = ::write(fd_, in + done, std::min(n - done, chunkLimit));
            if (put >= 0) {
                done += static_cast<std::size_t>(put);
                continue;
            }
            if (errno == EINTR) continue;
            if (errno != EAGAIN) {
                // Kept aside because the calls that clean up below may change errno.
                failure = errno;
                break;
            }
            waitReady(fd_, POLLOUT, timeout);
        }
    } catch (...) {
        // A time-out or abort leaves from here; without this the thread would keep SIGPIPE
        // blocked.
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        throw;
    }
    // Takes the signal raised by this write off the pending set with a zero wait. Left there, it
    // would be delivered as soon as the old mask is restored.
    if (failure == EPIPE && !wasPending) {
        const timespec zero{0, 0};
        sigtimedwait(&pipeSignal, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (failure) throwErrno(failure);
}

workerProcess::workerProcess(workerProcessArgs args) : args_(std::move(args)) {
    try {
        spawn();
    } catch (...) {
        // The destructor does not run when a constructor throws. pid_ is set only after a
        // successful spawn, so what remains here is to close the pipe ends made so far.
        close();
        throw;
    }
}

workerProcess::workerProcess(workerProcessSpec spec, bool startNow) : fromSpec_(true) {
    args_.application = std::move(spec.program);
    args_.arguments = std::move(spec.arguments);
    args_.commandLine = std::move(spec.commandLine);
    args_.workingDirectory = std::move(spec.workingFolder);
    args_.stdinMode = spec.stdinMode;
    args_.stdoutMode = spec.stdoutMode;
    args_.stderrMode = spec.stderrMode;
    args_.withheldVariables = std::move(spec.withheldVariables);
    descriptor3Mode_ = spec.descriptor3Mode;
    if (startNow) start();
}

void workerProcess::start() {
    if (!fromSpec_) throw bug_check();
    try {
        spawn();
    } catch (...) {
        close();
        throw;
    }
}

// Leaves the pipes and pidFd_ open, so output still in a pipe can be read afterwards; close()
// releases them.
bool workerProcess::waitForExit() {
    if (pid_ == 0 || reaped_) return true;
    waitable* abort = currentAbort();
    // Called once the descriptor has reported the end, so waitpid() only fetches the status. It is
    // repeated on EINTR because the status can be collected just once.
    auto reap = [this] {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        collect(status);
        return true;
    };
    for (;;) {
        if (pidFd_ >= 0) {
            pollfd fds[2] = {{pidFd_, POLLIN, 0}, {abort ? abort->fd() : -1, POLLIN, 0}};
            const int n = ::poll(fds, abort ? 2 : 1, -1);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw bug_check();
            }
            // Checked first: a child that has ended counts even when the
            // abort came at the same time.
            if (fds[0].revents) return reap();
            if (abort && (fds[1].revents & POLLIN) && abort->test()) throw user_abort();
        } else {
            // Without a pidfd the child is asked every 10 ms, again before the abort object so
            // that a finished child wins.
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                collect(status);
                return true;
            }
            if (abort && abort->test()) throw user_abort();
            // poll() ignores a negative descriptor, so this is a plain 10 ms sleep without an
            // abort object, and one that the abort cuts short with it.
            pollfd p{abort ? abort->fd() : -1, POLLIN, 0};
            ::poll(&p, 1, 10);
        }
    }
}

void workerProcess::terminate() {
    // The child stays uncollected, so its id remains reserved and a later waitForExit() or close()
    // can still fetch it. Once reaped, the id may name another process, hence the test.
    if (pid_ != 0 && !reaped_) ::kill(pid_, SIGKILL);
}

void workerProcess::collect(int status) {
    reaped_ = true;
    // A child that returns 3 gives 3; one ended by SIGKILL (9) gives 137.
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

void workerProcess::stopWithin(double graceSeconds) {
    if (pid_ == 0 || reaped_) return;
    ::kill(pid_, SIGTERM);
    const double deadline = monotonicSeconds() + graceSeconds;
    for (;;) {
        int status = 0;
        const pid_t got = ::waitpid(pid_, &status, WNOHANG);
        if (got == pid_) return collect(status);
        if (got < 0 && errno != EINTR) break;
        const double left = deadline - monotonicSeconds();
        if (left <= 0) break;
        // With a pidfd the wait ends as soon as the child does. It lasts at least 1 ms, since a
        // remainder such as 0.0004 s would become 0 and make the loop spin.
        if (pidFd_ >= 0) {
            pollfd p{pidFd_, POLLIN, 0};
            ::poll(&p, 1, std::max(1, static_cast<int>(left * 1000.0)));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    collect(status);
}

workerProcess::~workerProcess() {
    close();
}

void workerProcess::spawn() {
    // An earlier child is ended and its pipes are closed first, because the members below describe
    // one child at a time. This can block for the grace time.
    close();
    std::vector<std::string> argv;
    if (fromSpec_) {
        // The spec holds the whole vector, its first entry included, as given.
        argv = args_.commandLine.empty() ? args_.arguments : splitCommandLine(args_.commandLine);
        // A spec that names a program but no arguments still needs a first entry, so the program's
        // path serves as argv[0].
        if (argv.empty() && !args_.application.empty()) argv.push_back(args_.application);
    } else {
        // Here the application is put in front of the arguments: application /bin/x with arguments
        // a, "" and b gives /bin/x, a, b.
        if (!args_.application.empty()) argv.push_back(args_.application);
        const std::vector<std::string> rest =
            args_.commandLine.empty() ? args_.arguments : splitCommandLine(args_.commandLine);
        for (const auto& argument : rest)
            if (!argument.empty()) argv.push_back(argument);
    }
    if (argv.empty()) throw std::runtime_error("could not start the worker process");

    // Checked here because the child's own chdir failure would only show as
    // a failed spawn.
    if (!args_.workingDirectory.empty()) {
        struct stat info;
        if (::stat(args_.workingDirectory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            throw std::runtime_error(fromSpec_ ? "could not start the worker process"
                                               : "invalid directory name");
    }

    // Closes the parent's copies of the child's ends on every way out. A write end kept open here
    // would stop the parent from ever reading the end of the child's output.
    fdList childEnds;
    spawnActions actions;
    int childFd[3] = {-1, -1, -1};
    bool inherited[3] = {false, false, false};
    const int32_t modes[3] = {args_.stdinMode, args_.stdoutMode, args_.stderrMode};
    const std::string* files[3] = {&args_.stdinFile, &args_.stdoutFile, &args_.stderrFile};
    static const char* const fileErrors[3] = {"Could not open stdin file", "Could not open stdout file",
                                              "Could not open stderr file"};

    for (int stream = 0; stream < 3; ++stream) {
        const std::string& file = *files[stream];
        if (!file.empty()) {
            if (stream == 2 && file == args_.stdoutFile) {
                // Sharing the descriptor also shares the file position, so output and errors
                // follow one another instead of overwriting each other.
                childFd[2] = childFd[1]; // one descriptor, opened and truncated once
                continue;
            }
            const int fd = stream == 0 ? ::open(file.c_str(), O_RDONLY | O_CLOEXEC)
                                       : ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (fd < 0) throw std::runtime_error(fileErrors[stream]);
            childFd[stream] = childEnds.add(fd);
        } else if (modes[stream] == 1) {
            childFd[stream] = stream; // the parent's own stream, passed on as it is
            inherited[stream] = true;
        } else if (modes[stream] == 2) {
            int ends[2];
            // Close-on-exec keeps both ends out of other children. A copy of the stdin write end
            // held elsewhere would keep this child from seeing its input end.
            if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe creation failure");
            // ends[0] is the read end and ends[1] the write end, so stdin takes them the other way
            // round. Only the parent's end becomes non-blocking; the child gets ordinary blocking
            // streams.
            const int parentEnd = stream == 0 ? ends[1] : ends[0];
            const int childEnd = stream == 0 ? ends[0] : ends[1];
            childFd[stream] = childEnds.add(childEnd);
            ::fcntl(parentEnd, F_SETFL, ::fcntl(parentEnd, F_GETFL) | O_NONBLOCK);
            if (stream == 0)
                stdinPipe.attach(parentEnd);
            else if (stream == 1)
                stdoutPipe.attach(parentEnd);
            else
                stderrPipe.attach(parentEnd);
        }
    }
    // With plain arguments and nothing set, no action is added and the child inherits all three
    // streams. One piped stdout is enough to turn unset stdin and stderr into /dev/null.
    const bool anyRedirected = fromSpec_ || childFd[0] >= 0 || childFd[1] >= 0 || childFd[2] >= 0;
    if (anyRedirected) {
        for (int stream = 0; stream < 3; ++stream) {
            if (inherited[stream]) continue;
            if (childFd[stream] >= 0) {
                // The copy made by dup2 does not carry close-on-exec, so it survives into the new
                // program while the original closes.
                posix_spawn_file_actions_adddup2(&actions.actions, childFd[stream], stream);
            } else {
                // A stream the child does not get reads as empty and swallows
                // writes, so that no later open of the child lands on it.
                posix_spawn_file_actions_addopen(&actions.actions, stream, "/dev/null",
                                                 stream == 0 ? O_RDONLY : O_WRONLY, 0);
            }
        }
    }
    if (descriptor3Mode_ == 2) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe creation failure");
        ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
        descriptor3Pipe.attach(ends[0]);
        // The child's end is moved above 3 first, so that the copy to 3 (made
        // after the standard streams took theirs, one of which may be 3)
        // never copies a descriptor onto itself.
        const int high = ::fcntl(ends[1], F_DUPFD_CLOEXEC, 10);
        ::close(ends[1]);
        if (high < 0) throw std::runtime_error("pipe creation failure");
        // Added after the three standard streams, because actions run in order and an earlier copy
        // onto 3 could overwrite a descriptor they still have to copy from.
        posix_spawn_file_actions_adddup2(&actions.actions, childEnds.add(high), 3);
    }
    if (!args_.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions.actions, args_.workingDirectory.c_str());

    // These pointers lead into the strings of argv, which must stay unchanged until the spawn call
    // has returned.
    std::vector<char*> argvPointers;
    for (auto& argument : argv)
        argvPointers.push_back(argument.data());
    argvPointers.push_back(nullptr);

    std::vector<char*> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // The name ends at the first equals sign and must match in full: withholding PATH drops
        // PATH=/bin but keeps PATHEXT=x. An entry without the sign counts as a name.
        const std::string_view name = text.substr(0, text.find('='));
        bool withheld = false;
        for (const std::string& w : args_.withheldVariables)
            withheld = withheld || name == w;
        if (!withheld) environment.push_back(*entry);
    }
    environment.push_back(nullptr);

    pid_t pid = 0;
    // Only the form without an application searches PATH. Both calls return the error number
    // instead of setting errno.
    const int result = args_.application.empty()
                           ? posix_spawnp(&pid, argv[0].c_str(), &actions.actions, nullptr,
                                          argvPointers.data(), environment.data())
                           : posix_spawn(&pid, args_.application.c_str(), &actions.actions, nullptr,
                                         argvPointers.data(), environment.data());
    if (result == ENOENT || result == ENOTDIR) throw file_not_found();
    if (result != 0) throw std::runtime_error("could not start the worker process");
    // Set only now, so a failed start leaves pid_ at 0 and close() has no process to wait for.
    pid_ = pid;
    reaped_ = false;
    exitCode_ = -1;
    // Not reaped yet, so the id cannot have been reused.
    pidFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    // The child's ends close with childEnds, now that the child holds copies.
}

void workerProcess::close() {
    // Goes first so that a child reading its input sees the end and can finish by itself within
    // the grace time.
    stdinPipe.close();
    stdoutPipe.close();
    stderrPipe.close();
    descriptor3Pipe.close();
    if (pid_ == 0) return;
    const pid_t pid = pid_;
    // Cleared before waiting, so a repeated close() returns early. exitCode_ is left alone and
    // stays readable until the next spawn().
    pid_ = 0;
    const int pidFd = pidFd_;
    pidFd_ = -1;
    // The child was already collected, so its id may belong to another process; it is neither
    // signalled nor waited for.
    if (reaped_) {
        reaped_ = false;
        if (pidFd >= 0) ::close(pidFd);
        return;
    }
    bool ended = false;
    if (pidFd >= 0) {
        pollfd p{pidFd, POLLIN, 0};
        const double deadline = monotonicSeconds() + closeGraceSeconds;
        for (;;) {
            const int left = static_cast<int>((deadline - monotonicSeconds()) * 1000.0);
            // Clamped at 0 because a negative time would make poll() wait without limit.
            const int n = ::poll(&p, 1, std::max(left, 0));
            if (n < 0 && errno == EINTR) continue;
            ended = n > 0;
            break;
        }
        ::close(pidFd);
    } else {
        const double deadline = monotonicSeconds() + closeGraceSeconds;
        while (!ended && monotonicSeconds() < deadline) {
            int status;
            // This call has collected the child, so the kill and the final waitpid() below must be
            // skipped.
            if (::waitpid(pid, &status, WNOHANG) == pid) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Reached with a child not yet collected, so the id still names it. The waitpid() that follows
    // is needed even when it ended by itself, or it would remain as a zombie.
    if (!ended) ::kill(pid, SIGKILL);
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace KV
