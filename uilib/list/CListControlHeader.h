// The table level of the list control: an optional header control above the
// rows with a one-pixel filler line under it, column records in logical
// order (the header keeps the display order), cell geometry with spans,
// drawing each cell through its cell type, interactive cells (hot and
// pressed states, clicks, check boxes toggled by Space) and column widths
// that are fixed, fill the free width, or fill it at least to their content.
//
// A list without a header has one column as wide as the client area.
// Column widths lie in 0 ... 10000; a negative requested width asks for a
// fill (-1: at least the title) or a fill to content (-2: at least the
// widest cell or the title).
//
// Owner thread: the list's; every operation runs there.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/controls/views/header.h"
#include "uilib/cell_types.h"
#include "uilib/list/CListControl.h"

class CListControlHeaderImpl : public CListControlFontsImpl {
public:
    static constexpr int maxColumnWidth = 10000;
    static constexpr size_t column_none = SIZE_MAX;

    BEGIN_MSG_MAP(CListControlHeaderImpl)
    MESSAGE_HANDLER(ui::WM_THEMECHANGED, OnThemeChangedHeader)
    MESSAGE_HANDLER(ui::WM_LBUTTONDBLCLK, OnLButtonDblClkCells)
    MESSAGE_RANGE_HANDLER(ui::WM_MOUSEFIRST, ui::WM_MOUSEHWHEEL, OnMouseRangeCells)
    MESSAGE_HANDLER(ui::WM_MOUSELEAVE, OnMouseLeaveCells)
    MESSAGE_HANDLER(ui::WM_CTLCOLORSTATIC, OnCtlColorStaticHeader)
    MESSAGE_HANDLER(ui::WM_KEYDOWN, OnKeyDownHeader)
    MESSAGE_HANDLER(ui::WM_SYSKEYDOWN, OnKeyDownHeader)
    MESSAGE_HANDLER(ui::WM_NOTIFY, OnNotifyHeader)
    MESSAGE_HANDLER(ui::WM_SETCURSOR, OnSetCursorCells)
    MESSAGE_HANDLER(ui::WM_DESTROY, OnDestroyHeader)
    MESSAGE_HANDLER(ui::WM_ENABLE, OnEnableHeader)
    MESSAGE_HANDLER(ui::WM_KILLFOCUS, OnDropTracker)
    MESSAGE_HANDLER(ui::WM_WINDOWPOSCHANGED, OnWindowPosChangedCells)
    CHAIN_MSG_MAP(CListControlFontsImpl)
    END_MSG_MAP()

    // Columns.
    // Creates the header (the style plus WS_CHILD), hidden until laid out.
    void list_header_create(ui::DWORD style);
    void list_header_add_column(const char* title, int width, int format = ui::HDF_LEFT, bool update = true);
    // The width in the parent dialog's units; a negative width passes as it is.
    void AddColumnDLU(const char* title, int widthDLU, bool update = true);
    // Null title or format -1: that part stays.
    void SetColumn(size_t index, const char* title, int format = -1);
    void GetColumnText(size_t index, std::string& out) const;
    void ResizeColumn(size_t index, int width, bool update = true);
    void DeleteColumns(const zcl::bit_array& mask, bool update = true);
    void SizeColumnsToContent(const zcl::bit_array& mask);
    int GetOptimalColumnWidth(size_t column) const;
    int text_measure_window(const char* text, bool addSpacing) const;
    std::vector<size_t> GetColumnOrderArray() const;
    size_t SubItemFromPointAbs(ui::POINT pt) const;
    // Throws zcl::exception_invalid_params for a column not in the display
    // order.
    ui::RECT GetSubItemRectAbs(size_t item, size_t column) const;
    ui::RECT GetSubItemRect(size_t item, size_t column) const;
    void SetHotCell(size_t item, size_t column);
    void SetPressedCell(size_t item, size_t column);
    ui::HWND GetHeaderCtrl() const { return header; }
    ui::HWND GetHeaderFiller() const { return filler; }
    int GetRequestedColumnWidth(size_t column) const;
    size_t HotItem() const { return hot.item; }
    size_t HotColumn() const { return hot.column; }
    size_t PressedItem() const { return pressed.item; }

    // Virtual operations of this level, in slot order.
    virtual size_t GetColumnCount() const;
    virtual int GetColumnWidth(size_t column) const;
    virtual size_t GetSubItemSpan(size_t item, size_t column) const;
    virtual ui::RECT GetSubItemTextRect(size_t item, size_t column, ui::RECT cell) const;
    virtual int GetColumnSpacing() const;
    virtual void OnColumnHeaderClick(size_t column);
    virtual bool GetSubItemText(size_t item, size_t column, std::string& out) const;
    virtual bool GetGroupHeaderText(size_t item, std::string& out) const;
    virtual void RenderSubItemText(size_t item, size_t column, const ui::RECT& cell, const ui::RECT& update,
                                   ui::HDC dc, bool allowColors);
    virtual void RenderGroupSubItem(size_t firstItem, size_t column, const ui::RECT& rect,
                                    const ui::RECT& update, ui::HDC dc);
    virtual void OnColumnsChanged();
    // measurer: a DC with the list font selected; null makes one.
    virtual int GetSubItemWidth(size_t item, size_t column, ui::HDC measurer) const;
    virtual int GetGroupHeaderTextWidth(size_t item) const;
    virtual const cell_type* GetCellType(size_t item, size_t column) const;
    virtual bool AllowTypeFindInCell(size_t item, size_t column) const;
    virtual bool AllowInteractiveCells() const { return false; }
    virtual bool GetCellCheckState(size_t item, size_t column) const;
    virtual void SetCellCheckState(size_t item, size_t column, bool value);
    virtual bool WantsSubItemImage(size_t item, size_t column) const;
    virtual void RenderSubItemImage(size_t item, size_t column, ui::HDC dc, const ui::RECT& rect);
    virtual bool MoveColumn(size_t column, size_t newPosition);
    virtual void OnSubItemClicked(size_t item, size_t column, ui::POINT pt);
    virtual ui::RECT GetCellTypeRect(size_t item, size_t column, const cell_type* type, ui::RECT cell) const;
    virtual double GetCellFontScale(size_t item, size_t column) const;
    virtual bool IsSubItemGrayed(size_t item, size_t column) const;
    virtual void OnHotCellMouseMessage(size_t item, size_t column, ui::UINT msg, ui::WPARAM keys, ui::POINT pt);
    virtual int GetColumnFormat(size_t column) const;
    virtual void OnCellActivated(size_t item, size_t column);
    virtual void OnHotCellChanged(size_t item, size_t column);
    virtual void OnPressedCellChanged(size_t item, size_t column);

    // Base operations overridden here.
    void ReloadData() override;
    int GetContentWidth() const override;
    void RenderGroupOverlay(size_t firstItem, const ui::RECT& groupRect, const ui::RECT& update,
                            ui::HDC dc) override;
    void RenderItemText(size_t item, const ui::RECT& rect, const ui::RECT& update, ui::HDC dc,
                        bool allowColors) override;
    void RenderGroupHeaderText(size_t item, const ui::RECT& rect, const ui::RECT& update, ui::HDC dc) override;
    void RenderItemBackground(ui::HDC dc, const ui::RECT& rect, size_t item, ui::COLORREF color) override;
    void RenderBackground(ui::HDC dc, const ui::RECT& rect) override;
    void OnViewOriginChange(ui::POINT delta) override;
    ui::RECT GetItemsArea() const override;
    void OnSizeChanged() override;
    // The header takes the list's new font; its height and the fill widths
    // follow.
    void OnFontChanged(bool redraw) override;
    bool WantScrollBar(bool vertical) const override;
    void OnItemClicked(size_t item, ui::POINT pt) override;
    bool ClickSuppressesSelection(ui::POINT pt) const override;
    bool OnClickedSpecial(ui::DWORD flags, ui::POINT pt) override;
    bool ToggleSelectedItemsHook(const zcl::bit_array& items) override;

protected:
    struct column_record {
        int width = 0;
        int requested = 0;
        std::string title;
    };
    struct cell_ref {
        size_t item = SIZE_MAX;
        size_t column = SIZE_MAX;
        friend bool operator==(const cell_ref&, const cell_ref&) = default;
    };
    // Sees each mouse message (point (-1, -1) for WM_MOUSELEAVE); kept while
    // it answers true.
    using mouse_tracker = std::function<bool(ui::UINT msg, ui::WPARAM keys, ui::POINT pt)>;

    ui::LRESULT OnThemeChangedHeader(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnLButtonDblClkCells(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnMouseRangeCells(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnMouseLeaveCells(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnCtlColorStaticHeader(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnKeyDownHeader(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnNotifyHeader(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnSetCursorCells(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnDestroyHeader(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnEnableHeader(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnDropTracker(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnWindowPosChangedCells(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);

    // The header's theme when the dark state changed, then its layout.
    void UpdateHeaderTheme();
    void LayoutHeader();
    // Fill widths when any column asks for one, else only the total.
    void ColumnWidthsChanged();
    void FillWidthLayout();
    void RecomputeTotal();
    void SetHeaderItemWidth(size_t index, int width);
    // Walks the display order with spans: f(first logical column, span,
    // left, width) for each cell of the item; stops when f answers false.
    void ForEachCell(size_t item, const std::function<bool(size_t, size_t, int, int)>& f) const;
    // The interactive cell under a client point, or none.
    bool InteractiveCellAt(ui::POINT client, cell_ref& out, const cell_type** type = nullptr) const;
    void InvalidateCell(const cell_ref& cell);
    void SetTracker(mouse_tracker tracker, bool press);
    void DropTracker();
    void HotTrack(ui::WPARAM keys, ui::POINT pt);
    // Widths of each column in mask over every item, in one pass.
    std::vector<int> MeasureColumns(const zcl::bit_array& mask) const;

    ui::HWND header = nullptr;
    ui::HWND filler = nullptr;
    std::vector<column_record> columns;
    int totalWidth = 0;
    int clientWidth = -1;
    bool haveHeaderTheme = false;
    dark_mode_settings headerTheme;
    bool updatingHeader = false;
    cell_ref pressed;
    cell_ref hot;
    mouse_tracker tracker;
    bool trackerIsPress = false;
};
