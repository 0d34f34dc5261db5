// The --exec child process.
#include "encoders/frontend/child_process.h"

#include "encoders/frontend/util.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// Starts a program with its standard input on a pipe, collects its exit status and prepares
// argument words for it. The constructor makes the pipe, spawns the child and wraps the write end
// in a shared stream for callers to fill. wait() gives up this object's share of that stream
// before it blocks, so other holders must release theirs first, or a child that reads to the end
// of its input never finishes.
extern char** environ;

namespace {

// Closes the descriptors it holds when it goes.
struct PipeEnds {
    int fds[2] = {-1, -1};
    ~PipeEnds() {
        for (int fd : fds)
            if (fd >= 0) close(fd);
    }
};

// The spawn settings: descriptor 0 from the pipe, and SIGPIPE back at its
// default, which this process ignores.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    explicit SpawnSetup(int readEnd) {
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, readEnd, STDIN_FILENO);
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        // Without this flag the signal set has no effect, and an ignored signal stays ignored
        // across exec.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments) {
    if (arguments.empty()) throw std::runtime_error("--exec requires a command.");
    PipeEnds pipeEnds;
    // Close-on-exec keeps both original ends out of the child, while the dup2 copy on descriptor 0
    // survives. A child that inherited the write end would never see the end of its own input.
    if (pipe2(pipeEnds.fds, O_CLOEXEC) != 0) throwCrtError("pipe");
    // A larger pipe lets the job run ahead of a slow child; the default size
    // works too.
    fcntl(pipeEnds.fds[1], F_SETPIPE_SZ, 1 << 20);

    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    SpawnSetup setup(pipeEnds.fds[0]);
    int status = posix_spawnp(&m_pid, argv[0], &setup.actions, &setup.attributes, argv.data(), environ);
    // posix_spawnp returns the error number instead of setting errno.
    if (status != 0) throw std::runtime_error(arguments[0] + ": " + std::strerror(status));

    FILE* stream = fdopen(pipeEnds.fds[1], "wb");
    if (!stream) {
        // The child already runs, and no destructor follows a throwing constructor, so it is
        // reaped here. The write end closes first to end the child's input; errno is saved because
        // these calls may change it.
        int error = errno;
        close(pipeEnds.fds[1]);
        pipeEnds.fds[1] = -1;
        wait();
        throw std::runtime_error(std::string("fdopen: ") + std::strerror(error));
    }
    pipeEnds.fds[1] = -1; // the stream owns it now
    m_stdin = std::shared_ptr<FILE>(stream, std::fclose);
}

ChildProcess::~ChildProcess() {
    wait();
}

int ChildProcess::wait() {
    if (m_waited) return m_exitCode;
    m_stdin.reset();
    int status = 0;
    pid_t result;
    do {
        result = waitpid(m_pid, &status, 0);
    } while (result < 0 && errno == EINTR);
    m_waited = true;
    // An exit by signal 9, for instance, gives 128 + 9 = 137.
    if (result == m_pid)
        m_exitCode = WIFEXITED(status)     ? WEXITSTATUS(status)
                     : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                           : 0;
    return m_exitCode;
}

std::string quoteArgument(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) return argument;
    std::string word = "\"";
    for (size_t i = 0;; ++i) {
        // A run of backslashes is doubled just before a quote and copied as it is elsewhere. One
        // backslash and a quote become 2 * 1 + 1 = 3 backslashes and the quote; at the end of the
        // word one becomes two, so the closing quote still closes.
        size_t backslashes = 0;
        while (i < argument.size() && argument[i] == '\\') {
            ++backslashes;
            ++i;
        }
        if (i == argument.size()) {
            word.append(2 * backslashes, '\\');
            word += '"';
            return word;
        }
        if (argument[i] == '"')
            word.append(2 * backslashes + 1, '\\');
        else
            word.append(backslashes, '\\');
        word += argument[i];
    }
}

std::vector<std::string> buildExecArguments(const std::vector<std::string>& arguments,
                                            const std::string& base) {
    std::vector<std::string> result;
    for (std::string argument : arguments) {
        // With base "a{}", "{}-{}" first becomes "a{}-{}" and the search goes on at 0 + 3.
        // Starting again at 0 would find the inserted braces and never end.
        for (size_t at = argument.find("{}"); at != std::string::npos;
             at = argument.find("{}", at + base.size()))
            argument.replace(at, 2, base);
        result.push_back(std::move(argument));
    }
    return result;
}
