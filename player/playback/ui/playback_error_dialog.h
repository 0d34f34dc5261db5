// The playback error window: dialog 256 showing what the error window's
// state holds, opened when the state opens, refilled as messages arrive,
// closing the state when the user closes it. Main thread.
#pragma once

#include <functional>

#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/types.h"
#include "player/playback/control/playback_error_window.h"

namespace tlyn_playback {

class playback_error_dialog {
public:
    // close: what closing the window does to the state.
    playback_error_dialog(tlyn::playback_error_window_state& state, std::function<void()> close);
    ~playback_error_dialog();
    playback_error_dialog(const playback_error_dialog&) = delete;
    playback_error_dialog& operator=(const playback_error_dialog&) = delete;

    // After a report: opens the window, owned by owner and without taking
    // the activation, when the state has opened; refills its text when the
    // state holds more.
    void sync(ui::HWND owner);
    // Takes the window down, the state left as it is: the program is ending.
    void destroy();
    // The open window, or null.
    ui::HWND window() const { return m_hwnd; }

private:
    static ui::INT_PTR proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam);
    void fit_text();

    tlyn::playback_error_window_state& m_state;
    std::function<void()> m_close;
    ui::HWND m_hwnd = nullptr;
    unsigned m_shown_count = 0;
};

// The program's window over the program's error window state.
playback_error_dialog& program_playback_error_dialog();

} // namespace tlyn_playback
