// What moves the list's view on the user's request: the window's scroll
// bars, the wheel (vertical, horizontal and with Shift), touch panning and
// the Left and Right keys. Every path ends in ScrollTo, which clamps.
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "platform/ui/controls/controls.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "uilib/list/CListControl.h"

using namespace ui;

namespace {

int items_area_extent(const RECT& area, bool horizontal) {
    return horizontal ? area.right - area.left : area.bottom - area.top;
}

// The move of a line or page request, the same on both bars (SB_LINELEFT is
// SB_LINEUP, and so on); none for the other codes.
std::optional<int> line_or_page(WORD code, int line, int page) {
    switch (code) {
    case SB_LINEUP:
        return -line;
    case SB_LINEDOWN:
        return line;
    case SB_PAGEUP:
        return -page;
    case SB_PAGEDOWN:
        return page;
    default:
        return std::nullopt;
    }
}

} // namespace

ui::LRESULT CListControlImpl::OnVScroll(UINT, WPARAM wparam, LPARAM, BOOL&) {
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    if (!GetScrollInfo(m_hWnd, SB_VERT, &si) || si.nMin > si.nMax) return 0;
    const int line = GetItemHeight();
    const int page = items_area_extent(GetItemsArea(), false);
    const int total = GetTotalHeight();
    int y = origin.y;
    if (auto move = line_or_page(LOWORD(wparam), line, page)) {
        ScrollTo(POINT{origin.x, y + *move});
        return 0;
    }
    switch (LOWORD(wparam)) {
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        y = static_cast<int>(std::lround(static_cast<double>(total) * (si.nTrackPos - si.nMin) /
                                         (static_cast<double>(si.nMax) - si.nMin + 1)));
        break;
    case SB_TOP:
        y = 0;
        break;
    case SB_BOTTOM:
        y = total - page;
        break;
    default:
        return 0;
    }
    ScrollTo(POINT{origin.x, y});
    return 0;
}

ui::LRESULT CListControlImpl::OnHScroll(UINT, WPARAM wparam, LPARAM, BOOL&) {
    const int line = GetItemHeight();
    const int page = items_area_extent(GetItemsArea(), true);
    const int width = GetContentWidth();
    int x = origin.x;
    if (auto move = line_or_page(LOWORD(wparam), line, page)) {
        ScrollTo(POINT{x + *move, origin.y});
        return 0;
    }
    switch (LOWORD(wparam)) {
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        // The message carries 16 bits; a wider content reads the bar.
        if (width > 0x7FFF) {
            SCROLLINFO si;
            si.fMask = SIF_TRACKPOS;
            GetScrollInfo(m_hWnd, SB_HORZ, &si);
            x = si.nTrackPos;
        } else {
            x = HIWORD(wparam);
        }
        break;
    case SB_LEFT:
        x = 0;
        break;
    case SB_RIGHT:
        x = width - page;
        break;
    default:
        return 0;
    }
    ScrollTo(POINT{x, origin.y});
    return 0;
}

int CListControlImpl::WheelStep(int& rest, int delta, bool horizontal) {
    // During a drag the drag's own hook hands the wheel over.
    if (inDragDrop) return 0;
    UINT lines = 1;
    SystemParametersInfo(horizontal ? SPI_GETWHEELSCROLLCHARS : SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
    if (lines == WHEEL_PAGESCROLL) {
        rest = 0;
        const int page = items_area_extent(GetItemsArea(), horizontal);
        return delta > 0 ? -page : delta < 0 ? page : 0;
    }
    const int step = std::max(1, GetItemHeight());
    const long long n = std::max<UINT>(lines, 1);
    // Wheel units times 10000 per pixel: 120 units make `lines` rows.
    const long long u = std::max<long long>(1, 1200000LL / (step * n));
    long long r = static_cast<long long>(rest) + static_cast<long long>(delta) * 10000;
    const long long px = std::llround(static_cast<double>(r) / static_cast<double>(u));
    r -= u * px;
    rest = static_cast<int>(r);
    return static_cast<int>(-px);
}

ui::LRESULT CListControlImpl::OnMouseWheel(UINT, WPARAM wparam, LPARAM, BOOL&) {
    const int s = WheelStep(wheelRestV, static_cast<short>(HIWORD(wparam)), false);
    if (s == 0) return 0;
    const RECT area = GetItemsArea();
    const bool taller = GetTotalHeight() > area.bottom - area.top;
    const bool wider = GetContentWidth() > area.right - area.left;
    POINT target = origin;
    if (taller) {
        const bool shift_only =
            GetKeyState(VK_SHIFT) < 0 && GetKeyState(VK_CONTROL) >= 0 && GetKeyState(VK_MENU) >= 0;
        if (wider && shift_only)
            target.x += s;
        else
            target.y += s;
    } else if (wider) {
        target.x += s;
    } else {
        return 0;
    }
    ScrollTo(target);
    return 0;
}

ui::LRESULT CListControlImpl::OnMouseHWheel(UINT, WPARAM wparam, LPARAM, BOOL&) {
    const int s = WheelStep(wheelRestH, static_cast<short>(HIWORD(wparam)), true);
    if (s == 0) return 0;
    ScrollTo(POINT{origin.x - s, origin.y});
    return 0;
}

// The view follows the finger: it moves by what the finger moved since the
// last place, the other way.
ui::LRESULT CListControlImpl::OnGesture(UINT, WPARAM, LPARAM lparam, BOOL&) {
    const auto handle = reinterpret_cast<HGESTUREINFO>(lparam);
    GESTUREINFO gi;
    gi.cbSize = sizeof gi;
    if (GetGestureInfo(handle, &gi)) {
        const POINT at{gi.ptsLocation.x, gi.ptsLocation.y};
        if (gi.dwID == GID_BEGIN) {
            gestureLast = at;
        } else if (gi.dwID == GID_PAN) {
            ScrollTo(POINT{origin.x + gestureLast.x - at.x, origin.y + gestureLast.y - at.y});
            gestureLast = at;
        }
    }
    CloseGestureInfoHandle(handle);
    return 0;
}

ui::LRESULT CListControlImpl::OnKeyDown(UINT, WPARAM wparam, LPARAM, BOOL& handled) {
    const int step = MulDiv(16, dpi.cx, 96);
    if (wparam == VK_LEFT) {
        ScrollTo(POINT{origin.x - step, origin.y});
    } else if (wparam == VK_RIGHT) {
        ScrollTo(POINT{origin.x + step, origin.y});
    } else {
        handled = FALSE;
    }
    return 0;
}

// --- the wheel during a drag ------------------------------------------------

namespace {
// The list whose drag runs, and the hook that hands it the wheel; used only
// on the thread of that drag.
CListControlImpl* g_dragging = nullptr;
HHOOK g_drag_hook = nullptr;
} // namespace

LRESULT CListControlImpl::DragWheelHook(int code, WPARAM wparam, LPARAM lparam) {
    const HHOOK self = g_drag_hook;
    if (code == HC_ACTION && (wparam == WM_MOUSEWHEEL || wparam == WM_MOUSEHWHEEL) && g_dragging && lparam) {
        const auto* info = reinterpret_cast<const MOUSEHOOKSTRUCTEX*>(lparam);
        CListControlImpl* list = g_dragging;
        if (list->m_hWnd && WindowFromPoint(info->pt) == list->m_hWnd) {
            // Straight to the list's own handling, which the drag's flag
            // would otherwise turn away.
            const std::shared_ptr<bool> still = list->alive;
            const bool was = std::exchange(list->inDragDrop, false);
            LRESULT result = 0;
            list->ProcessWindowMessage(list->m_hWnd, static_cast<UINT>(wparam), info->mouseData,
                                       MAKELPARAM(info->pt.x, info->pt.y), result, 0);
            if (*still) list->inDragDrop = was;
        }
    }
    return CallNextHookEx(self, code, wparam, lparam);
}

HRESULT CListControlImpl::DoDragDropWithWheel(IDataObject* data, IDropSource* source, DWORD okEffects,
                                              DWORD* effect) {
    if (g_dragging) return E_FAIL;
    // Undone however the drag ends, an exception from a target included.
    struct drag_scope {
        CListControlImpl& list;
        std::shared_ptr<bool> still = list.alive;
        bool was = std::exchange(list.inDragDrop, true);
        explicit drag_scope(CListControlImpl& l) : list(l) {
            g_dragging = &list;
            g_drag_hook = SetWindowsHookEx(WH_MOUSE, DragWheelHook, nullptr, 0);
        }
        ~drag_scope() {
            g_dragging = nullptr;
            if (g_drag_hook) UnhookWindowsHookEx(std::exchange(g_drag_hook, nullptr));
            if (*still) list.inDragDrop = was;
        }
    } scope(*this);
    return DoDragDrop(data, source, okEffects, effect);
}
