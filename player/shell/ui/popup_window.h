// The popup that shows a long text (an error report, a log excerpt) and the
// popup message services that make it. Without a display the console is
// where the user reads it, so every popup also goes there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/system/window.h"
#include "platform/ui/controls/dialog.h"

namespace tlyn_shell {

// Dialog command identifiers shared by the popup and the message box.
inline constexpr uint32_t WM_COMMAND = 0x0111;
inline constexpr uint32_t IDOK = 1;
inline constexpr uint32_t IDCANCEL = 2;
inline constexpr uint32_t VK_RETURN = 0x0D;
inline constexpr uint32_t VK_ESCAPE = 0x1B;

// Window handles of the window layer carry the value of their platform
// window's handle.
inline ui::HWND hwnd_of(platform::window_handle h) {
    return reinterpret_cast<ui::HWND>(static_cast<uintptr_t>(h.value));
}
inline platform::window_handle handle_of(ui::HWND hwnd) {
    return platform::window_handle{static_cast<uint64_t>(reinterpret_cast<uintptr_t>(hwnd))};
}

// The text up to length bytes or its first NUL; -1 means up to the NUL.
std::string bounded_text(const char* text, std::ptrdiff_t length);
// The text as the popup's read-only box shows it: every CR dropped and
// every LF written as CR LF, so a CR LF pair and a lone LF end a line and a
// lone CR joins its neighbours.
std::string popup_display_text(const std::string& message);

// One open popup (dialog 256 with its text box 1077). Lives on the main
// thread from creation until OK or Cancel (Enter or Escape) destroys it.
class popup_window {
public:
    static constexpr uint32_t dialog_id = 256;
    static constexpr uint32_t text_control_id = 1077;

    // Main thread. Owner: the parent, else the main window. With neither,
    // or without a message loop on this thread, no window is made. The
    // title and text go to the console in every case.
    static void show(platform::window_handle parent, const std::string& message, const std::string& title);

    // The popups open now, oldest first. Main thread.
    static const std::vector<popup_window*>& open_windows();

    const std::string& title() const { return m_title; }
    // With CR LF line ends.
    const std::string& text() const { return m_text; }
    platform::window_handle owner() const { return m_owner; }
    platform::window_handle handle() const;

    popup_window(const popup_window&) = delete;
    popup_window& operator=(const popup_window&) = delete;

private:
    popup_window(platform::window_handle owner, std::string text, std::string title);
    ~popup_window();

    static ui::INT_PTR dialog_proc(ui::HWND dialog, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam);
    // Set-up of dialog 256 once its controls exist.
    void set_up(ui::HWND dialog);
    void on_destroyed();

    platform::window_handle m_owner;
    std::string m_text;
    std::string m_title;
    ui::HWND m_dialog = nullptr;
};

} // namespace tlyn_shell
