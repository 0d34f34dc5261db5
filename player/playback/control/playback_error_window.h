// Where playback errors go: the console, and a small window that collects the
// messages of a burst of errors instead of one popup per error. This is the
// window's state (open or closed, its text, how many messages it holds, when
// it was last closed); the window (player/playback/ui/playback_error_dialog.h)
// shows it and closes it.
//
// Main thread only: the engine's errors reach it through main-thread
// callbacks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tlyn {

class playback_error_window_state {
public:
    // Milliseconds of a clock that never goes back.
    using clock = std::function<uint64_t()>;

    // The window holds this many messages; the next one adds the "(...)"
    // marker instead, and later ones are dropped.
    static constexpr unsigned max_messages = 33;
    // After the window is closed, errors reach only the console for this
    // long, so that a burst the user dismissed does not open it again.
    static constexpr uint64_t quiet_period_ms = 10000;

    explicit playback_error_window_state(clock now);

    // One error: appended to the open window, or opens it when popups are
    // on and the quiet period is over. The console is the caller's.
    void report(const std::string& text, bool popups_on);
    // What closing the window (OK, Cancel, Enter, Escape) does. Nothing when
    // it is closed.
    void close();
    // Ends a quiet period at once: the next error opens the window again.
    void end_quiet_period();

    bool is_open() const { return m_open; }
    // The window's text.
    const std::string& text() const { return m_text; }
    // Messages counted into the window, the marker included; 0 when closed.
    unsigned message_count() const { return m_count; }

private:
    clock m_now;
    bool m_open = false;
    std::string m_text;
    unsigned m_count = 0;
    bool m_ever_closed = false;
    uint64_t m_closed_at = 0;
};

// The program's error window.
playback_error_window_state& playback_error_window();

// Where playback error reports go once the console has them (an initquit
// hook of this module installs it at start): the window takes the text while
// "playback.showErrorPopups" is on. A start of playback, which clears the
// popup suppression, ends a quiet period.
void playback_error_window_take(const std::string& text);
// What the window's OK and Cancel do: closes it, and suppresses new popups
// for the quiet period.
void playback_error_window_close();

} // namespace tlyn
