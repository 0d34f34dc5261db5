// Helpers of the front-end tests.
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Gives the tests real files, descriptors and child processes to check against. ScratchDir and
// CapturedFd each own something on disk and undo it in their destructors, while Args supplies
// argument vectors both to calls within the process and to spawned programs. The two spawning
// helpers start binaries from TAM_TEST_BINARY_DIR, set up the child's descriptors and folder
// through file actions, and report death by a signal as 128 plus its number. The sox, ffmpeg and
// compiler helpers go through the shell and change folder there, leaving the test's own folder
// alone; some use fixed file names, so a later call in the same folder overwrites the earlier
// result.
extern char** environ;

// mkdtemp replaces the X characters in place, hence the mutable string; the path is stored once
// the folder exists.
ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tam-enc-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

// The error_code overload keeps a failed removal from throwing out of a destructor; leftovers then
// stay behind silently.
ScratchDir::~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

// A file that can't be opened gives an empty string, so a comparison with "" doesn't prove that
// the file exists.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces earlier content. The stream closes on return, so a program started next sees the
// complete file.
void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

void buildFakeLibrary(const ScratchDir& dir, const std::string& file, const std::string& prelude,
                      const std::vector<const char*>& entryPoints, const std::string& leftOut) {
    std::string source = prelude + "\n";
    for (const char* name : entryPoints)
        if (name != leftOut) source += std::string("void ") + name + "(void) {}\n";
    writeFile(dir.file("fake.c"), source);
    // file may name a subfolder, which the compiler wouldn't create for its output.
    std::filesystem::create_directories(std::filesystem::path(dir.file(file)).parent_path());
    std::string cc = "cd '" + dir.path().string() + "' && cc -shared -fPIC -o '" + file + "' fake.c";
    // A failed ASSERT returns from this function, which must be void for that, and not from the
    // test: the caller goes on with the failure recorded.
    ASSERT_EQ(std::system(cc.c_str()), 0);
}

// The flush comes first so that text buffered earlier still goes to the old target. After dup2 the
// descriptor itself keeps the file open, so the extra handle can go. A regular file also can't
// fill up and block the writer as a pipe would.
CapturedFd::CapturedFd(int fd) : m_fd(fd) {
    std::fflush(nullptr);
    char name[] = "/tmp/tam-enc-capture-XXXXXX";
    int file = mkstemp(name);
    m_path = name;
    m_saved = dup(fd);
    dup2(file, fd);
    close(file);
}

// Runs from both text() and the destructor; m_saved at -1 marks the work as done, making the
// second call harmless. The flush must precede dup2, or buffered text would miss the capture file.
void CapturedFd::restore() {
    if (m_saved < 0) return;
    std::fflush(nullptr);
    dup2(m_saved, m_fd);
    close(m_saved);
    m_saved = -1;
}

// May be called again: the file stays until destruction.
std::string CapturedFd::text() {
    restore();
    return readFile(m_path);
}

CapturedFd::~CapturedFd() {
    restore();
    unlink(m_path.c_str());
}

Args::Args(std::initializer_list<std::string> args) : Args(std::vector<std::string>(args)) {}

// The pointers are taken after the move, from the strings in their final place. m_strings must not
// change afterwards, as that could leave them dangling. The closing null isn't counted by argc().
Args::Args(std::vector<std::string> args) : m_strings(std::move(args)) {
    for (auto& s : m_strings)
        m_pointers.push_back(s.data());
    m_pointers.push_back(nullptr);
}

ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& cwd, const std::string& stdoutFile) {
    std::string binary = std::string(TAM_TEST_BINARY_DIR) + "/bin/" + program;
    int outPipe[2], errPipe[2];
    // Close-on-exec keeps the pipe ends themselves out of the program; the copies that dup2 makes
    // on 1 and 2 don't carry the flag and stay open.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (stdoutFile.empty())
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    // File actions run in the order added, so a relative stdoutFile is opened in the test's
    // folder, before the change to cwd.
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<std::string> all{binary};
    all.insert(all.end(), args.begin(), args.end());
    Args argv(all);
    pid_t pid;
    int rc = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.argv(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write ends must go, or read would not report the end of the stream. With
    // stdoutFile given, nobody else holds the output pipe, so it ends at once and out stays empty.
    close(outPipe[1]);
    close(errPipe[1]);
    if (rc != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        throw std::runtime_error("cannot start " + binary);
    }
    ProgramResult result;
    // Both pipes are read together so that neither can fill up and stall the child.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // poll skips negative descriptors, which is how a finished pipe drops out. A hang-up
            // still leads to a read, because unread data may remain.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, n);
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status;
    waitpid(pid, &status, 0);
    // A program that exits with 2 gives 2; one killed by SIGTERM (15) gives 143.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// args goes to the shell unquoted, so it may hold several words. sox's own messages are dropped,
// and a failure shows args instead.
void sox(const std::filesystem::path& dir, const std::string& args) {
    ASSERT_EQ(std::system(("cd '" + dir.string() + "' && sox " + args + " 2>/dev/null").c_str()), 0) << args;
}

// The answer keeps its newline, so a rate compares as "32000\n".
std::string soxInfo(const std::filesystem::path& dir, const std::string& switch_, const std::string& file) {
    auto r = std::system(
        ("cd '" + dir.string() + "' && sox --i " + switch_ + " " + file + " > info.txt 2>/dev/null").c_str());
    return r == 0 ? readFile((dir / "info.txt").string()) : "sox refused " + file;
}

int interruptFedProgram(const std::string& program, const std::vector<std::string>& args,
                        const std::string& cwd, const std::string& errorFile, const std::string& first,
                        const std::string& then, const std::string& output, size_t minimum) {
    std::string binary = std::string(TAM_TEST_BINARY_DIR) + "/bin/" + program;
    int input[2];
    if (pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<std::string> all{binary};
    all.insert(all.end(), args.begin(), args.end());
    Args argv(all);
    pid_t pid;
    // Spawned before SIGPIPE is ignored below, because an ignored signal stays ignored across exec
    // and the program would inherit that.
    int rc = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.argv(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    if (rc != 0) {
        close(input[1]);
        throw std::runtime_error("cannot start " + binary);
    }
    // A write to a program that has ended must fail, not end the test.
    auto previous = std::signal(SIGPIPE, SIG_IGN);
    // A pipe may take fewer bytes than offered, so this goes on from done until all are written or
    // a write fails. When the pipe is full it blocks until the program reads.
    auto feed = [&](const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = write(input[1], bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += size_t(n);
        }
    };
    feed(first);
    std::filesystem::path written = std::filesystem::path(cwd) / output;
    std::error_code ignored;
    // On failure file_size returns the largest value, which is not below minimum; testing the
    // error code as well keeps the loop waiting while the file doesn't exist yet.
    while (std::filesystem::file_size(written, ignored) < minimum || ignored)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    kill(pid, SIGINT);
    feed(then);
    int status = 0;
    waitpid(pid, &status, 0);
    // Closed after the wait, so that the program sees no end of input and has to stop because of
    // the signal.
    close(input[1]);
    std::signal(SIGPIPE, previous);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ffmpegDecodesLikeSox(const std::filesystem::path& dir, const std::string& file,
                                 const std::string& wav, int bits) {
    const std::string type = "s" + std::to_string(bits);
    // With bits 24 ffmpeg is asked for s24le and sox for s24. The chain reaches echo only if both
    // conversions succeed and cmp finds the raw files equal.
    return shellOutput(dir, "ffmpeg -v error -y -i '" + file + "' -f " + type + "le decoded.raw && sox '" +
                                wav + "' -t " + type +
                                " expected.raw && cmp expected.raw decoded.raw && echo same");
}

std::string shellOutput(const std::filesystem::path& dir, const std::string& command) {
    std::string full = "cd '" + dir.string() + "' && " + command + " > shell.txt 2>&1";
    if (std::system(full.c_str()) != 0) return command + " failed: " + readFile((dir / "shell.txt").string());
    return readFile((dir / "shell.txt").string());
}
