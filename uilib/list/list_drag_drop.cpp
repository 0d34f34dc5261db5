// Drag and drop of the list: the drop source and target objects, the
// permanent drop target of a list that takes drops, reordering by dragging
// inside the list, dragging out, the drop mark and the drag auto-scroll.
#include "uilib/list/list_drag_drop.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/timer.h"
#include "uilib/list/CListControlWithSelection.h"
#include "uilib/win32_utils.h"

using namespace ui;

namespace {

bool inside(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

RECT unite(const RECT& a, const RECT& b) {
    if (a.right <= a.left || a.bottom <= a.top) return b;
    if (b.right <= b.left || b.bottom <= b.top) return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

// Pixels per step of the drag auto-scroll: the deeper into the zone, the faster.
int scroll_speed(int distance, int zone, int dpi) {
    const double s = 96.0 / (dpi < 1 ? 96 : dpi);
    return static_cast<int>(std::lround(std::pow((zone - distance) * s, 1.1) * 0.33 / s));
}

int scroll_delta(int v, int low, int high, int zone, int dpi) {
    if (v >= low && v < low + zone) return -scroll_speed(v - low, zone, dpi);
    if (v >= high - zone && v < high) return scroll_speed(high - v, zone, dpi);
    return 0;
}

} // namespace

// --- drop source ------------------------------------------------------------------------

list_drop_source* list_drop_source::create(HWND checkWindow, bool checkWindowFlag, bool internalReorder) {
    auto* s = new list_drop_source;
    s->checkWindow = checkWindow;
    s->checkWindowFlag = checkWindowFlag;
    s->internalReorder = internalReorder;
    return s;
}

HRESULT list_drop_source::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (!(iid == IID_IUnknown) && !(iid == IID_IDropSource)) return E_NOINTERFACE;
    AddRef();
    *out = static_cast<IDropSource*>(this);
    return S_OK;
}

HRESULT list_drop_source::GiveFeedback(DWORD effect) {
    lastEffect = effect;
    return DRAGDROP_S_USEDEFAULTCURSORS;
}

HRESULT list_drop_source::QueryContinueDrag(BOOL escape, DWORD keys) {
    if (escape || (keys & MK_RBUTTON)) return DRAGDROP_S_CANCEL;
    if (keys & MK_LBUTTON) return S_OK;
    if (lastEffect == DROPEFFECT_NONE) return DRAGDROP_S_CANCEL;
    POINT cursor{0, 0};
    GetCursorPos(&cursor);
    RECT r{};
    GetWindowRect(checkWindow, &r);
    const bool over = inside(r, cursor);
    if (!checkWindowFlag && !over) return DRAGDROP_S_CANCEL;
    if (!internalReorder || !over) return DRAGDROP_S_DROP;
    dropPoint = cursor;
    droppedHere = true;
    return DRAGDROP_S_CANCEL;
}

// --- drop target ------------------------------------------------------------------------

list_drop_target* list_drop_target::create() {
    return new list_drop_target;
}

HRESULT list_drop_target::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (!(iid == IID_IUnknown) && !(iid == IID_IDropTarget)) return E_NOINTERFACE;
    AddRef();
    *out = static_cast<IDropTarget*>(this);
    return S_OK;
}

HRESULT list_drop_target::DragEnter(IDataObject* data, DWORD keys, POINTL pt, DWORD* out) {
    if (!data || !out) return E_INVALIDARG;
    if (!active) return E_FAIL;
    effect = onEnter ? onEnter(data, keys, pt) : DROPEFFECT_MOVE;
    *out = effect;
    return S_OK;
}

HRESULT list_drop_target::DragOver(DWORD keys, POINTL pt, DWORD* out) {
    if (!out) return E_INVALIDARG;
    if (!active) return E_FAIL;
    if (effect != DROPEFFECT_NONE && onOver) onOver(pt, keys);
    *out = effect;
    return S_OK;
}

HRESULT list_drop_target::DragLeave() {
    if (onLeave) onLeave();
    return S_OK;
}

HRESULT list_drop_target::Drop(IDataObject* data, DWORD, POINTL pt, DWORD* out) {
    if (!data || !out) return E_INVALIDARG;
    if (!active) return E_FAIL;
    if (effect != DROPEFFECT_NONE && onDrop) onDrop(data, pt);
    *out = effect;
    return S_OK;
}

// --- the list's owner operations -----------------------------------------------------------

DWORD CListControlWithSelectionBase::DragDropAccept(IDataObject*, bool& showDropMark) {
    showDropMark = false;
    return DROPEFFECT_NONE;
}

list_drop_answer CListControlWithSelectionBase::DragDropAcceptEx(IDataObject* data) {
    list_drop_answer a;
    a.effect = DragDropAccept(data, a.showDropMark);
    return a;
}

com_ptr<IDataObject> CListControlWithSelectionBase::MakeDataObject() {
    return com_ptr<IDataObject>::attach(memory_data_object::create());
}

void CListControlWithSelectionBase::OnDrop(IDataObject*, POINT) {}
void CListControlWithSelectionBase::DragDropSourceSucceeded(DWORD) {}

// --- registration -------------------------------------------------------------------------------

LRESULT CListControlWithSelectionBase::OnCreatePassThru(UINT, WPARAM, LPARAM, BOOL& handled) {
    handled = FALSE;
    if (!(QueryDragDropTypes() & 2)) return 0;
    auto answer = std::make_shared<list_drop_answer>();
    dropTarget = com_ptr<list_drop_target>::attach(list_drop_target::create());
    dropTarget->onEnter = [this, answer](IDataObject* data, DWORD, POINTL) {
        if (inDrag && (QueryDragDropTypes() & 1)) {
            *answer = list_drop_answer{DROPEFFECT_MOVE, true, false};
        } else {
            *answer = DragDropAcceptEx(data);
        }
        return answer->effect;
    };
    dropTarget->onOver = [this, answer](POINTL pt, DWORD) {
        StartDragScroll();
        if (!answer->showDropMark) {
            SetDropMark(npos, false);
            return;
        }
        POINT p{pt.x, pt.y};
        ui::ScreenToClient(m_hWnd, &p);
        const size_t i = InsertPointFromPoint(p, nullptr);
        if (!answer->dropOnItem)
            SetDropMark(i, false);
        else if (i < GetItemCount())
            SetDropMark(i, true);
        else
            SetDropMark(npos, false);
    };
    dropTarget->onLeave = [this] {
        SetDropMark(npos, false);
        StopDragScroll();
    };
    dropTarget->onDrop = [this](IDataObject* data, POINTL pt) {
        StopDragScroll();
        SetDropMark(npos, false);
        if (inDrag && (QueryDragDropTypes() & 1)) return;
        OnDrop(data, POINT{pt.x, pt.y});
    };
    if (RegisterDragDrop(m_hWnd, dropTarget.get()) != S_OK) {
        dropTarget->active = false;
        dropTarget.reset();
    }
    return 0;
}

LRESULT CListControlWithSelectionBase::OnDestroyDragDrop(UINT, WPARAM, LPARAM, BOOL& handled) {
    handled = FALSE;
    EndMarquee(false);
    StopDragScroll();
    if (dropTarget) {
        dropTarget->active = false;
        RevokeDragDrop(m_hWnd);
        dropTarget.reset();
    }
    return 0;
}

// --- starting drags ---------------------------------------------------------------------------------

void CListControlWithSelectionBase::ReorderToPoint(POINT client) {
    std::vector<size_t> order;
    if (ReorderFromDropPoint(order, client)) RequestReorder(order.data(), order.size());
}

void CListControlWithSelectionBase::OnBeginDrag(POINT contentPoint, bool rightButton) {
    const uint32_t types = QueryDragDropTypes();
    if (types == 0) return;
    const std::shared_ptr<bool> still = alive;
    if (!(types & 2)) {
        if (rightButton) return;
        POINT drop{0, 0};
        if (RunReorderDragDrop(contentPoint, drop) && *still) ReorderToPoint(drop);
        return;
    }
    com_ptr<IDataObject> data = MakeDataObject();
    if (!data || !*still) return;
    auto source = com_ptr<list_drop_source>::attach(list_drop_source::create(m_hWnd, true, (types & 1) != 0));
    DWORD effect = DROPEFFECT_NONE;
    const HRESULT hr = DoDragDropWithWheel(data.get(), source.get(), DragDropSourceEffects(), &effect);
    if (!*still) return;
    if (source->droppedHere) {
        POINT p = source->dropPoint;
        ui::ScreenToClient(m_hWnd, &p);
        ReorderToPoint(p);
    } else if (hr == DRAGDROP_S_DROP) {
        DragDropSourceSucceeded(effect);
    }
}

bool CListControlWithSelectionBase::RunReorderDragDrop(POINT, POINT& dropPoint) {
    auto source = com_ptr<list_drop_source>::attach(list_drop_source::create(m_hWnd, false, true));
    auto target = com_ptr<list_drop_target>::attach(list_drop_target::create());
    target->onOver = [this](POINTL pt, DWORD) {
        POINT p{pt.x, pt.y};
        ui::ScreenToClient(m_hWnd, &p);
        SetDropMark(InsertPointFromPoint(p, nullptr), false);
    };
    if (RegisterDragDrop(m_hWnd, target.get()) != S_OK) return false;
    const std::shared_ptr<bool> still = alive;
    const HWND wnd = m_hWnd;
    struct revoke {
        list_drop_target* target;
        HWND wnd;
        ~revoke() {
            target->active = false;
            RevokeDragDrop(wnd);
        }
    } guard{target.get(), wnd};
    auto data = com_ptr<IDataObject>::attach(memory_data_object::create());
    StartDragScroll();
    DWORD effect = DROPEFFECT_NONE;
    DoDragDropWithWheel(data.get(), source.get(), DROPEFFECT_MOVE, &effect);
    if (!*still) return false;
    SetDropMark(npos, false);
    StopDragScroll();
    if (!source->droppedHere) return false;
    dropPoint = source->dropPoint;
    ui::ScreenToClient(m_hWnd, &dropPoint);
    return true;
}

bool CListControlWithSelectionBase::ReorderFromDropPoint(std::vector<size_t>& order, POINT client) const {
    const size_t count = GetItemCount();
    const size_t ip = InsertPointFromPoint(client, nullptr);
    // Above the items counts as before the first.
    const size_t k = ip == npos ? 0 : std::min(ip, count);
    std::vector<size_t> kept, moved;
    size_t selectedBelow = 0;
    for (size_t i = 0; i < count; ++i) {
        if (IsItemSelected(i)) {
            moved.push_back(i);
            if (i < k) ++selectedBelow;
        } else {
            kept.push_back(i);
        }
    }
    const size_t j = std::min(kept.size(), k - selectedBelow);
    order.clear();
    order.insert(order.end(), kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(j));
    order.insert(order.end(), moved.begin(), moved.end());
    order.insert(order.end(), kept.begin() + static_cast<std::ptrdiff_t>(j), kept.end());
    for (size_t i = 0; i < count; ++i) {
        if (order[i] != i) return true;
    }
    return false;
}

// --- the drop mark ---------------------------------------------------------------------------------

RECT CListControlWithSelectionBase::GetDropMarkRect(size_t index, bool onItem) const {
    if (index == npos) return RECT{};
    const int t = MulDiv(5, dpi.cy, 96);
    RECT r;
    if (onItem) {
        r = GetItemRect(index);
    } else {
        int y = 0;
        if (index > 0)
            y = ContentToClient(POINT{0, GetItemBottom(index - 1)}).y;
        else
            y = ContentToClient(POINT{0, 0}).y;
        r = RECT{0, y - t, GetContentWidth(), y + t};
    }
    const int h = MulDiv(5, dpi.cx, 96);
    return RECT{r.left - h, r.top - t, r.right + h, r.bottom + t};
}

void CListControlWithSelectionBase::SetDropMark(size_t index, bool onItem) {
    if (index == dropMark && (index == npos || onItem == dropMarkOnItem)) return;
    const RECT area = unite(GetDropMarkRect(dropMark, dropMarkOnItem), GetDropMarkRect(index, onItem));
    dropMark = index;
    dropMarkOnItem = onItem;
    if (m_hWnd) RedrawWindow(m_hWnd, &area, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CListControlWithSelectionBase::RenderDropMark(const RECT& update, HDC dc) {
    if (dropMark == npos) return;
    const RECT area = GetDropMarkRect(dropMark, dropMarkOnItem);
    dc_state_scope scope(dc);
    IntersectClipRect(dc, std::max(area.left, update.left), std::max(area.top, update.top),
                      std::min(area.right, update.right), std::min(area.bottom, update.bottom));
    SetDCBrushColor(dc, GetSysColorHook(COLOR_WINDOWTEXT));
    const HBRUSH brush = static_cast<HBRUSH>(GetStockObject(DC_BRUSH));
    // A 3-pixel pen centred on the line: one pixel before it, two after.
    auto line = [&](int l, int t, int r, int b) {
        const RECT rr{l, t, r, b};
        FillRect(dc, &rr, brush);
    };
    if (dropMarkOnItem) {
        const RECT r = GetItemRect(dropMark);
        line(r.left - 1, r.top - 1, r.right + 2, r.top + 2);
        line(r.left - 1, r.bottom - 1, r.right + 2, r.bottom + 2);
        line(r.left - 1, r.top - 1, r.left + 2, r.bottom + 2);
        line(r.right - 1, r.top - 1, r.right + 2, r.bottom + 2);
        return;
    }
    const int width = GetContentWidth();
    if (width <= 0) return;
    const int t = MulDiv(5, dpi.cy, 96);
    const int y = dropMark > 0 ? ContentToClient(POINT{0, GetItemBottom(dropMark - 1)}).y
                               : ContentToClient(POINT{0, 0}).y;
    const int x0 = ContentToClient(POINT{0, 0}).x;
    const int x1 = ContentToClient(POINT{width - 1, 0}).x;
    line(x0 - 1, y - 1, x1 + 2, y + 2);
    line(x0 - 1, y - t, x0 + 2, y + t + 1);
    line(x1 - 1, y - t, x1 + 2, y + t + 1);
}

// --- auto-scroll --------------------------------------------------------------------------------

void CListControlWithSelectionBase::StartDragScroll() {
    if (dragScrollActive || !m_hWnd) return;
    dragScrollActive = true;
    ui::SetTimer(m_hWnd, dragScrollTimerId, 25);
}

void CListControlWithSelectionBase::StopDragScroll() {
    if (!dragScrollActive) return;
    dragScrollActive = false;
    if (m_hWnd) ui::KillTimer(m_hWnd, dragScrollTimerId);
}

void CListControlWithSelectionBase::DragScrollStep() {
    POINT cursor{0, 0};
    GetCursorPos(&cursor);
    RECT area = GetItemsArea();
    POINT tl{area.left, area.top}, br{area.right, area.bottom};
    ui::ClientToScreen(m_hWnd, &tl);
    ui::ClientToScreen(m_hWnd, &br);
    const int zoneY = std::min(2 * GetItemHeight(), (br.y - tl.y) / 4);
    const int zoneX = std::min(2 * GetItemHeight(), (br.x - tl.x) / 4);
    const HDC screen = GetDC(nullptr);
    const int dpiX = GetDeviceCaps(screen, LOGPIXELSX), dpiY = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    const int dy = scroll_delta(cursor.y, tl.y, br.y, zoneY, dpiY);
    const int dx = scroll_delta(cursor.x, tl.x, br.x, zoneX, dpiX);
    if (dx == 0 && dy == 0) return;
    ScrollTo(POINT{origin.x + dx, origin.y + dy});
}
