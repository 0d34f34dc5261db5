// Routing a window's messages to the message map of the object tied to it.
#include "platform/ui/wtl/CWindowImpl.h"

#include "platform/ui/core/cursor.h"

#include <map>
#include <utility>

namespace ui {

namespace {

// Windows made by Create, and the object being created on this thread, which
// the class procedure ties to the window at its first message.
thread_local std::map<HWND, CWindowImplRoot*> created;
thread_local CWindowImplRoot* creating = nullptr;

} // namespace

LRESULT CWindowImplRoot::class_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    auto it = created.find(hwnd);
    CWindowImplRoot* self = it != created.end() ? it->second : nullptr;
    if (!self && creating) {
        self = std::exchange(creating, nullptr);
        self->m_hWnd = hwnd;
        self->tie_ = tie::created;
        created[hwnd] = self;
    }
    if (!self) return ::ui::DefWindowProc(hwnd, msg, wparam, lparam);
    return self->route(hwnd, msg, wparam, lparam);
}

LRESULT CWindowImplRoot::subclass_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                       DWORD_PTR data) {
    return reinterpret_cast<CWindowImplRoot*>(data)->route(hwnd, msg, wparam, lparam);
}

LRESULT CWindowImplRoot::route(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    const MSG m{hwnd, msg, wparam, lparam, 0, POINT{}};
    const MSG* outer = std::exchange(current_, &m);
    const std::shared_ptr<bool> alive = alive_;
    LRESULT result = 0;
    if (!ProcessWindowMessage(hwnd, msg, wparam, lparam, result, 0) && *alive)
        result = DefWindowProc(msg, wparam, lparam);
    if (!*alive) return result;
    current_ = outer;
    if (msg == WM_NCDESTROY && m_hWnd == hwnd) {
        created.erase(hwnd);
        m_hWnd = nullptr;
        tie_ = tie::none;
        OnFinalMessage(hwnd); // may delete this
    }
    return result;
}

LRESULT CWindowImplRoot::DefWindowProc(UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (tie_) {
    case tie::subclassed:
        return DefSubclassProc(m_hWnd, msg, wparam, lparam);
    case tie::created:
        return ::ui::DefWindowProc(m_hWnd, msg, wparam, lparam);
    default:
        return 0;
    }
}

LRESULT CWindowImplRoot::DefWindowProc() {
    return current_ ? DefWindowProc(current_->message, current_->wParam, current_->lParam) : 0;
}

BOOL CWindowImplRoot::SubclassWindow(HWND hwnd) {
    if (tie_ != tie::none || !::ui::IsWindow(hwnd)) return FALSE;
    if (!SetWindowSubclass(hwnd, subclass_proc, reinterpret_cast<UINT_PTR>(this),
                           reinterpret_cast<DWORD_PTR>(this)))
        return FALSE;
    m_hWnd = hwnd;
    tie_ = tie::subclassed;
    return TRUE;
}

HWND CWindowImplRoot::UnsubclassWindow() {
    if (tie_ != tie::subclassed) return nullptr;
    HWND h = m_hWnd;
    RemoveWindowSubclass(h, subclass_proc, reinterpret_cast<UINT_PTR>(this));
    m_hWnd = nullptr;
    tie_ = tie::none;
    return h;
}

CWindowImplRoot::~CWindowImplRoot() {
    *alive_ = false;
    if (tie_ == tie::subclassed && ::ui::IsWindow(m_hWnd)) UnsubclassWindow();
    if (tie_ == tie::created) created.erase(m_hWnd);
    if (creating == this) creating = nullptr;
}

HWND CWindowImplRoot::create(const char* class_name, UINT class_style, HBRUSH background, HWND parent,
                             const RECT& rect, const char* name, DWORD style, DWORD ex_style, UINT_PTR id,
                             void* param) {
    if (tie_ != tie::none) return nullptr;
    WNDCLASS wc;
    wc.style = class_style;
    wc.lpfnWndProc = class_proc;
    wc.hbrBackground = background;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = class_name;
    RegisterClass(&wc); // 0 once registered: the class stays as first made
    creating = this;
    HWND hwnd = CreateWindowEx(ex_style, class_name, name ? name : "", style, rect.left, rect.top,
                               rect.right - rect.left, rect.bottom - rect.top, parent,
                               reinterpret_cast<HMENU>(id), nullptr, param);
    if (creating == this) creating = nullptr;
    return hwnd;
}

LRESULT reflect_notification(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) {
    HWND child = nullptr;
    switch (msg) {
    case WM_COMMAND:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
        child = reinterpret_cast<HWND>(lparam);
        break;
    case WM_NOTIFY:
        if (lparam) child = reinterpret_cast<const NMHDR*>(lparam)->hwndFrom;
        break;
    case WM_DRAWITEM:
        if (wparam && lparam) child = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam)->hwndItem;
        break;
    case WM_MEASUREITEM:
        if (wparam && lparam)
            child =
                GetDlgItem(hwnd, static_cast<int>(reinterpret_cast<const MEASUREITEMSTRUCT*>(lparam)->CtlID));
        break;
    default:
        break;
    }
    if (!child || !IsWindow(child)) {
        handled = FALSE;
        return 1;
    }
    return SendMessage(child, OCM__BASE + msg, wparam, lparam);
}

BOOL default_reflection_handler(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
    if (msg < OCM__BASE || msg > OCM__LAST) return FALSE;
    result = ::ui::DefWindowProc(hwnd, msg - OCM__BASE, wparam, lparam);
    return TRUE;
}

} // namespace ui
