// The keys of --play on a terminal, and the event the audio callback sets
// after each refill. The terminal is put into non-canonical mode without echo
// (signals stay on, so Ctrl-C still interrupts) while keys are read, and put
// back as it was whenever reading stops.
#pragma once

#include <functional>

// Commands of the play keys.
enum PlayKey {
    kKeyNone = 0,
    kKeyBack = 1,     // Left
    kKeyForward = 2,  // Right
    kKeyRestart = 3,  // Home
    kKeyNext = 4,     // End
    kKeyPrevious = 5, // Page Up
    kKeyNextPage = 6, // Page Down
    kKeyQuit = 7,     // Esc, q
    kKeyPause = 8,    // Space, p
};

// Decodes one key from a terminal's bytes. nextByte(timeoutMs) returns the
// next byte or -1 when none came within the time; the first call waits 0 ms.
// Escape sequences: ESC [ C / D / H / F / 1~ / 4~ / 5~ / 6~ / 7~ / 8~ and
// ESC O H / F; a lone ESC (nothing within 50 ms) is Esc. Other keys give
// kKeyNone; -1 at once gives kKeyNone too.
int decodeKey(const std::function<int(int timeoutMs)>& nextByte);

class ConsoleKeyWatcher {
public:
    // Keys are read only when standard input is a terminal; then /dev/tty is
    // opened and switched to key-at-a-time mode. Throws when the event cannot
    // be made.
    ConsoleKeyWatcher();
    ~ConsoleKeyWatcher();
    ConsoleKeyWatcher(const ConsoleKeyWatcher&) = delete;
    ConsoleKeyWatcher& operator=(const ConsoleKeyWatcher&) = delete;

    struct WaitResult {
        bool eventSet = false;
        bool inputReady = false;
        bool timedOut = false;
    };
    // Waits for the event or a key (negative: no limit); the event is reset
    // when it ended the wait.
    WaitResult wait(int timeoutMs);
    // Sets the event; safe from any thread.
    void wake();
    // One key from the terminal, kKeyNone when none is there.
    int readKey();
    bool isConsole() const { return m_tty >= 0; }
    // Puts the terminal back as it was / into key mode again.
    void restoreTerminal();
    void enterKeyMode();

private:
    int m_event = -1;
    int m_tty = -1;
    bool m_keyMode = false;
    struct Saved;
    Saved* m_saved = nullptr;
};
