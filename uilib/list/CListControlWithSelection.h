// The selection level of the list control: which items are selected in no,
// single or multiple selection mode, which item or group header has the
// focus, where a range selection starts (the anchor), how all of it follows
// insertions, removals and reorders, how selected and focused rows are
// drawn, and the mouse and keyboard rules that change the selection
// (clicks, the rubber band, keys, Space, type-to-find, the dialog keys, the
// context-menu point).
//
// The owner answers three requests (reorder, remove the selection, the
// default action) and hears of changes through the notification operations.
// Owner thread: the list's; notifications are called from inside the change.
#pragma once

#include <string>
#include <vector>

#include "uilib/list/list_drag_drop.h"
#include "uilib/list/list_tooltips.h"

class CListControlWithSelectionBase : public CListControlMiddleClickImpl<CListControlTruncationTooltipsImpl> {
    using base = CListControlMiddleClickImpl<CListControlTruncationTooltipsImpl>;

public:
    static constexpr ui::UINT_PTR marqueeTimerId = 2911550724u;
    static constexpr ui::UINT_PTR dragScrollTimerId = 901457327u;

    BEGIN_MSG_MAP(CListControlWithSelectionBase)
    MESSAGE_HANDLER(ui::WM_CREATE, OnCreatePassThru)
    MESSAGE_HANDLER(ui::WM_DESTROY, OnDestroyDragDrop)
    CHAIN_MSG_MAP(base)
    MESSAGE_HANDLER(ui::WM_LBUTTONDOWN, OnPress)
    MESSAGE_HANDLER(ui::WM_RBUTTONDOWN, OnPress)
    MESSAGE_HANDLER(ui::WM_RBUTTONDBLCLK, OnPress)
    MESSAGE_HANDLER(ui::WM_LBUTTONDBLCLK, OnDoubleClick)
    MESSAGE_HANDLER(ui::WM_MOUSEMOVE, OnMove)
    MESSAGE_HANDLER(ui::WM_LBUTTONUP, OnRelease)
    MESSAGE_HANDLER(ui::WM_RBUTTONUP, OnRButtonUp)
    MESSAGE_HANDLER(ui::WM_CAPTURECHANGED, OnCaptureChanged)
    MESSAGE_HANDLER(ui::WM_KEYDOWN, OnSelectionKey)
    MESSAGE_HANDLER(ui::WM_SYSKEYDOWN, OnSelectionKey)
    MESSAGE_HANDLER(ui::WM_CHAR, OnTypeChar)
    MESSAGE_HANDLER(ui::WM_TIMER, OnSelectionTimer)
    MESSAGE_HANDLER(ui::WM_GETDLGCODE, OnSelectionDlgCode)
    MESSAGE_HANDLER(ui::WM_SETFOCUS, OnFocusMessage)
    MESSAGE_HANDLER(ui::WM_KILLFOCUS, OnFocusMessage)
    END_MSG_MAP()

    // Virtual operations of this level, in slot order.
    virtual void SetFocusItem(size_t index);
    virtual size_t GetFocusItem() const;
    virtual void SetGroupFocus(size_t firstItem);
    virtual size_t GetGroupFocus() const;
    virtual bool IsItemSelected(size_t index) const;
    virtual void SetSelection(const zcl::bit_array& affected, const zcl::bit_array& status);
    virtual bool SelectAll();
    virtual void MoveSelection(int delta);
    // New item n is old item order[n].
    virtual void RequestReorder(const size_t* order, size_t count) = 0;
    virtual void RequestRemoveSelection() = 0;
    virtual void ExecuteDefaultAction(size_t index) = 0;
    virtual void ExecuteDefaultActionGroup(size_t firstItem, size_t count);
    virtual bool OnEmptyAreaDoubleClick(ui::POINT pt);
    virtual size_t GetSelectionStart() const { return selectionStart; }
    virtual void SetSelectionStart(size_t index) { selectionStart = index; }
    virtual void OnBeginDrag(ui::POINT contentPoint, bool rightButton);
    virtual bool IsDragSupported() const { return QueryDragDropTypes() != 0; }
    virtual void OnFocusChanged(size_t oldFocus, size_t newFocus);
    virtual void OnGroupFocusChanged(size_t firstItem);
    virtual void OnSelectionChanged(const zcl::bit_array& changed, const zcl::bit_array& status);
    // Bit 0: items reorder by dragging inside the list; bit 1: drags out
    // to other windows and drops in from them.
    virtual uint32_t QueryDragDropTypes() const { return 0; }
    virtual ui::DWORD DragDropAccept(ui::IDataObject* data, bool& showDropMark);
    virtual list_drop_answer DragDropAcceptEx(ui::IDataObject* data);
    // The data a drag out carries; null drags nothing.
    virtual ui::com_ptr<ui::IDataObject> MakeDataObject();
    // screen: where the data was dropped.
    virtual void OnDrop(ui::IDataObject* data, ui::POINT screen);
    virtual ui::DWORD DragDropSourceEffects() const { return 3; }
    virtual void DragDropSourceSucceeded(ui::DWORD effect);
    virtual void AdjustSelectionRect(size_t index, ui::RECT& rect) const;
    virtual void ExecuteDefaultActionByFocus();
    virtual size_t FindItemByTypedText();
    virtual bool AllowRangeSelect() const { return selectionMode == 2; }
    virtual bool CanSelectItem(size_t index) const;

    // Base operations overridden here.
    void ReloadData() override;
    void OnItemsReordered(const size_t* order, size_t count) override;
    void OnItemsRemoved(const zcl::bit_array& removed, size_t oldCount) override;
    void OnItemsInserted(const zcl::bit_array& newPositions, size_t oldCount, size_t newCount,
                         bool select) override;
    void EnsureVisibleRect(const ui::RECT& contentRect) override;
    void RenderItem(size_t item, const ui::RECT& itemRect, const ui::RECT& update, ui::HDC dc) override;
    void RenderGroupHeader(size_t item, const ui::RECT& rect, const ui::RECT& update, ui::HDC dc) override;
    void RenderOverlay(const ui::RECT& update, ui::HDC dc) override;

    // Operations for dialogs.
    void SelectSingle(size_t index);
    void SelectNone();
    void ResetSelectionState();
    size_t list_single_selection() const;
    size_t CListControl_first_selected() const;
    size_t CListControl_count_selected_in(const zcl::bit_array& mask, size_t limit) const;
    zcl::bit_array_bytes CListControl_get_selection_mask() const;
    void CListControl_on_items_removed(const zcl::bit_array& removed, size_t oldCount);
    bool CanMoveSelection(int delta) const;

    // Input rules.
    void SetFocusAndSelect(size_t index, unsigned flags);
    void MoveFocusBy(int delta, unsigned flags);
    void FocusGroupHeader(size_t firstItem, unsigned flags);
    void ToggleFocusedSelection();
    bool list_context_menu_point(ui::POINT& point);
    ui::POINT GetContextMenuPoint(ui::POINT point);
    ui::POINT FocusCenterScreenPoint();
    bool GetFocusRect(ui::RECT& out) const;
    bool IsMarqueeActive() const { return marqueeActive; }
    bool IsDragPending() const { return dragPending; }

    // Drag and drop.
    // Runs a drag that reorders the items; true with the client point of the
    // release when it ended over the list. False at once when the list has
    // a drop target of its own.
    bool RunReorderDragDrop(ui::POINT origin, ui::POINT& dropPoint);
    // The order that moves the selection to the insertion point under the
    // client point; false when nothing would move.
    bool ReorderFromDropPoint(std::vector<size_t>& order, ui::POINT client) const;
    // index: an insertion index (a gap before the item) or, onItem, the item
    // framed; npos removes the mark. Repaints at once.
    void SetDropMark(size_t index, bool onItem);
    ui::RECT GetDropMarkRect(size_t index, bool onItem) const;
    size_t GetDropMark() const { return dropMark; }
    bool IsDropMarkOnItem() const { return dropMarkOnItem; }
    // One step of the drag auto-scroll from the cursor's position.
    void DragScrollStep();
    bool IsDragScrollActive() const { return dragScrollActive; }

    // 0 none, 1 single, 2 multiple.
    int selectionMode = 2;

protected:
    ui::LRESULT OnPress(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnDoubleClick(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnMove(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnRelease(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnRButtonUp(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnCaptureChanged(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnSelectionKey(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnTypeChar(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnSelectionTimer(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnSelectionDlgCode(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnFocusMessage(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnCreatePassThru(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnDestroyDragDrop(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    void StartDragScroll();
    void StopDragScroll();
    void RenderDropMark(const ui::RECT& update, ui::HDC dc);
    // Moves the selection to the client point when that changes the order.
    void ReorderToPoint(ui::POINT client);

    void SetSelectionImpl(const zcl::bit_array& affected, const zcl::bit_array& status);
    void InvalidateFocus();
    void BeginMarquee(ui::POINT client);
    void UpdateMarquee(ui::POINT client);
    void EndMarquee(bool keepCapture);
    void StartPendingDrag(ui::POINT client, bool right);
    // Items [first, last] whose rows the content rectangle meets; false when none.
    bool ItemRangeOf(const ui::RECT& contentRect, size_t& first, size_t& last) const;
    bool BeyondDragThreshold(ui::POINT a, ui::POINT b) const;
    void PressRules(ui::UINT msg, ui::WPARAM keys, ui::POINT pt);

    std::vector<bool> selection;
    size_t focus = npos;
    bool focusIsGroup = false;
    size_t selectionStart = npos;

    bool marqueeActive = false;
    ui::POINT marqueeStart{0, 0};
    ui::POINT marqueeEnd{0, 0};
    bool marqueeSelecting = false;
    bool marqueeMoved = false;
    bool dragPending = false;
    bool dragPendingRight = false;
    ui::POINT clickPoint{0, 0};
    bool inClick = false;
    bool inDrag = false;
    std::string typedText;
    uint32_t typedTime = 0;

    size_t dropMark = npos;
    bool dropMarkOnItem = false;
    bool dragScrollActive = false;
    // The list's own drop target while registered (bit 1 of the drag types).
    ui::com_ptr<list_drop_target> dropTarget;
};
