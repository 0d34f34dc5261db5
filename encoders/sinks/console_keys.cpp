// Terminal keys and the wake-up event of the player.
#include "encoders/sinks/console_keys.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

// Turns terminal bytes into play commands and lets a player sleep until a key or an event arrives.
// The watcher polls an eventfd, which wake() raises, together with its own /dev/tty descriptor.
// After wait() reports inputReady, readKey() runs decodeKey() over that descriptor, with short
// timeouts to tell a lone Esc from a sequence. Key mode and the saved terminal modes are paired:
// m_keyMode records whether there is anything to restore.
int decodeKey(const std::function<int(int timeoutMs)>& nextByte) {
    const int first = nextByte(0);
    switch (first) {
    case ' ':
    case 'p':
    case 'P':
        return kKeyPause;
    case 'q':
    case 'Q':
        return kKeyQuit;
    case 0x1b:
        break;
    default:
        return kKeyNone;
    }
    const int second = nextByte(50);
    if (second < 0) return kKeyQuit; // a lone Esc
    if (second != '[' && second != 'O') return kKeyNone;
    const int third = nextByte(50);
    switch (third) {
    case 'C':
        return kKeyForward;
    case 'D':
        return kKeyBack;
    case 'H':
        return kKeyRestart;
    case 'F':
        return kKeyNext;
    default:
        break;
    }
    // Only ESC [ has the numeric form, such as ESC [ 5 ~ for Page Up.
    if (second != '[' || third < '0' || third > '9') return kKeyNone;
    int number = third - '0';
    for (int c; (c = nextByte(50)) >= 0;) {
        if (c == '~') {
            switch (number) {
            case 1:
            case 7:
                return kKeyRestart;
            case 4:
            case 8:
                return kKeyNext;
            case 5:
                return kKeyPrevious;
            case 6:
                return kKeyNextPage;
            default:
                return kKeyNone;
            }
        }
        if (c < '0' || c > '9') return kKeyNone; // modifiers and the like are ignored
        number = number * 10 + (c - '0');
    }
    return kKeyNone;
}

struct ConsoleKeyWatcher::Saved {
    termios modes;
};

ConsoleKeyWatcher::ConsoleKeyWatcher() {
    m_event = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_event < 0) throw std::runtime_error("eventfd failed");
    if (::isatty(STDIN_FILENO)) {
        // A separate open of the terminal keeps O_NONBLOCK off the descriptor shared as standard
        // input.
        m_tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        m_saved = new Saved;
        if (m_tty >= 0 && ::tcgetattr(m_tty, &m_saved->modes) != 0) {
            ::close(m_tty);
            // Without saved modes nothing could be restored, so the watcher then acts as if there
            // were no terminal.
            m_tty = -1;
        }
    }
    enterKeyMode();
}

ConsoleKeyWatcher::~ConsoleKeyWatcher() {
    // Must come before the close, as it needs the descriptor.
    restoreTerminal();
    if (m_tty >= 0) ::close(m_tty);
    ::close(m_event);
    delete m_saved;
}

void ConsoleKeyWatcher::enterKeyMode() {
    if (m_tty < 0 || m_keyMode) return;
    termios modes = m_saved->modes;
    modes.c_lflag &= ~tcflag_t(ICANON | ECHO);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    // Stays false if the switch failed, so restoreTerminal() then leaves the terminal alone.
    m_keyMode = ::tcsetattr(m_tty, TCSANOW, &modes) == 0;
}

void ConsoleKeyWatcher::restoreTerminal() {
    if (m_tty < 0 || !m_keyMode) return;
    ::tcsetattr(m_tty, TCSANOW, &m_saved->modes);
    m_keyMode = false;
}

ConsoleKeyWatcher::WaitResult ConsoleKeyWatcher::wait(int timeoutMs) {
    // Without a terminal, poll() is given only the first entry.
    pollfd fds[2] = {{m_event, POLLIN, 0}, {m_tty, POLLIN, 0}};
    WaitResult result;
    const int n = ::poll(fds, m_tty >= 0 ? 2 : 1, timeoutMs);
    if (n == 0) {
        result.timedOut = true;
        return result;
    }
    if (n < 0) return result; // a signal: the caller looks again
    if (fds[0].revents & POLLIN) {
        uint64_t count;
        // Reading resets the counter to 0, so several wake() calls before one wait() count as a
        // single event.
        while (::read(m_event, &count, sizeof count) < 0 && errno == EINTR) {
        }
        result.eventSet = true;
    }
    result.inputReady = m_tty >= 0 && (fds[1].revents & POLLIN);
    return result;
}

void ConsoleKeyWatcher::wake() {
    const uint64_t one = 1;
    ssize_t ignored = ::write(m_event, &one, sizeof one);
    (void)ignored;
}

int ConsoleKeyWatcher::readKey() {
    if (m_tty < 0) return kKeyNone;
    return decodeKey([this](int timeoutMs) {
        pollfd fd{m_tty, POLLIN, 0};
        // With a timeout of 0 the poll is skipped; the non-blocking read fails at once when no
        // byte is there.
        if (timeoutMs > 0 && ::poll(&fd, 1, timeoutMs) <= 0) return -1;
        unsigned char byte;
        return ::read(m_tty, &byte, 1) == 1 ? int(byte) : -1;
    });
}
