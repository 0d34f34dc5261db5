// Menu placement and the tooltip balloon of popup_helpers.h.
#include "uilib/dialog/popup_helpers.h"

#include "platform/ui/core/cursor.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "sdk/ui_control.h"
#include "uilib/win32_utils.h"

using namespace ui;

int clamp_to_work_area_x(int x, int y) {
    if (MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONULL)) return x;
    MONITORINFO mi;
    if (!GetMonitorInfo(MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONEAREST), &mi)) return x;
    // The work area's right edge is the last column still on it.
    if (x < mi.rcWork.left) return mi.rcWork.left;
    if (x > mi.rcWork.right) return mi.rcWork.right;
    return x;
}

BOOL popup_menu_clamped(HMENU menu, UINT flags, int x, int y, HWND owner) {
    return TrackPopupMenu(menu, flags, clamp_to_work_area_x(x, y), y, 0, owner, nullptr);
}

CTooltipBalloon::~CTooltipBalloon() {
    if (m_tooltip && IsWindow(m_tooltip)) DestroyWindow(m_tooltip);
}

void CTooltipBalloon::hide() {
    if (!m_tooltip || !m_has_tool) return;
    SendMessage(m_tooltip, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&m_tool));
    SendMessage(m_tooltip, TTM_DELTOOL, 0, reinterpret_cast<LPARAM>(&m_tool));
    m_has_tool = false;
}

void CTooltipBalloon::tooltip_show(const char* text, HWND target) {
    if (disabled) return;
    if (!text) {
        hide();
        return;
    }
    if (!m_tooltip || !IsWindow(m_tooltip)) {
        m_has_tool = false;
        m_tooltip =
            CreateWindowEx(0, TOOLTIPS_CLASS, nullptr, style, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        if (!m_tooltip) raise_last_win32_error();
    }
    hide();
    RECT r{};
    GetWindowRect(target, &r);
    if (std::string(text).find('\n') != std::string::npos)
        SendMessage(m_tooltip, TTM_SETMAXTIPWIDTH, 0, r.right - r.left);
    // The tool shows this copy, so a caller's temporary text may go at once.
    m_text = text;
    m_tool = TOOLINFO{};
    m_tool.uFlags = TTF_IDISHWND | TTF_CENTERTIP | TTF_TRACK | TTF_ABSOLUTE | TTF_TRANSPARENT;
    m_tool.hwnd = target;
    // With TTF_IDISHWND the tool's id is its window.
    m_tool.uId = reinterpret_cast<UINT_PTR>(target);
    m_tool.lpszText = m_text.data();
    if (SendMessage(m_tooltip, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&m_tool))) {
        m_has_tool = true;
        SendMessage(m_tooltip, TTM_TRACKPOSITION, 0, MAKELPARAM((r.left + r.right) / 2, r.bottom));
        SendMessage(m_tooltip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&m_tool));
    }
}

namespace {

constexpr const char* description_class = "{DF0087DB-E765-4283-BBAB-6AB2E8AB64A1}";

} // namespace

CMenuDescriptionHost::CMenuDescriptionHost(HWND dialog) {
    static const bool registered = [] {
        WNDCLASS wc;
        wc.lpfnWndProc = &CMenuDescriptionHost::proc;
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.lpszClassName = description_class;
        return RegisterClass(&wc) != 0;
    }();
    (void)registered;
    m_hwnd =
        CreateWindowEx(0, description_class, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0,
                       0, 0, 0, dialog, nullptr, nullptr, nullptr);
    if (!m_hwnd) raise_last_win32_error();
    SetWindowLongPtr(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

CMenuDescriptionHost::~CMenuDescriptionHost() {
    m_statusOverride.release();
    if (IsWindow(m_hwnd)) {
        SetWindowLongPtr(m_hwnd, GWLP_USERDATA, 0);
        DestroyWindow(m_hwnd);
    }
}

bool CMenuDescriptionHost::GetDescription(UINT, std::string&) {
    return false;
}

bool CMenuDescriptionMap::GetDescription(UINT command, std::string& out) {
    auto it = descriptions.find(command);
    if (it == descriptions.end()) return false;
    out = it->second;
    return true;
}

void CMenuDescriptionHost::on_menu_select(WPARAM wparam, LPARAM lparam) {
    const UINT command = LOWORD(wparam);
    const UINT flags = HIWORD(wparam);
    std::string text;
    if (lparam == 0 || (flags & MF_POPUP) || command == 0 || !GetDescription(command, text)) {
        m_statusOverride.release();
        return;
    }
    if (!m_statusOverride.is_valid()) {
        service_ptr_t<ui_control> control;
        if (!std_api_try_get(control)) return;
        service_ptr_t<status_text_override> made;
        if (!control->override_status_text_create(made)) made.release();
        m_statusOverride = made;
    }
    if (m_statusOverride.is_valid()) m_statusOverride->override_text(text.c_str());
}

LRESULT CMenuDescriptionHost::proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<CMenuDescriptionHost*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
    if (msg == WM_MENUSELECT && self) {
        self->on_menu_select(wparam, lparam);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wparam, lparam);
}
