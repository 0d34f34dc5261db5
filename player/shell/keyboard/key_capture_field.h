// An edit control that takes the key combination the user presses instead of
// typed text: every key-down becomes a shortcut key code, shown as its key
// text, reported through the edit's EN_CHANGE, and combinations likely to
// get in the way of typing elsewhere get a warning balloon. Main thread.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/ui/core/types.h"

class CTooltipBalloon;

namespace tlyn_shell {

enum class key_warning { none, playback, character, editing, shift, ctrl_alt, shift_ctrl_alt };

// The warning a key code earns; none for keys that type nothing on their own.
key_warning key_capture_warning(uint32_t key);
// The balloon's text for a warning; null for none.
const char* key_capture_warning_text(key_warning warning);

class key_capture_field {
public:
    key_capture_field();
    ~key_capture_field();
    key_capture_field(const key_capture_field&) = delete;
    key_capture_field& operator=(const key_capture_field&) = delete;

    // Subclasses the edit; its text then follows the captured key.
    void attach(ui::HWND edit);
    // Shows the key (0: the empty text); the edit reports EN_CHANGE.
    void set_key(uint32_t key);
    uint32_t get_key() const { return m_key; }
    // Hides the balloon, unless the edit is gone.
    void hide_warning();

private:
    static ui::LRESULT subclass_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                                     ui::UINT_PTR id, ui::DWORD_PTR data);
    void capture(ui::UINT vk);
    void show_warning();

    uint32_t m_key = 0;
    ui::HWND m_edit = nullptr;
    bool m_destroyed = false;
    std::unique_ptr<CTooltipBalloon> m_tooltip;
};

} // namespace tlyn_shell
