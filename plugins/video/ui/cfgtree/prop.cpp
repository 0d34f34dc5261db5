/*
 * Turns tree rows into editable settings. A property loads its value from a settings key,
 * validates it, shows it in its row and writes it back on Apply. A click or key on the row posts
 * an edit message to the tree, and handling that message opens either a box in a temporary child
 * row or a popup menu. The chosen value goes through SetValue, which refreshes the row and tells
 * the tree's parent. An unchecked ancestor row disables the properties below it.
 */
#include "plugins/video/ui/cfgtree/prop.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "platform/ui/controls/custom_draw.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/timer.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "plugins/video/core/ui/window_helpers.h"
#include "plugins/video/ui/cfgtree/inplace_edit.h"

namespace cfgtree::prop {

namespace {

// The largest value that stays positive when cast to the signed int that the spin buttons and the
// settings take.
constexpr uint32_t kIntMax = 0x7FFFFFFF;

// The bits stay in place, unshifted: image 1, an empty check box, reads as 0x1000 and image 2, a
// ticked one, as 0x2000. A failed query gives 0, the same as a row without a check box.
ui::UINT state_image_bits(ui::HWND tree, ui::HTREEITEM item) {
    ui::TVITEM tv;
    tv.mask = ui::TVIF_STATE | ui::TVIF_HANDLE;
    tv.hItem = item;
    tv.stateMask = ui::TVIS_STATEIMAGEMASK;
    if (!ui::SendMessage(tree, ui::TVM_GETITEM, 0, reinterpret_cast<ui::LPARAM>(&tv))) return 0;
    return tv.state & ui::TVIS_STATEIMAGEMASK;
}

ui::HTREEITEM next_item(ui::HWND tree, ui::UINT how, ui::HTREEITEM from) {
    return reinterpret_cast<ui::HTREEITEM>(
        ui::SendMessage(tree, ui::TVM_GETNEXTITEM, how, reinterpret_cast<ui::LPARAM>(from)));
}

// The tree cuts the text to the buffer without reporting it, so a text that fills the buffer is
// taken as possibly cut and read again into one twice the size.
std::string row_text(ui::HWND tree, ui::HTREEITEM item) {
    for (size_t size = 256;; size *= 2) {
        std::string buffer(size, '\0');
        ui::TVITEM tv;
        tv.mask = ui::TVIF_TEXT | ui::TVIF_HANDLE;
        tv.hItem = item;
        tv.pszText = buffer.data();
        tv.cchTextMax = static_cast<int>(size);
        if (!ui::SendMessage(tree, ui::TVM_GETITEM, 0, reinterpret_cast<ui::LPARAM>(&tv))) return {};
        const size_t length = buffer.find('\0');
        // With 256 bytes, 254 characters are accepted, while 255 give 256 < 256, which is false,
        // and lead to a retry with 512. Growth ends at 16 MB.
        if (length + 1 < size || size >= (1u << 24)) return buffer.substr(0, length);
    }
}

// A typed number: unsigned decimal that fits 32 bits, clamped into the range;
// anything else (an empty box) gives the fallback.
uint32_t read_number(ui::HWND editor, uint32_t lowest, uint32_t highest, uint32_t fallback) {
    const std::string text = ui::get_window_text(editor);
    uint32_t value = 0;
    // The parse must reach the end of the text. With a range of 10 to 200, "250" gives 200 and "5"
    // gives 10, but "12a", "-5" and "5000000000" (too big for 32 bits) give the fallback, not a
    // limit.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return fallback;
    if (value < lowest) return lowest;
    if (value > highest) return highest;
    return value;
}

DialogUnits tree_units(ui::HWND tree) {
    DialogUnits measure;
    dpi_scale_font_measure(measure, tree, nullptr);
    return measure;
}

// A number box with the range written beside it.
class CInplaceEditNumberWithTip : public CInplaceEditNumberT {
public:
    using CInplaceEditNumberT::CInplaceEditNumberT;
    // A child of the tree rather than of the box, so it has to be destroyed along with the box by
    // hand.
    ui::HWND m_label = nullptr;

protected:
    void OnFinalMessage() override {
        if (m_label && ui::IsWindow(m_label)) ui::DestroyWindow(m_label);
        m_label = nullptr;
        CInplaceEditNumberT::OnFinalMessage();
    }
};

} // namespace

// ---- Binding

bool Binding::IsDisabled() const {
    // Without settings the property is disabled whatever its row; with settings but no row there
    // is no ancestor to block it.
    if (!m_settings) return true;
    if (!m_tree || !m_item) return false;
    // One unchecked ancestor at any height is enough. The row itself is not tested, as property
    // rows carry no check box.
    for (ui::HTREEITEM p = next_item(m_tree, ui::TVGN_PARENT, m_item); p;
         p = next_item(m_tree, ui::TVGN_PARENT, p))
        if (state_image_bits(m_tree, p) == 0x1000) return true;
    return false;
}

// Gives the nearest unchecked ancestor, the row to select when an edit is refused. With none it
// falls back to the property's own row, which may be null.
ui::HTREEITEM Binding::BlockingItem() const {
    if (m_tree && m_item) {
        for (ui::HTREEITEM p = next_item(m_tree, ui::TVGN_PARENT, m_item); p;
             p = next_item(m_tree, ui::TVGN_PARENT, p))
            if (state_image_bits(m_tree, p) == 0x1000) return p;
    }
    return m_item;
}

void Binding::attach_binding(ui::HWND tree, ui::HTREEITEM item) {
    m_tree = tree;
    m_item = item;
    // The label is whatever the row shows at this moment, so attaching has to come before anything
    // writes a value into the row.
    m_label = row_text(tree, item);
}

void Binding::set_row_text(const std::string& text) {
    if (!m_tree || !m_item) return;
    ui::TVITEM tv;
    tv.mask = ui::TVIF_TEXT | ui::TVIF_HANDLE;
    tv.hItem = m_item;
    // The tree item structure takes a writable pointer, hence the copy, which lives until the send
    // returns.
    std::string copy = text;
    tv.pszText = copy.data();
    ui::SendMessage(m_tree, ui::TVM_SETITEM, 0, reinterpret_cast<ui::LPARAM>(&tv));
}

void Binding::post_changed() {
    if (!m_tree) return;
    // Posted rather than sent, so the parent reacts after the current edit or notification has
    // unwound.
    if (ui::HWND parent = ui::GetParent(m_tree)) ui::PostMessage(parent, UWM_CFGTREE_CHANGED, 0, 0);
}

bool Binding::handle_row_notify(ui::LPARAM lparam, ui::LRESULT& result) {
    const auto* header = reinterpret_cast<const ui::NMHDR*>(lparam);
    if (!header || !m_item) return false;
    if (header->code == ui::TVN_ITEMCHANGING) {
        const auto* change = reinterpret_cast<const ui::NMTVITEMCHANGE*>(lparam);
        // Other rows, and changes of this row that leave the state image alone, such as selection,
        // pass through. A result of 1 vetoes the change.
        if (change->hItem != m_item || !(change->uStateNew & ui::TVIS_STATEIMAGEMASK)) return false;
        // Property rows never show a check box.
        result = 1;
        return true;
    }
    if (header->code != ui::NM_CUSTOMDRAW) return false;
    auto* draw = reinterpret_cast<ui::NMTVCUSTOMDRAW*>(lparam);
    switch (draw->nmcd.dwDrawStage) {
    case ui::CDDS_ITEMPREPAINT:
        // The colour goes straight into the draw structure; returning false leaves the
        // notification open to further handling.
        if (reinterpret_cast<ui::HTREEITEM>(draw->nmcd.dwItemSpec) == m_item && IsDisabled())
            draw->clrText = ui::GetSysColor(ui::COLOR_GRAYTEXT);
        return false;
    case ui::CDDS_PREPAINT:
    case ui::CDDS_POSTPAINT:
    case 0x3: // pre-erase
    case 0x4: // post-erase
    case ui::CDDS_ITEMPOSTPAINT:
    case ui::CDDS_ITEM | 0x3:
    case ui::CDDS_ITEM | 0x4:
    case ui::CDDS_ITEMPREPAINT | 0x00020000:
        result = ui::CDRF_DODEFAULT;
        return true;
    default:
        return false;
    }
}

// ---- Value<T>

template <class T>
ui::BOOL Value<T>::ProcessWindowMessage(ui::HWND, ui::UINT msg, ui::WPARAM, ui::LPARAM lparam,
                                        ui::LRESULT& result, ui::DWORD) {
    if (msg == ui::OCM_NOTIFY) return handle_row_notify(lparam, result) ? ui::TRUE : ui::FALSE;
    return ui::FALSE;
}

template <class T> void Value<T>::SetValue(const T& value) {
    // Committing an unchanged value ends here, with no redraw and no change message. A new value
    // reaches the settings on Apply, not here.
    if (value == m_current) return;
    m_current = value;
    RefreshText();
    post_changed();
}

template <> void Value<uint32_t>::Apply() {
    // m_applied remembers the value last loaded or written, so a second Apply without an edit in
    // between writes nothing.
    if (!m_settings || m_current == m_applied) return;
    m_applied = m_current;
    // The cast keeps all 32 bits: 0xFFFFFFFF is stored as -1, and Bind's cast turns it back.
    m_settings->SetInt(m_key, static_cast<int32_t>(m_current));
}

template <> void Value<std::string>::Apply() {
    if (!m_settings || m_current == m_applied) return;
    m_applied = m_current;
    m_settings->SetText(m_key, m_current);
}

template <> void Value<char>::Apply() {
    if (!m_settings) return;
    m_applied = m_current;
}

template <> void Value<uint32_t>::Bind(IAvSettings* settings) {
    m_settings = settings;
    m_current = settings ? static_cast<uint32_t>(settings->GetInt(m_key, static_cast<int32_t>(m_default)))
                         : m_default;
    // Validated before being copied to m_applied, so a correction does not count as an edit. In an
    // IntMinMax of 0 to 200, a stored 500 loads as 200 in both fields, and Apply then has nothing
    // to write.
    Validate(m_current);
    m_applied = m_current;
    // Binding may come before the row is attached; then just the values are set.
    if (m_tree && m_item) RefreshText();
}

template <> void Value<std::string>::Bind(IAvSettings* settings) {
    m_settings = settings;
    m_current = settings ? settings->GetText(m_key, m_default) : m_default;
    Validate(m_current);
    m_applied = m_current;
    if (m_tree && m_item) RefreshText();
}

template <> void Value<char>::Bind(IAvSettings* settings) {
    m_settings = settings;
    // A boolean has no stored form.
    m_current = settings ? 0 : m_default;
    Validate(m_current);
    m_applied = m_current;
    if (m_tree && m_item) RefreshText();
}

// ---- Control<T>

template <class T>
ui::BOOL Control<T>::ProcessWindowMessage(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                                          ui::LRESULT& result, ui::DWORD map_id) {
    ui::HTREEITEM own = this->m_item;
    ui::HWND tree = this->m_tree;
    // The message carries the row it is meant for, so a property ignores edit requests for other
    // rows.
    if (msg == UWM_CFGTREE_EDIT && own && reinterpret_cast<ui::HTREEITEM>(wparam) == own) {
        result = 0;
        // Checked when the edit opens, not when it was requested, so an ancestor unchecked in
        // between still counts. A refused edit moves the selection to the row that blocks it.
        if (this->IsDisabled())
            ui::SendMessage(tree, ui::TVM_SELECTITEM, ui::TVGN_CARET,
                            reinterpret_cast<ui::LPARAM>(this->BlockingItem()));
        else
            BeginEdit();
        return ui::TRUE;
    }
    if (msg == ui::OCM_NOTIFY && own && tree) {
        const auto* header = reinterpret_cast<const ui::NMHDR*>(lparam);
        if (header->code == ui::NM_CLICK) {
            const ui::DWORD pos = ui::GetMessagePos();
            // NM_CLICK brings no position, so it comes from the message being handled. The signed
            // casts matter on monitors left of or above the primary one: 0xFF38 is x = -200, not
            // 65336.
            ui::POINT at{static_cast<int16_t>(pos & 0xFFFF), static_cast<int16_t>(pos >> 16)};
            ui::ScreenToClient(tree, &at);
            ui::TVHITTESTINFO hit;
            hit.pt = at;
            ui::SendMessage(tree, ui::TVM_HITTEST, 0, reinterpret_cast<ui::LPARAM>(&hit));
            // Clicks beside the label, for instance on the indent or the expand button, stay with
            // the tree.
            if (hit.hItem != own || !(hit.flags & ui::TVHT_ONITEMLABEL)) return ui::FALSE;
            // The click that ended an edit (by taking the box's focus, or by
            // closing the menu) must not open it again.
            if (static_cast<uint32_t>(ui::GetTickCount() - m_last_end) > kEditClickGuardMs)
                ui::PostMessage(tree, UWM_CFGTREE_EDIT, reinterpret_cast<ui::WPARAM>(own), 0);
            result = 0;
            return ui::TRUE;
        }
        if (header->code == ui::TVN_KEYDOWN) {
            const auto* key = reinterpret_cast<const ui::NMTVKEYDOWN*>(lparam);
            if (key->wVKey != ui::VK_F2 && key->wVKey != ui::VK_SPACE) return ui::FALSE;
            // The key notification does not name a row, so the selected one decides which property
            // answers.
            if (next_item(tree, ui::TVGN_CARET, nullptr) != own) return ui::FALSE;
            ui::PostMessage(tree, UWM_CFGTREE_EDIT, reinterpret_cast<ui::WPARAM>(own), 0);
            result = 0;
            return ui::TRUE;
        }
        if (header->code == ui::TVN_ITEMEXPANDING) {
            const auto* nm = reinterpret_cast<const ui::NMTREEVIEW*>(lparam);
            // The low two bits hold the action: 1 collapse, 2 expand, 3 toggle. Masking drops
            // extra flags such as the one for collapse and reset. Expanding has to stay allowed,
            // as BeginEdit relies on it to show the editor row.
            if (nm->itemNew.hItem != own || (nm->action & 3) != ui::TVE_COLLAPSE) return ui::FALSE;
            // The editor row under it stays visible.
            result = 1;
            return ui::TRUE;
        }
    }
    // Whatever is not about editing, such as the grey text and the check box veto, is left to the
    // base.
    return Value<T>::ProcessWindowMessage(hwnd, msg, wparam, lparam, result, map_id);
}

// Ties a box to one edit of this property. The weak pointer makes the callback do nothing once the
// property is gone, and the raw pointer is used only while the lock holds it alive. The number
// rejects stale boxes: if edit 2 starts while box 1 is open, box 1's end finds m_edit at 2 and
// commits nothing.
template <class T> typename Control<T>::end_callback Control<T>::make_end_callback() {
    std::weak_ptr<Base> weak = this->weak_from_this();
    Control* self = this;
    if (++m_edits == 0) ++m_edits; // 0 is no edit
    const uint32_t edit = m_edit = m_edits;
    return [weak, self, edit](ui::HWND editor, bool cancelled) {
        auto alive = weak.lock();
        if (!alive || self->m_edit != edit) return;
        // Cleared before EndEdit, whose work can move focus or close things, so a repeated end of
        // the same box is dropped by the check above.
        self->m_edit = 0;
        self->EndEdit(editor, cancelled);
    };
}

// Makes room for the box by inserting an empty child row under the property, then lays the editor
// over that row. EndEdit removes the row again.
template <class T> void Control<T>::BeginEdit() {
    ui::HWND tree = this->m_tree;
    if (!tree || !this->m_item) return;
    ui::TVINSERTSTRUCT insert;
    insert.hParent = this->m_item;
    insert.hInsertAfter = ui::TVI_FIRST;
    insert.item.mask = ui::TVIF_TEXT;
    char empty[1] = {0};
    insert.item.pszText = empty;
    auto row = reinterpret_cast<ui::HTREEITEM>(
        ui::SendMessage(tree, ui::TVM_INSERTITEM, 0, reinterpret_cast<ui::LPARAM>(&insert)));
    if (!row) return;
    ui::TVITEM state;
    state.mask = ui::TVIF_STATE | ui::TVIF_HANDLE;
    state.hItem = row;
    // State image 0 takes away the check box that a tree with check boxes gives new rows.
    state.state = 0;
    state.stateMask = ui::TVIS_STATEIMAGEMASK;
    ui::SendMessage(tree, ui::TVM_SETITEM, 0, reinterpret_cast<ui::LPARAM>(&state));
    // Must come before the rectangle is asked for: it expands the property and scrolls, and the
    // tree gives no rectangle for a row hidden under a collapsed parent.
    ui::SendMessage(tree, ui::TVM_ENSUREVISIBLE, 0, reinterpret_cast<ui::LPARAM>(row));

    ui::RECT rect{};
    // TVM_GETITEMRECT reads the item handle from the start of the same rectangle it then fills.
    // TRUE asks for the text part alone, whose left edge places the box.
    std::memcpy(static_cast<void*>(&rect), &row, sizeof row);
    if (!ui::SendMessage(tree, ui::TVM_GETITEMRECT, ui::TRUE, reinterpret_cast<ui::LPARAM>(&rect))) rect = {};
    ui::RECT client{};
    ui::GetClientRect(tree, &client);
    const DialogUnits units = tree_units(tree);
    // The row has no text and so hardly any width; the box is stretched to just short of the
    // tree's right edge instead.
    rect.right = client.right - dialog_units_to_pixels_x(units, 3);
    rect.bottom += dialog_units_to_pixels_y(units, 1);
    InstantiateControl(make_end_callback(), rect);
}

// Runs while the box still exists, so its text can be read before the row under it goes. A
// cancelled edit skips the commit but cleans up the same way.
template <class T> void Control<T>::EndEdit(ui::HWND editor, bool cancelled) {
    m_last_end = ui::GetTickCount();
    if (!cancelled) CommitControl(editor);
    ui::HWND tree = this->m_tree;
    ui::HTREEITEM own = this->m_item;
    if (!tree || !own) return;
    // Deletes the first child, which is the editor row because BeginEdit inserted it with
    // TVI_FIRST.
    if (ui::HTREEITEM row = next_item(tree, ui::TVGN_CHILD, own))
        ui::SendMessage(tree, ui::TVM_DELETEITEM, 0, reinterpret_cast<ui::LPARAM>(row));
    // Back on the property, so F2 or Space can open it again from the keyboard.
    ui::SendMessage(tree, ui::TVM_SELECTITEM, ui::TVGN_CARET, reinterpret_cast<ui::LPARAM>(own));
    ui::SendMessage(tree, ui::TVM_ENSUREVISIBLE, 0, reinterpret_cast<ui::LPARAM>(own));
}

// Finds the screen point under the row's label where a menu should open, shifted sideways if
// needed to fit the work area. False without a row or when the row has no visible rectangle.
template <class T> bool Control<T>::popup_point(ui::POINT& at) const {
    ui::HWND tree = this->m_tree;
    ui::HTREEITEM own = this->m_item;
    if (!tree || !own) return false;
    ui::RECT rect{};
    std::memcpy(static_cast<void*>(&rect), &own, sizeof own);
    if (!ui::SendMessage(tree, ui::TVM_GETITEMRECT, ui::TRUE, reinterpret_cast<ui::LPARAM>(&rect)))
        return false;
    ui::POINT corner{rect.left, rect.bottom};
    ui::ClientToScreen(tree, &corner);
    at = {util::ClampToWorkArea(corner.x, corner.y), corner.y};
    return true;
}

// The template bodies live in this file, so a property of another type needs its own line here,
// plus Apply and Bind specialisations above. char has a Value but no Control.
template class Value<char>;
template class Value<uint32_t>;
template class Value<std::string>;
template class Control<uint32_t>;
template class Control<std::string>;

// ---- Int, IntMinMax

ui::HWND Int::InstantiateControl(end_callback on_end, ui::RECT& rect) {
    // Ownership passes to the window once Create succeeds; until then the box must be deleted
    // here.
    auto* box = new CInplaceEditNumberT(std::move(on_end));
    if (!box->Create(m_tree, rect, static_cast<int>(m_current), 0, static_cast<int>(kIntMax))) {
        delete box;
        return nullptr;
    }
    return box->window();
}

void Int::CommitControl(ui::HWND editor) {
    // An emptied box sets the default, not the previous value. Typing 3000000000 gives 2147483647.
    SetValue(read_number(editor, 0, kIntMax, m_default));
}

ui::BOOL IntMinMax::ProcessWindowMessage(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                                         ui::LRESULT& result, ui::DWORD map_id) {
    return Int::ProcessWindowMessage(hwnd, msg, wparam, lparam, result, map_id);
}

void IntMinMax::Validate(uint32_t& value) {
    // The comparison is unsigned, so a stored -1 reads as 4294967295 and becomes m_max, not m_min.
    if (value < m_min) value = m_min;
    if (value > m_max) value = m_max;
}

std::string IntMinMax::RangeText() const {
    char text[64];
    // Two 32-bit numbers fit the buffer easily; the unit, of any length, is added outside it. A
    // range of 0 to 200 with the unit "ms" reads "(0-200 ms)", and without a unit "(0-200)".
    std::snprintf(text, sizeof text, "(%d-%d", static_cast<int32_t>(m_min), static_cast<int32_t>(m_max));
    std::string out = text;
    if (!m_unit.empty()) out += " " + m_unit;
    return out + ")";
}

ui::HWND IntMinMax::InstantiateControl(end_callback on_end, ui::RECT& rect) {
    // The full range would tell the user nothing, so that case gets the plain box without a label.
    if (m_min == 0 && m_max == kIntMax) return Int::InstantiateControl(std::move(on_end), rect);
    const DialogUnits units = tree_units(m_tree);
    rect.bottom += dialog_units_to_pixels_y(units, 1);
    // Copied before the box is narrowed, so the label keeps the row's right edge and fills what
    // the box leaves free.
    ui::RECT label = rect;
    rect.right = rect.left + dialog_units_to_pixels_y(units, 40);
    label.left = rect.right + dialog_units_to_pixels_x(units, 5);
    label.top = rect.top + dialog_units_to_pixels_y(units, 1);
    auto* box = new CInplaceEditNumberWithTip(std::move(on_end));
    if (!box->Create(m_tree, rect, static_cast<int>(m_current), static_cast<int>(m_min),
                     static_cast<int>(m_max))) {
        delete box;
        return nullptr;
    }
    box->m_label = ui::CreateWindowEx(0, "Static", RangeText().c_str(), ui::WS_CHILD | ui::WS_VISIBLE,
                                      label.left, label.top, label.right - label.left,
                                      label.bottom - label.top, m_tree, nullptr, nullptr, nullptr);
    // A missing label is tolerated: the box works without it, and its cleanup checks for null.
    if (box->m_label)
        ui::SendMessage(box->m_label, ui::WM_SETFONT,
                        reinterpret_cast<ui::WPARAM>(ui::GetStockObject(ui::DEFAULT_GUI_FONT)), 1);
    return box->window();
}

void IntMinMax::CommitControl(ui::HWND editor) {
    SetValue(read_number(editor, m_min, m_max, m_default));
}

// ---- EnumByPosition

EnumByPosition::~EnumByPosition() {
    // The menu belongs to this object for its whole life, unlike the one StringVariants builds for
    // each edit.
    if (m_menu) ui::DestroyMenu(m_menu);
}

void EnumByPosition::Validate(uint32_t& value) {
    // Compared as signed, so m_first may be negative. An out-of-range value becomes the default
    // rather than the nearest limit: with 0 to 3, a 7 gives m_default, not 3.
    const auto v = static_cast<int32_t>(value);
    if (v < m_first || v > m_last) value = m_default;
}

std::string EnumByPosition::GetValueText() {
    if (!m_menu) return {};
    const auto items = ui::detail::menu_items(m_menu);
    // The value's distance from m_first is its menu position: with m_first at -1, a stored
    // 0xFFFFFFFF is -1 and shows item 0. The 64-bit subtraction cannot overflow.
    const int64_t position = static_cast<int64_t>(static_cast<int32_t>(m_current)) - m_first;
    if (position < 0 || position >= static_cast<int64_t>(items.size())) return {};
    return items[static_cast<size_t>(position)].text;
}

void EnumByPosition::CheckCurrentItem(ui::HMENU menu) {
    const int64_t position = static_cast<int64_t>(static_cast<int32_t>(m_current)) - m_first;
    // Marks by position, so the choices must stand in the menu in value order, without gaps,
    // starting at m_first.
    ui::CheckMenuRadioItem(menu, 0, static_cast<ui::UINT>(m_last - m_first), static_cast<ui::UINT>(position),
                           ui::MF_BYPOSITION);
}

// Turns the command id into its position and that into the value, so the ids themselves are free:
// the third item with m_first at 1 gives 1 + 2 = 3. A separator still takes up a position, and an
// id not in the menu changes nothing.
void EnumByPosition::OnPopupCommand(ui::HMENU menu, ui::UINT command) {
    const auto items = ui::detail::menu_items(menu);
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].id != command || items[i].separator) continue;
        uint32_t value = static_cast<uint32_t>(m_first + static_cast<int32_t>(i));
        Validate(value);
        SetValue(value);
        return;
    }
}

void EnumByPosition::BeginEdit() {
    if (!m_menu) return;
    // The menu runs its own loop: the item stays alive through it even
    // when its row goes meanwhile.
    const std::shared_ptr<Base> keep = weak_from_this().lock();
    ui::POINT at{};
    if (!popup_point(at)) return;
    CheckCurrentItem(m_menu);
    // The choice comes back as the return value instead of a message to the tree; 0 means the menu
    // was dismissed, and the value stays.
    const auto command = static_cast<ui::UINT>(
        ui::TrackPopupMenuEx(m_menu, ui::TPM_RETURNCMD | ui::TPM_NONOTIFY, at.x, at.y, m_tree, nullptr));
    if (command) OnPopupCommand(m_menu, command);
    // No box is involved, so EndEdit never runs and the time is noted here, after a dismissal too,
    // for the click guard.
    m_last_end = ui::GetTickCount();
}

// ---- String, StringVariants

ui::HWND String::InstantiateControl(end_callback on_end, ui::RECT& rect) {
    return CreateInplaceTextEdit(std::move(on_end), m_tree, rect, m_current);
}

void String::CommitControl(ui::HWND editor) {
    // Takes the text as typed, an empty one included.
    SetValue(ui::get_window_text(editor));
}

// A current value that is not among the variants leaves the menu without a mark.
void StringVariants::CheckCurrentItem(ui::HMENU menu) {
    for (size_t i = 0; i < m_variants.size(); ++i) {
        if (m_variants[i] != m_current) continue;
        ui::CheckMenuRadioItem(menu, 0, static_cast<ui::UINT>(m_variants.size() - 1),
                               static_cast<ui::UINT>(i), ui::MF_BYPOSITION);
        return;
    }
}

void StringVariants::BeginEdit() {
    if (!m_tree) return;
    // As with the enum menu, keeps the property alive while the menu runs its own loop.
    const std::shared_ptr<Base> keep = weak_from_this().lock();
    ui::HMENU menu = ui::CreatePopupMenu();
    for (size_t i = 0; i < m_variants.size(); ++i)
        ui::AppendMenu(menu, ui::MF_STRING, i + 1, m_variants[i].c_str());
    CheckCurrentItem(menu);
    ui::POINT at{};
    // Without a usable row rectangle the menu opens at the mouse instead of not at all.
    if (!popup_point(at)) ui::GetCursorPos(&at);
    const auto command = static_cast<ui::UINT>(
        ui::TrackPopupMenuEx(menu, ui::TPM_RETURNCMD | ui::TPM_NONOTIFY, at.x, at.y, m_tree, nullptr));
    ui::DestroyMenu(menu);
    // Ids start at 1 because 0 stands for a dismissed menu, so command 3 picks m_variants[2].
    if (command && command <= m_variants.size()) SetValue(m_variants[command - 1]);
    m_last_end = ui::GetTickCount();
}

} // namespace cfgtree::prop
