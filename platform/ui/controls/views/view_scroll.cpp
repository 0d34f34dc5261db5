// The view's bar is a "ScrollBar" child found again by its id, so a view
// keeps nothing for it beyond the window itself.
#include "platform/ui/controls/views/view_scroll.h"

#include <algorithm>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/window.h"
#include "platform/ui/theme/theme.h"

namespace ui::detail {

namespace {

constexpr int bar_id = 0x7F01;

HWND bar_of(HWND view) {
    return GetDlgItem(view, bar_id);
}

} // namespace

void update_view_scroll(HWND view, int total, int shown, int top, int top_edge) {
    HWND bar = bar_of(view);
    if (total <= shown && top == 0) {
        if (bar && IsWindowVisible(bar)) ShowWindow(bar, SW_HIDE);
        return;
    }
    RECT client;
    GetClientRect(view, &client);
    if (!bar) {
        bar = CreateWindowEx(0, "ScrollBar", "", WS_CHILD | SBS_VERT, 0, 0, 0, 0, view,
                             reinterpret_cast<HMENU>(static_cast<uintptr_t>(bar_id)), nullptr, nullptr);
        if (!bar) return;
    }
    RECT now;
    GetWindowRect(bar, &now);
    POINT at{now.left, now.top};
    ScreenToClient(view, &at);
    const int height = std::max(0, static_cast<int>(client.bottom) - top_edge);
    if (at.x != client.right - view_scroll_width || at.y != top_edge || now.bottom - now.top != height)
        SetWindowPos(bar, nullptr, client.right - view_scroll_width, top_edge, view_scroll_width, height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    SCROLLINFO want;
    want.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    want.nMin = 0;
    want.nMax = std::max(0, total - 1);
    want.nPage = static_cast<UINT>(std::max(1, shown));
    want.nPos = top;
    SCROLLINFO has;
    has.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    GetScrollInfo(bar, SB_CTL, &has);
    if (has.nMin != want.nMin || has.nMax != want.nMax || has.nPage != want.nPage || has.nPos != want.nPos)
        SetScrollInfo(bar, SB_CTL, &want, TRUE);
    if (!IsWindowVisible(bar)) ShowWindow(bar, SW_SHOWNOACTIVATE);
}

HWND view_scroll_bar(HWND view) {
    return bar_of(view);
}

bool view_scroll_shown(HWND view) {
    HWND bar = bar_of(view);
    return bar && IsWindowVisible(bar);
}

int view_scroll_top(HWND view, WPARAM code, int top, int total, int shown) {
    const int last = std::max(0, total - std::max(1, shown));
    switch (LOWORD(code)) {
    case SB_LINEUP:
        --top;
        break;
    case SB_LINEDOWN:
        ++top;
        break;
    case SB_PAGEUP:
        top -= std::max(1, shown - 1);
        break;
    case SB_PAGEDOWN:
        top += std::max(1, shown - 1);
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: {
        SCROLLINFO si;
        si.fMask = SIF_TRACKPOS;
        HWND bar = bar_of(view);
        top = bar && GetScrollInfo(bar, SB_CTL, &si) ? si.nTrackPos : static_cast<int>(HIWORD(code));
        break;
    }
    default:
        break;
    }
    return std::clamp(top, 0, last);
}

int view_wheel_rows(int& rest, int delta, int shown) {
    UINT lines = 3;
    SystemParametersInfo(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
    // A notch scrolls a page when the system says so.
    if (lines == WHEEL_PAGESCROLL) lines = static_cast<UINT>(std::max(1, shown));
    if (lines == 0) return 0;
    // Away from the user (a positive delta) moves the rows up the list.
    // rest counts in wheel units times lines, so that no part of a notch is lost.
    const long long units = static_cast<long long>(rest) + static_cast<long long>(delta) * lines;
    const long long rows = units / WHEEL_DELTA;
    rest = static_cast<int>(units - rows * WHEEL_DELTA);
    return static_cast<int>(-rows);
}

} // namespace ui::detail
