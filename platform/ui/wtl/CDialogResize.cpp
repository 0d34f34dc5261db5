// Moving a dialog's controls as its size changes.
#include "platform/ui/wtl/CDialogResize.h"

#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/views/view_scroll.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/window.h"

namespace ui {

namespace {

// The control's place in the dialog's client coordinates, as it is given
// back to SetWindowPos: in a mirrored dialog its sides come back swapped,
// and the mapping puts them right.
RECT client_rect_of(HWND dialog, HWND control) {
    RECT r;
    GetWindowRect(control, &r);
    POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
    MapWindowPoints(nullptr, dialog, corners, 2);
    return RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

} // namespace

void dialog_resizer::init(HWND dialog, const _AtlDlgResizeMap* map, bool add_gripper, bool use_min_track_size,
                          DWORD force_style) {
    if (force_style) {
        const auto style = static_cast<DWORD>(GetWindowLongPtr(dialog, GWL_STYLE));
        SetWindowLongPtr(dialog, GWL_STYLE, static_cast<LONG_PTR>(style | force_style));
    }
    RECT client;
    GetClientRect(dialog, &client);
    client_ = SIZE{client.right, client.bottom};
    RECT window;
    GetWindowRect(dialog, &window);
    min_track_ = POINT{window.right - window.left, window.bottom - window.top};
    use_min_ = use_min_track_size;
    controls_.clear();
    for (const _AtlDlgResizeMap* e = map; e && e->m_nCtlID != -1; ++e) {
        HWND c = GetDlgItem(dialog, e->m_nCtlID);
        if (c) controls_.push_back(control{e->m_nCtlID, e->m_dwResizeFlags, client_rect_of(dialog, c)});
    }
    if (add_gripper && !grip_) {
        const int size = detail::view_scroll_width;
        grip_rect_ = RECT{client.right - size, client.bottom - size, client.right, client.bottom};
        // Last of the controls, so at the bottom of their order, and clipped
        // by them: a button at the usual margin keeps its corner over it.
        grip_ = CreateWindowEx(0, "ScrollBar", "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | SBS_SIZEGRIP,
                               grip_rect_.left, grip_rect_.top, size, size, dialog,
                               reinterpret_cast<HMENU>(static_cast<uintptr_t>(ATL_IDW_SIZE_BOX)), nullptr,
                               nullptr);
    }
}

void dialog_resizer::update(HWND dialog, WPARAM kind, int cx, int cy) {
    if (client_.cx == 0 && client_.cy == 0) return; // not initialised
    const int dx = cx - client_.cx;
    const int dy = cy - client_.cy;
    for (const control& c : controls_) {
        HWND h = GetDlgItem(dialog, c.id);
        if (!h) continue;
        RECT r = c.rect;
        if (c.flags & DLSZ_SIZE_X) r.right += dx;
        if (c.flags & DLSZ_SIZE_Y) r.bottom += dy;
        if (c.flags & DLSZ_MOVE_X) {
            r.left += dx;
            r.right += dx;
        }
        if (c.flags & DLSZ_MOVE_Y) {
            r.top += dy;
            r.bottom += dy;
        }
        SetWindowPos(h, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        if (c.flags & DLSZ_REPAINT) InvalidateRect(h, nullptr, TRUE);
    }
    if (grip_ && IsWindow(grip_)) {
        SetWindowPos(grip_, nullptr, grip_rect_.left + dx, grip_rect_.top + dy, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        ShowWindow(grip_, kind == SIZE_MAXIMIZED ? SW_HIDE : SW_SHOWNA);
    }
    // Controls that moved leave their old places to be painted over.
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void dialog_resizer::limit(MINMAXINFO* mmi) const {
    if (use_min_ && mmi && min_track_.x > 0) mmi->ptMinTrackSize = min_track_;
}

} // namespace ui
