// The keyboard behaviour users expect of edit controls: Enter and Escape
// callbacks, Ctrl+A selecting all, Ctrl+Backspace and Ctrl+Delete deleting a
// word, and the dialog codes that let Enter and Escape reach the dialog or
// stay in the edit. Owner thread of the edit.
#pragma once

#include <functional>

#include "platform/ui/core/types.h"

class CEditKeyHooks {
public:
    // Subclasses the edit and returns the hooks, which live until the edit is
    // destroyed (they delete themselves with its final message). Callers then
    // set the callbacks and flags. Null for a window that is no window of
    // this thread.
    static CEditKeyHooks* attach(ui::HWND edit);

    // The WM_KEYDOWN features are active.
    bool enabled = true;
    // Without onEscape, Escape is left to the dialog.
    bool escapeToDialog = true;
    // Without onEnter, Enter is left to the dialog.
    bool enterToDialog = false;
    // Every WM_GETDLGCODE is answered with DLGC_WANTALLKEYS.
    bool wantAllKeys = false;
    std::function<void()> onEnter;
    std::function<void()> onEscape;
    // Gets every message these hooks do not take, before the edit does; true
    // when it took the message, with its result.
    std::function<bool(ui::HWND, ui::UINT, ui::WPARAM, ui::LPARAM, ui::LRESULT&)> chained;

protected:
    CEditKeyHooks() = default;
    virtual ~CEditKeyHooks() = default;
    // The hooks' own handling; true when they took the message.
    bool handle(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam, ui::LRESULT& result);

private:
    static ui::LRESULT proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                            ui::UINT_PTR id, ui::DWORD_PTR self);

    // The character and the scan code whose next WM_CHAR is dropped, so that
    // a handled key leaves no character and no beep behind.
    ui::WPARAM m_swallowChar = 0;
    ui::UINT m_swallowScan = 0;
};
