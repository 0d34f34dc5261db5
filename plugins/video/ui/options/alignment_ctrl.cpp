/*
 * Turns an existing button into the picker by subclassing its window procedure. layout derives the
 * centre cell from the client size, and cell computes all nine from it for both painting and hit
 * testing, so the two cannot drift apart. Mouse moves store the cell under the pointer; paint
 * reads it, and a click acts on that stored cell, not on its own coordinates. The window holds a
 * raw pointer to the object, so the destructor and WM_NCDESTROY each cut the link, whichever comes
 * first.
 */
#include "plugins/video/ui/options/alignment_ctrl.h"

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/cursor.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"

using namespace ui;

namespace options {

namespace {

// Together with the address of proc this identifies the subclass, so setting and removing must use
// the same pair.
constexpr UINT_PTR kSubclass = 0x4F414C47;

// Column and row of each cell, by its value.
constexpr int kColumn[9] = {1, 0, 1, 2, 1, 0, 2, 0, 2};
// Read with kColumn by the Alignment value: top_right is 6, which gives column 2 and row 0.
constexpr int kRow[9] = {1, 1, 0, 1, 2, 0, 0, 2, 2};

// Right and bottom edges are outside, so an empty rectangle contains no point.
bool contains(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

} // namespace

AlignmentCtrl::~AlignmentCtrl() {
    if (m_hWnd && IsWindow(m_hWnd)) RemoveWindowSubclass(m_hWnd, &proc, kSubclass);
}

bool AlignmentCtrl::Attach(HWND button) {
    if (m_hWnd || !IsWindow(button)) return false;
    // Done before any member changes: if it fails, the object is still unattached and Attach may
    // be tried again.
    if (!SetWindowSubclass(button, &proc, kSubclass, reinterpret_cast<DWORD_PTR>(this))) return false;
    m_hWnd = button;
    m_hand = LoadCursor(nullptr, IDC_HAND);
    LONG_PTR style = GetWindowLongPtr(button, GWL_STYLE);
    // The button type is a number in the low style bits, not a set of flags, so the old type is
    // masked out before BS_OWNERDRAW goes in.
    style = (style & ~static_cast<LONG_PTR>(WS_TABSTOP | BS_TYPEMASK)) | BS_OWNERDRAW;
    SetWindowLongPtr(button, GWL_STYLE, style);
    // The button already has its size, so the cells are computed now without waiting for a
    // WM_SIZE.
    layout();
    InvalidateRect(button, nullptr, TRUE);
    return true;
}

void AlignmentCtrl::layout() {
    RECT client{};
    GetClientRect(m_hWnd, &client);
    // The 4 spare pixels are two gaps of one pixel plus the outer border. A 100 x 70 client gives
    // w = 32 and h = 22, hence a centre of (34, 24)-(66, 46).
    const int w = (client.right - 4) / 3, h = (client.bottom - 4) / 3;
    if (w <= 0 || h <= 0) {
        m_centre = RECT{};
        return;
    }
    const int x = w + 2, y = (client.bottom - h) / 2;
    m_centre = RECT{x, y, x + w, y + h};
}

// Yields an empty rectangle for a value outside 0 to 8 or before a usable layout. With the 100 x
// 70 client, top_left moves by (-33, -23) and grows to (0, 0)-(34, 24), while bottom_right ends
// exactly at (100, 70). Neighbours overlap by one pixel, their common border.
RECT AlignmentCtrl::cell(int alignment) const {
    if (alignment < 0 || alignment > 8 || m_centre.right <= m_centre.left) return RECT{};
    const int w = m_centre.right - m_centre.left, h = m_centre.bottom - m_centre.top;
    const int dx = (kColumn[alignment] - 1) * (w + 1), dy = (kRow[alignment] - 1) * (h + 1);
    return RECT{m_centre.left + dx - 1, m_centre.top + dy - 1, m_centre.right + dx + 1, m_centre.bottom + dy + 1};
}

// On a shared border the lower value wins: the pixel column between left (1) and center (0) counts
// as center.
int AlignmentCtrl::cell_at(POINT p) const {
    for (int i = 0; i < 9; ++i)
        if (contains(cell(i), p)) return i;
    return -1;
}

void AlignmentCtrl::paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    if (!dc) return;
    // The parent's background under the control first.
    if (HWND parent = GetParent(m_hWnd)) {
        // The parent erases in its own coordinates. For a control at (20, 30) in the parent the
        // origin moves to (-20, -30), so the matching part of the background lands at the
        // control's corner. The old origin must be back before the cells are drawn.
        POINT at{0, 0};
        MapWindowPoints(m_hWnd, parent, &at, 1);
        POINT old;
        SetViewportOrgEx(dc, -at.x, -at.y, &old);
        SendMessage(parent, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        SetViewportOrgEx(dc, old.x, old.y, nullptr);
    }
    const bool enabled = IsWindowEnabled(m_hWnd);
    HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    HGDIOBJ old_pen = SelectObject(dc, pen);
    const int hot = hovered();
    auto draw = [&](int i) {
        const RECT r = cell(i);
        HBRUSH brush = CreateSolidBrush(GetSysColor(enabled && i == selected ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
        HGDIOBJ old_brush = SelectObject(dc, brush);
        RoundRect(dc, r.left, r.top, r.right, r.bottom, 4, 4);
        // A brush still selected into the device context cannot be deleted, so the old one goes
        // back first.
        SelectObject(dc, old_brush);
        DeleteObject(brush);
        if (i == hot) InvertRect(dc, &r);
    };
    // The hot cell is drawn last because cells share borders; a neighbour drawn after it would
    // paint over its inverted edge.
    for (int i = 0; i < 9; ++i)
        if (i != hot) draw(i);
    if (hot >= 0) draw(hot);
    SelectObject(dc, old_pen);
    DeleteObject(pen);
    EndPaint(m_hWnd, &ps);
}

LRESULT AlignmentCtrl::proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR data) {
    auto* self = reinterpret_cast<AlignmentCtrl*>(data);
    switch (msg) {
    case WM_PAINT:
        self->paint();
        return 0;
    // Claims the erase as done, since paint draws the background itself.
    case WM_ERASEBKGND:
        return 1;
    case WM_SIZE:
        if (wparam != SIZE_MINIMIZED) self->layout();
        break;
    case WM_MOUSEMOVE: {
        // Leave tracking is a one-shot request: it ends with WM_MOUSELEAVE, which clears the flag
        // so that the next move asks again.
        if (!self->m_tracking) {
            TRACKMOUSEEVENT track;
            track.dwFlags = TME_LEAVE;
            track.hwndTrack = hwnd;
            self->m_tracking = TrackMouseEvent(&track) != FALSE;
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        const int at = self->cell_at(POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
        const bool hovering = at >= 0;
        if (at != self->m_hovered || hovering != self->m_hovering) {
            self->m_hovered = at;
            self->m_hovering = hovering;
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    }
    case WM_MOUSELEAVE:
        self->m_tracking = false;
        self->m_hovering = false;
        self->m_hovered = -1;
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_SETCURSOR:
        // TRUE stops further cursor handling; outside the cells the default cursor applies.
        if (self->hovered() >= 0 && self->m_hand) {
            SetCursor(self->m_hand);
            return TRUE;
        }
        break;
    case WM_LBUTTONDOWN: {
        const int at = self->hovered();
        if (at >= 0 && at != self->selected) {
            // Stored before the notification, which is sent synchronously, so the parent already
            // reads the new value in its handler. A click on the selected cell notifies nobody.
            self->selected = at;
            InvalidateRect(hwnd, nullptr, FALSE);
            NMHDR header;
            header.hwndFrom = hwnd;
            header.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
            header.code = kNotifyCode;
            if (HWND parent = GetParent(hwnd))
                SendMessage(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
        }
        // The button itself never sees the press, so it neither takes the focus nor sends
        // BN_CLICKED.
        return 0;
    }
    case WM_NCDESTROY:
        RemoveWindowSubclass(hwnd, &proc, kSubclass);
        // Makes the destructor skip a window that is gone, and lets the object be attached again.
        self->m_hWnd = nullptr;
        break;
    default:
        break;
    }
    return DefSubclassProc(hwnd, msg, wparam, lparam);
}

} // namespace options
