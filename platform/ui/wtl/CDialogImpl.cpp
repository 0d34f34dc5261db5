// Routing a dialog's messages to the message map of the object tied to it.
#include "platform/ui/wtl/CDialogImpl.h"

#include <map>
#include <utility>

namespace ui {

namespace {

// Holds an object from its window's first message until WM_NCDESTROY or the object's destructor.
thread_local std::map<HWND, CDialogImplBase*> dialogs;
// The object whose window is being created; the handle is unknown until the first message arrives.
thread_local CDialogImplBase* creating = nullptr;

} // namespace

HINSTANCE resource_instance() {
    // Only the address matters: it is non-null and the same on each call.
    static int tag;
    return reinterpret_cast<HINSTANCE>(&tag);
}

INT_PTR CDialogImplBase::dialog_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    auto it = dialogs.find(hwnd);
    CDialogImplBase* self = it != dialogs.end() ? it->second : nullptr;
    if (!self && creating) {
        // Cleared at once, so a dialog opened from a handler is not tied to this object too.
        self = std::exchange(creating, nullptr);
        self->m_hWnd = hwnd;
        dialogs[hwnd] = self;
    }
    return self ? self->route(hwnd, msg, wparam, lparam) : FALSE;
}

INT_PTR CDialogImplBase::route(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    const MSG m{hwnd, msg, wparam, lparam, 0, POINT{}};
    const MSG* outer = std::exchange(current_, &m);
    // This copy keeps the flag readable after the object is gone.
    const std::shared_ptr<bool> alive = alive_;
    LRESULT result = 0;
    const BOOL handled = ProcessWindowMessage(hwnd, msg, wparam, lparam, result, 0);
    // A handler that destroyed the dialog may have taken its object with it.
    if (!*alive) return handled;
    current_ = outer;
    if (msg == WM_NCDESTROY && m_hWnd == hwnd) {
        // Everything is untied before OnFinalMessage, since no member may be touched after it.
        dialogs.erase(hwnd);
        m_hWnd = nullptr;
        OnFinalMessage(hwnd); // may delete this
        return handled;
    }
    if (!handled) return msg == WM_INITDIALOG ? TRUE : FALSE;
    switch (msg) {
    case WM_INITDIALOG:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
        // For these messages the dialog procedure returns the result itself, not through
        // DWLP_MSGRESULT.
        return static_cast<INT_PTR>(result);
    default:
        if (::ui::IsWindow(hwnd)) SetWindowLongPtr(hwnd, DWLP_MSGRESULT, result);
        return TRUE;
    }
}

INT_PTR CDialogImplBase::do_modal(HINSTANCE module, const DialogTemplate* dialog, HWND owner, LPARAM param) {
    if (m_hWnd || !dialog) return -1;
    creating = this;
    const INT_PTR r = DialogBoxIndirectParam(module, dialog, owner, dialog_proc, param);
    // Still set only if no message arrived; left behind, it would claim another dialog's window.
    if (creating == this) creating = nullptr;
    return r;
}

HWND CDialogImplBase::do_create(HINSTANCE module, const DialogTemplate* dialog, HWND owner, LPARAM param) {
    if (m_hWnd || !dialog) return nullptr;
    creating = this;
    HWND hwnd = CreateDialogIndirectParam(module, dialog, owner, dialog_proc, param);
    if (creating == this) creating = nullptr;
    return hwnd;
}

CDialogImplBase::~CDialogImplBase() {
    *alive_ = false;
    if (m_hWnd) dialogs.erase(m_hWnd);
    if (creating == this) creating = nullptr;
}

} // namespace ui
