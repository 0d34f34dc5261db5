// An edit box in which Ctrl+A (without Shift or Alt) selects the whole text
// and scrolls the caret into view, as single-line boxes do; the multi-line
// box of the cookie paste dialog is one. Attached to an existing edit box of
// a dialog and detached with its window. Main thread.
#pragma once

#include "platform/ui/core/types.h"

template <class T> class CCtrlAEditImpl {
public:
    // True when the message was the Ctrl+A key press, which is then taken.
    bool HandleCtrlA(ui::UINT msg, ui::WPARAM wparam);
};

class CCtrlAEdit : public CCtrlAEditImpl<CCtrlAEdit> {
public:
    CCtrlAEdit() = default;
    ~CCtrlAEdit();
    CCtrlAEdit(const CCtrlAEdit&) = delete;
    CCtrlAEdit& operator=(const CCtrlAEdit&) = delete;

    // False for a window that is not there, or when one is attached already.
    bool SubclassWindow(ui::HWND edit);
    void UnsubclassWindow();

    ui::HWND m_hWnd = nullptr;

private:
    static ui::LRESULT proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                            ui::UINT_PTR id, ui::DWORD_PTR data);
};
