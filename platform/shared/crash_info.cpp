#include "platform/shared/crash_info.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct crash_log {
    std::mutex lock; // guards fd and path; held across a write so that a path
                     // change never closes the descriptor under a writer
    int fd = STDERR_FILENO;
    std::string path;
    int run_log_fd = -1; // the per-run log, when one was started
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

// Labels of the calling thread, innermost last. A fixed array keeps the
// tracker free of allocation; labels beyond it are counted but not kept.
constexpr std::size_t max_labels = 64;
thread_local const char* t_labels[max_labels];
thread_local std::size_t t_depth = 0;

} // namespace

void uPrintCrashInfo_OnEvent(const char* text, std::ptrdiff_t length) {
    if (text == nullptr) text = "";
    const std::size_t size = length < 0 ? std::strlen(text) : static_cast<std::size_t>(length);
    std::string line;
    try {
        line.reserve(size + 1);
        line.append(text, size);
        if (line.empty() || line.back() != '\n') line.push_back('\n');
    } catch (...) {
        return; // out of memory: the event is lost, the caller goes on
    }
    crash_log& log = the_log();
    std::lock_guard<std::mutex> guard(log.lock);
    write_all(log.fd, line.data(), line.size());
    if (log.run_log_fd >= 0) write_all(log.run_log_fd, line.data(), line.size());
}

bool uPrintCrashInfo_SetLogPath(const char* path) {
    int fd = STDERR_FILENO;
    if (path != nullptr && *path != 0) {
        fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) return false;
    }
    crash_log& log = the_log();
    std::lock_guard<std::mutex> guard(log.lock);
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
