#include "platform/shared/bugcheck.h"

#include "platform/shared/crash_info.h"

#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <string>
#include <unistd.h>

namespace {

void write_stderr(const std::string& text) {
    ssize_t r = ::write(STDERR_FILENO, text.data(), text.size());
    (void)r; // the process is ending; nothing to do about a failed report
}

} // namespace

void uBugCheck() {
    // The report goes to standard error rather than the crash log, so that the
    // log's last line stays the reason the caller recorded.
    try {
        write_stderr("Fatal check failed; call stack: " + uCallStackTracker::current_stack() + "\n");
    } catch (...) {
        // out of memory: the backtrace below still says where
    }
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, STDERR_FILENO);
    std::abort();
}

void uBugCheck(const char* message) {
    static const char prefix[] = "TLYN_BugCheck: ";
    try {
        std::string line(prefix);
        line += message ? message : "";
        uPrintCrashInfo_OnEvent(line.c_str(), static_cast<std::ptrdiff_t>(line.size()));
    } catch (...) {
        uPrintCrashInfo_OnEvent(prefix, -1);
    }
    uBugCheck();
}
