// A private system bus for tests: a dbus-daemon on a socket in a temporary
// folder, and a stand-in for logind on it. Its Inhibit hands out one end of a
// pipe, so a test sees a lock end when the other end closes, and it can send
// PrepareForSleep. Point DBUS_SYSTEM_BUS_ADDRESS at the bus's address.
// Header only.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace logind_test {

// A dbus-daemon on a socket in a temporary folder, ended with the object.
class private_bus {
public:
    private_bus() {
        char pattern[] = "/tmp/tlyn-bus-XXXXXX";
        folder = mkdtemp(pattern);
        socket = folder + "/bus";
        // The session bus's configuration lets anybody own a name and call
        // anybody; only the address is the test's.
        std::vector<std::string> args = {"dbus-daemon", "--session", "--address=unix:path=" + socket,
                                         "--nofork", "--nopidfile"};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid = -1;
        // The socket's file appears when the daemon binds it, before it
        // listens: wait until a connection is taken.
        for (int i = 0; i < 1000 && pid > 0; ++i) {
            if (accepts_connections()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~private_bus() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::string address() const { return "unix:path=" + socket; }

    bool accepts_connections() const {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        sockaddr_un where{};
        where.sun_family = AF_UNIX;
        std::snprintf(where.sun_path, sizeof where.sun_path, "%s", socket.c_str());
        const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) == 0;
        ::close(fd);
        return ok;
    }

    pid_t pid = -1;
    std::string folder;
    std::string socket;
};

// Answers org.freedesktop.login1.Manager.Inhibit on the private bus and sends
// its PrepareForSleep signal on request.
class fake_logind {
public:
    explicit fake_logind(const std::string& address) {
        sd_bus_new(&m_bus);
        sd_bus_set_address(m_bus, address.c_str());
        sd_bus_set_bus_client(m_bus, 1);
        sd_bus_negotiate_fds(m_bus, 1);
        ready = sd_bus_start(m_bus) >= 0 &&
                sd_bus_add_object_vtable(m_bus, nullptr, "/org/freedesktop/login1",
                                         "org.freedesktop.login1.Manager", vtable, this) >= 0 &&
                sd_bus_request_name(m_bus, "org.freedesktop.login1", 0) >= 0;
        m_thread = std::thread([this] {
            while (!m_stop) {
                int r;
                {
                    std::lock_guard<std::mutex> guard(m_bus_lock);
                    r = sd_bus_process(m_bus, nullptr);
                }
                if (r > 0) continue;
                sd_bus_wait(m_bus, 20000);
            }
        });
    }
    ~fake_logind() {
        m_stop = true;
        m_thread.join();
        sd_bus_flush_close_unref(m_bus);
        for (int fd : lock_ends)
            ::close(fd);
    }

    // Sends PrepareForSleep(sleeping) to everybody listening.
    bool prepare_for_sleep(bool sleeping) {
        std::lock_guard<std::mutex> guard(m_bus_lock);
        const int r = sd_bus_emit_signal(m_bus, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                         "PrepareForSleep", "b", sleeping ? 1 : 0);
        return r >= 0 && sd_bus_flush(m_bus) >= 0;
    }

    std::vector<std::string> calls() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_calls;
    }
    // The pipe end of the n-th lock is at end of file once the holder let
    // go: released waits up to two seconds for that, held looks once.
    bool released(std::size_t n) { return poll_lock_end(n, 2000) == 1; }
    bool held(std::size_t n) { return poll_lock_end(n, 0) == 0; }

    bool ready = false;
    std::vector<int> lock_ends;

private:
    // poll's answer for the n-th lock's end; -1 when there is no such lock.
    int poll_lock_end(std::size_t n, int timeout_ms) {
        int fd;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (n >= lock_ends.size()) return -1;
            fd = lock_ends[n];
        }
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, timeout_ms);
    }

    static int inhibit(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<fake_logind*>(userdata);
        const char *what, *who, *why, *mode;
        int r = sd_bus_message_read(m, "ssss", &what, &who, &why, &mode);
        if (r < 0) return r;
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return -errno;
        {
            std::lock_guard<std::mutex> guard(self->m_lock);
            self->m_calls.push_back(std::string(what) + "|" + who + "|" + why + "|" + mode);
            self->lock_ends.push_back(fds[0]);
        }
        r = sd_bus_reply_method_return(m, "h", fds[1]);
        ::close(fds[1]);
        return r;
    }
    static constexpr sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Inhibit", "ssss", "h", inhibit, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };

    sd_bus* m_bus = nullptr;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_bus_lock; // sd-bus objects are not thread safe: held while the bus is used
    std::mutex m_lock;     // guards m_calls and lock_ends
    std::vector<std::string> m_calls;
};

} // namespace logind_test
