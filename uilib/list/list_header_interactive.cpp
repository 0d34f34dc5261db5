// Interactive cells of the table level: hot tracking, pressing and clicking
// cells, check boxes toggled by Space, the cursor over a cell.
#include <algorithm>

#include "platform/ui/core/cursor.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "uilib/list/CListControlHeader.h"

using namespace ui;

namespace {

// The bits are 0x01, 0x02, 0x10, 0x20 and 0x40. Shift (0x04) and Ctrl (0x08) are left out, so
// holding them does not count as a pressed button.
constexpr WPARAM buttons_mask = 0x73; // MK_LBUTTON | MK_RBUTTON | MK_MBUTTON | XBUTTON1 | XBUTTON2

// Right and bottom edges lie outside, so a point on the border of two neighbouring cells belongs
// to one of them only. An empty rectangle contains no point, which HotTrack relies on.
bool inside(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

} // namespace

// Finds the cell under a client point, but accepts it only if its type is interactive and the
// point lies in the type's own rectangle, which may be smaller than the cell. Row and column are
// looked up in content coordinates, the rectangle test uses client ones. out and typeOut are
// written only on success.
bool CListControlHeaderImpl::InteractiveCellAt(POINT client, cell_ref& out, const cell_type** typeOut) const {
    if (!AllowInteractiveCells()) return false;
    const POINT abs = ClientToContent(client);
    size_t item;
    if (!ItemFromPointAbs(abs, item)) return false;
    const size_t column = SubItemFromPointAbs(abs);
    if (column == column_none) return false;
    const cell_type* type = GetCellType(item, column);
    if (!type || !type->cell_isInteractive()) return false;
    const RECT hotRect = GetCellTypeRect(item, column, type, GetSubItemRect(item, column));
    if (!inside(hotRect, client)) return false;
    out = cell_ref{item, column};
    if (typeOut) *typeOut = type;
    return true;
}

void CListControlHeaderImpl::InvalidateCell(const cell_ref& cell) {
    // npos stands for no cell. A remembered cell may also lie past the end by now, if rows were
    // removed since it was stored.
    if (!m_hWnd || cell.item == npos || cell.item >= GetItemCount()) return;
    const RECT r = GetSubItemRect(cell.item, cell.column);
    InvalidateRect(m_hWnd, &r, FALSE);
}

void CListControlHeaderImpl::SetHotCell(size_t item, size_t column) {
    const cell_ref next{item, column};
    // Mouse moves inside the same cell end here, without a repaint or a call of the hook.
    if (next == hot) return;
    InvalidateCell(hot);
    hot = next;
    // The old and the new cell are both repainted, since one loses the highlight and the other
    // gains it. The hook runs last and sees the new state.
    InvalidateCell(hot);
    OnHotCellChanged(item, column);
}

void CListControlHeaderImpl::SetPressedCell(size_t item, size_t column) {
    const cell_ref next{item, column};
    if (next == pressed) return;
    InvalidateCell(pressed);
    pressed = next;
    InvalidateCell(pressed);
    OnPressedCellChanged(item, column);
}

// Installs the callback that gets the following mouse messages; it returns true as long as it
// wants to go on. A leave request is good for one WM_MOUSELEAVE only, so it is made again for each
// tracker.
void CListControlHeaderImpl::SetTracker(mouse_tracker t, bool press) {
    tracker = std::move(t);
    trackerIsPress = press;
    TRACKMOUSEEVENT tme;
    tme.dwFlags = TME_LEAVE;
    tme.hwndTrack = m_hWnd;
    TrackMouseEvent(&tme);
}

void CListControlHeaderImpl::DropTracker() {
    if (!tracker) return;
    // The tracker's own cleanup: call it as if the pointer had left.
    mouse_tracker t = std::move(tracker);
    // The slot is emptied before the call, so a DropTracker reached from inside the callback finds
    // nothing and cannot run it twice.
    tracker = nullptr;
    t(WM_MOUSELEAVE, 0, POINT{-1, -1});
}

void CListControlHeaderImpl::HotTrack(WPARAM keys, POINT pt) {
    // While a button is down no cell becomes hot; a press is followed by the tracker from
    // OnClickedSpecial.
    if (!AllowInteractiveCells() || (keys & buttons_mask) != 0) return;
    cell_ref cell;
    const cell_type* type = nullptr;
    if (!InteractiveCellAt(pt, cell, &type)) return;
    SetHotCell(cell.item, cell.column);
    if (type->cell_wantsMouseMessages()) OnHotCellMouseMessage(cell.item, cell.column, WM_MOUSEMOVE, keys, pt);
    SetTracker(
        [this, cell, type](UINT msg, WPARAM k, POINT p) {
            if (msg == WM_MOUSELEAVE) {
                SetHotCell(npos, column_none);
                return false;
            }
            // The row may have been removed since the cell became hot. The empty rectangle then
            // contains no point and tracking ends below.
            const RECT hotRect =
                cell.item < GetItemCount()
                    ? GetCellTypeRect(cell.item, cell.column, type, GetSubItemRect(cell.item, cell.column))
                    : RECT{};
            // A wheel message ends the hot state even over the cell, because the rows may move
            // under a pointer that stands still.
            if ((k & buttons_mask) == 0 && msg != WM_MOUSEWHEEL && msg != WM_MOUSEHWHEEL && inside(hotRect, p)) {
                if (type->cell_wantsMouseMessages()) OnHotCellMouseMessage(cell.item, cell.column, msg, k, p);
                return true;
            }
            // After this false a mouse move goes on to HotTrack in OnMouseRangeCells, so the next
            // cell can become hot with the same message.
            SetHotCell(npos, column_none);
            return false;
        },
        false);
}

LRESULT CListControlHeaderImpl::OnMouseRangeCells(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) {
    const POINT pt{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
    if (tracker) {
        // The callback may lead to the destruction of this object. The shared flag outlives it,
        // and when it is false no member may be touched any more.
        const std::shared_ptr<bool> still = alive;
        const bool press = trackerIsPress;
        mouse_tracker t = tracker; // the call may replace or drop it
        const bool keep = t(msg, wparam, pt);
        if (!*still) return 0;
        // The callback may have put a tracker of the other kind in the slot. Comparing the kinds
        // keeps that one from being cleared.
        if (!keep && trackerIsPress == press) tracker = nullptr;
        // The press tracker consumes every message it sees; the hot tracker
        // only those it keeps tracking with.
        if (keep || press) return 0;
    }
    if (msg == WM_MOUSEMOVE) HotTrack(wparam, pt);
    handled = FALSE;
    return 0;
}

LRESULT CListControlHeaderImpl::OnMouseLeaveCells(UINT, WPARAM, LPARAM, BOOL&) {
    DropTracker();
    return 0;
}

LRESULT CListControlHeaderImpl::OnDropTracker(UINT, WPARAM, LPARAM, BOOL& handled) {
    handled = FALSE;
    DropTracker();
    return 0;
}

LRESULT CListControlHeaderImpl::OnWindowPosChangedCells(UINT, WPARAM, LPARAM lparam, BOOL& handled) {
    handled = FALSE;
    const auto* pos = reinterpret_cast<const WINDOWPOS*>(lparam);
    // A hidden window should not keep a hot or pressed cell, so hiding counts as the pointer
    // leaving.
    if (pos && (pos->flags & SWP_HIDEWINDOW)) DropTracker();
    return 0;
}

// Starts a press when the left button alone is down on an interactive cell, and returns true if it
// did. The click itself comes later, when the tracker sees the button released over the same cell.
bool CListControlHeaderImpl::OnClickedSpecial(DWORD keys, POINT pt) {
    if ((keys & buttons_mask) != MK_LBUTTON) return false;
    cell_ref cell;
    if (!InteractiveCellAt(pt, cell)) return false;
    SetPressedCell(cell.item, cell.column);
    SetTracker(
        [this, cell](UINT msg, WPARAM k, POINT p) {
            cell_ref now;
            const RECT area = GetItemsArea();
            // The items area is tested too, since a partly scrolled row can reach under the
            // header, where its cell must not count as hit.
            const bool same = msg != WM_MOUSELEAVE && inside(area, p) && InteractiveCellAt(p, now) && now == cell;
            // Leaving the cell cancels the press for good. Coming back with the button still down
            // does not resume it, as the tracker is gone.
            if (!same) {
                SetPressedCell(npos, column_none);
                return false;
            }
            if ((k & buttons_mask) == 0) {
                SetPressedCell(npos, column_none);
                // After the message that ended the press.
                PostCall([this, cell, p] { OnSubItemClicked(cell.item, cell.column, p); });
                return false;
            }
            // Tracking goes on while only the left button is held. A second button pressed
            // meanwhile cancels the press without a click.
            if ((k & buttons_mask) == MK_LBUTTON) return true;
            SetPressedCell(npos, column_none);
            return false;
        },
        true);
    return true;
}

void CListControlHeaderImpl::OnSubItemClicked(size_t item, size_t column, POINT pt) {
    const cell_type* type = GetCellType(item, column);
    if (!type) return;
    if (!type->cell_isToggle()) {
        if (type->cell_activatesOnClick()) OnCellActivated(item, column);
        return;
    }
    // A click from the press tracker arrives through PostCall, so the rows may have changed in
    // between. For the same reason the point is tested again below against the rectangle as it is
    // now.
    if (item >= GetItemCount()) return;
    const RECT hotRect = GetCellTypeRect(item, column, type, GetSubItemRect(item, column));
    if (inside(hotRect, pt)) SetCellCheckState(item, column, !GetCellCheckState(item, column));
}

void CListControlHeaderImpl::OnItemClicked(size_t item, POINT pt) {
    const size_t column = SubItemFromPointAbs(ClientToContent(pt));
    if (column == column_none) return;
    if (AllowInteractiveCells()) {
        const cell_type* type = GetCellType(item, column);
        // A type that takes clicks is left to the press tracker. Handling it here as well could
        // toggle a check box twice for one click.
        if (type && type->cell_takesClicks()) return;
    }
    OnSubItemClicked(item, column, pt);
}

// Looks at the whole cell, unlike InteractiveCellAt: a click beside the check box, but in its
// cell, counts too.
bool CListControlHeaderImpl::ClickSuppressesSelection(POINT pt) const {
    if (!AllowInteractiveCells()) return false;
    const POINT abs = ClientToContent(pt);
    size_t item;
    if (!ItemFromPointAbs(abs, item)) return false;
    const size_t column = SubItemFromPointAbs(abs);
    if (column == column_none) return false;
    const cell_type* type = GetCellType(item, column);
    return type && type->cell_takesClicks();
}

// Works on column 0 only. The first toggle cell in the set is flipped and its new state is given
// to the rest, so on, off, on becomes off, off, off. The result tells whether there was a toggle
// cell at all.
bool CListControlHeaderImpl::ToggleSelectedItemsHook(const zcl::bit_array& items) {
    if (!AllowInteractiveCells()) return false;
    const size_t n = GetItemCount();
    bool any = false;
    bool state = false;
    for (size_t i = 0; i < n; ++i) {
        if (!items.get(i)) continue;
        const cell_type* type = GetCellType(i, 0);
        if (!type || !type->cell_isToggle()) continue;
        if (!any) {
            any = true;
            state = !GetCellCheckState(i, 0);
        } else if (type->cell_isRadio()) {
            continue; // a radio changes only as the first
        }
        SetCellCheckState(i, 0, state);
    }
    return any;
}

LRESULT CListControlHeaderImpl::OnSetCursorCells(UINT, WPARAM, LPARAM lparam, BOOL& handled) {
    // The high word is the mouse message that caused the request. It is 0 when a menu is active,
    // and the cell cursor is not used then.
    if (HIWORD(lparam) != 0) {
        const DWORD pos = GetMessagePos();
        // Screen coordinates are negative on a monitor to the left of or above the main one, so
        // the halves must be read as signed values.
        POINT pt{GET_X_LPARAM(static_cast<LPARAM>(pos)), GET_Y_LPARAM(static_cast<LPARAM>(pos))};
        ui::ScreenToClient(m_hWnd, &pt);
        cell_ref cell;
        const cell_type* type = nullptr;
        if (InteractiveCellAt(pt, cell, &type)) {
            // A type without a cursor of its own falls through to the normal handling.
            if (HCURSOR c = type->cell_cursor()) {
                SetCursor(c);
                return TRUE;
            }
        }
    }
    handled = FALSE;
    return 0;
}

LRESULT CListControlHeaderImpl::OnLButtonDblClkCells(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) {
    const POINT pt{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
    cell_ref cell;
    const cell_type* type = nullptr;
    // The second click of a double click on a check box is not a click.
    if (InteractiveCellAt(pt, cell, &type) && type->cell_isToggle()) return 0;
    // Any other double click is treated like the remaining mouse messages: it goes to the active
    // tracker, if there is one, and otherwise on to the next handler.
    return OnMouseRangeCells(msg, wparam, lparam, handled);
}

// These four do nothing here. The changed hot or pressed cell is already stored when its hook is
// called, and npos with column_none reports that there is none now.
void CListControlHeaderImpl::OnHotCellMouseMessage(size_t, size_t, UINT, WPARAM, POINT) {}
void CListControlHeaderImpl::OnCellActivated(size_t, size_t) {}
void CListControlHeaderImpl::OnHotCellChanged(size_t, size_t) {}
void CListControlHeaderImpl::OnPressedCellChanged(size_t, size_t) {}
