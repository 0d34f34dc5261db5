// A private X server for tests that need a desktop: Xvfb on a display number
// it picks itself, so that a server the test program runs under stays as it
// is. Stopped with the object, or earlier by stop(). It never resets when its
// last client leaves (-noreset): a client connecting during a reset is
// refused or left unanswered. Header only.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace ui_testing {

class private_x_server {
public:
    // screen: Xvfb's "-screen 0" geometry, such as "640x480x24".
    explicit private_x_server(const char* screen = "1024x768x24") {
        int fds[2];
        if (::pipe(fds) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0", screen,
                     static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        ::close(fds[1]);
        std::string number;
        char c;
        while (m_pid > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (!number.empty()) m_display = ":" + number;
    }
    ~private_x_server() { stop(); }
    private_x_server(const private_x_server&) = delete;
    private_x_server& operator=(const private_x_server&) = delete;

    // ":N", the value for DISPLAY; empty when the server did not start.
    const std::string& display() const { return m_display; }

    void stop() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

} // namespace ui_testing
