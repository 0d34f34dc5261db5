// The anchor resizer of CDialogAnchorResizer.h.
#include "uilib/dialog/CDialogAnchorResizer.h"

#include <cmath>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/window.h"

using namespace ui;

DialogAnchor anchor_from_packed(uint32_t value) {
    DialogAnchor a;
    a.id = static_cast<int>(value & 0xFFFF);
    const uint32_t flags = (value >> 16) & 0xF;
    if (flags & anchor_move_x)
        a.xLeft = a.xRight = 1;
    else if (flags & anchor_size_x)
        a.xRight = 1;
    if (flags & anchor_move_y)
        a.yTop = a.yBottom = 1;
    else if (flags & anchor_size_y)
        a.yBottom = 1;
    return a;
}

CDialogAnchorResizer::CDialogAnchorResizer(std::vector<uint32_t> packed, SIZE minSize, SIZE maxSize,
                                           bool wantGrip)
    : m_wantGrip(wantGrip), m_minSize(minSize), m_maxSize(maxSize) {
    SetAnchorsPacked(packed.data(), packed.size());
}

void CDialogAnchorResizer::SetAnchors(const DialogAnchor* anchors, std::size_t count) {
    m_anchors.assign(anchors, anchors + count);
}

void CDialogAnchorResizer::SetAnchorsPacked(const uint32_t* values, std::size_t count) {
    m_anchors.clear();
    for (std::size_t i = 0; i < count; ++i)
        m_anchors.push_back(anchor_from_packed(values[i]));
}

namespace {

// The window's rectangle in the dialog's client coordinates.
RECT client_rect_of(HWND dialog, HWND control) {
    RECT r{};
    if (!GetWindowRect(control, &r)) return RECT{};
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    ScreenToClient(dialog, &a);
    ScreenToClient(dialog, &b);
    return RECT{a.x, a.y, b.x, b.y};
}

} // namespace

void CDialogAnchorResizer::AddControl(const DialogAnchor& anchor, HWND control) {
    placed p;
    p.window = control;
    p.anchor = anchor;
    HWND w = control ? control : GetDlgItem(m_dialog, anchor.id);
    if (w && IsWindow(w)) p.rect = client_rect_of(m_dialog, w);
    RECT client{};
    GetClientRect(m_dialog, &client);
    p.width = client.right;
    p.height = client.bottom;
    m_controls.push_back(p);
}

void CDialogAnchorResizer::capture(HWND dialog) {
    m_dialog = dialog;
    RECT client{};
    GetClientRect(dialog, &client);
    for (const DialogAnchor& a : m_anchors) {
        HWND control = GetDlgItem(dialog, a.id);
        if (!control) continue;
        placed p;
        p.rect = client_rect_of(dialog, control);
        p.width = client.right;
        p.height = client.bottom;
        p.anchor = a;
        m_controls.push_back(p);
    }
    if (m_wantGrip && !m_grip && (GetWindowLongPtr(dialog, GWL_STYLE) & WS_POPUP)) {
        m_grip = CreateWindowEx(0, "ScrollBar", nullptr,
                                WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | SBS_SIZEGRIP |
                                    SBS_SIZEBOXBOTTOMRIGHTALIGN,
                                0, 0, 16, 16, dialog, nullptr, nullptr, nullptr);
        if (m_grip) {
            RECT g{};
            GetWindowRect(m_grip, &g);
            SetWindowPos(m_grip, nullptr, client.right - (g.right - g.left),
                         client.bottom - (g.bottom - g.top), 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        }
    }
}

void CDialogAnchorResizer::reposition(int width, int height) {
    HDWP batch = BeginDeferWindowPos(static_cast<int>(m_controls.size()) + 1);
    const auto moved = [](LONG edge, int growth, float factor) {
        return edge + static_cast<LONG>(std::lround(static_cast<double>(growth) * factor));
    };
    for (const placed& p : m_controls) {
        HWND w = p.window ? p.window : GetDlgItem(m_dialog, p.anchor.id);
        if (!w || !batch) continue;
        const int dx = width - p.width;
        const int dy = height - p.height;
        const LONG left = moved(p.rect.left, dx, p.anchor.xLeft);
        const LONG right = moved(p.rect.right, dx, p.anchor.xRight);
        const LONG top = moved(p.rect.top, dy, p.anchor.yTop);
        const LONG bottom = moved(p.rect.bottom, dy, p.anchor.yBottom);
        batch = DeferWindowPos(batch, w, nullptr, left, top, right - left, bottom - top,
                               SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS | SWP_NOOWNERZORDER);
    }
    if (batch) place_grip(m_dialog, &batch);
    if (batch) EndDeferWindowPos(batch);
}

void CDialogAnchorResizer::place_grip(HWND dialog, HDWP* batch) {
    if (!m_grip || !IsWindow(m_grip)) return;
    RECT client{}, g{};
    GetClientRect(dialog, &client);
    GetWindowRect(m_grip, &g);
    const UINT show = IsZoomed(dialog) ? SWP_HIDEWINDOW : SWP_SHOWWINDOW;
    *batch = DeferWindowPos(*batch, m_grip, nullptr, client.right - (g.right - g.left),
                            client.bottom - (g.bottom - g.top), 0, 0,
                            SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | show);
}

void CDialogAnchorResizer::limit(SIZE dlu, POINT& out) const {
    if (dlu.cx == 0 || dlu.cy == 0 || !m_dialog) return;
    RECT r{0, 0, dlu.cx, dlu.cy};
    MapDialogRect(m_dialog, &r);
    AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongPtr(m_dialog, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtr(m_dialog, GWL_EXSTYLE)));
    out = POINT{r.right - r.left, r.bottom - r.top};
}

void CDialogAnchorResizer::OnMinMaxInfo(MINMAXINFO* info) const {
    if (!info) return;
    limit(m_maxSize, info->ptMaxTrackSize);
    limit(m_minSize, info->ptMinTrackSize);
}

BOOL CDialogAnchorResizer::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM, LPARAM lparam, LRESULT& result,
                                                DWORD) {
    switch (msg) {
    case WM_INITDIALOG:
        capture(hwnd);
        return FALSE;
    case WM_SIZE:
        if (m_dialog == hwnd)
            reposition(LOWORD(static_cast<uintptr_t>(lparam)), HIWORD(static_cast<uintptr_t>(lparam)));
        return FALSE;
    case WM_GETMINMAXINFO:
        if (m_dialog != hwnd) return FALSE;
        OnMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lparam));
        result = 0;
        return TRUE;
    case WM_DESTROY:
        if (m_dialog == hwnd) {
            m_controls.clear();
            m_grip = nullptr;
            m_dialog = nullptr;
        }
        return FALSE;
    default:
        return FALSE;
    }
}
