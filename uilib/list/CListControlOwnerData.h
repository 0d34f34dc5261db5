// The complete list control that dialogs create, and the two levels under
// it: editing cells in place (the table editor over the selection level)
// and the accessible object (items, the header and the group headers, with
// the focus and selection events a screen reader follows).
//
// CListControlOwnerData asks one host (IListControlOwnerDataHost, usually
// the dialog itself) every data question and tells it every change; the
// dialog never derives from the list. A dialog that wants its own list
// class can instead derive from CListControlAccImpl<CListControlWithSelectionBase>
// and answer the data operations and the three requests itself.
//
// Owner thread: the list's; every operation and every host call runs there.
#pragma once

#include <string>

#include "platform/ui/controls/dialog.h"
#include "uilib/list/CListControlWithSelection.h"
#include "uilib/list/IListControlOwnerDataHost.h"
#include "uilib/list/list_accessible.h"
#include "uilib/list/table_edit.h"

// --- the editing level ------------------------------------------------------------------

class CListControlTableEditImpl : public CListControlWithSelectionBase,
                                  public InPlaceEdit::CTableEditHelperV2 {
    using base = CListControlWithSelectionBase;

public:
    BEGIN_MSG_MAP(CListControlTableEditImpl)
    // The editor is a child window: it goes with the list, and its cycle
    // must not go on over a window being destroyed.
    if (uMsg == ::ui::WM_DESTROY) tableEdit_abandon();
    CHAIN_MSG_MAP(base)
    MESSAGE_HANDLER(ui::WM_CTLCOLOREDIT, OnEditorColor)
    MESSAGE_HANDLER(ui::WM_CTLCOLORSTATIC, OnEditorColor)
    END_MSG_MAP()

    ui::RECT tableEdit_cellRect(size_t item, size_t subItem) const override;
    void tableEdit_readCell(size_t item, size_t subItem, std::string& text, size_t& lineCount) const override;
    ui::HWND tableEdit_hostWindow() const override { return m_hWnd; }
    size_t tableEdit_rowCount() const override { return GetItemCount(); }
    size_t tableEdit_columnCount() const override { return GetColumnCount(); }
    void tableEdit_showCell(size_t item, size_t subItem) override;
    void tableEdit_columnOrder(size_t* out, size_t count) const override;
    uint32_t tableEdit_cellFlags(size_t item, size_t subItem) const override;
    bool tableEdit_darkMode() const override { return IsDark(); }

    // An activated cell (a click on a drop-down cell) opens its editor.
    void OnCellActivated(size_t item, size_t column) override { tableEdit_start(item, column); }

protected:
    ui::LRESULT OnEditorColor(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
};

// --- the accessibility level ----------------------------------------------------------------

// What the accessibility level answers from a list of the selection level.
namespace list_acc {
ui::LONG item_role(const CListControlWithSelectionBase& list, size_t item);
bool item_checked(const CListControlWithSelectionBase& list, size_t item);
bool item_visible(const CListControlWithSelectionBase& list, size_t item);
bool item_description(const CListControlWithSelectionBase& list, size_t item, std::string& out);
size_t item_at(const CListControlWithSelectionBase& list, ui::POINT client);
bool extra_visible(const CListControlWithSelectionBase& list, size_t k);
size_t extra_at(const CListControlWithSelectionBase& list, ui::POINT client);
bool extra_rect(const CListControlWithSelectionBase& list, size_t k, ui::RECT& out);
} // namespace list_acc

template <class TBase> class CListControlAccImpl : public TBase, public CListAccessibleHost {
public:
    static constexpr size_t npos = TBase::npos;

    BEGIN_MSG_MAP(CListControlAccImpl)
    if (uMsg == ::ui::WM_GETOBJECT) {
        lResult = acc_onGetObject(wParam, lParam);
        return ::ui::TRUE;
    }
    if (uMsg == ::ui::WM_CREATE) acc_onCreate(hWnd);
    if (uMsg == ::ui::WM_DESTROY) acc_onDestroy();
    CHAIN_MSG_MAP(TBase)
    END_MSG_MAP()

    // Answers of the accessible object.
    size_t acc_itemCount() const override { return this->GetItemCount(); }
    ui::LONG acc_itemRole(size_t item) const override { return list_acc::item_role(*this, item); }
    void acc_itemName(size_t item, std::string& out) const override {
        if (!this->GetSubItemText(item, 0, out)) out.clear();
    }
    size_t acc_focusItem() const override { return this->GetFocusItem(); }
    bool acc_isItemSelected(size_t item) const override { return this->IsItemSelected(item); }
    bool acc_isItemChecked(size_t item) const override { return list_acc::item_checked(*this, item); }
    bool acc_isItemVisible(size_t item) const override { return list_acc::item_visible(*this, item); }
    bool acc_doItemDefaultAction(size_t item) override {
        if (item >= this->GetItemCount()) return false;
        this->ExecuteDefaultAction(item);
        return true;
    }
    void acc_setSelection(const zcl::bit_array& affected, const zcl::bit_array& status) override {
        this->SetSelection(affected, status);
    }
    void acc_setFocusItem(size_t item) override { this->SetFocusItem(item); }
    bool acc_itemRect(size_t item, ui::RECT& out) const override {
        if (item >= this->GetItemCount()) return false;
        out = this->GetItemRect(item);
        return true;
    }
    bool acc_itemDescription(size_t item, std::string& out) const override {
        return list_acc::item_description(*this, item, out);
    }
    size_t acc_itemAtPoint(ui::POINT pt) const override { return list_acc::item_at(*this, pt); }
    ui::LONG acc_extraRole(size_t k) const override {
        return k == 0 ? ui::ROLE_SYSTEM_WINDOW : ui::ROLE_SYSTEM_GROUPING;
    }
    size_t acc_extraCount() const override { return this->GetItemCount() + 1; }
    void acc_extraName(size_t k, std::string& out) const override {
        if (k == 0)
            out = "Columns Header";
        else if (!this->GetGroupHeaderText(k - 1, out))
            out.clear();
    }
    size_t acc_focusedExtra() const override {
        const size_t g = this->GetGroupFocus();
        return g == npos ? npos : g + 1;
    }
    void acc_focusExtra(size_t k) override {
        if (k > 0) this->SetGroupFocus(k - 1);
    }
    bool acc_isExtraVisible(size_t k) const override { return list_acc::extra_visible(*this, k); }
    size_t acc_extraAtPoint(ui::POINT pt) const override { return list_acc::extra_at(*this, pt); }
    bool acc_isExtraFocusable(size_t k) const override { return k > 0; }
    bool acc_extraRect(size_t k, ui::RECT& out) const override { return list_acc::extra_rect(*this, k, out); }
    ui::HWND acc_extraWindow(size_t k) const override { return k == 0 ? this->GetHeaderCtrl() : nullptr; }

    // The events of the list's changes.
    void ReloadData() override {
        TBase::ReloadData();
        accessibility_notify(ui::EVENT_OBJECT_REORDER, ui::CHILDID_SELF);
    }
    void ReloadItems(const zcl::bit_array& items) override {
        TBase::ReloadItems(items);
        accessibility_notify_items(items, ui::EVENT_OBJECT_NAMECHANGE);
    }
    void SetCellCheckState(size_t item, size_t column, bool value) override {
        TBase::SetCellCheckState(item, column, value);
        if (item < this->GetItemCount())
            accessibility_notify(ui::EVENT_OBJECT_STATECHANGE, static_cast<ui::LONG>(item + 1));
    }
    void OnViewOriginChange(ui::POINT delta) override {
        TBase::OnViewOriginChange(delta);
        accessibility_notify(ui::EVENT_OBJECT_LOCATIONCHANGE, ui::CHILDID_SELF);
    }
    void OnFocusChanged(size_t oldFocus, size_t newFocus) override {
        TBase::OnFocusChanged(oldFocus, newFocus);
        if (newFocus != npos) acc_notifyFocusItem(newFocus);
    }
    void OnGroupFocusChanged(size_t firstItem) override {
        TBase::OnGroupFocusChanged(firstItem);
        acc_notifyFocusExtra(firstItem == npos ? npos : firstItem + 1);
    }
    void OnSelectionChanged(const zcl::bit_array& changed, const zcl::bit_array& status) override {
        TBase::OnSelectionChanged(changed, status);
        acc_notifySelection(changed, status);
    }
};

// --- the owner-data list ----------------------------------------------------------------------

class CListControlOwnerData : public CListControlAccImpl<CListControlTableEditImpl> {
    using base = CListControlAccImpl<CListControlTableEditImpl>;

public:
    explicit CListControlOwnerData(IListControlOwnerDataHost* host) : host(host) {}

    BEGIN_MSG_MAP(CListControlOwnerData)
    MESSAGE_HANDLER(ui::WM_KEYDOWN, OnHostKeyDown)
    MESSAGE_HANDLER(ui::WM_SYSKEYDOWN, OnHostKeyDown)
    MESSAGE_HANDLER(ui::WM_KEYUP, OnHostKeyUp)
    MESSAGE_HANDLER(ui::WM_SYSKEYUP, OnHostKeyUp)
    MESSAGE_HANDLER(ui::WM_CHAR, OnHostChar)
    CHAIN_MSG_MAP(base)
    END_MSG_MAP()

    IListControlOwnerDataHost* GetHost() const { return host; }

    // Data and notifications, forwarded to the host.
    size_t GetItemCount() const override;
    uint64_t GetItemGroup(size_t item) const override;
    void RenderItemText(size_t item, const ui::RECT& rect, const ui::RECT& update, ui::HDC dc,
                        bool allowColors) override;
    void OnColumnHeaderClick(size_t column) override;
    bool GetSubItemText(size_t item, size_t subItem, std::string& out) const override;
    bool GetGroupHeaderText(size_t item, std::string& out) const override;
    void OnColumnsChanged() override;
    bool AllowTypeFindInCell(size_t item, size_t subItem) const override;
    void OnSubItemClicked(size_t item, size_t subItem, ui::POINT pt) override;
    bool IsSubItemGrayed(size_t item, size_t subItem) const override;
    void RequestReorder(const size_t* order, size_t count) override;
    void RequestRemoveSelection() override;
    void ExecuteDefaultAction(size_t item) override;
    void OnFocusChanged(size_t oldFocus, size_t newFocus) override;
    void OnSelectionChanged(const zcl::bit_array& changed, const zcl::bit_array& status) override;
    uint32_t QueryDragDropTypes() const override;
    ui::DWORD DragDropAccept(ui::IDataObject* data, bool& showDropMark) override;
    ui::com_ptr<ui::IDataObject> MakeDataObject() override;
    void OnDrop(ui::IDataObject* data, ui::POINT screen) override;
    ui::DWORD DragDropSourceEffects() const override;
    void DragDropSourceSucceeded(ui::DWORD effect) override;
    size_t FindItemByTypedText() override;
    bool CanSelectItem(size_t item) const override;

    // Editing, forwarded to the host.
    void tableEdit_readCell(size_t item, size_t subItem, std::string& text, size_t& lineCount) const override;
    void tableEdit_writeCell(size_t item, size_t subItem, const char* text) override;
    uint32_t tableEdit_cellFlags(size_t item, size_t subItem) const override;
    InPlaceEdit::completion_info tableEdit_completion(size_t item, size_t subItem) const override;
    InPlaceEdit::choices_info tableEdit_choices(size_t item, size_t subItem) const override;
    bool tableEdit_columnEditable(size_t subItem) const override;
    bool tableEdit_acceptsCell(size_t item, size_t subItem, uint32_t how) override;

    void acc_itemName(size_t item, std::string& out) const override;
    // An open in-place editor is the last extra: its window, whose edit box
    // or drop-down is named after the cell it edits.
    size_t acc_extraCount() const override { return base::acc_extraCount() + (editorFrame() ? 1 : 0); }
    ui::HWND acc_extraWindow(size_t k) const override {
        return k == base::acc_extraCount() ? editorFrame() : base::acc_extraWindow(k);
    }
    ui::LONG acc_extraRole(size_t k) const override {
        return k == base::acc_extraCount() ? ui::ROLE_SYSTEM_CLIENT : base::acc_extraRole(k);
    }
    bool acc_isExtraVisible(size_t k) const override {
        return k == base::acc_extraCount() || base::acc_isExtraVisible(k);
    }
    void tableEdit_editorChanged() override;

protected:
    ui::LRESULT OnHostKeyDown(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnHostKeyUp(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnHostChar(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);

private:
    // The host's operations are not const; the list's questions are.
    CListControlOwnerData* self() const { return const_cast<CListControlOwnerData*>(this); }
    // The window the open editor sits in, a child of the list; null when
    // none is open.
    ui::HWND editorFrame() const;
    IListControlOwnerDataHost* host;
    // The host took the last key: the characters made from it are not the
    // list's either (no type-to-find).
    bool hostTookKey = false;
};
