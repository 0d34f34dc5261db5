// The list control's layout, geometry, deferred calls, fonts and metrics,
// and its creation in a dialog over a placeholder control.
#include <algorithm>
#include <cmath>
#include <exception>

#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "uilib/list/CListControl.h"
#include "uilib/win32_utils.h"

using namespace ui;

namespace {

bool rect_inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

} // namespace

// The fonts level runs UpdateMetrics from its own constructor and scales padding by dpi, so dpi
// gets its value here, before there is a window to ask.
CListControlImpl::CListControlImpl() : darkModeMessage(dark_mode_message_id()) {
    // The classes of the controls this window stands among (its scroll bars
    // included) are there before the first window.
    register_controls();
    dpi = dpi_of_window(nullptr);
}

// Copies of this flag are held by OnCreate and OnExecDeferred across calls that may delete the
// list. They read the flag, not the members, to learn that the object is gone.
CListControlImpl::~CListControlImpl() {
    *alive = false;
    DropThemeCache();
}

// --- layout -------------------------------------------------------------

int CListControlImpl::StoredHeight(size_t item) const {
    auto it = customHeights.find(item);
    return it != customHeights.end() ? it->second : GetItemHeight();
}

// Distance from the top of row from to the top of row item; npos measures from the top of the
// content. With rows of 20, headers of 24 above rows 0 and 3, and row 2 stored as 50, the offset
// of row 4 is 80 + 30 + 48 = 158. Measured from row 1 it is 60 + 30 + 24 = 114, since the header
// of row 0 lies above the start.
int CListControlImpl::GetItemOffset(size_t from, size_t item) const {
    const size_t start = from == npos ? 0 : from;
    // Item 0 still has the header of its group above it.
    if (from != npos && item <= start) return 0;
    const int row = GetItemHeight();
    // Every row first counts at the default height; stored heights then add only their difference
    // from it.
    long long sum = static_cast<long long>(item - start) * row;
    layout_index& x = layoutIndex;
    // Built by the first question after a layout change. customSums[i] is the total height of the
    // first i stored rows, so it has one entry more than customKeys and any range is a single
    // subtraction.
    if (!inLayout && !x.valid) {
        x.customKeys.clear();
        x.customSums.assign(1, 0);
        for (const auto& [key, height] : customHeights) {
            x.customKeys.push_back(key);
            x.customSums.push_back(x.customSums.back() + std::max(height, 0));
        }
        x.headerKeys.assign(groupHeaders.begin(), groupHeaders.end());
        x.valid = true;
    }
    long long headers = 0;
    if (!inLayout) {
        // k0 to k1 covers the stored rows in [start, item); the height of item itself is not part
        // of its offset.
        const auto k0 =
            std::lower_bound(x.customKeys.begin(), x.customKeys.end(), start) - x.customKeys.begin();
        const auto k1 =
            std::lower_bound(x.customKeys.begin(), x.customKeys.end(), item) - x.customKeys.begin();
        sum += x.customSums[k1] - x.customSums[k0] - static_cast<long long>(k1 - k0) * row;
        // Headers count in (from, item]: the one above from is outside the distance, the one above
        // item is inside it. Hence upper_bound here and lower_bound for the heights.
        const auto h0 = from == npos ? 0
                                     : std::upper_bound(x.headerKeys.begin(), x.headerKeys.end(), from) -
                                           x.headerKeys.begin();
        const auto h1 =
            std::upper_bound(x.headerKeys.begin(), x.headerKeys.end(), item) - x.headerKeys.begin();
        headers = h1 - h0;
    } else {
        // While the layout is being refreshed: a walk over the range, which
        // is one group long when the minimum group height asks.
        for (auto it = customHeights.lower_bound(start); it != customHeights.end() && it->first < item; ++it)
            sum += std::max(it->second, 0) - row;
        for (auto it = from == npos ? groupHeaders.begin() : groupHeaders.upper_bound(from);
             it != groupHeaders.end() && *it <= item; ++it)
            ++headers;
    }
    // A group header belongs to the row below it.
    return static_cast<int>(sum + headers * GetGroupHeaderHeight());
}

// Measured from the top of the content with the stored height, before ResolveItemHeight has a say.
// ItemFromY searches on these bottoms, so they must not decrease from one row to the next.
int CListControlImpl::GetItemBottom(size_t item) const {
    return GetItemOffset(npos, item) + StoredHeight(item);
}

int CListControlImpl::GetTotalHeight() const {
    const size_t n = GetItemCount();
    return n ? GetItemBottom(n - 1) : 0;
}

// Only a stored height passes through ResolveItemHeight. If an override returns less than was
// stored, the offsets below do not move, and the strip left under the row belongs to no item in
// ItemFromPointAbs.
RECT CListControlImpl::GetItemRectAbs(size_t item) const {
    auto it = customHeights.find(item);
    const int h = it != customHeights.end() ? ResolveItemHeight(item, it->second) : GetItemHeight();
    const int top = GetItemOffset(npos, item);
    return RECT{0, top, GetContentWidth(), top + h};
}

// origin is the content point shown at the top left of the items area. With origin.y 100 and
// area.top 20, content y 130 is client y 50; ClientToContent is the exact inverse.
POINT CListControlImpl::ContentToClient(POINT p) const {
    const RECT area = GetItemsArea();
    return POINT{p.x - origin.x + area.left, p.y - origin.y + area.top};
}

POINT CListControlImpl::ClientToContent(POINT p) const {
    const RECT area = GetItemsArea();
    return POINT{p.x + origin.x - area.left, p.y + origin.y - area.top};
}

namespace {
RECT shifted(const RECT& r, POINT by) {
    return RECT{r.left + by.x, r.top + by.y, r.right + by.x, r.bottom + by.y};
}
} // namespace

RECT CListControlImpl::GetItemRect(size_t item) const {
    const POINT o = ContentToClient(POINT{0, 0});
    return shifted(GetItemRectAbs(item), o);
}

// GetItemOffset already includes the header of the row, so the header is the strip that ends where
// the row begins. Without a header the answer is false and out is left alone.
bool CListControlImpl::GetGroupHeaderRectAbs(size_t item, RECT& out) const {
    if (!groupHeaders.count(item)) return false;
    const int bottom = GetItemOffset(npos, item);
    out = RECT{0, bottom - GetGroupHeaderHeight(), GetContentWidth(), bottom};
    return true;
}

bool CListControlImpl::GetGroupHeaderRect(size_t item, RECT& out) const {
    if (!GetGroupHeaderRectAbs(item, out)) return false;
    out = shifted(out, ContentToClient(POINT{0, 0}));
    return true;
}

// Finds the first row whose last pixel is at or below y. A header therefore yields the row beneath
// it, a negative y yields row 0, a y past the end yields the item count, and an empty list yields
// npos. With three rows of 20 and no headers, y 19 gives 0, y 20 gives 1 and y 60 gives 3.
size_t CListControlImpl::ItemFromY(int y) const {
    const size_t n = GetItemCount();
    if (n == 0) return npos;
    size_t lo = 0, hi = n;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        const int b = GetItemBottom(mid) - 1;
        if (y < b) {
            hi = mid;
        } else if (y > b) {
            lo = mid + 1;
        } else {
            return mid;
        }
    }
    return lo;
}

bool CListControlImpl::ItemFromPointAbs(POINT pt, size_t& item) const {
    if (pt.x < 0 || pt.x >= GetContentWidth()) return false;
    const size_t i = ItemFromY(pt.y);
    if (i == npos || i >= GetItemCount()) return false;
    const RECT r = GetItemRectAbs(i);
    // ItemFromY also answers for the header above the row and for any gap below it; neither counts
    // as a hit on the item. The caller's item is written only on success.
    if (pt.y < r.top || pt.y >= r.bottom) return false;
    item = i;
    return true;
}

bool CListControlImpl::ItemFromPoint(POINT client, size_t& item) const {
    return ItemFromPointAbs(ClientToContent(client), item);
}

bool CListControlImpl::GroupHeaderFromPointAbs(POINT pt, size_t& item) const {
    if (pt.x < 0 || pt.x >= GetContentWidth()) return false;
    const size_t i = ItemFromY(pt.y);
    if (i == npos || i >= GetItemCount()) return false;
    RECT r;
    // Works because ItemFromY names the row under a header when y falls within that header.
    if (!GetGroupHeaderRectAbs(i, r) || pt.y < r.top || pt.y >= r.bottom) return false;
    item = i;
    return true;
}

bool CListControlImpl::GroupHeaderFromPoint(POINT client, size_t& item) const {
    return GroupHeaderFromPointAbs(ClientToContent(client), item);
}

RECT CListControlImpl::GetViewRectAbs() const {
    const RECT area = GetItemsArea();
    return RECT{origin.x, origin.y, origin.x + (area.right - area.left), origin.y + (area.bottom - area.top)};
}

// A run is a stretch of neighbours with equal group values; the same value further down starts
// another run. A first past the end gives 0.
size_t CListControlImpl::GetGroupRunLength(size_t first) const {
    const size_t n = GetItemCount();
    if (first >= n) return 0;
    const uint64_t g = GetItemGroup(first);
    size_t i = first + 1;
    while (i < n && GetItemGroup(i) == g)
        ++i;
    return i - first;
}

// Walks back one row at a time, so the cost grows with the run. group must be the group of item
// itself, which is not checked here.
size_t CListControlImpl::FindGroupStart(size_t item, uint64_t group) const {
    while (item > 0 && GetItemGroup(item - 1) == group)
        --item;
    return item;
}

uint64_t CListControlImpl::RememberGroup(size_t item) const {
    const uint64_t g = GetItemGroup(item);
    groupMemo.keep(item, g);
    return g;
}

// A result of -1 means the default height, and no entry is stored for such a row.
int CListControlImpl::QueryItemHeight(size_t item) const {
    // The layout pass has compared the row's group with the next one's.
    if (groupMemo.on && groupMemo.walked == item)
        return groupMemo.sameAsNext ? -1 : GroupEndHeight(item, groupMemo.walkedGroup);
    return HeightFromGroups(item);
}

// Only the last row of a run can be stretched, so a row followed by one of its own group answers
// -1 without looking at the minimum height.
int CListControlImpl::HeightFromGroups(size_t item) const {
    const size_t n = groupMemo.on ? groupMemo.count : GetItemCount();
    const uint64_t g = GroupOf(item);
    if (item + 1 < n && GroupOf(item + 1) == g) return -1;
    return GroupEndHeight(item, g);
}

// Stretches the last row until the rows of the run reach the minimum. With a minimum of 100 and
// rows of 20, a run of three has used 40 and its last row becomes 60. A run of five has used 80,
// the remaining 20 is no more than a plain row, and the answer is -1.
int CListControlImpl::GroupEndHeight(size_t item, uint64_t group) const {
    const int m = GetMinGroupHeightOf(item);
    if (m <= 0) return -1;
    // The layout pass knows where the run of the item it walks began.
    const size_t s =
        groupMemo.on && groupMemo.walked == item ? groupMemo.runStart : FindGroupStart(item, group);
    // In RefreshLayout the rows before item already have their new heights and headers in the
    // containers, so the sum is up to date. This depends on the pass going upwards and on offsets
    // bypassing the index meanwhile.
    const int used = s < item ? GetItemOffset(s, item) : 0;
    return m - used > GetItemHeight() ? m - used : -1;
}

int CListControlImpl::ResolveItemHeight(size_t, int stored) const {
    return stored;
}

int CListControlImpl::GetMinGroupHeightOf(size_t) const {
    return GetMinGroupHeight();
}

// With the same value 0 for each row, RefreshLayout creates no headers: 0 is also what it compares
// the first row with.
uint64_t CListControlImpl::GetItemGroup(size_t) const {
    return 0;
}

// While a pass changes the layout containers, offsets are summed from them
// directly; the index is rebuilt afterwards.
struct CListControlImpl::layout_pass {
    explicit layout_pass(CListControlImpl& l) : list(&l) { l.inLayout = true; }
    ~layout_pass() { end(); }
    // May run twice, by hand and from the destructor; the null list makes the second call do
    // nothing. inLayout is cleared first, so that LayoutChanged already runs outside the pass.
    void end() {
        if (!list) return;
        list->inLayout = false;
        if (changed) list->LayoutChanged();
        list = nullptr;
    }
    CListControlImpl* list;
    // Starting from true covers an exception in the middle of a pass: the containers may be half
    // changed by then, and LayoutChanged must still be called.
    bool changed = true; // unless told otherwise
};

// Brings stored heights and headers in line with the current items and tells whether anything
// differed.
bool CListControlImpl::RefreshLayout() {
    const size_t n = GetItemCount();
    if (n == 0) return false;
    bool changed = false;
    layout_pass pass(*this);
    // Entries of items no longer there go first.
    if (!customHeights.empty() && customHeights.rbegin()->first >= n) {
        customHeights.erase(customHeights.lower_bound(n), customHeights.end());
        changed = true;
    }
    if (!groupHeaders.empty() && *groupHeaders.rbegin() >= n) {
        groupHeaders.erase(groupHeaders.lower_bound(n), groupHeaders.end());
        changed = true;
    }
    struct memo_scope {
        memo_scope(group_memo& m, size_t count) : memo(m) {
            memo = group_memo{};
            memo.on = true;
            memo.count = count;
        }
        // Clears the memo on every way out, exceptions included, so that groups remembered here do
        // not answer questions after the items change.
        ~memo_scope() { memo = group_memo{}; }
        group_memo& memo;
    } memo(groupMemo, n);
    // Items come in ascending order, so each container is walked once beside
    // them: the next stored entry is the only one item i can match. Each
    // item's group is asked once, one item ahead, and kept for the height
    // question of the item before it.
    auto header = groupHeaders.begin();
    auto custom = customHeights.begin();
    // Rows of group 0 at the very top get no header, while group 0 after another group does:
    // groups 0, 0, 7, 7, 0 give headers at 2 and 4. A leading run of group 0 does not set
    // runStart, so a fresh group_memo must hold 0 there.
    uint64_t prev = 0;
    uint64_t g = GetItemGroup(0);
    for (size_t i = 0; i < n; ++i) {
        const uint64_t next = i + 1 < n ? GetItemGroup(i + 1) : 0;
        const bool hasHeader = header != groupHeaders.end() && *header == i;
        if (g == prev) {
            if (hasHeader) {
                // erase returns the entry after the removed one, which keeps header at the next
                // stored entry.
                header = groupHeaders.erase(header);
                changed = true;
            }
        } else {
            groupMemo.runStart = i;
            if (hasHeader) {
                ++header;
            } else {
                // Inserting into the set leaves header valid and still at the next stored entry,
                // which makes it the right hint too.
                groupHeaders.insert(header, i);
                changed = true;
            }
        }
        groupMemo.keep(i, g);
        if (i + 1 < n) groupMemo.keep(i + 1, next);
        groupMemo.walked = i;
        groupMemo.walkedGroup = g;
        // The bounds test is needed because next is 0 for the last row, and 0 is a real group
        // value.
        groupMemo.sameAsNext = i + 1 < n && next == g;
        // Asked only after the header of row i is settled and the memo describes row i, since
        // GroupEndHeight reads both.
        const int w = QueryItemHeight(i);
        const bool hasCustom = custom != customHeights.end() && custom->first == i;
        if (w < 0) {
            if (hasCustom) {
                custom = customHeights.erase(custom);
                changed = true;
            }
        } else if (hasCustom) {
            if (custom->second != w) {
                custom->second = w;
                changed = true;
            }
            ++custom;
        } else {
            customHeights.emplace_hint(custom, i, w);
            changed = true;
        }
        prev = g;
        g = next;
    }
    pass.changed = changed;
    return changed;
}

// Heights and headers are keyed by row number, so once rows shift none of them can be kept.
// Insertions and removals come here for that reason.
void CListControlImpl::ReloadData() {
    customHeights.clear();
    groupHeaders.clear();
    LayoutChanged();
    Refresh();
}

// Asks again for the heights of the masked rows only and leaves the headers as they are. If no
// height differs, repainting those rows is enough.
void CListControlImpl::ReloadItems(const zcl::bit_array& items) {
    const size_t n = GetItemCount();
    bool changed = false;
    layout_pass pass(*this);
    // When no bit is left, find gives the end of the searched range, here n, and the loop stops.
    for (size_t i = items.find(true, 0, static_cast<zcl::t_ssize>(n)); i < n;
         i = items.find(true, i + 1, static_cast<zcl::t_ssize>(n - i - 1))) {
        const int w = QueryItemHeight(i);
        auto it = customHeights.find(i);
        const int stored = it != customHeights.end() ? it->second : -1;
        if (w == stored) continue;
        if (w < 0) {
            customHeights.erase(it);
        } else {
            customHeights[i] = w;
        }
        changed = true;
    }
    pass.changed = changed;
    // The pass must end before Refresh or InvalidateItems, so that their offsets come from the
    // index again and not from the walk over the containers.
    pass.end();
    if (changed) {
        Refresh();
    } else {
        InvalidateItems(items);
    }
}

void CListControlImpl::OnItemsReordered(const size_t* order, size_t count) {
    zcl::bit_array_bytes moved(count);
    // Only places whose item changed are asked again: order 0, 2, 1, 3 marks rows 1 and 2.
    for (size_t i = 0; i < count; ++i)
        moved.set(i, order[i] != i);
    ReloadItems(moved);
}

void CListControlImpl::OnItemsRemoved(const zcl::bit_array&, size_t) {
    ReloadData();
}

void CListControlImpl::OnItemsInserted(const zcl::bit_array&, size_t, size_t, bool) {
    ReloadData();
}

// To be called once the items are already in the list, because the old count is derived from the
// new one. Three rows added to ten are passed on as 10 and 13.
void CListControlImpl::OnItemsInsertedRange(size_t first, size_t count, bool select) {
    const size_t now = GetItemCount();
    OnItemsInserted(zcl::bit_array_range(first, count), now - count, now, select);
}

// Scrolls by the least amount that shows the rectangle. With a view from 100 to 300, a row from
// 290 to 310 moves it by 10. A rectangle taller than the view is aligned at its top.
void CListControlImpl::EnsureVisibleRect(const RECT& r) {
    const RECT v = GetViewRectAbs();
    int dx = 0, dy = 0;
    if (r.top < v.top || r.bottom > v.bottom) {
        if (r.bottom - r.top > v.bottom - v.top)
            dy = r.top - v.top;
        else
            dy = r.bottom > v.bottom ? r.bottom - v.bottom : r.top - v.top;
    }
    if (r.left < v.left || r.right > v.right) {
        if (r.right - r.left > v.right - v.left)
            dx = (r.left <= v.left && r.right >= v.right) ? 0 : r.left - v.left;
        else
            dx = r.right > v.right ? r.right - v.right : r.left - v.left;
    }
    if (dx || dy) ScrollTo(POINT{origin.x + dx, origin.y + dy});
}

void CListControlImpl::EnsureItemVisible(size_t item) {
    // The rectangle asked for below depends on current heights and headers, so the layout is
    // refreshed before it is measured.
    if (RefreshLayout()) {
        if (sizeState == 0) {
            UpdateScrollBar(false);
            UpdateScrollBar(true);
        }
        ui::InvalidateRect(m_hWnd, nullptr, TRUE);
    }
    EnsureVisibleRect(GetItemRectAbs(item));
}

void CListControlImpl::InvalidateItems(const zcl::bit_array& items) {
    const size_t n = GetItemCount();
    if (n == 0 || !m_hWnd || GetContentWidth() <= 0) return;
    const RECT view = GetViewRectAbs();
    if (view.left >= GetContentWidth() || view.right <= 0) return;
    const size_t first = ItemFromY(view.top);
    // Below the last row ItemFromY returns n, which is cut to the last row here. If the view lies
    // entirely past the rows, first is n and the next test returns.
    const size_t last = std::min(n - 1, ItemFromY(view.bottom));
    if (first > last) return;
    // The layer has no regions: each row goes on its own, which adds up to
    // the same update region.
    for (size_t i = items.find(true, first, static_cast<zcl::t_ssize>(last - first + 1)); i <= last;
         i = items.find(true, i + 1, static_cast<zcl::t_ssize>(last - i))) {
        const RECT r = GetItemRect(i);
        ui::InvalidateRect(m_hWnd, &r, FALSE);
    }
}

// Splits a row into thirds: the upper means before it, the middle on it, the lower after it. For a
// row of 30 at the top r, offsets 0 to 9 give i, 10 to 20 give i with onItem set, and from 21 on i
// + 1. A point on a header gives the row below it, one past the last row gives the count, and one
// above the content gives npos.
size_t CListControlImpl::InsertPointFromPoint(POINT pt, bool* onItem) const {
    if (onItem) *onItem = false;
    const int y = ClientToContent(pt).y;
    const size_t n = GetItemCount();
    if (y >= (n ? GetItemBottom(n - 1) : 0)) return n;
    const size_t i = ItemFromY(y);
    if (i == npos) return npos;
    if (y < 0) return npos;
    if (y == 0 && !groupHeaders.count(i)) return i;
    const RECT r = GetItemRectAbs(i);
    const int h = r.bottom - r.top;
    if (y > r.top + MulDiv(h, 2, 3)) return i + 1;
    if (y >= r.top + MulDiv(h, 1, 3)) {
        if (onItem) *onItem = true;
        return i;
    }
    return i;
}

// --- defaults of the other operations ------------------------------------

void CListControlImpl::RenderGroupOverlay(size_t, const RECT&, const RECT&, HDC) {}
void CListControlImpl::RenderItemText(size_t, const RECT&, const RECT&, HDC, bool) {}
void CListControlImpl::RenderGroupHeaderText(size_t, const RECT&, const RECT&, HDC) {}
void CListControlImpl::OnViewOriginChange(POINT) {}
void CListControlImpl::RenderOverlay(const RECT&, HDC) {}
void CListControlImpl::OnItemClicked(size_t, POINT) {}
void CListControlImpl::OnGroupHeaderClicked(uint64_t, POINT) {}
bool CListControlImpl::ClickSuppressesSelection(POINT) const {
    return false;
}
bool CListControlImpl::OnClickedSpecial(DWORD, POINT) {
    return false;
}
bool CListControlImpl::WantScrollBar(bool) const {
    return true;
}
bool CListControlImpl::ToggleSelectedItemsHook(const zcl::bit_array&) {
    return false;
}

RECT CListControlImpl::GetItemsArea() const {
    RECT r{};
    if (m_hWnd) ui::GetClientRect(m_hWnd, &r);
    return r;
}

COLORREF CListControlImpl::GetSysColorHook(int index) const {
    return dark_mode_sys_color(index, darkState);
}

void CListControlImpl::OnSizeChanged() {
    RefreshLayout();
    ScrollTo(origin);
}

// Goes through the message so that the level handling WM_SETFONT does the work; before the window
// exists the call has no effect.
void CListControlImpl::SetFont(HFONT f) {
    if (m_hWnd) ui::SendMessage(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(f), TRUE);
}

// --- deferred calls -------------------------------------------------------

void CListControlImpl::PostCall(std::function<void()> callback) {
    if (!callback) return;
    deferredCalls.push_back(std::move(callback));
    // One posted message serves the whole queue. Without a window the call waits for OnCreate to
    // post, and after a failed post the flag stays false, so the next PostCall tries again.
    if (!deferredPosted && m_hWnd && ui::PostMessage(m_hWnd, MSG_EXEC_DEFERRED, 0, 0)) deferredPosted = true;
}

ui::LRESULT CListControlImpl::OnExecDeferred(UINT, WPARAM, LPARAM, BOOL&) {
    // A call may destroy the window (a click handler closing the dialog) or
    // the object with it: the run stops there, touching nothing of the list.
    const std::shared_ptr<bool> still = alive;
    const HWND hwnd = m_hWnd;
    while (!deferredCalls.empty()) {
        // Taken out of the queue before it runs, because the call may end in OnDestroy, which
        // clears the queue, or in the deletion of the list. Calls queued meanwhile are picked up
        // by this same loop.
        std::function<void()> call = std::move(deferredCalls.front());
        deferredCalls.pop_front();
        call();
        // The flag must be tested first: m_hWnd may be read only while the object still exists.
        if (!*still || !ui::IsWindow(hwnd) || m_hWnd != hwnd) return 0;
    }
    deferredPosted = false;
    return 0;
}

// --- messages -------------------------------------------------------------

ui::LRESULT CListControlImpl::OnCreate(UINT, WPARAM, LPARAM, BOOL& handled) {
    handled = FALSE; // not consumed
    const std::shared_ptr<bool> still = alive;
    if (!deferredCalls.empty() && !deferredPosted && ui::PostMessage(m_hWnd, MSG_EXEC_DEFERRED, 0, 0))
        deferredPosted = true;
    // A finger pans the list up and down; sideways it stays free for
    // selecting and dragging rows.
    const ui::GESTURECONFIG pan{ui::GID_PAN, ui::GC_PAN_WITH_SINGLE_FINGER_VERTICALLY | ui::GC_PAN_WITH_INERTIA,
                                ui::GC_PAN_WITH_SINGLE_FINGER_HORIZONTALLY | ui::GC_PAN_WITH_GUTTER};
    ui::SetGestureConfig(m_hWnd, 0, 1, &pan, sizeof pan);
    ApplyTheme();
    // ApplyTheme may have ended the window or the list, so both are checked before Refresh touches
    // members.
    if (!*still || !m_hWnd) return 0;
    Refresh();
    return 0;
}

ui::LRESULT CListControlImpl::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
    handled = FALSE;
    deferredCalls.clear();
    // A message still pending for this window will not arrive, so the flag is reset; otherwise a
    // window created later on the same object would never post its own.
    deferredPosted = false;
    DropThemeCache();
    customHeights.clear();
    groupHeaders.clear();
    LayoutChanged();
    return 0;
}

// wparam is the key the dialog asks about. Only Enter is answered here, with the wish read from
// the placeholder; other keys go on to the default handling.
ui::LRESULT CListControlImpl::OnGetDlgCode(UINT, WPARAM wparam, LPARAM, BOOL& handled) {
    if (wparam != VK_RETURN) {
        handled = FALSE;
        return 0;
    }
    return wantReturn ? DLGC_WANTALLKEYS : 0;
}

ui::LRESULT CListControlImpl::OnButtonDown(UINT, WPARAM, LPARAM, BOOL& handled) {
    ui::SetFocus(m_hWnd);
    handled = FALSE; // derived levels still see the press
    return 0;
}

// --- creation in a dialog -------------------------------------------------

HWND CListControlImpl::CreateInDialog(HWND dialog, int controlId) {
    HWND placeholder = ui::GetDlgItem(dialog, controlId);
    if (!placeholder) return nullptr;
    return replace_dialog_control(dialog, controlId, placeholder);
}

HWND CListControlImpl::replace_dialog_control(HWND dialog, int controlId, HWND placeholder) {
    if (!ui::IsWindow(placeholder) || !ui::IsWindow(dialog)) return nullptr;
    // Asks the placeholder the way a dialog does when Enter is pressed, so the list treats Enter
    // as the replaced control did. This has to precede its destruction.
    MSG enter{placeholder, WM_KEYDOWN, VK_RETURN, 0, 0, POINT{}};
    wantReturn = (ui::SendMessage(placeholder, WM_GETDLGCODE, VK_RETURN, reinterpret_cast<LPARAM>(&enter)) &
                  DLGC_WANTALLKEYS) != 0;
    RECT r;
    ui::GetWindowRect(placeholder, &r);
    POINT tl{r.left, r.top}, br{r.right, r.bottom};
    ui::ScreenToClient(dialog, &tl);
    ui::ScreenToClient(dialog, &br);
    // The neighbour can be found only while the placeholder exists. Null means the placeholder was
    // first, and the list then goes to the top.
    const HWND before = GetWindow(placeholder, GW_HWNDPREV);
    // Destroyed first, so the id is free when the list takes it over. If Create then fails, the
    // dialog has neither control.
    ui::DestroyWindow(placeholder);
    const HWND hwnd = Create(dialog, RECT{tl.x, tl.y, br.x, br.y}, nullptr,
                             WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP |
                                 WS_HSCROLL | WS_VSCROLL,
                             WS_EX_STATICEDGE, static_cast<UINT_PTR>(controlId));
    if (!hwnd) return nullptr;
    // The z-order is the tab order: the list goes where the placeholder was.
    ui::SetWindowPos(hwnd, before ? before : HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ui::SendMessage(hwnd, WM_SETFONT, static_cast<WPARAM>(ui::SendMessage(dialog, WM_GETFONT, 0, 0)), TRUE);
    return hwnd;
}

// --- fonts level ----------------------------------------------------------

CListControlFontsImpl::CListControlFontsImpl() : font(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT))) {
    UpdateMetrics();
}

// Only the header font is owned here. The row font belongs to whoever set it, or is a stock
// object, and is not deleted.
CListControlFontsImpl::~CListControlFontsImpl() {
    if (groupHeaderFont) DeleteObject(groupHeaderFont);
}

void CListControlFontsImpl::UpdateMetrics() {
    if (groupHeaderFont) DeleteObject(groupHeaderFont);
    // Cleared at once, so that an exception below cannot leave a deleted handle to be deleted
    // again.
    groupHeaderFont = nullptr;
    LOGFONT lf{};
    try {
        if (font && GetObject(font, sizeof(lf), &lf)) {
            // Scaling keeps the sign, which tells character height from cell height: -12 at a
            // scale of 1.25 becomes -15.
            lf.lfHeight = static_cast<LONG>(std::lround(lf.lfHeight * GetGroupHeaderFontScale()));
            lf.lfWeight = GetGroupHeaderFontWeight(lf.lfWeight);
            groupHeaderFont = CreateFontIndirect(&lf);
        }
    } catch (const std::exception&) {
        groupHeaderFont = nullptr; // the stock font below
    }
    // A font that cannot be made: the stock one stands in.
    if (!groupHeaderFont) {
        LOGFONT stock{};
        GetObject(GetStockObject(DEFAULT_GUI_FONT), sizeof(stock), &stock);
        groupHeaderFont = CreateFontIndirect(&stock);
    }
    // The padding is 4 pixels at 96 dpi and 6 at 144, added once to each row and header height.
    const int pad = MulDiv(4, dpi.cy, 96);
    itemHeight = pad + font_height_pixels(font ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
    groupHeaderHeight = pad + font_height_pixels(groupHeaderFont);
}

void CListControlFontsImpl::OnFontChanged(bool) {}

// The handle is borrowed, so the sender must keep the font alive while the list uses it. The
// metrics are updated before OnFontChanged, so that an override already sees the new heights.
ui::LRESULT CListControlFontsImpl::OnSetFont(UINT, WPARAM wparam, LPARAM, BOOL&) {
    font = reinterpret_cast<HFONT>(wparam);
    if (!font) font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    UpdateMetrics();
    OnFontChanged(true);
    if (m_hWnd) Refresh();
    return 0;
}

// Answers with the font in use, which is the stock font, not null, after a null was set.
ui::LRESULT CListControlFontsImpl::OnGetFont(UINT, WPARAM, LPARAM, BOOL&) {
    return reinterpret_cast<LRESULT>(font);
}
