// Tips over cut-off cells and group headers.
#include "uilib/list/list_tooltips.h"

#include <algorithm>

#include "platform/ui/controls/common/tooltip.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/timer.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"

using namespace ui;

namespace {

bool inside(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

std::string without_controls(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 32) out += c;
    }
    return out;
}

} // namespace

std::string tooltip_escape_ampersands(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        if (c == '&') out += '&';
    }
    return out;
}

CListControlTruncationTooltipsImpl::~CListControlTruncationTooltipsImpl() {
    if (tooltip && ui::IsWindow(tooltip)) ui::DestroyWindow(tooltip);
}

bool CListControlTruncationTooltipsImpl::IsRectPartlyHidden(const RECT& r) const {
    const RECT view = GetViewRectAbs();
    return r.right > view.right || r.top < view.top || r.bottom > view.bottom;
}

bool CListControlTruncationTooltipsImpl::GetTooltipData(POINT pt, std::string& text, RECT& rect, HFONT& font) const {
    size_t item;
    if (ItemFromPointAbs(pt, item)) {
        const int top = GetItemOffset(npos, item);
        const int bottom = GetItemBottom(item);
        const std::vector<size_t> order = GetColumnOrderArray();
        int left = 0;
        for (size_t c : order) {
            const int w = GetColumnWidth(c);
            if (left + w > pt.x) {
                const int needed = GetSubItemWidth(item, c, nullptr);
                const RECT cell{left, top, left + needed, bottom};
                if (!(w < needed || (IsRectPartlyHidden(cell) && inside(cell, pt)))) return false;
                std::string raw;
                if (!GetSubItemText(item, c, raw)) return false;
                text = without_controls(raw);
                font = GetFont();
                rect = cell;
                return true;
            }
            left += w;
        }
        return false;
    }
    if (GroupHeaderFromPointAbs(pt, item)) {
        const int bottom = GetItemOffset(npos, item);
        const RECT header{0, bottom - GetGroupHeaderHeight(), GetContentWidth(), bottom};
        if (!inside(header, pt)) return false;
        const int needed = GetGroupHeaderTextWidth(item);
        const RECT shown{header.left, header.top, header.left + needed, header.bottom};
        if (header.right - header.left >= needed && (!IsRectPartlyHidden(shown) || !inside(shown, pt))) return false;
        std::string raw;
        GetGroupHeaderText(item, raw);
        text = without_controls(raw);
        font = GetGroupHeaderFont();
        rect = header;
        return true;
    }
    return false;
}

void CListControlTruncationTooltipsImpl::RequestHover() {
    TRACKMOUSEEVENT tme;
    tme.dwFlags = TME_HOVER;
    tme.hwndTrack = m_hWnd;
    tme.dwHoverTime = HOVER_DEFAULT;
    TrackMouseEvent(&tme);
}

LRESULT CListControlTruncationTooltipsImpl::OnTipMouseMove(UINT, WPARAM, LPARAM lparam, BOOL& handled) {
    handled = FALSE;
    HideTooltipIfLeft(POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
    RequestHover();
    return 0;
}

LRESULT CListControlTruncationTooltipsImpl::OnTipHover(UINT, WPARAM keys, LPARAM lparam, BOOL&) {
    if (IsTooltipShown() || (keys & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON))) return 0;
    const POINT client{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
    std::string text;
    RECT rect{};
    HFONT font = nullptr;
    if (!GetTooltipData(ClientToContent(client), text, rect, font)) return 0;
    tipFont = font;
    if (text.size() >= maxTipBytes) return 0;
    const POINT tl = ContentToClient(POINT{rect.left, rect.top});
    POINT stl = tl, sbr{tl.x + (rect.right - rect.left), tl.y + (rect.bottom - rect.top)};
    ui::ClientToScreen(m_hWnd, &stl);
    ui::ClientToScreen(m_hWnd, &sbr);
    ShowCellTooltip(text, RECT{stl.x, stl.y, sbr.x, sbr.y});
    return 0;
}

void CListControlTruncationTooltipsImpl::ShowCellTooltip(const std::string& text, const RECT& screenRect) {
    if (screenRect.right <= screenRect.left || screenRect.bottom <= screenRect.top) return;
    TOOLINFO info;
    info.uFlags = TTF_IDISHWND | TTF_TRACK | TTF_ABSOLUTE | TTF_TRANSPARENT;
    info.hwnd = m_hWnd;
    info.uId = 0;
    info.lpszText = LPSTR_TEXTCALLBACK;
    if (!tooltip) {
        tooltip = CreateWindowEx(WS_EX_TRANSPARENT, TOOLTIPS_CLASS, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                 nullptr, nullptr);
        // Without a tooltip the list works on, without tips.
        if (!tooltip) return;
        ui::SendMessage(tooltip, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&info));
        if (IsDark()) dark_mode_set_theme(tooltip, true, "Explorer");
    }
    tipText = tooltip_escape_ampersands(text);
    tipRect = screenRect;
    if (tipFont) ui::SendMessage(tooltip, WM_SETFONT, reinterpret_cast<WPARAM>(tipFont), TRUE);
    ui::SendMessage(tooltip, TTM_TRACKPOSITION, 0, MAKELPARAM(screenRect.left, screenRect.top));
    ui::SendMessage(tooltip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&info));
}

void CListControlTruncationTooltipsImpl::HideCellTooltip() {
    if (!IsTooltipShown()) return;
    tipRect = RECT{};
    if (!tooltip) return;
    TOOLINFO info;
    info.hwnd = m_hWnd;
    info.uId = 0;
    ui::SendMessage(tooltip, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&info));
}

void CListControlTruncationTooltipsImpl::HideTooltipIfLeft(POINT client) {
    if (!IsTooltipShown()) return;
    POINT screen = client;
    ui::ClientToScreen(m_hWnd, &screen);
    if (inside(GetItemsArea(), client) && inside(tipRect, screen)) return;
    HideCellTooltip();
}

LRESULT CListControlTruncationTooltipsImpl::OnTipTimer(UINT, WPARAM id, LPARAM, BOOL& handled) {
    if (id != tooltipTimerId) {
        handled = FALSE;
        return 0;
    }
    POINT p;
    GetCursorPos(&p);
    ui::ScreenToClient(m_hWnd, &p);
    HideTooltipIfLeft(p);
    return 0;
}

LRESULT CListControlTruncationTooltipsImpl::OnTipDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
    handled = FALSE;
    ui::KillTimer(m_hWnd, tooltipTimerId);
    if (tooltip) ui::DestroyWindow(std::exchange(tooltip, nullptr));
    tipRect = RECT{};
    return 0;
}

LRESULT CListControlTruncationTooltipsImpl::OnTipNotify(UINT, WPARAM, LPARAM lparam, BOOL& handled) {
    const auto* hdr = reinterpret_cast<NMHDR*>(lparam);
    if (!hdr || !tooltip || hdr->hwndFrom != tooltip) {
        handled = FALSE;
        return 0;
    }
    switch (hdr->code) {
    case TTN_GETDISPINFO: {
        auto* info = reinterpret_cast<NMTTDISPINFO*>(lparam);
        info->lpszText = const_cast<char*>(tipText.c_str());
        info->hinst = nullptr;
        info->uFlags = 0;
        return 0;
    }
    case TTN_SHOW:
        ui::SetTimer(m_hWnd, tooltipTimerId, 50);
        return 0;
    case TTN_POP:
        ui::KillTimer(m_hWnd, tooltipTimerId);
        return 0;
    default:
        handled = FALSE;
        return 0;
    }
}

void CListControlTruncationTooltipsImpl::OnViewOriginChange(POINT delta) {
    CListControlHeaderImpl::OnViewOriginChange(delta);
    HideCellTooltip();
}

void CListControlTruncationTooltipsImpl::OnFontChanged(bool redraw) {
    CListControlHeaderImpl::OnFontChanged(redraw);
    if (tipFont && tooltip) ui::SendMessage(tooltip, WM_SETFONT, reinterpret_cast<WPARAM>(tipFont), TRUE);
}

void CListControlTruncationTooltipsImpl::ApplyTheme() {
    CListControlHeaderImpl::ApplyTheme();
    if (tooltip) dark_mode_set_theme(tooltip, IsDark(), "Explorer");
}
