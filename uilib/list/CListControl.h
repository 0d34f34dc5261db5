// The library's owner-drawn, virtual list window ("libKVUI:CListControl"):
// it owns no item data. Derived levels answer the item count, each item's
// group and height, and draw the rows; the core keeps the vertical layout
// (rows of a default height, per-row exceptions, group header rows), the
// scroll origin, fonts and metrics, and answers geometry questions.
//
// Coordinates: content coordinates start at the top-left of the first row;
// a content point p shows at client point p - origin + the top-left of
// GetItemsArea(). Item indices are size_t; no item is SIZE_MAX (-1).
//
// Owner thread: the thread that created the window; every call, PostCall
// included, comes from it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/zcl/containers/bit_array.h"
#include "platform/ui/core/exchange/drag_drop.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/theme/theme.h"
#include "platform/ui/wtl/CWindowImpl.h"
#include "uilib/dark_mode.h"

class CListControlImpl : public ui::CWindowImpl<CListControlImpl> {
public:
    DECLARE_WND_CLASS_EX("libKVUI:CListControl", ui::CS_DBLCLKS, 0)

    // The message that runs the deferred calls.
    static constexpr ui::UINT MSG_EXEC_DEFERRED = ui::WM_USER + 13;
    static constexpr size_t npos = SIZE_MAX;

    CListControlImpl();
    ~CListControlImpl() override;

    BEGIN_MSG_MAP(CListControlImpl)
    MESSAGE_HANDLER(ui::WM_CREATE, OnCreate)
    MESSAGE_HANDLER(ui::WM_DESTROY, OnDestroy)
    MESSAGE_HANDLER(ui::WM_GETDLGCODE, OnGetDlgCode)
    MESSAGE_HANDLER(MSG_EXEC_DEFERRED, OnExecDeferred)
    MESSAGE_HANDLER(darkModeMessage, OnDarkModeMessage)
    MESSAGE_HANDLER(ui::WM_SIZE, OnSize)
    MESSAGE_HANDLER(ui::WM_PAINT, OnPaint)
    MESSAGE_HANDLER(ui::WM_PRINTCLIENT, OnPrintClient)
    MESSAGE_HANDLER(ui::WM_ERASEBKGND, OnEraseBkgnd)
    MESSAGE_HANDLER(ui::WM_THEMECHANGED, OnThemeChanged)
    MESSAGE_HANDLER(ui::WM_VSCROLL, OnVScroll)
    MESSAGE_HANDLER(ui::WM_HSCROLL, OnHScroll)
    MESSAGE_HANDLER(ui::WM_MOUSEWHEEL, OnMouseWheel)
    MESSAGE_HANDLER(ui::WM_MOUSEHWHEEL, OnMouseHWheel)
    MESSAGE_HANDLER(ui::WM_GESTURE, OnGesture)
    MESSAGE_HANDLER(ui::WM_KEYDOWN, OnKeyDown)
    MESSAGE_HANDLER(ui::WM_LBUTTONDOWN, OnButtonDown)
    MESSAGE_HANDLER(ui::WM_LBUTTONDBLCLK, OnButtonDown)
    MESSAGE_HANDLER(ui::WM_RBUTTONDOWN, OnButtonDown)
    MESSAGE_HANDLER(ui::WM_RBUTTONDBLCLK, OnButtonDown)
    MESSAGE_HANDLER(ui::WM_MBUTTONDOWN, OnButtonDown)
    MESSAGE_HANDLER(ui::WM_MBUTTONDBLCLK, OnButtonDown)
    END_MSG_MAP()

    // Virtual operations, in the order derived levels rely on.
    virtual void ReloadData();
    virtual void ReloadItems(const zcl::bit_array& items);
    virtual void OnItemsReordered(const size_t* order, size_t count);
    virtual void OnItemsRemoved(const zcl::bit_array& removed, size_t oldCount);
    virtual void OnItemsInserted(const zcl::bit_array& newPositions, size_t oldCount, size_t newCount,
                                 bool select);
    virtual void EnsureVisibleRect(const ui::RECT& contentRect);
    virtual int GetGroupHeaderHeight() const { return 0; }
    virtual int GetItemHeight() const { return 0; }
    // -1: the default height.
    virtual int QueryItemHeight(size_t item) const;
    virtual int ResolveItemHeight(size_t item, int stored) const;
    virtual int GetMinGroupHeight() const { return 0; }
    virtual int GetMinGroupHeightOf(size_t item) const;
    virtual int GetContentWidth() const { return 0; }
    virtual size_t GetItemCount() const { return 0; }
    // 0: no group.
    virtual uint64_t GetItemGroup(size_t item) const;
    virtual void PaintContent(const ui::RECT& update, ui::HDC dc);
    virtual void RenderItem(size_t item, const ui::RECT& itemRect, const ui::RECT& update, ui::HDC dc);
    virtual void RenderGroupHeader(size_t item, const ui::RECT& rect, const ui::RECT& update, ui::HDC dc);
    virtual void RenderGroupOverlay(size_t firstItem, const ui::RECT& groupRect, const ui::RECT& update,
                                    ui::HDC dc);
    virtual void RenderItemText(size_t item, const ui::RECT& rect, const ui::RECT& update, ui::HDC dc,
                                bool allowColors);
    virtual void RenderGroupHeaderText(size_t item, const ui::RECT& rect, const ui::RECT& update, ui::HDC dc);
    virtual void RenderItemBackground(ui::HDC dc, const ui::RECT& rect, size_t item, ui::COLORREF color);
    virtual void RenderGroupHeaderBackground(ui::HDC dc, const ui::RECT& rect, uint64_t group);
    virtual void RenderBackground(ui::HDC dc, const ui::RECT& rect);
    virtual void OnViewOriginChange(ui::POINT delta);
    virtual void RenderOverlay(const ui::RECT& update, ui::HDC dc);
    virtual bool RepaintAllOnScroll() const { return false; }
    // The client rectangle (empty without a window).
    virtual ui::RECT GetItemsArea() const;
    virtual ui::COLORREF GetSysColorHook(int index) const;
    virtual void OnItemClicked(size_t item, ui::POINT pt);
    virtual void OnGroupHeaderClicked(uint64_t group, ui::POINT pt);
    virtual bool ClickSuppressesSelection(ui::POINT pt) const;
    virtual bool OnClickedSpecial(ui::DWORD flags, ui::POINT pt);
    virtual bool WantScrollBar(bool vertical) const;
    // Where a dropped item would go: an index to insert before, the count to
    // append, -1 above the items; onItem (may be null) tells a drop onto the
    // row returned.
    virtual size_t InsertPointFromPoint(ui::POINT pt, bool* onItem) const;
    virtual void OnSizeChanged();
    virtual bool AllowSmoothScroll() const { return true; }
    virtual bool SmoothScrollWanted() const { return false; }
    virtual bool ToggleSelectedItemsHook(const zcl::bit_array& items);
    virtual void ApplyTheme();

    // Geometry.
    int GetItemOffset(size_t from, size_t item) const;
    int GetItemBottom(size_t item) const;
    ui::RECT GetItemRectAbs(size_t item) const;
    ui::RECT GetItemRect(size_t item) const;
    bool GetGroupHeaderRectAbs(size_t item, ui::RECT& out) const;
    bool GetGroupHeaderRect(size_t item, ui::RECT& out) const;
    size_t ItemFromY(int contentY) const;
    bool ItemFromPointAbs(ui::POINT pt, size_t& item) const;
    bool ItemFromPoint(ui::POINT client, size_t& item) const;
    bool GroupHeaderFromPointAbs(ui::POINT pt, size_t& item) const;
    bool GroupHeaderFromPoint(ui::POINT client, size_t& item) const;
    ui::RECT GetViewRectAbs() const;
    size_t GetGroupRunLength(size_t first) const;
    size_t FindGroupStart(size_t item, uint64_t group) const;
    ui::POINT ContentToClient(ui::POINT p) const;
    ui::POINT ClientToContent(ui::POINT p) const;
    // Content height of all rows and headers.
    int GetTotalHeight() const;

    // Layout and repaint.
    bool RefreshLayout();
    void EnsureItemVisible(size_t item);
    // Repaints the visible rows among items, each row's rectangle on its own.
    void InvalidateItems(const zcl::bit_array& items);
    void OnItemsInsertedRange(size_t first, size_t count, bool select);
    void SetFont(ui::HFONT font);

    // Runs the callback on the window's thread from its loop, after the
    // calls queued before it; a call queued before the window exists runs
    // once it has been created. An empty callback is not queued.
    void PostCall(std::function<void()> callback);

    // Takes the place of the dialog's control with the id: its rectangle,
    // id, tab position and the dialog's font; Enter goes to the list only
    // when the placeholder asked for it. Null when there is no such control
    // or the window cannot be made.
    ui::HWND CreateInDialog(ui::HWND dialog, int controlId);
    ui::HWND replace_dialog_control(ui::HWND dialog, int controlId, ui::HWND placeholder);

    // Viewport.
    // Refreshes the layout, clamps the target into the content limits and
    // moves the view there.
    void ScrollTo(ui::POINT target);
    ui::RECT GetContentLimits() const;
    void Refresh();
    void UpdateScrollBar(bool vertical);
    // The cached theme of the class name, opened on first use (null when
    // the window has no theme).
    ui::HTHEME& GetTheme(const char* className);
    void SetDarkState(bool dark, bool plainStyle, uint32_t value);
    bool IsDark() const { return darkState.dark; }
    ui::POINT GetOrigin() const { return origin; }
    // The screen's dpi as read at construction.
    ui::SIZE GetDpi() const { return dpi; }

    // Scrolling input.
    int WheelStep(int& rest, int delta, bool horizontal);
    // Runs DoDragDrop for the list; the wheel over the list scrolls it
    // meanwhile. E_FAIL at once while a drag of any list runs.
    ui::HRESULT DoDragDropWithWheel(ui::IDataObject* data, ui::IDropSource* source, ui::DWORD okEffects,
                                    ui::DWORD* effect);

    // How highlighted rows are drawn: 0 framed, 1 solid, 2 solid with an
    // edge line at the right, 3 gradient, 4 gradient with the line.
    uint32_t selectionStyle = 4;
    bool wantReturn = true;

protected:
    ui::LRESULT OnCreate(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnDestroy(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnGetDlgCode(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnExecDeferred(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnDarkModeMessage(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnSize(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnPaint(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnPrintClient(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnEraseBkgnd(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnThemeChanged(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnVScroll(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnHScroll(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnMouseWheel(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnMouseHWheel(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnGesture(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnKeyDown(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnButtonDown(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);

    // The stored height of a row: its custom height, else the default.
    int StoredHeight(size_t item) const;
    // Paints the rectangle (client coordinates) through one off-screen bitmap.
    void PaintBuffered(ui::HDC target, const ui::RECT& rect);
    void DropThemeCache();
    // Moves the view to an already clamped target.
    void MoveViewOrigin(ui::POINT target);

    static ui::LRESULT DragWheelHook(int code, ui::WPARAM wparam, ui::LPARAM lparam);

    // Drops the index of the layout containers; every change of them calls it.
    void LayoutChanged() { layoutIndex.valid = false; }
    // An item's group; while RefreshLayout walks the items, the last two
    // answers are kept, so that the walk and each item's height question ask
    // the owner once per item.
    uint64_t GroupOf(size_t item) const {
        if (groupMemo.on) {
            const size_t slot = item & 1; // item and item + 1 never share a slot
            if (groupMemo.item[slot] == item) return groupMemo.group[slot];
            return RememberGroup(item);
        }
        return GetItemGroup(item);
    }
    uint64_t RememberGroup(size_t item) const;
    // The height of the last row of its group run: what the minimum group
    // height leaves for it, or -1.
    int GroupEndHeight(size_t item, uint64_t group) const;
    // The default height question answered from the groups of the item and
    // the next one.
    int HeightFromGroups(size_t item) const;

    ui::UINT darkModeMessage;
    bool inDragDrop = false;
    int wheelRestH = 0;
    int wheelRestV = 0;
    ui::POINT origin{0, 0};
    ui::POINT gestureLast{0, 0};
    std::map<size_t, int> customHeights;
    std::set<size_t> groupHeaders;
    int sizeState = 0; // 0 outside WM_SIZE, 1 inside it, 2 while it repeats
    bool sizeAgain = false;
    std::shared_ptr<std::map<std::string, ui::HTHEME>> themeCache;
    ui::SIZE dpi{96, 96};
    bool deferredPosted = false;
    std::deque<std::function<void()>> deferredCalls;
    dark_mode_settings darkState;
    bool painting = false;
    // Sorted copies of the layout containers with running sums of the stored
    // heights, so that a row's offset costs two binary searches however many
    // exceptions there are. Rebuilt on first use after a change; not used
    // while RefreshLayout changes the containers.
    struct layout_index {
        bool valid = false;
        std::vector<size_t> customKeys;
        std::vector<long long> customSums; // customSums[k]: stored heights (at least 0) of the first k
        std::vector<size_t> headerKeys;
    };
    mutable layout_index layoutIndex;
    bool inLayout = false;
    struct group_memo {
        bool on = false;
        size_t item[2] = {SIZE_MAX, SIZE_MAX};
        uint64_t group[2] = {0, 0};
        size_t count = 0;         // the item count while the pass runs
        size_t walked = SIZE_MAX; // the item the pass asks about: its group,
        uint64_t walkedGroup = 0;
        bool sameAsNext = false; // whether the next item shares it, and
        size_t runStart = 0;     // the first item of its group run
        void keep(size_t i, uint64_t g) {
            item[i & 1] = i;
            group[i & 1] = g;
        }
    };
    mutable group_memo groupMemo;
    struct layout_pass;
    // Cleared by the destructor: a deferred call or a render operation may
    // destroy the list, and the code that called it must stop at once.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

class CListControlFontsImpl : public CListControlImpl {
public:
    CListControlFontsImpl();
    ~CListControlFontsImpl() override;

    BEGIN_MSG_MAP(CListControlFontsImpl)
    MESSAGE_HANDLER(ui::WM_SETFONT, OnSetFont)
    MESSAGE_HANDLER(ui::WM_GETFONT, OnGetFont)
    CHAIN_MSG_MAP(CListControlImpl)
    END_MSG_MAP()

    int GetGroupHeaderHeight() const override { return groupHeaderHeight; }
    int GetItemHeight() const override { return itemHeight; }

    virtual double GetGroupHeaderFontScale() const { return 1.25; }
    virtual int GetGroupHeaderFontWeight(int baseWeight) const { return baseWeight; }
    virtual void OnFontChanged(bool redraw);

    ui::HFONT GetFont() const { return font; }
    ui::HFONT GetGroupHeaderFont() const { return groupHeaderFont; }

protected:
    ui::LRESULT OnSetFont(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnGetFont(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    // Rebuilds the group-header font from font and both heights.
    void UpdateMetrics();

    int itemHeight = 0;
    int groupHeaderHeight = 0;
    ui::HFONT font;                      // not owned
    ui::HFONT groupHeaderFont = nullptr; // owned
};

#include "uilib/list/middle_click_scroll.h"

// The level that adds middle-button scrolling to a list: its messages come
// before those of the level below.
template <class TBase> class CListControlMiddleClickImpl : public TBase {
public:
    BEGIN_MSG_MAP(CListControlMiddleClickImpl)
    if (middleClick.Process(hWnd, uMsg, wParam, lParam, lResult)) return ::ui::TRUE;
    CHAIN_MSG_MAP(TBase)
    END_MSG_MAP()

    bool AllowSmoothScroll() const override { return !middleClick.IsActive(); }
    const CMiddleClickScroll& MiddleClick() const { return middleClick; }

private:
    CListMiddleClickScroll middleClick{*this};
};
