#include "platform/shared/crash_info.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

struct crash_log {
    std::mutex lock; // guards fd and path; held across a write so that a path
                     // change never closes the descriptor under a writer
    int fd = STDERR_FILENO;
    std::string path;
    int run_log_fd = -1; // the per-run log, when one was started

    // Deferred lines, oldest first (under lock). A plain array and an atomic
    // length, so that the crash handler can write them without the lock.
    char pending[64 * 1024];
    std::atomic<std::size_t> pending_size{0};
    std::condition_variable pending_wake; // the writer thread waits for lines
    bool writer_started = false;
};

// Heap copy of the component list; swapped whole so that the crash handler
// reads either the old or the new text.
std::atomic<char*> g_component_list{nullptr};
std::atomic<char*> g_environment_info{nullptr};

crash_log& the_log() {
    // Never destroyed: threads and the fatal check may write during exit.
    static crash_log* log = new crash_log;
    return *log;
}

void write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return; // nowhere left to report a failing crash log
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Writes the deferred lines to both destinations. Under the lock.
void write_pending_locked(crash_log& log) {
    const std::size_t size = log.pending_size.load(std::memory_order_relaxed);
    if (size == 0) return;
    write_all(log.fd, log.pending, size);
    if (log.run_log_fd >= 0) write_all(log.run_log_fd, log.pending, size);
    log.pending_size.store(0, std::memory_order_release);
}

// Deferred lines reach the file soon after they were added, so that the log
// of an idle program is current; one write takes every line that came
// meanwhile.
void pending_writer() {
    crash_log& log = the_log();
    std::unique_lock<std::mutex> hold(log.lock);
    for (;;) {
        log.pending_wake.wait(hold, [&] { return log.pending_size.load(std::memory_order_relaxed) > 0; });
        hold.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        hold.lock();
        write_pending_locked(log);
    }
}

void write_pending_at_exit() {
    crash_log& log = the_log();
    std::lock_guard<std::mutex> guard(log.lock);
    write_pending_locked(log);
}

// The text as one line (a line break added unless it ends with one); false
// when memory ran out.
bool make_line(const char* text, std::ptrdiff_t length, std::string& line) {
    if (text == nullptr) text = "";
    const std::size_t size = length < 0 ? std::strlen(text) : static_cast<std::size_t>(length);
    try {
        line.reserve(size + 1);
        line.append(text, size);
        if (line.empty() || line.back() != '\n') line.push_back('\n');
    } catch (...) {
        return false;
    }
    return true;
}

// Labels of the calling thread, innermost last. A fixed array keeps the
// tracker free of allocation; labels beyond it are counted but not kept.
constexpr std::size_t max_labels = 64;
thread_local const char* t_labels[max_labels];
thread_local std::size_t t_depth = 0;

} // namespace

void uPrintCrashInfo_OnEvent(const char* text, std::ptrdiff_t length) {
    std::string line;
    if (!make_line(text, length, line)) return; // out of memory: the event is lost, the caller goes on
    crash_log& log = the_log();
    std::lock_guard<std::mutex> guard(log.lock);
    write_pending_locked(log);
    write_all(log.fd, line.data(), line.size());
    if (log.run_log_fd >= 0) write_all(log.run_log_fd, line.data(), line.size());
}

void uPrintCrashInfo_OnEventDeferred(const char* text, std::ptrdiff_t length) {
    if (text == nullptr) text = "";
    const std::size_t given = length < 0 ? std::strlen(text) : static_cast<std::size_t>(length);
    const bool ended = given > 0 && text[given - 1] == '\n';
    const std::size_t line_size = given + (ended ? 0 : 1);
    if (line_size > sizeof(crash_log::pending)) {
        uPrintCrashInfo_OnEvent(text, length); // too long to wait: after those that do
        return;
    }
    crash_log& log = the_log();
    std::lock_guard<std::mutex> guard(log.lock);
    std::size_t size = log.pending_size.load(std::memory_order_relaxed);
    if (size + line_size > sizeof(log.pending)) {
        write_pending_locked(log);
        size = 0;
    }
    std::memcpy(log.pending + size, text, given);
    if (!ended) log.pending[size + given] = '\n';
    log.pending_size.store(size + line_size, std::memory_order_release);
    if (!log.writer_started) {
        try {
            std::thread(pending_writer).detach();
            std::atexit(write_pending_at_exit);
            log.writer_started = true;
        } catch (...) {
            // No thread: the line goes now, as an ordinary one would.
            write_pending_locked(log);
            return;
        }
    }
    if (size == 0) log.pending_wake.notify_one();
}

void uPrintCrashInfo_WritePendingOnCrash() noexcept {
    crash_log& log = the_log();
    const std::size_t size = log.pending_size.load(std::memory_order_acquire);
    if (size > 0 && size <= sizeof(log.pending)) write_all(log.fd, log.pending, size);
}

bool uPrintCrashInfo_SetLogPath(const char* path) {
    int fd = STDERR_FILENO;
    if (path != nullptr && *path != 0) {
        fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) return false;
    }
    crash_log& log = the_log();
    std::lock_guard<std::mutex> guard(log.lock);
    write_pending_locked(log); // to the destination they were recorded for
    if (log.fd != STDERR_FILENO) ::close(log.fd);
    log.fd = fd;
    log.path = fd == STDERR_FILENO ? std::string() : std::string(path);
    return true;
}

bool uPrintCrashInfo_SetDumpPath(const char* profile_folder) {
    if (profile_folder == nullptr || *profile_folder == 0) return false;
    std::string folder(profile_folder);
    if (folder.back() != '/') folder += '/';
    folder += "crash reports";
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return uPrintCrashInfo_SetLogPath((folder + "/crash.log").c_str());
}

std::string uPrintCrashInfo_GetLogPath() {
    crash_log& log = the_log();
    std::lock_guard<std::mutex> guard(log.lock);
    return log.path;
}

bool uPrintCrashInfo_StartLogging(const char* path) {
    int fd = -1;
    if (path != nullptr && *path != 0) fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    crash_log& log = the_log();
    std::lock_guard<std::mutex> guard(log.lock);
    write_pending_locked(log);
    if (log.run_log_fd >= 0) ::close(log.run_log_fd);
    log.run_log_fd = fd;
    return fd >= 0 || path == nullptr || *path == 0;
}

void uPrintCrashInfo_SetComponentList(const char* text) {
    const std::size_t size = text ? std::strlen(text) : 0;
    char* copy = new char[size + 1];
    std::memcpy(copy, text ? text : "", size);
    copy[size] = 0;
    delete[] g_component_list.exchange(copy);
}

const char* uPrintCrashInfo_GetComponentList() {
    const char* text = g_component_list.load();
    return text ? text : "";
}

void uPrintCrashInfo_AddEnvironmentInfo(const char* text) {
    static std::mutex lock; // orders the writers; the reader takes the pointer alone
    std::lock_guard<std::mutex> guard(lock);
    const char* before = uPrintCrashInfo_GetEnvironmentInfo();
    std::string lines(before);
    lines += text ? text : "";
    lines += '\n';
    char* copy = new char[lines.size() + 1];
    std::memcpy(copy, lines.c_str(), lines.size() + 1);
    delete[] g_environment_info.exchange(copy);
}

const char* uPrintCrashInfo_GetEnvironmentInfo() {
    const char* text = g_environment_info.load();
    return text ? text : "";
}

uCallStackTracker::uCallStackTracker(const char* label) noexcept {
    if (t_depth < max_labels) t_labels[t_depth] = label;
    ++t_depth;
}

uCallStackTracker::~uCallStackTracker() {
    --t_depth;
}

std::string uCallStackTracker::current_stack() {
    std::string text;
    const std::size_t kept = t_depth < max_labels ? t_depth : max_labels;
    for (std::size_t i = 0; i < kept; ++i) {
        if (i > 0) text += " > ";
        text += t_labels[i] ? t_labels[i] : "";
    }
    if (t_depth > kept) text += " > ...";
    return text;
}
