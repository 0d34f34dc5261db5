// The selection model of the list: selecting by mode, focus and group focus,
// keeping the selection in step with the data, moving the selected items,
// and drawing selected and focused rows and group headers.
#include <algorithm>
#include <cmath>

#include "foundation/zcl/containers/sort.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "uilib/draw.h"
#include "uilib/list/CListControlWithSelection.h"
#include "uilib/list/list_bit_arrays.h"
#include "uilib/win32_utils.h"

using namespace ui;

namespace {

class bit_array_of final : public zcl::bit_array {
public:
    explicit bit_array_of(const std::vector<bool>& bits) : bits(bits) {}
    bool get(size_t n) const override { return n < bits.size() && bits[n]; }

private:
    const std::vector<bool>& bits;
};

class bit_array_list final : public zcl::bit_array {
public:
    explicit bit_array_list(const std::vector<size_t>& sorted) : sorted(sorted) {}
    bool get(size_t n) const override { return std::binary_search(sorted.begin(), sorted.end(), n); }

private:
    const std::vector<size_t>& sorted;
};

double luminance(COLORREF c) {
    return (0.2126 * GetRValue(c) + 0.7152 * GetGValue(c) + 0.0722 * GetBValue(c)) / 255.0;
}

COLORREF contrast_of(COLORREF c) {
    return luminance(c) > 0.6 ? RGB(0, 0, 0) : RGB(255, 255, 255);
}

void frame_rect(HDC dc, const RECT& r, COLORREF color) {
    dc_state_scope scope(dc);
    SetDCBrushColor(dc, color);
    FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

} // namespace

// --- selecting --------------------------------------------------------------------

bool CListControlWithSelectionBase::IsItemSelected(size_t index) const {
    return index < selection.size() && selection[index];
}

bool CListControlWithSelectionBase::CanSelectItem(size_t) const {
    return true;
}

void CListControlWithSelectionBase::SetSelection(const zcl::bit_array& affected, const zcl::bit_array& status) {
    const size_t n = GetItemCount();
    selection.resize(n, false);
    switch (selectionMode) {
    case 2:
        SetSelectionImpl(affected, status);
        return;
    case 1: {
        size_t chosen = npos;
        bool otherSelected = false;
        for (size_t i = 0; i < n; ++i) {
            const bool a = affected.get(i);
            if (a && chosen == npos && status.get(i)) chosen = i;
            if (!a && selection[i]) otherSelected = true;
            if (chosen != npos && otherSelected) break;
        }
        if (chosen != npos)
            SetSelectionImpl(zcl::bit_array_true(), zcl::bit_array_one(chosen));
        else if (!otherSelected)
            SetSelectionImpl(zcl::bit_array_true(), bit_array_value(false));
        return;
    }
    default:
        return;
    }
}

void CListControlWithSelectionBase::SetSelectionImpl(const zcl::bit_array& affected, const zcl::bit_array& status) {
    const size_t n = GetItemCount();
    selection.resize(n, false);
    // Every changed item goes to OnSelectionChanged, those scrolled away too
    // (what a screen reader hears of); only the visible rows are repainted.
    std::vector<size_t> changed;
    for (size_t i = 0; i < selection.size(); ++i) {
        if (!affected.get(i)) continue;
        const bool s = status.get(i);
        if (selection[i] == s || !CanSelectItem(i)) continue;
        selection[i] = s;
        changed.push_back(i);
    }
    const bit_array_list mask(changed);
    if (!changed.empty()) InvalidateItems(mask);
    OnSelectionChanged(mask, status);
}

bool CListControlWithSelectionBase::SelectAll() {
    if (selectionMode != 2) return false;
    SetSelection(zcl::bit_array_true(), zcl::bit_array_true());
    return true;
}

void CListControlWithSelectionBase::SelectSingle(size_t index) {
    SetFocusItem(index);
    SetSelection(zcl::bit_array_true(), zcl::bit_array_one(index));
}

void CListControlWithSelectionBase::SelectNone() {
    SetSelection(zcl::bit_array_true(), bit_array_value(false));
}

void CListControlWithSelectionBase::ResetSelectionState() {
    selection.assign(GetItemCount(), false);
    focusIsGroup = false;
    focus = npos;
}

size_t CListControlWithSelectionBase::list_single_selection() const {
    size_t found = npos;
    for (size_t i = 0; i < selection.size() && i < GetItemCount(); ++i) {
        if (!selection[i]) continue;
        if (found != npos) return npos;
        found = i;
    }
    return found;
}

size_t CListControlWithSelectionBase::CListControl_first_selected() const {
    for (size_t i = 0; i < selection.size() && i < GetItemCount(); ++i) {
        if (selection[i]) return i;
    }
    return npos;
}

size_t CListControlWithSelectionBase::CListControl_count_selected_in(const zcl::bit_array& mask, size_t limit) const {
    size_t count = 0;
    for (size_t i = 0; i < selection.size() && i < GetItemCount() && count < limit; ++i)
        count += mask.get(i) && selection[i];
    return count;
}

zcl::bit_array_bytes CListControlWithSelectionBase::CListControl_get_selection_mask() const {
    const size_t n = GetItemCount();
    zcl::bit_array_bytes out(n);
    for (size_t i = 0; i < n; ++i)
        out.set(i, IsItemSelected(i));
    return out;
}

// --- focus ------------------------------------------------------------------------

size_t CListControlWithSelectionBase::GetFocusItem() const {
    return focusIsGroup ? npos : focus;
}

size_t CListControlWithSelectionBase::GetGroupFocus() const {
    return focusIsGroup && focus < GetItemCount() ? focus : npos;
}

void CListControlWithSelectionBase::InvalidateFocus() {
    if (!m_hWnd) return;
    RECT r;
    if (GetFocusRect(r)) {
        const POINT tl = ContentToClient(POINT{r.left, r.top});
        const RECT c{tl.x, tl.y, tl.x + (r.right - r.left), tl.y + (r.bottom - r.top)};
        InvalidateRect(m_hWnd, &c, FALSE);
    }
}

bool CListControlWithSelectionBase::GetFocusRect(RECT& out) const {
    const size_t n = GetItemCount();
    if (focus >= n) return false;
    if (focusIsGroup) return GetGroupHeaderRectAbs(focus, out);
    out = GetItemRectAbs(focus);
    out.left = 0;
    out.right = GetContentWidth();
    return true;
}

void CListControlWithSelectionBase::SetFocusItem(size_t index) {
    InvalidateFocus();
    const size_t previous = focus;
    focusIsGroup = false;
    focus = index;
    InvalidateFocus();
    if (index != npos && index < GetItemCount()) {
        RECT r = GetItemRectAbs(index);
        r.left = 0;
        r.right = GetContentWidth();
        EnsureVisibleRect(r);
    }
    SetSelectionStart(index);
    OnFocusChanged(previous, index);
}

void CListControlWithSelectionBase::SetGroupFocus(size_t firstItem) {
    InvalidateFocus();
    focusIsGroup = true;
    focus = firstItem;
    InvalidateFocus();
    RECT header;
    if (GetGroupHeaderRectAbs(firstItem, header)) {
        header.left = 0;
        header.right = GetContentWidth();
        EnsureVisibleRect(header);
    }
    OnGroupFocusChanged(firstItem);
}

void CListControlWithSelectionBase::ExecuteDefaultActionByFocus() {
    if (const size_t g = GetGroupFocus(); g != npos) {
        const size_t n = GetGroupRunLength(g);
        if (n > 0) ExecuteDefaultActionGroup(g, n);
    } else if (const size_t f = GetFocusItem(); f != npos && f < GetItemCount()) {
        ExecuteDefaultAction(f);
    }
}

void CListControlWithSelectionBase::EnsureVisibleRect(const RECT& contentRect) {
    if (inClick) return; // a click on a partly visible row never scrolls
    base::EnsureVisibleRect(contentRect);
}

// --- following the data -------------------------------------------------------------

void CListControlWithSelectionBase::ReloadData() {
    if (GetItemCount() != selection.size()) {
        selection.assign(GetItemCount(), false);
        focus = npos;
        focusIsGroup = false;
    }
    base::ReloadData();
}

void CListControlWithSelectionBase::OnItemsInserted(const zcl::bit_array& positions, size_t oldCount,
                                                   size_t newCount, bool select) {
    auto shift = [&](size_t index) {
        if (index == npos) return index;
        size_t b = 0, a = index;
        for (;;) {
            size_t k = 0;
            for (size_t i = b; i < a && i < newCount; ++i)
                k += positions.get(i);
            if (k == 0) break;
            b = a;
            a += k;
        }
        return a;
    };
    focus = shift(focus);
    selectionStart = shift(selectionStart);
    selection.resize(oldCount, false);
    std::vector<bool> next(newCount, false);
    size_t from = 0;
    for (size_t i = 0; i < newCount; ++i) {
        if (positions.get(i))
            next[i] = select && selectionMode == 2;
        else if (from < selection.size())
            next[i] = selection[from++];
    }
    selection = std::move(next);
    base::ReloadData();
}

void CListControlWithSelectionBase::CListControl_on_items_removed(const zcl::bit_array& removed, size_t oldCount) {
    selection.resize(oldCount, false);
    const size_t newCount = GetItemCount();
    auto follow = [&](size_t index) {
        if (index == npos || index >= oldCount || newCount == 0) return npos;
        size_t below = 0;
        for (size_t i = 0; i < index; ++i)
            below += removed.get(i);
        return std::min(index - below, newCount - 1);
    };
    focus = follow(focus);
    selectionStart = follow(selectionStart);
    if (focus == npos) focusIsGroup = false;
    std::vector<bool> kept;
    for (size_t i = 0; i < oldCount; ++i) {
        if (!removed.get(i)) kept.push_back(selection[i]);
    }
    selection = std::move(kept);
}

void CListControlWithSelectionBase::OnItemsRemoved(const zcl::bit_array& removed, size_t oldCount) {
    CListControl_on_items_removed(removed, oldCount);
    // The array already has the surviving items' entries.
    selection.resize(GetItemCount(), false);
    base::ReloadData();
}

void CListControlWithSelectionBase::OnItemsReordered(const size_t* order, size_t count) {
    selection.resize(count, false);
    const std::vector<bool> old = selection;
    size_t newFocus = npos, newStart = npos;
    std::vector<size_t> moved;
    for (size_t n = 0; n < count; ++n) {
        if (order[n] == focus && focus < count) newFocus = n;
        if (order[n] == selectionStart && selectionStart < count) newStart = n;
        selection[n] = order[n] < old.size() && old[order[n]];
        if (order[n] != n) moved.push_back(n);
    }
    focus = newFocus;
    selectionStart = newStart;
    if (focus == npos) focusIsGroup = false;
    ReloadItems(bit_array_list(moved));
}

// --- moving the selection -------------------------------------------------------------

void CListControlWithSelectionBase::MoveSelection(int delta) {
    const size_t n = GetItemCount();
    if (n == 0) return;
    std::vector<size_t> order(n);
    zcl::order_move_selected(order.data(), n, bit_array_of(selection), delta);
    const std::shared_ptr<bool> still = alive;
    RequestReorder(order.data(), n);
    if (!*still) return;
    // The reorder moved the selection with the items: the first (moving
    // up) or last (moving down) selected item in its new place is shown.
    size_t target = npos;
    if (delta < 0) {
        target = CListControl_first_selected();
    } else {
        for (size_t i = GetItemCount(); i-- > 0 && target == npos;) {
            if (IsItemSelected(i)) target = i;
        }
    }
    if (target != npos) EnsureItemVisible(target);
}

bool CListControlWithSelectionBase::CanMoveSelection(int delta) const {
    const size_t n = GetItemCount();
    if (n == 0) return false;
    std::vector<size_t> order(n);
    return zcl::order_move_selected(order.data(), n, bit_array_of(selection), delta);
}

// --- defaults ---------------------------------------------------------------------------

void CListControlWithSelectionBase::ExecuteDefaultActionGroup(size_t, size_t) {}
bool CListControlWithSelectionBase::OnEmptyAreaDoubleClick(POINT) {
    return false;
}
void CListControlWithSelectionBase::OnFocusChanged(size_t, size_t) {}
void CListControlWithSelectionBase::OnGroupFocusChanged(size_t) {}
void CListControlWithSelectionBase::OnSelectionChanged(const zcl::bit_array&, const zcl::bit_array&) {}
void CListControlWithSelectionBase::AdjustSelectionRect(size_t, RECT&) const {}

// --- drawing ------------------------------------------------------------------------------

void CListControlWithSelectionBase::RenderItem(size_t item, const RECT& itemRect, const RECT& update, HDC dc) {
    const bool focused = m_hWnd && GetFocus() == m_hWnd;
    const bool selected = IsItemSelected(item);
    const COLORREF window = GetSysColorHook(COLOR_WINDOW);
    const COLORREF highlight = GetSysColorHook(COLOR_HIGHLIGHT);
    COLORREF color = window;
    if (selected) color = focused ? highlight : blend_colors(highlight, window, 50);
    RECT sel = itemRect;
    AdjustSelectionRect(item, sel);
    bool inverted = false;
    HTHEME theme = GetTheme("LISTVIEW");
    if (theme && selected && highlight == GetSysColor(COLOR_HIGHLIGHT) && IsThemePartDefined(theme, LVP_LISTITEM, 0)) {
        RenderItemBackground(dc, itemRect, item, window);
        DrawThemeBackground(theme, dc, LVP_LISTITEM, focused ? LISS_SELECTED : LISS_SELECTEDNOTFOCUS, &sel, &update);
        color = window;
    } else {
        RenderItemBackground(dc, sel, item, color);
        inverted = selected;
    }
    {
        dc_state_scope scope(dc);
        SetBkMode(dc, TRANSPARENT);
        SetBkColor(dc, color);
        SetTextColor(dc, inverted ? contrast_of(color) : GetSysColorHook(COLOR_WINDOWTEXT));
        const std::shared_ptr<bool> still = alive;
        RenderItemText(item, itemRect, update, dc, !inverted);
        if (!*still) return;
    }
    if (item == GetFocusItem() && focused) {
        const COLORREF c = contrast_of(color);
        const COLORREF mid = RGB(GetRValue(color) + MulDiv(GetRValue(c) - GetRValue(color), 50, 100),
                                 GetGValue(color) + MulDiv(GetGValue(c) - GetGValue(color), 50, 100),
                                 GetBValue(color) + MulDiv(GetBValue(c) - GetBValue(color), 50, 100));
        frame_rect(dc, sel, mid);
    }
}

void CListControlWithSelectionBase::RenderGroupHeader(size_t item, const RECT& rect, const RECT& update, HDC dc) {
    base::RenderGroupHeader(item, rect, update, dc);
    if (GetGroupFocus() == item) frame_rect(dc, rect, RGB(0x7F, 0x7F, 0x7F));
}

void CListControlWithSelectionBase::RenderOverlay(const RECT& update, HDC dc) {
    base::RenderOverlay(update, dc);
    if (marqueeActive && selectionMode == 2) {
        const POINT a = ContentToClient(marqueeStart), b = ContentToClient(marqueeEnd);
        const RECT band{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
        frame_rect(dc, band, RGB(0x7F, 0x7F, 0x7F));
    }
    RenderDropMark(update, dc);
}
