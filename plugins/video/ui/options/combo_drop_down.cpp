/*
 * Intercepts the messages that would open a combo box's list and routes them all through
 * CB_SHOWDROPDOWN, whose effect the virtual handle decides. The base class only notifies the
 * parent; the menu class runs show_menu, which builds a menu, waits for the choice and applies it.
 * The window holds a raw pointer to the object until UnsubclassWindow or WM_NCDESTROY cuts it.
 * Tracking a menu dispatches messages, so the object or the combo can vanish meanwhile, and
 * show_menu checks for both before it goes on.
 */
#include "plugins/video/ui/options/combo_drop_down.h"

#include <string>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/timer.h"
#include "platform/ui/core/window.h"

using namespace ui;

namespace options {

namespace {

constexpr UINT_PTR kSubclass = 0x4F434444;
// Function key codes are consecutive, so this is VK_F4.
constexpr UINT kF4 = VK_F1 + 3;

// One for every menu drop-down: a click on another combo that closes one
// menu opens no second one either.
struct {
    // False until the first menu closes; without it, tick 0 would look like a recent close just
    // after system start.
    bool closed = false;
    uint32_t tick = 0;
} g_last_close;

// The buffer has one extra byte for the terminator, and the final size is the count really copied,
// so a failed read gives an empty string.
std::string window_text(HWND hwnd) {
    const int n = GetWindowTextLength(hwnd);
    std::string text(static_cast<size_t>(n > 0 ? n : 0) + 1, '\0');
    text.resize(static_cast<size_t>(GetWindowText(hwnd, text.data(), static_cast<int>(text.size()))));
    return text;
}

// CB_GETLBTEXT takes no buffer size, so the length is asked first and room for the terminator
// added. An invalid index gives an empty string.
std::string entry_text(HWND combo, int index) {
    const LRESULT n = SendMessage(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (n == CB_ERR || n < 0) return {};
    std::string text(static_cast<size_t>(n) + 1, '\0');
    SendMessage(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(n));
    return text;
}

// Posted, not sent: the parent's handler runs after the current message is finished and may then
// close the page without pulling the combo from under its caller.
void post_command(HWND combo, WORD code) {
    HWND parent = GetParent(combo);
    if (!parent) return;
    const auto id = static_cast<WORD>(GetDlgCtrlID(combo));
    PostMessage(parent, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(combo));
}

} // namespace

CComboBoxCustomDropDown::~CComboBoxCustomDropDown() {
    UnsubclassWindow();
}

bool CComboBoxCustomDropDown::SubclassWindow(HWND combo) {
    if (m_hWnd || !IsWindow(combo)) return false;
    if (!SetWindowSubclass(combo, &proc, kSubclass, reinterpret_cast<DWORD_PTR>(this))) return false;
    m_hWnd = combo;
    return true;
}

// Also lets the object take another combo. OnFinalMessage does not follow, because proc no longer
// sees the window's end.
void CComboBoxCustomDropDown::UnsubclassWindow() {
    if (m_hWnd && IsWindow(m_hWnd)) RemoveWindowSubclass(m_hWnd, &proc, kSubclass);
    m_hWnd = nullptr;
}

bool CComboBoxCustomDropDown::handle(UINT msg, WPARAM wparam, LPARAM, LRESULT& result) {
    switch (msg) {
    case WM_LBUTTONDOWN:
        // The default click handling, which would set the focus, is skipped, so it is set here.
        SetFocus(m_hWnd);
        // Sent to the window instead of handled on the spot, so it comes back through proc and
        // reaches a derived class's override.
        SendMessage(m_hWnd, CB_SHOWDROPDOWN, TRUE, 0);
        result = 0;
        return true;
    case WM_KEYDOWN:
        if (wparam != kF4 && wparam != VK_DOWN) return false;
        SendMessage(m_hWnd, CB_SHOWDROPDOWN, TRUE, 0);
        result = 0;
        return true;
    case WM_SYSKEYDOWN:
        // Alt+Down arrives as a system key. Other system keys, Alt+F4 among them, go on to the
        // default handling.
        if (wparam != VK_DOWN) return false;
        SendMessage(m_hWnd, CB_SHOWDROPDOWN, TRUE, 0);
        result = 0;
        return true;
    case CB_SHOWDROPDOWN:
        if (wparam) post_command(m_hWnd, CBN_DROPDOWN);
        result = 1;
        return true;
    default:
        return false;
    }
}

LRESULT CComboBoxCustomDropDown::proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                      DWORD_PTR data) {
    auto* self = reinterpret_cast<CComboBoxCustomDropDown*>(data);
    if (msg == WM_NCDESTROY) {
        RemoveWindowSubclass(hwnd, &proc, kSubclass);
        self->m_hWnd = nullptr;
        // The default handling runs first and its result is kept, so nothing touches self after
        // OnFinalMessage, even if an override deletes the object.
        const LRESULT r = DefSubclassProc(hwnd, msg, wparam, lparam);
        self->OnFinalMessage(hwnd);
        return r;
    }
    LRESULT result = 0;
    if (self->m_hWnd == hwnd && self->handle(msg, wparam, lparam, result)) return result;
    return DefSubclassProc(hwnd, msg, wparam, lparam);
}

bool CComboBoxMenuDropDown::handle(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
    switch (msg) {
    case CB_GETDROPPEDSTATE:
        // The real list stays closed, so the open menu has to be reported as the dropped state.
        result = (m_menu_shown || DefSubclassProc(m_hWnd, msg, wparam, lparam)) ? 1 : 0;
        return true;
    case CB_SHOWDROPDOWN:
        if (wparam) show_menu();
        result = 1;
        return true;
    default:
        return CComboBoxCustomDropDown::handle(msg, wparam, lparam, result);
    }
}

void CComboBoxMenuDropDown::show_menu() {
    if (m_menu_shown) return;
    // Unsigned subtraction survives the tick counter's wrap: closed at 0xFFFFFFF0 and asked at
    // 0x10 gives 32 ms, still inside the guard.
    if (g_last_close.closed && GetTickCount() - g_last_close.tick < kReopenGuardMs) return;
    // A local copy, since m_hWnd may be cleared, or the whole object gone, once the menu returns.
    HWND combo = m_hWnd;
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    const std::string current = window_text(combo);
    const LRESULT count = SendMessage(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const std::string text = entry_text(combo, static_cast<int>(i));
        // The nonzero base tells the first entry from 0, the answer for a dismissed menu. Entry 2
        // gets 0x8002 and is turned back into 2 below. Entries with equal text are all checked
        // when they match the current one.
        AppendMenu(menu, MF_STRING | (text == current ? MF_CHECKED : 0), kEntryBase + static_cast<UINT>(i),
                   text.c_str());
    }
    fill_menu(menu);

    RECT frame{};
    GetWindowRect(combo, &frame);
    POINT at{frame.left, frame.bottom};
    // Only a corner that lies on no monitor is moved. The work area's right edge is exclusive,
    // hence the - 1.
    if (!MonitorFromPoint(at, MONITOR_DEFAULTTONULL)) {
        MONITORINFO info;
        if (GetMonitorInfo(MonitorFromPoint(at, MONITOR_DEFAULTTONEAREST), &info)) {
            if (at.x < info.rcWork.left) at.x = info.rcWork.left;
            if (at.x >= info.rcWork.right) at.x = info.rcWork.right - 1;
        }
    }
    const std::weak_ptr<bool> alive = m_alive;
    m_menu_shown = true;
    // The menu keeps clear of the combo: near the screen's bottom it opens
    // above it.
    TPMPARAMS params;
    params.rcExclude = frame;
    const auto chosen = static_cast<UINT>(TrackPopupMenuEx(menu, TPM_RETURNCMD, at.x, at.y, combo, &params));
    // Uses only globals and locals, as the object may be gone here; the close is recorded even
    // then.
    g_last_close = {true, GetTickCount()};
    DestroyMenu(menu);
    // The page, or only its combo, may have gone while the menu was open.
    if (alive.expired()) return;
    m_menu_shown = false;
    if (!chosen || m_hWnd != combo || !IsWindow(combo)) return;
    // Ids that fill_menu adds must be taken here, or they would be read as entry indexes. The hook
    // may also destroy the page, hence the repeated checks after it.
    if (!on_menu_command(chosen)) {
        if (alive.expired() || !IsWindow(combo)) return;
        SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(chosen - kEntryBase), 0);
    }
    if (alive.expired() || !IsWindow(combo)) return;
    after_change();
    // CB_SETCURSEL sends no notification of its own, so the parent is told here, after
    // after_change has run.
    post_command(combo, CBN_SELCHANGE);
}

} // namespace options
