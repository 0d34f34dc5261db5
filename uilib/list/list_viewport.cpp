// The list control's viewport: the scroll origin and the window's scroll
// bars, moving the picture when the origin changes, size handling, the
// double-buffered paint of rows and group headers, the default backgrounds
// and highlight styles, and theme and dark-mode changes.
#include <algorithm>
#include <exception>

#include "platform/ui/controls/controls.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/gdi/text.h"
#include "uilib/draw.h"
#include "uilib/list/CListControl.h"
#include "uilib/win32_utils.h"

using namespace ui;

namespace {

bool meets(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

RECT intersection(const RECT& a, const RECT& b) {
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

// A render operation under its own saved DC state and clip: one that throws
// leaves the DC as it was and the paint goes on with the next element.
template <class Fn> void render_clipped(HDC dc, const RECT& clip, Fn&& fn) {
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
    try {
        fn();
    } catch (const std::exception&) {
        // The element stays unpainted; the others are drawn.
    }
    RestoreDC(dc, saved);
}

// The edge of a highlight: the colour a tenth of the way to black on a light
// colour, to white on a dark one.
COLORREF edge_color(COLORREF c) {
    const double luminance = (0.2126 * GetRValue(c) + 0.7152 * GetGValue(c) + 0.0722 * GetBValue(c)) / 255.0;
    return blend_colors(c, luminance > 0.6 ? RGB(0, 0, 0) : RGB(255, 255, 255), 10);
}

// Fills and frames through the DC brush, whose colour is put back after.
void fill(HDC dc, const RECT& r, COLORREF c) {
    const COLORREF before = SetDCBrushColor(dc, c);
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    SetDCBrushColor(dc, before);
}

void frame(HDC dc, const RECT& r, COLORREF c) {
    const COLORREF before = SetDCBrushColor(dc, c);
    FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    SetDCBrushColor(dc, before);
}

} // namespace

// --- scrolling ------------------------------------------------------------

RECT CListControlImpl::GetContentLimits() const {
    const RECT area = GetItemsArea();
    const int vw = area.right - area.left, vh = area.bottom - area.top;
    const int cw = GetContentWidth(), ch = GetTotalHeight();
    return RECT{0, 0, std::max(0, cw - std::min(cw, vw)), std::max(0, ch - std::min(ch, vh))};
}

namespace {
POINT clamp_into(POINT p, const RECT& limits) {
    return POINT{std::clamp(p.x, limits.left, limits.right), std::clamp(p.y, limits.top, limits.bottom)};
}

// Whether an update region waits in the window or one of its children, so
// that UpdateWindow would run paint code.
bool paint_pending(HWND hwnd) {
    if (GetUpdateRect(hwnd, nullptr, FALSE)) return true;
    for (HWND child = GetWindow(hwnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (paint_pending(child)) return true;
    }
    return false;
}
} // namespace

void CListControlImpl::ScrollTo(POINT target) {
    RefreshLayout();
    MoveViewOrigin(clamp_into(target, GetContentLimits()));
}

void CListControlImpl::MoveViewOrigin(POINT target) {
    if (!m_hWnd) {
        origin = target;
        return;
    }
    // Nothing old and invalid may move along with the pixels.
    const std::shared_ptr<bool> still = alive;
    // Painting runs the owner's render code, which may change the items, so
    // the layout is read again after it; when nothing waits to be painted
    // no code runs and the caller's layout still holds.
    const bool painted = paint_pending(m_hWnd);
    UpdateWindow(m_hWnd);
    if (!*still || !m_hWnd) return;
    if (painted) RefreshLayout();
    if (target.x == origin.x && target.y == origin.y) return;
    const POINT old = origin;
    origin = target;
    if (old.x != origin.x) SetScrollPos(m_hWnd, SB_HORZ, origin.x, TRUE);
    if (old.y != origin.y) SetScrollPos(m_hWnd, SB_VERT, origin.y, TRUE);
    if (RepaintAllOnScroll()) {
        ui::InvalidateRect(m_hWnd, nullptr, TRUE);
    } else {
        const RECT area = GetItemsArea();
        UINT flags = SW_INVALIDATE | SW_ERASE;
        if (SmoothScrollWanted() && AllowSmoothScroll()) flags |= SW_SMOOTHSCROLL | (50u << 16);
        ScrollWindowEx(m_hWnd, old.x - origin.x, old.y - origin.y, &area, &area, nullptr, nullptr, flags);
    }
    OnViewOriginChange(POINT{origin.x - old.x, origin.y - old.y});
}

void CListControlImpl::Refresh() {
    RefreshLayout();
    const POINT clamped = clamp_into(origin, GetContentLimits());
    const POINT old = origin;
    if (clamped.x != origin.x || clamped.y != origin.y) {
        origin = clamped;
        RefreshLayout();
    }
    if (!m_hWnd) return;
    const std::shared_ptr<bool> still = alive;
    if (sizeState == 0) {
        UpdateScrollBar(false);
        if (!*still || !m_hWnd) return;
        UpdateScrollBar(true);
        if (!*still || !m_hWnd) return;
    }
    ui::InvalidateRect(m_hWnd, nullptr, TRUE);
    if (old.x != origin.x || old.y != origin.y) OnViewOriginChange(POINT{origin.x - old.x, origin.y - old.y});
}

void CListControlImpl::UpdateScrollBar(bool vertical) {
    if (!m_hWnd) return;
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    if (WantScrollBar(vertical)) {
        const RECT area = GetItemsArea();
        si.nMax = (vertical ? GetTotalHeight() : GetContentWidth()) - 1;
        si.nPage =
            static_cast<UINT>(std::max<LONG>(0, vertical ? area.bottom - area.top : area.right - area.left));
        si.nPos = vertical ? origin.y : origin.x;
    }
    SetScrollInfo(m_hWnd, vertical ? SB_VERT : SB_HORZ, &si, TRUE);
}

ui::LRESULT CListControlImpl::OnSize(UINT, WPARAM, LPARAM, BOOL&) {
    // Showing or hiding a bar resizes the client area and sends a nested
    // WM_SIZE; it asks for one more pass instead of running inside this one.
    if (sizeState != 0) {
        sizeAgain = true;
        return 0;
    }
    const std::shared_ptr<bool> still = alive;
    sizeState = 1;
    sizeAgain = false;
    OnSizeChanged();
    if (!*still) return 0;
    UpdateScrollBar(false);
    if (!*still) return 0;
    UpdateScrollBar(true);
    if (!*still) return 0;
    if (sizeAgain) {
        sizeState = 2;
        OnSizeChanged();
        if (!*still) return 0;
    }
    sizeState = 0;
    return 0;
}

// --- painting ---------------------------------------------------------------

void CListControlImpl::PaintBuffered(HDC target, const RECT& r) {
    if (r.right <= r.left || r.bottom <= r.top) return;
    HDC mem = CreateCompatibleDC(target);
    HBITMAP bitmap = CreateCompatibleBitmap(target, r.right - r.left, r.bottom - r.top);
    if (!mem || !bitmap) {
        if (bitmap) DeleteObject(bitmap);
        if (mem) DeleteDC(mem);
        return;
    }
    HGDIOBJ old = SelectObject(mem, bitmap);
    SetViewportOrgEx(mem, -r.left, -r.top, nullptr);
    const std::shared_ptr<bool> still = alive;
    try {
        RenderBackground(mem, r);
    } catch (const std::exception&) {
    }
    if (*still && m_hWnd) PaintContent(r, mem);
    SetViewportOrgEx(mem, 0, 0, nullptr);
    // Copied only while the list is still there: a render operation that
    // destroyed it leaves the target alone.
    if (*still) BitBlt(target, r.left, r.top, r.right - r.left, r.bottom - r.top, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteObject(bitmap);
    DeleteDC(mem);
}

ui::LRESULT CListControlImpl::OnPaint(UINT, WPARAM wparam, LPARAM, BOOL&) {
    const std::shared_ptr<bool> still = alive;
    const HWND hwnd = m_hWnd;
    painting = true;
    if (wparam) {
        RECT r;
        ui::GetClientRect(hwnd, &r);
        PaintBuffered(reinterpret_cast<HDC>(wparam), r);
    } else {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        if (dc) PaintBuffered(dc, ps.rcPaint);
        EndPaint(hwnd, &ps);
    }
    if (*still) painting = false;
    return 0;
}

ui::LRESULT CListControlImpl::OnPrintClient(UINT, WPARAM wparam, LPARAM, BOOL&) {
    const std::shared_ptr<bool> still = alive;
    RECT r;
    ui::GetClientRect(m_hWnd, &r);
    painting = true;
    PaintBuffered(reinterpret_cast<HDC>(wparam), r);
    if (*still) painting = false;
    return 0;
}

ui::LRESULT CListControlImpl::OnEraseBkgnd(UINT, WPARAM wparam, LPARAM, BOOL&) {
    if (painting) return 0;
    // The same colour every other background of the list asks for, so that
    // an erase after a scroll or resize does not flash light in dark mode.
    HDC dc = reinterpret_cast<HDC>(wparam);
    RECT r;
    ui::GetClientRect(m_hWnd, &r);
    const COLORREF before = SetBkColor(dc, GetSysColorHook(COLOR_WINDOW));
    ExtTextOut(dc, 0, 0, ETO_OPAQUE, &r, "", 0, nullptr);
    SetBkColor(dc, before);
    return 1;
}

void CListControlImpl::PaintContent(const RECT& update, HDC dc) {
    const std::shared_ptr<bool> still = alive;
    const size_t n = GetItemCount();
    const int width = GetContentWidth();
    const POINT tl = ClientToContent(POINT{update.left, update.top});
    const POINT br = ClientToContent(POINT{update.right, update.bottom});
    if (n > 0 && width > 0 && br.x > 0 && tl.x < width) {
        const size_t first = ItemFromY(tl.y);
        const size_t last = std::min(n - 1, ItemFromY(br.y));
        for (size_t i = first; i <= last && i < n; ++i) {
            RECT header;
            if (GetGroupHeaderRect(i, header) && meets(header, update)) {
                const RECT clip = intersection(header, update);
                render_clipped(dc, clip, [&] { RenderGroupHeader(i, header, clip, dc); });
                if (!*still || !m_hWnd) return;
            }
            const RECT row = GetItemRect(i);
            if (meets(row, update)) {
                const RECT clip = intersection(row, update);
                render_clipped(dc, clip, [&] { RenderItem(i, row, clip, dc); });
                if (!*still || !m_hWnd) return;
            }
        }
        if (!groupHeaders.empty() && first <= last) {
            // The last group that starts at or before the first row painted.
            auto g = groupHeaders.upper_bound(first);
            if (g != groupHeaders.begin()) --g;
            for (; g != groupHeaders.end() && *g <= last; ++g) {
                const size_t start = *g;
                auto next = std::next(g);
                const size_t end = next != groupHeaders.end() ? *next - 1 : n - 1;
                const POINT top = ContentToClient(POINT{0, GetItemOffset(npos, start)});
                const POINT bottom = ContentToClient(POINT{width, GetItemBottom(end)});
                const RECT groupRect{top.x, top.y, bottom.x, bottom.y};
                if (!meets(groupRect, update)) continue;
                const RECT clip = intersection(groupRect, update);
                render_clipped(dc, clip, [&] { RenderGroupOverlay(start, groupRect, clip, dc); });
                if (!*still || !m_hWnd) return;
            }
        }
    }
    render_clipped(dc, update, [&] { RenderOverlay(update, dc); });
}

void CListControlImpl::RenderItem(size_t item, const RECT& rect, const RECT& update, HDC dc) {
    RenderItemBackground(dc, rect, item, GetSysColorHook(COLOR_WINDOW));
    dc_state_scope scope(dc);
    SetBkMode(dc, TRANSPARENT);
    SetBkColor(dc, GetSysColorHook(COLOR_WINDOW));
    SetTextColor(dc, GetSysColorHook(COLOR_WINDOWTEXT));
    RenderItemText(item, rect, update, dc, true);
}

void CListControlImpl::RenderGroupHeader(size_t item, const RECT& rect, const RECT& update, HDC dc) {
    RenderGroupHeaderBackground(dc, rect, 0);
    dc_state_scope scope(dc);
    SetBkMode(dc, TRANSPARENT);
    SetBkColor(dc, GetSysColorHook(COLOR_WINDOW));
    SetTextColor(dc, GetSysColorHook(COLOR_HOTLIGHT));
    RenderGroupHeaderText(item, rect, update, dc);
}

void CListControlImpl::RenderBackground(HDC dc, const RECT& rect) {
    fill(dc, rect, GetSysColorHook(COLOR_WINDOW));
}

void CListControlImpl::RenderGroupHeaderBackground(HDC dc, const RECT& rect, uint64_t) {
    const COLORREF c = GetSysColorHook(COLOR_WINDOW);
    if (selectionStyle == 3 || selectionStyle == 4)
        draw_selection_rect(dc, rect, darkState.dark, c);
    else
        fill(dc, rect, c);
}

void CListControlImpl::RenderItemBackground(HDC dc, const RECT& rect, size_t, COLORREF color) {
    const COLORREF edge = edge_color(color);
    switch (selectionStyle) {
    case 0: {
        fill(dc, rect, color);
        frame(dc, rect, edge);
        break;
    }
    case 1:
        fill(dc, rect, color);
        break;
    case 2:
        fill(dc, rect, color);
        fill(dc, RECT{rect.right - 1, rect.top, rect.right, rect.bottom}, edge);
        break;
    case 3:
        draw_selection_rect(dc, rect, darkState.dark, color);
        break;
    default:
        draw_selection_rect(dc, rect, darkState.dark, color);
        fill(dc, RECT{rect.right - 1, rect.top, rect.right, rect.bottom}, edge);
        break;
    }
}

// --- theme ------------------------------------------------------------------

HTHEME& CListControlImpl::GetTheme(const char* className) {
    if (!themeCache) themeCache = std::make_shared<std::map<std::string, HTHEME>>();
    auto [it, added] = themeCache->try_emplace(className, nullptr);
    if (added && m_hWnd) it->second = OpenThemeData(m_hWnd, className);
    return it->second;
}

void CListControlImpl::DropThemeCache() {
    if (!themeCache) return;
    // Shared: the handles close with the last holder of the cache.
    if (themeCache.use_count() == 1) {
        for (auto& [name, theme] : *themeCache) {
            if (theme) CloseThemeData(theme);
        }
    }
    themeCache.reset();
}

ui::LRESULT CListControlImpl::OnThemeChanged(UINT, WPARAM, LPARAM, BOOL&) {
    DropThemeCache();
    return 0;
}

void CListControlImpl::ApplyTheme() {
    if (!m_hWnd) return;
    ui::InvalidateRect(m_hWnd, nullptr, TRUE);
    if (!darkState.plainStyle || darkState.dark)
        dark_mode_set_theme(m_hWnd, darkState.dark, "Explorer");
    else
        SetWindowTheme(m_hWnd, "", "");
}

void CListControlImpl::SetDarkState(bool dark, bool plainStyle, uint32_t value) {
    const dark_mode_settings next{dark, plainStyle, value};
    if (next == darkState) return;
    darkState = next;
    ApplyTheme();
}

ui::LRESULT CListControlImpl::OnDarkModeMessage(UINT, WPARAM wparam, LPARAM lparam, BOOL&) {
    if (auto settings = dark_mode_settings_from_message(wparam, lparam))
        SetDarkState(settings->dark, settings->plainStyle, settings->value);
    return 1;
}
