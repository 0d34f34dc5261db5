// The bridge tests' world: a session bus of their own (a dbus-daemon child
// on a socket in a temporary folder, never the user's bus), a private
// runtime folder, and the peers that talk to the bridge from outside:
// busctl, playerctl and the python client beside these tests. Header only.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "player/core/tests/support/startup_test_support.h"

extern char** environ;

namespace bridge_test {

namespace fs = std::filesystem;

using startup_test::read_file;
using startup_test::wait_until;

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

inline std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The output of a shell command (standard error discarded), without the
// last line break.
inline std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// A command in the background, its standard output and error in a file.
class background {
public:
    background(const std::string& command, const std::string& output) : m_output(output) {
        const std::string line = "exec " + command + " >" + quoted(output) + " 2>&1";
        const char* argv[] = {"/bin/sh", "-c", line.c_str(), nullptr};
        if (::posix_spawn(&m_pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            m_pid = -1;
    }
    background(const background&) = delete;
    background& operator=(const background&) = delete;
    ~background() { stop(); }

    std::string output() const { return read_file(m_output); }
    bool has_line(const std::string& line) const {
        for (const std::string& l : lines_of(output()))
            if (l == line) return true;
        return false;
    }
    // True once the command has ended by itself.
    bool ended() {
        if (m_pid < 0) return true;
        if (::waitpid(m_pid, nullptr, WNOHANG) != m_pid) return false;
        m_pid = -1;
        return true;
    }
    void stop() {
        if (m_pid < 0) return;
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    std::string m_output;
};

// The daemon and the folder, both gone with the object. The constructor
// points DBUS_SESSION_BUS_ADDRESS and XDG_RUNTIME_DIR of this process (and
// so of every peer it starts) at them.
class private_session_bus {
public:
    private_session_bus() {
        char pattern[] = "/tmp/tam-mpris-XXXXXX";
        folder = ::mkdtemp(pattern);
        runtime = folder + "/run";
        fs::create_directories(runtime);
        ::chmod(runtime.c_str(), 0700);
        if (const char* earlier = std::getenv("XDG_RUNTIME_DIR")) m_earlier_runtime = earlier;
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        int out[2];
        if (::pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> args = {"dbus-daemon",     "--session",
                                         "--nofork",        "--nopidfile",
                                         "--print-address", "--address=unix:path=" + folder + "/bus"};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawnp(&m_pid, "dbus-daemon", &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // The daemon prints its address once it listens.
        char c;
        while (m_pid > 0 && ::read(out[0], &c, 1) == 1 && c != '\n')
            address += c;
        ::close(out[0]);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    private_session_bus(const private_session_bus&) = delete;
    private_session_bus& operator=(const private_session_bus&) = delete;
    ~private_session_bus() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        if (m_earlier_runtime.empty())
            ::unsetenv("XDG_RUNTIME_DIR");
        else
            ::setenv("XDG_RUNTIME_DIR", m_earlier_runtime.c_str(), 1);
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    bool running() const { return m_pid > 0 && !address.empty(); }

    // The python client beside these tests, on the system's python, which
    // has the D-Bus bindings.
    static std::string peer() {
        return "/usr/bin/python3 " +
               quoted(std::string(TAM_SOURCE_DIR) + "/media-controls/tests/mpris_peer.py");
    }

    // A name on the bus has an owner.
    static bool has_owner(const std::string& name) {
        return output_of("busctl --user call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus "
                         "NameHasOwner s " +
                         quoted(name)) == "b true";
    }

    std::string folder;
    std::string runtime;
    std::string address;

private:
    pid_t m_pid = -1;
    std::string m_earlier_runtime;
};

} // namespace bridge_test
