#include "platform/shared/crash_handler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/shared/crash_info.h"
#include "platform/shared/panic_handler.h"

namespace {

constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int termination_signals[] = {SIGTERM, SIGINT, SIGHUP};

std::atomic<int> g_log_fd{-1};
std::atomic<int> g_termination_fd{-1};
volatile sig_atomic_t g_last_termination = 0;

// Only async-signal-safe calls from here on.
void put(int fd, const char* text) {
    std::size_t size = std::strlen(text);
    while (size > 0) {
        const ssize_t n = ::write(fd, text, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        size -= static_cast<std::size_t>(n);
    }
}

void put_number(int fd, long value) {
    char digits[24];
    char* end = digits + sizeof(digits) - 1;
    *end = 0;
    char* p = end;
    const bool negative = value < 0;
    unsigned long v = negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (negative) *--p = '-';
    put(fd, p);
}

const char* signal_name(int sig) {
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

void on_crash(int sig, siginfo_t* info, void*) {
    const int saved_errno = errno;
    // The last events before the crash come before its report.
    uPrintCrashInfo_WritePendingOnCrash();
    int fd = g_log_fd.load();
    if (fd < 0) fd = STDERR_FILENO;
    put(fd, "Crash: ");
    put(fd, signal_name(sig));
    put(fd, " (signal ");
    put_number(fd, sig);
    put(fd, "), process ");
    put_number(fd, static_cast<long>(::getpid()));
    if (info != nullptr && (sig == SIGSEGV || sig == SIGBUS)) {
        put(fd, ", address ");
        put_number(fd, static_cast<long>(reinterpret_cast<intptr_t>(info->si_addr)));
    }
    put(fd, "\nBacktrace:\n");
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, fd);
    // The labels are joined into a string, which allocates; it comes last so
    // that a crash inside the allocator still leaves the lines above.
    try {
        const std::string labels = uCallStackTracker::current_stack();
        put(fd, "Call stack labels: ");
        put(fd, labels.c_str());
        put(fd, "\n");
    } catch (...) {
        put(fd, "Call stack labels: unavailable\n");
    }
    const char* environment = uPrintCrashInfo_GetEnvironmentInfo();
    if (*environment != 0) {
        put(fd, "Environment:\n");
        put(fd, environment);
    }
    const char* components = uPrintCrashInfo_GetComponentList();
    if (*components != 0) {
        put(fd, "Components:\n");
        put(fd, components);
        if (components[std::strlen(components) - 1] != '\n') put(fd, "\n");
    }
    // Handlers record what their thread was working on (the library names the
    // file it was reading); they run last, as they may allocate.
    uRunPanicHandlers();
    errno = saved_errno;
    // SA_RESETHAND restored the default action: the signal ends the process
    // as it would have without this handler.
    ::raise(sig);
}

void on_termination(int sig) {
    const int saved_errno = errno;
    g_last_termination = sig;
    const int fd = g_termination_fd.load();
    if (fd >= 0) {
        const uint64_t one = 1;
        ssize_t n = ::write(fd, &one, sizeof(one));
        (void)n; // a full counter is still readable, which is all that matters
    }
    errno = saved_errno;
}

} // namespace

void crash_handler_install() {
    // backtrace() loads its unwinder on first use; done here, not in the
    // handler, where loading a library could deadlock. Since glibc 2.34 it
    // loads it before it looks at the size, so asking for no frame loads it
    // without reading the unwind tables of every module on this stack.
    void* frames[1];
#if __GLIBC_PREREQ(2, 34)
    ::backtrace(frames, 0);
#else
    ::backtrace(frames, 1);
#endif

    static char alternate_stack[64 * 1024];
    stack_t stack{};
    stack.ss_sp = alternate_stack;
    stack.ss_size = sizeof(alternate_stack);
    ::sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = on_crash;
    action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int sig : crash_signals)
        ::sigaction(sig, &action, nullptr);
}

void crash_handler_set_log_path(const char* path) {
    int fd = -1;
    if (path != nullptr && *path != 0) fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const int old = g_log_fd.exchange(fd);
    if (old >= 0) ::close(old);
}

int termination_signal_install() {
    int fd = g_termination_fd.load();
    if (fd >= 0) return fd;
    fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    g_termination_fd.store(fd);
    struct sigaction action {};
    action.sa_handler = on_termination;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int sig : termination_signals)
        ::sigaction(sig, &action, nullptr);
    return fd;
}

int termination_signal_take() {
    const int fd = g_termination_fd.load();
    if (fd >= 0) {
        uint64_t value;
        ssize_t n = ::read(fd, &value, sizeof(value));
        (void)n; // nothing to read is as good as having read it
    }
    return g_last_termination;
}
