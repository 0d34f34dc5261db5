// Middle-button scrolling: the mode, its speed, the marker and the helper
// that gives ordinary windows the same behaviour.
#include "uilib/list/middle_click_scroll.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/controls/controls.h"
#include "platform/ui/core/cursor.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/timer.h"
#include "platform/ui/gdi/gdi.h"
#include "uilib/list/CListControl.h"
#include "uilib/win32_utils.h"

using namespace ui;

// --- marker -----------------------------------------------------------------

namespace {

// The design on a 32 x 32 grid: four arrow heads joined by a cross.
constexpr POINT kMarkerDesign[36] = {
    {15, 0},  {9, 6},   {9, 7},   {14, 7},  {14, 14}, {7, 14},  {7, 9},   {6, 9},   {0, 15},
    {0, 16},  {6, 22},  {7, 22},  {7, 17},  {14, 17}, {14, 24}, {9, 24},  {9, 25},  {15, 31},
    {16, 31}, {22, 25}, {22, 24}, {17, 24}, {17, 17}, {24, 17}, {24, 22}, {25, 22}, {31, 16},
    {31, 15}, {25, 9},  {24, 9},  {24, 14}, {17, 14}, {17, 7},  {22, 7},  {22, 6},  {16, 0},
};

} // namespace

// MulDiv rounds to the nearest whole number, so 142 dpi gives 47 and falls back to 32, while 143
// dpi gives 48 and is kept. From there the side grows with the dpi, for example 64 at 192 dpi.
int CMiddleClickScrollMarker::SizeAt(int dpi) {
    const int size = MulDiv(32, dpi, 96);
    return size < 48 ? 32 : size;
}

LRESULT CMiddleClickScrollMarker::OnCreate(UINT, WPARAM, LPARAM, BOOL& handled) {
    // The 0 is an alpha value that has no effect, because LWA_COLORKEY alone is given. A layered
    // window does not appear until its attributes are set, so this has to happen before the marker
    // is first shown.
    SetLayeredWindowAttributes(m_hWnd, colorKey, 0, LWA_COLORKEY);
    // Leaves WM_CREATE to the default handling as well.
    handled = FALSE;
    return 0;
}

// Fills the whole client area with the key colour, which the system leaves out when it shows the
// window, so just the polygon drawn in OnPaint stays visible. Returning 1 reports the background
// as erased.
LRESULT CMiddleClickScrollMarker::OnEraseBkgnd(UINT, WPARAM wparam, LPARAM, BOOL&) {
    RECT r;
    ui::GetClientRect(m_hWnd, &r);
    HBRUSH key = CreateSolidBrush(colorKey);
    FillRect(reinterpret_cast<HDC>(wparam), &r, key);
    DeleteObject(key);
    return 1;
}

LRESULT CMiddleClickScrollMarker::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    if (dc) {
        RECT r;
        ui::GetClientRect(m_hWnd, &r);
        POINT points[36];
        // Scales the 32-unit design to the client area, whose left and top are 0, so right and
        // bottom are its width and height. At a side of 64 the point (31, 15) becomes (62, 30).
        for (int i = 0; i < 36; ++i)
            points[i] =
                POINT{MulDiv(kMarkerDesign[i].x, r.right, 32), MulDiv(kMarkerDesign[i].y, r.bottom, 32)};
        HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
        HPEN white = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
        // RestoreDC puts the earlier brush and pen back, because a GDI object must not be deleted
        // while it is selected into a device context.
        const int saved = SaveDC(dc);
        SelectObject(dc, black);
        SelectObject(dc, white);
        SetPolyFillMode(dc, WINDING);
        Polygon(dc, points, 36);
        RestoreDC(dc, saved);
        DeleteObject(black);
        DeleteObject(white);
    }
    EndPaint(m_hWnd, &ps);
    return 0;
}

// --- the mode ---------------------------------------------------------------

CMiddleClickScroll::~CMiddleClickScroll() {
    // The window goes first, while the object that handles its messages still exists; the
    // unique_ptr frees that object after this body.
    if (marker && marker->m_hWnd) ui::DestroyWindow(marker->m_hWnd);
}

HWND CMiddleClickScroll::Marker() const {
    return marker ? marker->m_hWnd : nullptr;
}

SIZE CMiddleClickScroll::ScreenDpi(HWND) const {
    HDC dc = GetDC(nullptr);
    const SIZE dpi{GetDeviceCaps(dc, LOGPIXELSX), GetDeviceCaps(dc, LOGPIXELSY)};
    ReleaseDC(nullptr, dc);
    return dpi;
}

void CMiddleClickScroll::Start(HWND hwnd, POINT screen) {
    ui::SetFocus(hwnd);
    // Done while active is still false after a normal stop, so a WM_CAPTURECHANGED that this sends
    // to the same window does not run Stop on the mode being started.
    ReleaseCapture();
    // The marker is kept between runs and made again only when its window is gone.
    if (!marker || !marker->m_hWnd) {
        marker = std::make_unique<CMiddleClickScrollMarker>();
        marker->Create(hwnd, RECT{0, 0, 32, 32});
    }
    SetCursor(LoadCursor(nullptr, IDC_SIZEALL));
    pressPoint = screen;
    ResetRemainders();
    active = true;
    // With the capture held, the window gets the mouse messages even when the pointer leaves it,
    // and losing the capture is the signal that ends the mode.
    SetCapture(hwnd);
    SetTimer(hwnd, timerId, tickMs);
    if (marker && marker->m_hWnd) {
        // Half the side is taken off both coordinates to centre the marker: a side of 64 puts its
        // corner 32 pixels left of and above the press point. SWP_NOACTIVATE leaves the focus
        // where Start put it.
        const int size = CMiddleClickScrollMarker::SizeAt(dpi_of_window(marker->m_hWnd).cy);
        ui::SetWindowPos(marker->m_hWnd, HWND_TOPMOST, screen.x - size / 2, screen.y - size / 2, size, size,
                         SWP_SHOWWINDOW | SWP_NOACTIVATE);
    }
}

// Reached through WM_CAPTURECHANGED: the button cases in Process just call ReleaseCapture, which
// sends that message, so every way of losing the capture shares this cleanup. The marker is
// hidden, not destroyed, ready for the next Start.
void CMiddleClickScroll::Stop(HWND hwnd) {
    active = false;
    KillTimer(hwnd, timerId);
    ResetRemainders();
    if (marker && marker->m_hWnd) ui::ShowWindow(marker->m_hWnd, SW_HIDE);
}

void CMiddleClickScroll::Tick(HWND hwnd) {
    const SIZE dpi = ScreenDpi(hwnd);
    // Both values are divisors below.
    if (dpi.cx <= 0 || dpi.cy <= 0) return;
    POINT at;
    // Screen coordinates, like pressPoint, so the distance does not depend on how far the content
    // has moved.
    GetCursorPos(&at);
    const double dx = at.x - pressPoint.x, dy = at.y - pressPoint.y;
    if (dx == 0 && dy == 0) return;
    // Distances and speed in 96-dpi pixels: (0.03 |n|)^2 a tick.
    const double nx = dx * 96 / dpi.cx, ny = dy * 96 / dpi.cy;
    // A pointer 100 pixels straight below the press point at 96 dpi gives 0.0009 * 10000 = 9
    // pixels a tick.
    const double speed = 0.0009 * (nx * nx + ny * ny);
    double sx = 0, sy = 0;
    // The straight cases are split off because dy == 0 would make r infinite and v zero below, and
    // their product is not a number.
    if (dx == 0) {
        sy = std::copysign(speed, dy);
    } else if (dy == 0) {
        sx = std::copysign(speed, dx);
    } else {
        // Splits the speed along the pointer's direction. For dx = 30, dy = 40 at 96 dpi the speed
        // is 2.25, r is 0.75 and v is 2.25 / 1.25 = 1.8, so the step is 1.35 across and 1.8 down,
        // again 2.25 in length.
        const double r = dx / dy;
        const double v = speed / std::sqrt(r * r + 1);
        sy = std::copysign(v, dy);
        sx = std::copysign(std::fabs(r * v), dx);
    }
    Step(hwnd, sx * dpi.cx / 96, sy * dpi.cy / 96);
}

bool CMiddleClickScroll::Process(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
    result = 0;
    switch (msg) {
    case WM_MBUTTONDOWN:
    // In a window class with CS_DBLCLKS a quick second press arrives as a double click, so it has
    // to count as a press too.
    case WM_MBUTTONDBLCLK:
        if (active) {
            ReleaseCapture();
        } else {
            POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
            ClientToScreen(hwnd, &p);
            Start(hwnd, p);
        }
        return true;
    case WM_MBUTTONUP:
        if (active) ReleaseCapture();
        return true;
    case WM_MOUSEMOVE:
        return active;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_XBUTTONDOWN:
    case WM_XBUTTONUP:
    case WM_XBUTTONDBLCLK:
        // Another button ends the mode, but the message is not consumed and the window still
        // handles the click.
        if (active) ReleaseCapture();
        return false;
    case WM_TIMER:
        if (wparam != timerId) return false;
        // KillTimer does not remove a WM_TIMER already in the queue, so a late one is consumed
        // here without scrolling.
        if (active) Tick(hwnd);
        return true;
    case WM_CAPTURECHANGED:
        if (active) Stop(hwnd);
        return false;
    case WM_DESTROY:
        if (marker && marker->m_hWnd) ui::DestroyWindow(marker->m_hWnd);
        marker.reset();
        return false;
    default:
        return false;
    }
}

// --- the list's version ---------------------------------------------------

void CListMiddleClickScroll::Step(HWND, double dx, double dy) {
    // Slow movement adds up instead of being lost: at 0.4 pixels a tick the first tick moves
    // nothing, the second reaches 0.8, moves 1 and leaves -0.2.
    restX += dx;
    restY += dy;
    // Rounded half up; what is left waits for the next tick.
    const int px = static_cast<int>(std::floor(restX + 0.5));
    const int py = static_cast<int>(std::floor(restY + 0.5));
    restX -= px;
    restY -= py;
    if (px == 0 && py == 0) return;
    const POINT o = list.GetOrigin();
    list.ScrollTo(POINT{o.x + px, o.y + py});
}

SIZE CListMiddleClickScroll::ScreenDpi(HWND) const {
    return list.GetDpi();
}

// --- the helper for ordinary windows ------------------------------------------

namespace {

class attached_scroll : public CMiddleClickScroll {
public:
    static LRESULT proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR data) {
        auto* self = reinterpret_cast<attached_scroll*>(data);
        LRESULT result = 0;
        // Process may run a Step whose scroll messages destroy the window, which deletes self in a
        // nested call. Nothing here touches self after Process returns true, and result is a local
        // of this call.
        if (msg != WM_NCDESTROY && self->Process(hwnd, msg, wparam, lparam, result)) return result;
        if (msg == WM_NCDESTROY) {
            RemoveWindowSubclass(hwnd, proc, 0);
            delete self; // after the window's last message
        }
        return DefSubclassProc(hwnd, msg, wparam, lparam);
    }

protected:
    void ResetRemainders() override { restX = restY = 0; }

    void Step(HWND hwnd, double dx, double dy) override {
        const SIZE dpi = ScreenDpi(hwnd);
        // Line units: 4 pixels across, 16 down, at 96 dpi.
        const int unitX = std::max(1, MulDiv(4, dpi.cx, 96));
        const int unitY = std::max(1, MulDiv(16, dpi.cy, 96));
        // Whole pixels are collected here, so a step below half a pixel adds nothing: at 96 dpi a
        // straight pull of 23 pixels gives 0.48 and stays still, 24 gives 0.52 and counts as 1.
        restX += static_cast<int>(std::floor(dx + 0.5));
        restY += static_cast<int>(std::floor(dy + 0.5));
        // Division truncates toward zero, so the remainder keeps its sign: with a unit of 16, 40
        // gives 2 lines and leaves 8, and -40 gives -2 and leaves -8.
        const int linesX = restX / unitX, linesY = restY / unitY;
        restX -= linesX * unitX;
        restY -= linesY * unitY;
        send(hwnd, SB_HORZ, linesX);
        // The first send can destroy the window and this helper with it. The remainders are
        // therefore settled before sending, and send is static and uses no members.
        if (ui::IsWindow(hwnd)) send(hwnd, SB_VERT, linesY);
    }

private:
    // Pages while a page's worth of lines remains, then single lines.
    static void send(HWND hwnd, int bar, int units) {
        if (units == 0) return;
        SCROLLINFO si;
        si.fMask = SIF_RANGE | SIF_PAGE;
        // A page of 0 would keep the paging loop from ever ending, as left would not shrink.
        if (!GetScrollInfo(hwnd, bar, &si) || si.nPage == 0) return;
        const UINT msg = bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL;
        const WORD page = units > 0 ? SB_PAGEDOWN : SB_PAGEUP;
        const WORD line = units > 0 ? SB_LINEDOWN : SB_LINEUP;
        int left = std::abs(units);
        // For 7 units and a page of 3 this sends two page requests and leaves one line request.
        // The window is tested before each message because its handler may destroy it.
        while (left >= static_cast<int>(si.nPage) && ui::IsWindow(hwnd)) {
            ui::SendMessage(hwnd, msg, page, 0);
            left -= static_cast<int>(si.nPage);
        }
        for (; left > 0 && ui::IsWindow(hwnd); --left)
            ui::SendMessage(hwnd, msg, line, 0);
    }

    // Device pixels not yet sent as lines; after a Step each is smaller in size than its line
    // unit.
    int restX = 0, restY = 0;
};

} // namespace

bool AttachMiddleClickScroll(HWND window) {
    if (!ui::IsWindow(window)) return false;
    auto* helper = new attached_scroll;
    // On success the window's subclass owns the helper and proc deletes it at WM_NCDESTROY. On
    // failure proc will never run for it, so it is deleted here.
    if (!SetWindowSubclass(window, attached_scroll::proc, 0, reinterpret_cast<DWORD_PTR>(helper))) {
        delete helper;
        return false;
    }
    return true;
}
