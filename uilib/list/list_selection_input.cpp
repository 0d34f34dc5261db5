// The mouse and keyboard rules of the selection level: presses, releases and
// double clicks, the pending drag and its threshold, the rubber band, the
// keyboard table, Space, type-to-find, the dialog keys and the point a
// context menu opens at.
#include <algorithm>

#include "foundation/zcl/SmartStrFilter.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/timer.h"
#include "uilib/list/CListControlWithSelection.h"
#include "uilib/list/list_bit_arrays.h"
#include "uilib/win32_utils.h"

using namespace ui;

namespace {

// The bits combine with |, so Ctrl and Shift together make 12, the value OnSelectionKey compares
// against as a whole.
constexpr unsigned flag_ctrl = 8;
constexpr unsigned flag_shift = 4;

unsigned key_flags() {
    return (GetKeyState(VK_CONTROL) < 0 ? flag_ctrl : 0) | (GetKeyState(VK_SHIFT) < 0 ? flag_shift : 0);
}

// Ctrl, Shift and Alt as they are held now.
unsigned modifiers() {
    // Alt adds bit 1, which overlaps neither 4 nor 8. Ctrl+Alt+A thus gives 9 and fails the test
    // for Ctrl alone, and 0 means that none of the three is held.
    return key_flags() | (GetKeyState(VK_MENU) < 0 ? 1u : 0u);
}

// A live view, not a copy: each get asks the list again, so its answers shift while SetSelection
// runs, and it must not outlive the list.
class bit_array_selected final : public zcl::bit_array {
public:
    explicit bit_array_selected(const CListControlWithSelectionBase& list) : list(list) {}
    bool get(size_t n) const override { return list.IsItemSelected(n); }

private:
    const CListControlWithSelectionBase& list;
};

// Puts the corners in order whichever way the band was pulled: (50,80) and (20,30) give left 20,
// top 30, right 50, bottom 80.
RECT normalised(POINT a, POINT b) {
    return RECT{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// Both ends are included and may come in either order: 7 and 3 give a range of 5 items from 3.
// Neither may be npos.
zcl::bit_array_range range_of(size_t a, size_t b) {
    const size_t lo = std::min(a, b), hi = std::max(a, b);
    return zcl::bit_array_range(lo, hi - lo + 1);
}

// Case folded both ways: a typed capital finds a small letter too. The
// foundation's equivalences hold the other direction and the look-alikes.
const char* match_folded(const char* text, const std::string& pattern) {
    static const zcl::char_equivalence& eq = zcl::char_equivalence_get();
    std::string lower;
    // Only A to Z are folded; the bytes of longer UTF-8 sequences pass through unchanged.
    for (char c : pattern)
        lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return eq.match_prefix(text, lower.c_str());
}

} // namespace

// --- press, release, double click -----------------------------------------------------

bool CListControlWithSelectionBase::BeyondDragThreshold(POINT a, POINT b) const {
    // Passing the limit on one axis is enough; a move of exactly the limit does not count.
    const SIZE t = drag_threshold(GetDpi());
    return std::abs(a.x - b.x) > t.cx || std::abs(a.y - b.y) > t.cy;
}

// The capture keeps moves and the release coming here when the mouse leaves the window. The drag
// itself starts in OnMove, or OnRelease turns the press into a click.
void CListControlWithSelectionBase::StartPendingDrag(POINT client, bool right) {
    dragPending = true;
    clickPoint = client;
    dragPendingRight = right;
    ui::SetCapture(m_hWnd);
}

LRESULT CListControlWithSelectionBase::OnPress(UINT msg, WPARAM keys, LPARAM lparam, BOOL&) {
    const bool was = std::exchange(inClick, true);
    // The rules call out to code that may destroy the list. The local copy of the flag outlives it
    // and tells whether inClick may still be written.
    const std::shared_ptr<bool> still = alive;
    PressRules(msg, keys, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
    if (*still) inClick = was;
    return 0;
}

void CListControlWithSelectionBase::PressRules(UINT msg, WPARAM keys, POINT pt) {
    // A press while a band is open, say with the other button, only closes the band.
    if (marqueeActive) {
        EndMarquee(false);
        return;
    }
    if (OnClickedSpecial(static_cast<DWORD>(keys), pt)) return;
    const bool right = msg == WM_RBUTTONDOWN || msg == WM_RBUTTONDBLCLK;
    // Ctrl and Shift are ignored for the right button, so it follows the plain rules: an
    // unselected item becomes the only selected one, a selected one keeps the selection as it is.
    const bool ctrl = (keys & MK_CONTROL) && !right;
    const bool shift = (keys & MK_SHIFT) && !right;
    const bool neutral = ClickSuppressesSelection(pt);
    const bool canDrag = IsDragSupported();
    size_t g;
    if (GroupHeaderFromPoint(pt, g)) {
        const size_t n = GetGroupRunLength(g);
        if (!AllowRangeSelect() || n == 0) return;
        SetGroupFocus(g);
        const zcl::bit_array_range group(g, n);
        if (ctrl) {
            // One selected item is enough to clear the whole group: with 2 of 5 selected, Ctrl
            // deselects all 5, and the next Ctrl press selects all 5.
            const bool any = CListControl_count_selected_in(group, 1) > 0;
            SetSelection(group, bit_array_value(!any));
        } else if (shift) {
            SetSelection(group, zcl::bit_array_true());
        } else {
            const bool all = CListControl_count_selected_in(group, SIZE_MAX) == n;
            // A fully selected group may be the start of a drag of the whole selection, so nothing
            // changes yet; OnRelease narrows the selection to the group if no drag came of it.
            if (all && canDrag) return StartPendingDrag(pt, right);
            if (!all) SetSelection(zcl::bit_array_true(), group);
        }
        return BeginMarquee(pt);
    }
    size_t i;
    if (ItemFromPoint(pt, i)) {
        // Both are read before SetFocusItem moves the focus; afterwards the fallback below would
        // find the pressed item instead of the previous one.
        const size_t oldFocus = GetFocusItem();
        const size_t anchor = GetSelectionStart();
        if (!neutral) SetFocusItem(i);
        if (shift && AllowRangeSelect()) {
            if (neutral) return;
            // The range starts at the anchor, else at the old focus, else at the item itself. With
            // anchor 3, a Shift press on 7 covers 3 to 7, and storing the start lets the next
            // Shift press extend from 3 again.
            const size_t start = anchor != npos ? anchor : oldFocus != npos ? oldFocus : i;
            SetSelectionStart(start);
            const zcl::bit_array_range r = range_of(start, i);
            // In SetSelection the first argument says which items are touched, the second what
            // they become. Ctrl+Shift therefore adds the range and leaves the rest alone, while
            // Shift alone deselects everything outside it.
            if (ctrl)
                SetSelection(r, r);
            else
                SetSelection(zcl::bit_array_true(), r);
            return;
        }
        if (ctrl) {
            // The toggle happens on the press. OnRelease returns early when Ctrl is held, so it
            // does not replace the result with a single item.
            if (!neutral) SetSelection(zcl::bit_array_one(i), bit_array_value(!IsItemSelected(i)));
            return BeginMarquee(pt);
        }
        // Pressing an item that is already selected changes nothing here, or a drag of several
        // items would lose all but one. OnRelease makes it the only selected item if the press
        // proves to be a click.
        if (IsItemSelected(i)) {
            if (canDrag) return StartPendingDrag(pt, right);
        } else if (!neutral) {
            SetSelection(zcl::bit_array_true(), zcl::bit_array_one(i));
        }
        return BeginMarquee(pt);
    }
    // Bare space clears the selection at once, unless a modifier is held to build on it with the
    // band.
    if (!shift && !ctrl && !neutral) SelectNone();
    BeginMarquee(pt);
}

LRESULT CListControlWithSelectionBase::OnRelease(UINT, WPARAM keys, LPARAM lparam, BOOL&) {
    const POINT pt{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
    // A release counts as a click in two cases: a pending drag that never passed the threshold, or
    // a band that never moved.
    bool click = false;
    if (dragPending) {
        dragPending = false;
        if (GetCapture() == m_hWnd) ReleaseCapture();
        click = true;
    }
    if (marqueeActive) {
        click = !marqueeMoved;
        EndMarquee(false);
    }
    if (!click) return 0;
    const bool ctrl = (keys & MK_CONTROL) != 0, shift = (keys & MK_SHIFT) != 0;
    const bool neutral = ClickSuppressesSelection(pt);
    size_t g = npos, i = npos;
    const bool onHeader = GroupHeaderFromPoint(pt, g);
    const bool onItem = !onHeader && ItemFromPoint(pt, i);
    // A neutral place leaves the selection alone, but a click without modifiers is still reported
    // below.
    if (neutral) {
        if (ctrl || shift) return 0;
    } else if (onHeader && GetGroupRunLength(g) > 0) {
        if (ctrl) return 0;
        SetSelection(zcl::bit_array_true(), zcl::bit_array_range(g, GetGroupRunLength(g)));
        if (shift) return 0;
    } else if (onItem) {
        if (ctrl || shift) return 0;
        SetSelection(zcl::bit_array_true(), zcl::bit_array_one(i));
    } else if (ctrl || shift) {
        return 0;
    }
    // Clicks with Ctrl or Shift have all returned by now, so the handlers see plain clicks only,
    // after the selection is up to date.
    if (onHeader)
        OnGroupHeaderClicked(GetItemGroup(g), pt);
    else if (onItem)
        OnItemClicked(i, pt);
    return 0;
}

LRESULT CListControlWithSelectionBase::OnDoubleClick(UINT, WPARAM keys, LPARAM lparam, BOOL& handled) {
    const POINT pt{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
    // Windows sends the double click in place of the second press. On neutral places, and on empty
    // space nobody claims, it is passed on as a press so that quick clicking loses none.
    if (!ClickSuppressesSelection(pt)) {
        size_t g, i;
        if (GroupHeaderFromPoint(pt, g)) {
            const size_t n = GetGroupRunLength(g);
            if (n > 0) ExecuteDefaultActionGroup(g, n);
            return 0;
        }
        if (ItemFromPoint(pt, i)) {
            ExecuteDefaultAction(i);
            return 0;
        }
        if (OnEmptyAreaDoubleClick(pt)) return 0;
    }
    return OnPress(WM_LBUTTONDOWN, keys, lparam, handled);
}

LRESULT CListControlWithSelectionBase::OnMove(UINT, WPARAM, LPARAM lparam, BOOL&) {
    const POINT pt{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
    if (dragPending) {
        if (BeyondDragThreshold(pt, clickPoint)) {
            // The pending state and the capture are given up before the drag begins, as the drag
            // does its own mouse tracking.
            dragPending = false;
            if (GetCapture() == m_hWnd) ReleaseCapture();
            // The drag can run for long and let messages in; inDrag stops a second one from
            // starting inside it, and the alive flag covers a list destroyed meanwhile.
            if (!inDrag) {
                const std::shared_ptr<bool> still = alive;
                inDrag = true;
                // The drag is reported from where the button went down, not from where the
                // threshold was passed, so it belongs to the pressed item.
                OnBeginDrag(ClientToContent(clickPoint), dragPendingRight);
                if (*still) inDrag = false;
            }
        }
    } else if (marqueeActive) {
        UpdateMarquee(pt);
    }
    return 0;
}

LRESULT CListControlWithSelectionBase::OnRButtonUp(UINT, WPARAM, LPARAM, BOOL& handled) {
    // Unlike OnRelease, this makes no click of the press, so a right press on one of several
    // selected items keeps them all selected for the menu.
    if (dragPending) {
        dragPending = false;
        if (GetCapture() == m_hWnd) ReleaseCapture();
    }
    EndMarquee(false);
    handled = FALSE; // WM_CONTEXTMENU follows
    return 0;
}

LRESULT CListControlWithSelectionBase::OnCaptureChanged(UINT, WPARAM, LPARAM, BOOL&) {
    dragPending = false;
    // The capture has already gone elsewhere, so the band must end without releasing it; hence
    // true.
    EndMarquee(true);
    return 0;
}

// --- the rubber band ---------------------------------------------------------------------

void CListControlWithSelectionBase::BeginMarquee(POINT client) {
    // The timer keeps the band growing while the mouse rests outside the items area, when no move
    // messages arrive.
    ui::SetTimer(m_hWnd, marqueeTimerId, 50);
    marqueeActive = true;
    // Both corners are kept in content coordinates, so the start stays on its item when the view
    // scrolls.
    marqueeStart = marqueeEnd = ClientToContent(client);
    marqueeSelecting = marqueeMoved = false;
    ui::SetCapture(m_hWnd);
}

// Gives the first and last row the rectangle touches, both included. On false the two outputs must
// not be used.
bool CListControlWithSelectionBase::ItemRangeOf(const RECT& r, size_t& first, size_t& last) const {
    const size_t n = GetItemCount();
    if (n == 0 || r.right < 0 || r.left > GetContentWidth()) return false;
    first = ItemFromY(r.top);
    // A bottom edge below the last row is held to it: in a list of 10, a band from row 8 to far
    // below gives 8 to 9. A band wholly below the rows fails the last test.
    last = std::min(n - 1, ItemFromY(r.bottom));
    return first <= last && first < n;
}

void CListControlWithSelectionBase::UpdateMarquee(POINT client) {
    const POINT p = ClientToContent(client);
    // marqueeEnd still equals the start until the first accepted move, so this measures from the
    // press. Once moved, each call goes through, however small the step.
    if (!marqueeMoved && !BeyondDragThreshold(p, marqueeEnd)) return;
    // Without range selection only the movement is recorded, so that OnRelease does not take it
    // for a click.
    if (!AllowRangeSelect()) {
        marqueeEnd = p;
        if (p.x != marqueeStart.x || p.y != marqueeStart.y) marqueeMoved = true;
        return;
    }
    const RECT oldRect = normalised(marqueeStart, marqueeEnd), newRect = normalised(marqueeStart, p);
    marqueeEnd = p;
    // The old outline is repainted as well as the new one, or traces of it would remain. One extra
    // pixel on each side covers the border.
    for (const RECT& r : {oldRect, newRect}) {
        const POINT tl = ContentToClient(POINT{r.left, r.top});
        RECT c{tl.x - 1, tl.y - 1, tl.x + (r.right - r.left) + 1, tl.y + (r.bottom - r.top) + 1};
        ui::InvalidateRect(m_hWnd, &c, FALSE);
    }
    if (p.x != marqueeStart.x || p.y != marqueeStart.y) marqueeMoved = true;
    // Selecting waits until the band leaves the item or header it began on. From then on it stays
    // on, even if the mouse comes back.
    if (!marqueeSelecting) {
        size_t a, b;
        const bool itemA = ItemFromPointAbs(p, a), itemB = ItemFromPointAbs(marqueeStart, b);
        if (itemA && itemB && a == b) return;
        size_t ga, gb;
        if (GroupHeaderFromPointAbs(p, ga) && GroupHeaderFromPointAbs(marqueeStart, gb) && ga == gb) return;
        marqueeSelecting = true;
    }
    size_t of = 0, ol = 0, nf = 0, nl = 0;
    const bool haveOld = ItemRangeOf(oldRect, of, ol), haveNew = ItemRangeOf(newRect, nf, nl);
    // A band that touches no row becomes a range of length 0, which the combinations below treat
    // as empty.
    const zcl::bit_array_range oldRange(of, haveOld ? ol - of + 1 : 0), newRange(nf, haveNew ? nl - nf + 1 : 0);
    const unsigned flags = key_flags();
    if (flags & flag_ctrl) {
        // Only rows that entered or left the band are flipped. Going from 2-4 to 2-6 flips 5 and
        // 6; shrinking back flips them again, which restores their earlier state.
        const bit_array_xor toggled(oldRange, newRange);
        const bit_array_selected current(*this);
        const bit_array_xor status(current, toggled);
        // The status must not follow the selection while it changes.
        zcl::bit_array_bytes fixed(GetItemCount());
        for (size_t i = 0; i < GetItemCount(); ++i)
            fixed.set(i, status.get(i));
        SetSelection(toggled, fixed);
    } else if (flags & flag_shift) {
        // Rows in the new band are selected, rows that just left it are deselected, and rows in
        // neither are untouched: from 2-6 to 2-4 clears 5 and 6.
        SetSelection(bit_array_or(oldRange, newRange), newRange);
    } else {
        SetSelection(zcl::bit_array_true(), newRange);
    }
    size_t item;
    const RECT view = GetViewRectAbs();
    if (ItemFromPointAbs(p, item)) {
        const RECT r = GetItemRectAbs(item);
        // The focus follows the mouse only onto a row that is entirely in view; the same holds for
        // headers below.
        if (r.top >= view.top && r.bottom <= view.bottom) SetFocusItem(item);
    } else if (GroupHeaderFromPointAbs(p, item)) {
        RECT r;
        if (GetGroupHeaderRectAbs(item, r) && r.top >= view.top && r.bottom <= view.bottom) SetGroupFocus(item);
    }
}

void CListControlWithSelectionBase::EndMarquee(bool keepCapture) {
    if (!marqueeActive) return;
    // Cleared first: ReleaseCapture sends WM_CAPTURECHANGED before it returns, and
    // OnCaptureChanged calls this method again. That inner call then stops at the test above.
    marqueeActive = false;
    const RECT r = normalised(marqueeStart, marqueeEnd);
    const POINT tl = ContentToClient(POINT{r.left, r.top});
    RECT c{tl.x - 1, tl.y - 1, tl.x + (r.right - r.left) + 1, tl.y + (r.bottom - r.top) + 1};
    ui::InvalidateRect(m_hWnd, &c, TRUE);
    if (!keepCapture && GetCapture() == m_hWnd) ReleaseCapture();
    ui::KillTimer(m_hWnd, marqueeTimerId);
}

LRESULT CListControlWithSelectionBase::OnSelectionTimer(UINT, WPARAM id, LPARAM, BOOL& handled) {
    if (id == dragScrollTimerId) {
        if (dragScrollActive) DragScrollStep();
        return 0;
    }
    if (id != marqueeTimerId) {
        handled = FALSE;
        return 0;
    }
    // A timer message already queued can still arrive after KillTimer.
    if (!marqueeActive) return 0;
    POINT cursor;
    GetCursorPos(&cursor);
    ui::ScreenToClient(m_hWnd, &cursor);
    const RECT area = GetItemsArea();
    // The step is the distance outside the area, so pulling further scrolls faster: 30 pixels
    // below the edge scrolls 30 pixels per tick.
    const int dx = cursor.x < area.left ? cursor.x - area.left : cursor.x > area.right ? cursor.x - area.right : 0;
    const int dy = cursor.y < area.top ? cursor.y - area.top : cursor.y > area.bottom ? cursor.y - area.bottom : 0;
    if (dx || dy) {
        const POINT o = GetOrigin();
        ScrollTo(POINT{o.x + dx, o.y + dy});
    }
    // Runs after the scroll, because the same cursor position now lies over another part of the
    // content and the band has to reach it.
    UpdateMarquee(cursor);
    return 0;
}

// --- keys ------------------------------------------------------------------------------

void CListControlWithSelectionBase::SetFocusAndSelect(size_t index, unsigned flags) {
    const size_t n = GetItemCount();
    if (n == 0) return;
    // The signed 32-bit step turns SIZE_MAX into -1, which the clamp takes to item 0. In a list of
    // 10, index 12 lands on 9.
    const auto signedIndex = static_cast<int32_t>(static_cast<int64_t>(index));
    index = static_cast<size_t>(std::clamp<int64_t>(signedIndex, 0, static_cast<int64_t>(n - 1)));
    // Ctrl moves the focus and leaves the selection alone; it is tested first and so wins over
    // Shift.
    if (flags & flag_ctrl) return SetFocusItem(index);
    if ((flags & flag_shift) && AllowRangeSelect()) {
        size_t start = GetSelectionStart();
        if (start == npos) start = GetFocusItem();
        if (start == npos) start = index;
        SetSelection(zcl::bit_array_true(), range_of(start, index));
        SetFocusItem(index);
        // The start is stored again after the focus has moved, so repeated Shift moves grow or
        // shrink the range from the same end.
        SetSelectionStart(start);
        return;
    }
    SetFocusItem(index);
    SetSelection(zcl::bit_array_true(), zcl::bit_array_one(index));
}

void CListControlWithSelectionBase::MoveFocusBy(int delta, unsigned flags) {
    size_t base = GetGroupFocus();
    if (base == npos) base = GetFocusItem();
    // Worked out in 64 bits so that going above the top gives a negative number, not a huge index:
    // focus 3 with -10 gives -7, then 0. With no focus the target is item 0 whatever the delta.
    const int64_t target = base == npos ? 0 : static_cast<int64_t>(base) + delta;
    SetFocusAndSelect(static_cast<size_t>(std::max<int64_t>(target, 0)), flags);
}

// A header is named by the first item of its group. Ctrl moves only the focus; otherwise the group
// becomes the whole selection.
void CListControlWithSelectionBase::FocusGroupHeader(size_t firstItem, unsigned flags) {
    const size_t n = GetGroupRunLength(firstItem);
    if (n == 0) return;
    SetGroupFocus(firstItem);
    if (!(flags & flag_ctrl)) SetSelection(zcl::bit_array_true(), zcl::bit_array_range(firstItem, n));
}

void CListControlWithSelectionBase::ToggleFocusedSelection() {
    // The hook goes first and can take over the toggle. Failing that, a focused header wins over a
    // focused item.
    if (ToggleSelectedItemsHook(bit_array_selected(*this))) return;
    size_t first, count;
    if (const size_t g = GetGroupFocus(); g != npos) {
        first = g;
        count = GetGroupRunLength(g);
    } else if (const size_t f = GetFocusItem(); f != npos && f < GetItemCount()) {
        first = f;
        count = 1;
    } else {
        return;
    }
    const zcl::bit_array_range r(first, count);
    // The same rule as a Ctrl press on a header: any selected item means clear them all, none
    // means select them all.
    SetSelection(r, bit_array_value(CListControl_count_selected_in(r, 1) == 0));
}

LRESULT CListControlWithSelectionBase::OnSelectionKey(UINT, WPARAM vk, LPARAM, BOOL& handled) {
    const unsigned flags = key_flags();
    const size_t n = GetItemCount();
    const bool ctrlShift = flags == (flag_ctrl | flag_shift);
    switch (vk) {
    case VK_RETURN:
        ExecuteDefaultActionByFocus();
        return 0;
    case VK_SPACE:
        // Space is also a character of type-to-find. Within a second of the last typed one it
        // belongs to the search text and must not toggle.
        if (typedTime == 0 || GetTickCount() - typedTime > 999) ToggleFocusedSelection();
        return 0;
    case VK_PRIOR:
    case VK_NEXT: {
        const int h = GetItemHeight();
        if (h > 0) {
            const RECT area = GetItemsArea();
            // Counts whole rows only: 250 pixels with rows of 20 give 12. At least one row is
            // moved even if the area is lower than a row.
            const int page = std::max(1, static_cast<int>((area.bottom - area.top) / h));
            MoveFocusBy(vk == VK_PRIOR ? -page : page, flags);
        }
        return 0;
    }
    case VK_HOME:
        ScrollTo(POINT{GetOrigin().x, 0});
        if (n > 0) {
            if (ctrlShift)
                MoveSelection(-static_cast<int>(n));
            else
                SetFocusAndSelect(0, flags);
        }
        return 0;
    case VK_END:
        if (n > 0) {
            if (ctrlShift)
                MoveSelection(static_cast<int>(n));
            else
                SetFocusAndSelect(n - 1, flags);
        }
        return 0;
    case VK_UP: {
        if (ctrlShift) return MoveSelection(-1), 0;
        // Up follows the order on screen. With groups at items 0-3 and 4-7, Up from item 4 goes to
        // the second header, and from there to item 3.
        if (const size_t g = GetGroupFocus(); g != npos) {
            if (g > 0) SetFocusAndSelect(g - 1, flags);
            return 0;
        }
        const size_t f = GetFocusItem();
        if (f == npos || f >= n) return MoveFocusBy(-1, flags), 0;
        // Shift skips the headers, so a range grows item by item. Group 0 gets no header stop.
        if (!(flags & flag_shift) && GetItemGroup(f) != 0 && (f == 0 || GetItemGroup(f - 1) != GetItemGroup(f)))
            return FocusGroupHeader(f, flags), 0;
        MoveFocusBy(-1, flags);
        return 0;
    }
    case VK_DOWN: {
        if (ctrlShift) return MoveSelection(1), 0;
        // The reverse of Up: from a header to its first item, and from the last item of a group to
        // the next header.
        if (const size_t g = GetGroupFocus(); g != npos) return SetFocusAndSelect(g, flags), 0;
        const size_t f = GetFocusItem();
        if (f != npos && f < n && !(flags & flag_shift) && f + 1 < n && GetItemGroup(f + 1) != GetItemGroup(f))
            return FocusGroupHeader(f + 1, flags), 0;
        MoveFocusBy(1, flags);
        return 0;
    }
    case VK_DELETE:
        if (modifiers() == 0) {
            RequestRemoveSelection();
            return 0;
        }
        break;
    case 'A':
        // If SelectAll refuses, the key is passed on like any other unused one.
        if (modifiers() == flag_ctrl && SelectAll()) return 0;
        break;
    default:
        break;
    }
    handled = FALSE;
    return 0;
}

LRESULT CListControlWithSelectionBase::OnSelectionDlgCode(UINT, WPARAM, LPARAM lparam, BOOL& handled) {
    const auto* msg = reinterpret_cast<const MSG*>(lparam);
    if (!msg) return DLGC_WANTARROWS | DLGC_WANTALLKEYS | DLGC_WANTCHARS;
    // Claims the keys for the list, Enter included, but leaves Tab and Escape to the dialog for
    // moving between controls and closing.
    if (((msg->message == WM_KEYDOWN || msg->message == WM_KEYUP) && msg->wParam != VK_TAB &&
         msg->wParam != VK_ESCAPE) ||
        msg->message == WM_CHAR)
        return DLGC_WANTALLKEYS;
    handled = FALSE;
    return 0;
}

LRESULT CListControlWithSelectionBase::OnFocusMessage(UINT, WPARAM, LPARAM, BOOL& handled) {
    handled = FALSE;
    const size_t f = GetFocusItem();
    // Marks just the items that may look different with and without the keyboard focus, so the
    // rest need no repaint.
    class focus_or_selected final : public zcl::bit_array {
    public:
        focus_or_selected(const CListControlWithSelectionBase& l, size_t f) : l(l), f(f) {}
        bool get(size_t n) const override { return n == f || l.IsItemSelected(n); }

    private:
        const CListControlWithSelectionBase& l;
        size_t f;
    } mask(*this, f);
    InvalidateItems(mask);
    return 0;
}

// --- type-to-find ---------------------------------------------------------------------------

LRESULT CListControlWithSelectionBase::OnTypeChar(UINT, WPARAM wparam, LPARAM, BOOL&) {
    const auto c = static_cast<uint32_t>(wparam & 0xFFFF);
    // A control character such as Backspace or Enter ends the typed run.
    if (c < 32) {
        typedTime = 0;
        return 0;
    }
    const uint32_t now = GetTickCount();
    if (typedTime == 0 || now - typedTime >= 1000) typedText.clear();
    // A space cannot begin a search; there it is the toggle key of OnSelectionKey.
    if (c == ' ' && typedText.empty()) {
        typedTime = 0;
        return 0;
    }
    // Zero is reserved for no typing under way, so a tick count of 0 is stored as the largest
    // value. The unsigned subtraction then reads only one millisecond too long.
    typedTime = now == 0 ? UINT32_MAX : now;
    // Appends the character as UTF-8: U+00E9 becomes C3 A9, U+20AC becomes E2 82 AC.
    if (c < 0x80) {
        typedText += static_cast<char>(c);
    } else if (c < 0x800) {
        typedText += static_cast<char>(0xC0 | (c >> 6));
        typedText += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        typedText += static_cast<char>(0xE0 | (c >> 12));
        typedText += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        typedText += static_cast<char>(0x80 | (c & 0x3F));
    }
    const size_t index = FindItemByTypedText();
    if (index >= GetItemCount()) {
        MessageBeep(0);
        return 0;
    }
    SetFocusItem(index);
    SetSelection(zcl::bit_array_true(), zcl::bit_array_one(index));
    return 0;
}

size_t CListControlWithSelectionBase::FindItemByTypedText() {
    const size_t n = GetItemCount();
    if (n == 0 || typedText.empty()) return npos;
    // Repeat mode: the same character typed again steps through the items
    // that start with it.
    std::string single;
    const bool repeat =
        typedText.size() > 1 && std::all_of(typedText.begin(), typedText.end(), [&](char ch) { return ch == typedText[0]; });
    if (repeat) single = typedText.substr(0, 1);
    // The search begins at the focused item itself, so typing more letters stays there while it
    // still matches. It wraps around past the end.
    const size_t start = GetFocusItem() < n ? GetFocusItem() : 0;
    size_t fallback = npos, candidate = npos;
    const size_t columns = GetColumnCount();
    std::string text;
    for (size_t k = 0; k < n; ++k) {
        const size_t item = (start + k) % n;
        for (size_t c = 0; c < columns; ++c) {
            if (!AllowTypeFindInCell(item, c) || !GetSubItemText(item, c, text) || text.empty()) continue;
            // A match at the start of a cell wins at once. The first match inside a text is only
            // kept as fallback, and from then on only cell starts are tested.
            if (fallback == npos) {
                for (size_t pos = 0; pos < text.size(); ++pos) {
                    // Skips UTF-8 continuation bytes, so a match never begins in the middle of a
                    // character.
                    if ((static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) continue;
                    if (!match_folded(text.c_str() + pos, typedText)) continue;
                    if (pos == 0) return item;
                    fallback = item;
                    break;
                }
            } else if (match_folded(text.c_str(), typedText)) {
                return item;
            }
            // With "Anna" focused and "Abel" next, typing "aa" finds no text containing it and
            // moves on to "Abel". The focused item is left out, or the search would not advance.
            if (repeat && item != start && candidate == npos && match_folded(text.c_str(), single)) candidate = item;
        }
    }
    // A match of the full text comes before the repeat step: "ss" finds "Bass" even if other items
    // start with s.
    return fallback != npos ? fallback : candidate;
}

// --- the context-menu point ------------------------------------------------------------------

POINT CListControlWithSelectionBase::FocusCenterScreenPoint() {
    RECT r;
    // (-1,-1) stands for no point, here as in the callers.
    if (!GetFocusRect(r)) return POINT{-1, -1};
    // Scrolling comes before the conversion, since it changes where the content lies in the
    // window.
    EnsureVisibleRect(r);
    POINT c = ContentToClient(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    ui::ClientToScreen(m_hWnd, &c);
    return c;
}

POINT CListControlWithSelectionBase::GetContextMenuPoint(POINT point) {
    // WM_CONTEXTMENU carries (-1,-1) when it comes from the keyboard; the menu then opens at the
    // focus.
    if (point.x == -1 && point.y == -1) return FocusCenterScreenPoint();
    return point;
}

bool CListControlWithSelectionBase::list_context_menu_point(POINT& point) {
    if (point.x == -1 && point.y == -1) {
        point = FocusCenterScreenPoint();
        return !(point.x == -1 && point.y == -1);
    }
    const RECT area = GetItemsArea();
    POINT tl{area.left, area.top}, br{area.right, area.bottom};
    ui::ClientToScreen(m_hWnd, &tl);
    ui::ClientToScreen(m_hWnd, &br);
    // Left and top edges are inside, right and bottom are outside. A point beyond the items area
    // gives false.
    return point.x >= tl.x && point.x < br.x && point.y >= tl.y && point.y < br.y;
}
