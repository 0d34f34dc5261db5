// Window classes as C++ classes: CWindow wraps a handle; CWindowImpl<T>
// makes a window of its own class, or takes over an existing one
// (SubclassWindow), and routes its messages through T's message map, what
// the map leaves going to the class's or the control's own procedure.
// Owner thread of the window.
#pragma once

#include <memory>

#include <string>
#include <typeinfo>

#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/window.h"
#include "platform/ui/wtl/message_map.h"

namespace ui {

class CWindow {
public:
    HWND m_hWnd = nullptr;

    CWindow(HWND hwnd = nullptr) : m_hWnd(hwnd) {}
    operator HWND() const { return m_hWnd; }
    void Attach(HWND hwnd) { m_hWnd = hwnd; }
    HWND Detach() {
        HWND h = m_hWnd;
        m_hWnd = nullptr;
        return h;
    }

    BOOL IsWindow() const { return ::ui::IsWindow(m_hWnd); }
    BOOL DestroyWindow() { return ::ui::DestroyWindow(m_hWnd); }
    LRESULT SendMessage(UINT msg, WPARAM wparam = 0, LPARAM lparam = 0) const {
        return ::ui::SendMessage(m_hWnd, msg, wparam, lparam);
    }
    BOOL PostMessage(UINT msg, WPARAM wparam = 0, LPARAM lparam = 0) const {
        return ::ui::PostMessage(m_hWnd, msg, wparam, lparam);
    }
    HWND GetParent() const { return ::ui::GetParent(m_hWnd); }
    HWND GetDlgItem(int id) const { return ::ui::GetDlgItem(m_hWnd, id); }
    int GetDlgCtrlID() const { return ::ui::GetDlgCtrlID(m_hWnd); }
    BOOL SetWindowText(const char* text) { return ::ui::SetWindowText(m_hWnd, text); }
    std::string GetWindowText() const { return get_window_text(m_hWnd); }
    BOOL ShowWindow(int command) { return ::ui::ShowWindow(m_hWnd, command); }
    BOOL EnableWindow(BOOL enable = TRUE) { return ::ui::EnableWindow(m_hWnd, enable); }
    BOOL IsWindowVisible() const { return ::ui::IsWindowVisible(m_hWnd); }
    HWND SetFocus() { return ::ui::SetFocus(m_hWnd); }
    BOOL GetClientRect(RECT* r) const { return ::ui::GetClientRect(m_hWnd, r); }
    BOOL GetWindowRect(RECT* r) const { return ::ui::GetWindowRect(m_hWnd, r); }
    BOOL ScreenToClient(POINT* p) const { return ::ui::ScreenToClient(m_hWnd, p); }
    BOOL ClientToScreen(POINT* p) const { return ::ui::ClientToScreen(m_hWnd, p); }
    BOOL SetWindowPos(HWND after, int x, int y, int cx, int cy, UINT flags) {
        return ::ui::SetWindowPos(m_hWnd, after, x, y, cx, cy, flags);
    }
    BOOL Invalidate(BOOL erase = TRUE) { return ::ui::InvalidateRect(m_hWnd, nullptr, erase); }
    DWORD GetStyle() const { return static_cast<DWORD>(GetWindowLongPtr(m_hWnd, GWL_STYLE)); }
    DWORD GetExStyle() const { return static_cast<DWORD>(GetWindowLongPtr(m_hWnd, GWL_EXSTYLE)); }
};

// The styles a window class gets when Create is given none.
template <DWORD Style = 0, DWORD ExStyle = 0> struct CWinTraits {
    static DWORD GetWndStyle(DWORD style) { return style == 0 ? Style : style; }
    static DWORD GetWndExStyle(DWORD ex_style) { return ex_style == 0 ? ExStyle : ex_style; }
};
using CControlWinTraits = CWinTraits<WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0>;
using CFrameWinTraits =
    CWinTraits<WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0>;

// Names the window class of a CWindowImpl (registered on first Create).
#define DECLARE_WND_CLASS(name) DECLARE_WND_CLASS_EX(name, ::ui::CS_DBLCLKS, 0)
#define DECLARE_WND_CLASS_EX(name, style, background)                                                        \
    static const char* GetWndClassName() {                                                                   \
        return name;                                                                                         \
    }                                                                                                        \
    static ::ui::UINT GetWndClassStyle() {                                                                   \
        return style;                                                                                        \
    }                                                                                                        \
    static ::ui::HBRUSH GetWndClassBackground() {                                                            \
        return reinterpret_cast<::ui::HBRUSH>(static_cast<uintptr_t>(background));                           \
    }

// What every CWindowImpl shares: the routing of messages to the map.
class CWindowImplRoot : public CWindow, public CMessageMap {
public:
    CWindowImplRoot(const CWindowImplRoot&) = delete;
    CWindowImplRoot& operator=(const CWindowImplRoot&) = delete;

    // Called after the window's last message (WM_NCDESTROY), with the object
    // no longer tied to it; the object may delete itself here.
    virtual void OnFinalMessage(HWND) {}

    // What the window would do without the map: the class's procedure for
    // a window made by Create, the control's own for a subclassed one.
    LRESULT DefWindowProc(UINT msg, WPARAM wparam, LPARAM lparam);
    // The same for the message being handled.
    LRESULT DefWindowProc();
    // The message being handled, or null.
    const MSG* GetCurrentMessage() const { return current_; }

    // Takes over an existing window of this thread: its messages reach the
    // map first. FALSE for a window that is not there or an object already
    // tied to one.
    BOOL SubclassWindow(HWND hwnd);
    // Gives the window back; null when none was taken over.
    HWND UnsubclassWindow();

    // What REFLECT_NOTIFICATIONS and DEFAULT_REFLECTION_HANDLER call.
    LRESULT ReflectNotifications(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) {
        return reflect_notification(m_hWnd, msg, wparam, lparam, handled);
    }

protected:
    CWindowImplRoot() = default;
    // A window still tied to the object is let go: its messages no longer
    // reach the map.
    virtual ~CWindowImplRoot();

    HWND create(const char* class_name, UINT class_style, HBRUSH background, HWND parent, const RECT& rect,
                const char* name, DWORD style, DWORD ex_style, UINT_PTR id, void* param);

private:
    enum class tie { none, created, subclassed };
    static LRESULT class_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
    static LRESULT subclass_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR data);
    LRESULT route(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

    tie tie_ = tie::none;
    const MSG* current_ = nullptr;
    // Cleared by the destructor: a handler may delete the object (through
    // OnFinalMessage of a nested WM_NCDESTROY), and the routing of the outer
    // message must not touch it afterwards.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

template <class T, class TBase = CWindow, class TWinTraits = CControlWinTraits>
class CWindowImpl : public CWindowImplRoot {
public:
    DECLARE_WND_CLASS(nullptr)

    // Makes the window; its first messages (WM_NCCREATE, WM_CREATE) already
    // reach the map. Null when creating fails. An id is given to a child.
    HWND Create(HWND parent, RECT rect = RECT{}, const char* window_name = nullptr, DWORD style = 0,
                DWORD ex_style = 0, UINT_PTR id = 0, void* param = nullptr) {
        const char* name = T::GetWndClassName();
        std::string made;
        if (!name) {
            made = std::string("TamWindowImpl:") + typeid(T).name();
            name = made.c_str();
        }
        return create(name, T::GetWndClassStyle(), T::GetWndClassBackground(), parent, rect, window_name,
                      TWinTraits::GetWndStyle(style), TWinTraits::GetWndExStyle(ex_style), id, param);
    }
};

} // namespace ui
