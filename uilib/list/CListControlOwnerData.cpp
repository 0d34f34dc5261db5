// The owner-data list: each list question and notification forwarded to the
// host; the editing level's answers from the list; and what the
// accessibility level reads of the list (roles, check states, visibility,
// descriptions, the header and group headers as extra children).
#include "uilib/list/CListControlOwnerData.h"

#include <algorithm>

#include "platform/ui/core/accessibility.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/window.h"
#include "uilib/win32_utils.h"

using namespace ui;

namespace {

bool meets(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool contains(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// The header window's rectangle in the list's client coordinates.
bool header_rect(const CListControlWithSelectionBase& list, RECT& out) {
    const HWND header = list.GetHeaderCtrl();
    if (!header || !IsWindowVisible(header)) return false;
    RECT r;
    GetWindowRect(header, &r);
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    ScreenToClient(list.m_hWnd, &a);
    ScreenToClient(list.m_hWnd, &b);
    out = RECT{a.x, a.y, b.x, b.y};
    return true;
}

} // namespace

// --- the editing level ----------------------------------------------------------------------

RECT CListControlTableEditImpl::tableEdit_cellRect(size_t item, size_t subItem) const {
    return GetSubItemRect(item, subItem);
}

void CListControlTableEditImpl::tableEdit_readCell(size_t item, size_t subItem, std::string& text,
                                                   size_t& lineCount) const {
    lineCount = 1;
    if (!GetSubItemText(item, subItem, text)) text.clear();
}

void CListControlTableEditImpl::tableEdit_showCell(size_t item, size_t subItem) {
    HideCellTooltip();
    SetFocusItem(item);
    SetSelection(zcl::bit_array_true(), zcl::bit_array_one(item));
    if (!meets(GetSubItemRect(item, subItem), GetItemsArea()))
        EnsureVisibleRect(GetSubItemRectAbs(item, subItem));
}

void CListControlTableEditImpl::tableEdit_columnOrder(size_t* out, size_t count) const {
    const std::vector<size_t> order = GetColumnOrderArray();
    for (size_t i = 0; i < count; ++i)
        out[i] = i < order.size() ? order[i] : i;
}

uint32_t CListControlTableEditImpl::tableEdit_cellFlags(size_t item, size_t subItem) const {
    if (!AllowInteractiveCells()) return 0;
    const cell_type* type = GetCellType(item, subItem);
    return type ? type->cell_editFlags() : 0;
}

LRESULT CListControlTableEditImpl::OnEditorColor(UINT, WPARAM wparam, LPARAM, BOOL&) {
    // The editor follows the list's palette, so it is dark in dark mode.
    const HDC dc = reinterpret_cast<HDC>(wparam);
    SetTextColor(dc, GetSysColorHook(COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColorHook(COLOR_WINDOW));
    SetDCBrushColor(dc, GetSysColorHook(COLOR_WINDOW));
    return reinterpret_cast<LRESULT>(GetStockObject(DC_BRUSH));
}

// --- what the accessibility level reads -------------------------------------------------------------

namespace list_acc {

LONG item_role(const CListControlWithSelectionBase& list, size_t item) {
    const cell_type* type = list.GetCellType(item, 0);
    return type ? type->cell_accRole() : ROLE_SYSTEM_LISTITEM;
}

bool item_checked(const CListControlWithSelectionBase& list, size_t item) {
    const cell_type* type = list.GetCellType(item, 0);
    return type && type->cell_isToggle() && !type->cell_isRadio() && list.GetCellCheckState(item, 0);
}

bool item_visible(const CListControlWithSelectionBase& list, size_t item) {
    return item < list.GetItemCount() && meets(list.GetItemRect(item), list.GetItemsArea());
}

bool item_description(const CListControlWithSelectionBase& list, size_t item, std::string& out) {
    out.clear();
    const size_t columns = list.GetColumnCount();
    for (size_t c = 1; c < columns; c += std::max<size_t>(1, list.GetSubItemSpan(item, c))) {
        const cell_type* type = list.GetCellType(item, c);
        const LONG role = type ? type->cell_accRole() : ROLE_SYSTEM_LISTITEM;
        if (role != ROLE_SYSTEM_LISTITEM && role != ROLE_SYSTEM_STATICTEXT && role != ROLE_SYSTEM_TEXT)
            continue;
        std::string text;
        if (!list.GetSubItemText(item, c, text) || text.empty()) continue;
        std::string title;
        list.GetColumnText(c, title);
        if (!out.empty()) out += "; ";
        if (!title.empty()) out += title + ": ";
        out += text;
    }
    return !out.empty();
}

size_t item_at(const CListControlWithSelectionBase& list, POINT client) {
    size_t item;
    return list.ItemFromPoint(client, item) ? item : CListAccessibleHost::none;
}

bool extra_visible(const CListControlWithSelectionBase& list, size_t k) {
    if (k == 0) return true;
    RECT r;
    return list.GetGroupHeaderRect(k - 1, r) && meets(r, list.GetItemsArea());
}

size_t extra_at(const CListControlWithSelectionBase& list, POINT client) {
    RECT h;
    if (header_rect(list, h) && contains(h, client)) return 0;
    size_t item;
    if (list.GroupHeaderFromPoint(client, item)) return item + 1;
    return CListAccessibleHost::none;
}

bool extra_rect(const CListControlWithSelectionBase& list, size_t k, RECT& out) {
    if (k > 0) return list.GetGroupHeaderRect(k - 1, out);
    RECT h, client;
    if (!header_rect(list, h) || !GetClientRect(list.m_hWnd, &client)) return false;
    out = RECT{std::max(h.left, client.left), std::max(h.top, client.top), std::min(h.right, client.right),
               std::min(h.bottom, client.bottom)};
    return true;
}

} // namespace list_acc

// --- the owner-data list ------------------------------------------------------------------------------

size_t CListControlOwnerData::GetItemCount() const {
    return host->listGetItemCount(self());
}

uint64_t CListControlOwnerData::GetItemGroup(size_t item) const {
    return host->listGetItemGroup(self(), item);
}

void CListControlOwnerData::RenderItemText(size_t item, const RECT& rect, const RECT& update, HDC dc,
                                           bool allowColors) {
    host->listBeforeItemText(this, item, dc);
    base::RenderItemText(item, rect, update, dc, allowColors);
}

void CListControlOwnerData::OnColumnHeaderClick(size_t column) {
    host->listColumnHeaderClick(this, column);
}

bool CListControlOwnerData::GetSubItemText(size_t item, size_t subItem, std::string& out) const {
    out = host->listGetSubItemText(self(), item, subItem);
    return true;
}

bool CListControlOwnerData::GetGroupHeaderText(size_t item, std::string& out) const {
    out = host->listGetGroupHeaderText(self(), item);
    return true;
}

void CListControlOwnerData::OnColumnsChanged() {
    base::OnColumnsChanged();
    host->listColumnsChanged(this);
}

bool CListControlOwnerData::AllowTypeFindInCell(size_t item, size_t subItem) const {
    return base::AllowTypeFindInCell(item, subItem) && host->listAllowTypeFindInCell(self(), item, subItem);
}

void CListControlOwnerData::OnSubItemClicked(size_t item, size_t subItem, POINT pt) {
    const std::shared_ptr<bool> still = alive;
    base::OnSubItemClicked(item, subItem, pt);
    if (*still) host->listSubItemClicked(this, item, subItem);
}

bool CListControlOwnerData::IsSubItemGrayed(size_t item, size_t subItem) const {
    if (m_hWnd && !IsWindowEnabled(m_hWnd)) return true;
    return host->listIsSubItemGrayed(self(), item, subItem);
}

void CListControlOwnerData::RequestReorder(const size_t* order, size_t count) {
    if (host->listReorderItems(this, order, count)) OnItemsReordered(order, count);
}

void CListControlOwnerData::RequestRemoveSelection() {
    const zcl::bit_array_bytes selected = CListControl_get_selection_mask();
    const size_t before = GetItemCount();
    if (host->listRemoveItems(this, selected)) OnItemsRemoved(selected, before);
}

void CListControlOwnerData::ExecuteDefaultAction(size_t item) {
    host->listExecuteItem(this, item);
}

void CListControlOwnerData::OnFocusChanged(size_t oldFocus, size_t newFocus) {
    base::OnFocusChanged(oldFocus, newFocus);
    host->listFocusChanged(this);
}

void CListControlOwnerData::OnSelectionChanged(const zcl::bit_array& changed, const zcl::bit_array& status) {
    base::OnSelectionChanged(changed, status);
    host->listSelChanged(this);
}

uint32_t CListControlOwnerData::QueryDragDropTypes() const {
    return (host->listCanReorderItems(self()) ? 1u : 0u) | host->listDragDropTypes(self());
}

DWORD CListControlOwnerData::DragDropAccept(IDataObject* data, bool& showDropMark) {
    showDropMark = false;
    return host->listDragDropAccept(this, data, showDropMark);
}

com_ptr<IDataObject> CListControlOwnerData::MakeDataObject() {
    com_ptr<IDataObject> data = host->listMakeDataObject(this);
    if (!data) data = com_ptr<IDataObject>::attach(memory_data_object::create());
    return data;
}

void CListControlOwnerData::OnDrop(IDataObject* data, POINT screen) {
    host->listOnDrop(this, data, screen);
}

DWORD CListControlOwnerData::DragDropSourceEffects() const {
    return host->listDragDropSourceEffects(self());
}

void CListControlOwnerData::DragDropSourceSucceeded(DWORD effect) {
    host->listDragDropSourceSucceeded(this, effect);
}

size_t CListControlOwnerData::FindItemByTypedText() {
    if (!host->listIsTypeFindEnabled(this)) return npos;
    return base::FindItemByTypedText();
}

bool CListControlOwnerData::CanSelectItem(size_t item) const {
    return host->listCanSelectItem(self(), item);
}

void CListControlOwnerData::tableEdit_readCell(size_t item, size_t subItem, std::string& text,
                                               size_t& lineCount) const {
    lineCount = 1;
    text = host->listGetEditText(self(), item, subItem, lineCount);
}

void CListControlOwnerData::tableEdit_writeCell(size_t item, size_t subItem, const char* text) {
    host->listSetEditText(this, item, subItem, text);
}

uint32_t CListControlOwnerData::tableEdit_cellFlags(size_t item, size_t subItem) const {
    return base::tableEdit_cellFlags(item, subItem) | host->listGetEditFlags(self(), item, subItem);
}

InPlaceEdit::completion_info CListControlOwnerData::tableEdit_completion(size_t item, size_t subItem) const {
    return host->listGetEditCompletion(self(), item, subItem);
}

InPlaceEdit::choices_info CListControlOwnerData::tableEdit_choices(size_t item, size_t subItem) const {
    InPlaceEdit::choices_info info;
    info.choices = host->listGetEditChoices(self(), item, subItem);
    // The list opens on the cell's current value when it is one of the choices.
    const std::string current = host->listGetSubItemText(self(), item, subItem);
    const auto at = std::find(info.choices.begin(), info.choices.end(), current);
    info.selection = at == info.choices.end() ? 0 : static_cast<uint32_t>(at - info.choices.begin());
    return info;
}

bool CListControlOwnerData::tableEdit_columnEditable(size_t subItem) const {
    return host->listIsColumnEditable(self(), subItem);
}

bool CListControlOwnerData::tableEdit_acceptsCell(size_t item, size_t subItem, uint32_t how) {
    return host->listEditAcceptsCell(this, item, subItem, static_cast<int>(how));
}

void CListControlOwnerData::acc_itemName(size_t item, std::string& out) const {
    out = host->listGetItemName(self(), item);
}

HWND CListControlOwnerData::editorFrame() const {
    const HWND editor = tableEdit_editor();
    const HWND frame = editor && ui::IsWindow(editor) ? ui::GetParent(editor) : nullptr;
    return frame && ui::GetParent(frame) == m_hWnd ? frame : nullptr;
}

// A reader finds the editor while it is open, named after its cell: the
// row's first cell when another column is edited (a field's name), else
// the column's title.
void CListControlOwnerData::tableEdit_editorChanged() {
    if (const HWND editor = tableEdit_editor(); editor && ui::IsWindow(editor)) {
        std::string name;
        if (tableEdit_subItem() != 0) GetSubItemText(tableEdit_item(), 0, name);
        if (name.empty()) GetColumnText(tableEdit_subItem(), name);
        com_ptr<IAccPropServices> props;
        if (create_acc_prop_services(props.put()) == S_OK)
            props->SetHwndPropStr(editor, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, PROPID_ACC_NAME,
                                  name.c_str());
    }
    accessibility_notify(EVENT_OBJECT_REORDER, CHILDID_SELF);
}

LRESULT CListControlOwnerData::OnHostKeyDown(UINT, WPARAM wparam, LPARAM lparam, BOOL& handled) {
    hostTookKey = host->listKeyDown(this, static_cast<UINT>(wparam), LOWORD(lparam), HIWORD(lparam));
    handled = hostTookKey ? TRUE : FALSE;
    return 0;
}

LRESULT CListControlOwnerData::OnHostChar(UINT, WPARAM, LPARAM, BOOL& handled) {
    handled = hostTookKey ? TRUE : FALSE;
    return 0;
}

LRESULT CListControlOwnerData::OnHostKeyUp(UINT, WPARAM wparam, LPARAM lparam, BOOL& handled) {
    handled = host->listKeyUp(this, static_cast<UINT>(wparam), LOWORD(lparam), HIWORD(lparam)) ? TRUE : FALSE;
    return 0;
}
