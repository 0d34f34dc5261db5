// The window of a long job's progress: one of three dialogs (the bar alone,
// with the item line, with the item line and a second bar) that shows what
// the run's progress_dialog state holds and presses its buttons. Main
// thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/types.h"
#include "player/core/services/threaded_process.h"

namespace tlyn_core {

// The template for the run's (normalised) flags.
int progress_window_template(uint32_t flags);

// Centres the window over the other window's rectangle, kept inside the
// work area of the monitor that holds it; moves and shows it (without
// activating it when activate is false), never resizes it.
void center_window_on(ui::HWND window, ui::HWND over, bool activate);

class progress_window {
public:
    // Makes the window, hidden, owned by owner (null: none); the buttons
    // the flags leave out are hidden or disabled. Throws
    // std::runtime_error when the window cannot be made.
    progress_window(progress_dialog& run, uint32_t flags, ui::HWND owner, const std::string& title);
    // Destroys the window when it still stands; the run is not told.
    ~progress_window();
    progress_window(const progress_window&) = delete;
    progress_window& operator=(const progress_window&) = delete;

    ui::HWND handle() const { return m_hwnd; }
    // Brings the controls in line with the state: only those whose value
    // changed are touched; shows the window once the state says so.
    void update(const progress_window_state& state);
    // Destroys the window when it still stands; the run is not told.
    void destroy();
    // Hands the activation to the owner when the window or one of its
    // controls holds it; before the window goes at the job's end.
    void release_activation();

private:
    static ui::INT_PTR proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam);
    void init();
    void show(bool take_focus);
    void set_item(const std::string& text, bool is_path);

    progress_dialog& m_run;
    const uint32_t m_flags;
    ui::HWND m_owner;
    ui::HWND m_hwnd = nullptr;
    std::string m_title;
    bool m_destroying = false; // the window goes because the run ends it
    bool m_shown = false;
    bool m_item_is_path = false;
    std::string m_item;
    int m_percent = -1;
    int m_secondary = -1;
    bool m_paused = false;
};

} // namespace tlyn_core
