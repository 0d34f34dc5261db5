// Menu placement and the tooltip balloon of popup_helpers.h.
#include "uilib/dialog/popup_helpers.h"

#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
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
