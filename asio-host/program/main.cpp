// asiohost32: serves the pipe protocol on standard input and output for the
// output component that started it, driving one sound driver at a time.
//
// Exit codes: 0 after a quit request or the end of input, -1 when a standard
// stream is missing, 3 when a processor fault or an abort ended the process
// (a crashing driver among them), so that the component can tell a crash
// from an orderly end.
#include "asio-host/protocol.h"
#include "asio-host/session.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

constexpr int faultExitCode = 3;

[[noreturn]] void onFault(int) {
    _exit(faultExitCode);
}

void installFaultHandlers() {
    struct sigaction action {};
    action.sa_handler = onFault;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
        sigaction(signal, &action, nullptr);
    // A component that went away turns the next write into a failure of its own.
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace

int main() {
    installFaultHandlers();
    if (fcntl(STDIN_FILENO, F_GETFD) < 0 || fcntl(STDOUT_FILENO, F_GETFD) < 0) return -1;

    asiohost::stdinStream in(STDIN_FILENO);
    asiohost::stdoutStream out(STDOUT_FILENO);
    try {
        asiohost::commandLoop(in, out);
    } catch (const std::exception& ended) {
        // Every way out of the loop ends the host orderly; the line tells a
        // reader of the component's log which one it was.
        std::fprintf(stderr, "asiohost32: %s\n", ended.what());
    }

    auto& session = asiohost::session::instance();
    std::unique_ptr<asiohost::driverHandle> driver;
    {
        std::lock_guard hold(session.lock());
        driver = session.closeAndTakeDriver();
    }
    // Released without the lock: the driver may wait for its callback threads.
    driver.reset();
    return 0;
}
