// The one-track and many-track field value editors.
#include "player/tools/editors/field_value_editors.h"

#include "platform/ui/controls/accelerator.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/controls/common/tab_control.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "player/properties/dialog/properties_window.h"
#include "player/properties/fields/field_clipboard.h"
#include "player/properties/fields/value_suggestions.h"
#include "player/tools/settings.h"
#include "platform/ui/controls/auto_complete.h"
#include "platform/ui/core/com.h"
#include "sdk/metadb/library_autocomplete.h"
#include "sdk/service/console.h"
#include "sdk/threads/message_loop.h"
#include "uilib/clipboard.h"
#include "platform/ui/core/exchange/clipboard.h"
#include "uilib/dialog/CDialogAnchorResizer.h"
#include "uilib/edit/CEditKeyHooks.h"
#include "uilib/list/CListControlOwnerData.h"
#include "uilib/win32_utils.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace MultiProperties {

namespace {

using namespace ui;
namespace r = editor_res;

constexpr DWORD button = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD label = WS_CHILD | WS_VISIBLE | SS_LEFT;
constexpr DWORD name_style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_READONLY | ES_AUTOHSCROLL;
constexpr const char* multi_value_hint_text = "Use ; to separate several values.";

// ES_WANTRETURN lets Enter start a new line in the value box. The many-track value box lacks it,
// so Enter there presses the default button.
constexpr DialogItem single_items[] = {
    {-1, "Static", "Field name:", 7, 7, 245, 8, label},
    {r::name_box, "Edit", "", 7, 17, 245, 12, name_style},
    {-1, "Static", "Value:", 7, 34, 245, 8, label},
    {r::single_value_box, "Edit", "", 7, 44, 245, 110,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_WANTRETURN},
    {r::multi_value_hint, "Static", multi_value_hint_text, 7, 163, 140, 8, label},
    {IDOK, "Button", "OK", 148, 160, 50, 14, button | BS_DEFPUSHBUTTON},
    {IDCANCEL, "Button", "Cancel", 202, 160, 50, 14, button},
};

// The value box and the list share one rectangle and both start hidden; showPage decides which is
// seen. The Static named multi_list marks the place where init creates the real list control.
constexpr DialogItem multi_items[] = {
    {-1, "Static", "Field name:", 7, 7, 245, 8, label},
    {r::name_box, "Edit", "", 7, 17, 245, 12, name_style},
    {r::pages, WC_TABCONTROL, "", 7, 34, 245, 140, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS},
    {r::multi_value_box, "Edit", "", 12, 52, 235, 117,
     WS_CHILD | WS_TABSTOP | WS_BORDER | WS_VSCROLL | ES_MULTILINE},
    {r::multi_list, "Static", "", 12, 52, 235, 117, WS_CHILD | WS_TABSTOP},
    {r::multi_value_hint, "Static", multi_value_hint_text, 7, 183, 140, 8, label},
    {IDOK, "Button", "OK", 148, 180, 50, 14, button | BS_DEFPUSHBUTTON},
    {IDCANCEL, "Button", "Cancel", 202, 180, 50, 14, button},
};

// WS_VISIBLE is absent on purpose of order: init fills the controls and restores the stored
// placement before it shows the window.
constexpr DWORD sizable = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_SETFONT;

constexpr DialogTemplate single_template{
    .id = r::single_dialog, .cx = 259, .cy = 184, .style = sizable, .caption = "Edit value", .items = single_items};
constexpr DialogTemplate multi_template{
    .id = r::multi_dialog, .cx = 259, .cy = 204, .style = sizable, .caption = "Edit value", .items = multi_items};

// The editor has two pages, so next and previous both lead to the other page; command() handles
// them alike.
constexpr ACCEL page_accels[] = {
    {FVIRTKEY | FCONTROL, VK_TAB, r::next_page},
    {FVIRTKEY | FCONTROL, VK_NEXT, r::next_page},
    {FVIRTKEY | FCONTROL | FSHIFT, VK_TAB, r::previous_page},
    {FVIRTKEY | FCONTROL, VK_PRIOR, r::previous_page},
};
constexpr AcceleratorTable page_accel_table{r::accelerators, page_accels};

// Its address is used as the module handle under which the dialogs and accelerators are
// registered. The value is never read.
int tag;

// Registers both dialogs and the key table on the first call and returns the same handle each
// time. Get the handle from here before creating a dialog or loading the table, or they won't be
// registered yet.
HINSTANCE editors_module() {
    HINSTANCE handle = reinterpret_cast<HINSTANCE>(&tag);
    static const bool registered = [handle] {
        return register_dialog(handle, &single_template) != FALSE &&
               register_dialog(handle, &multi_template) != FALSE &&
               register_accelerators(handle, &page_accel_table) != FALSE;
    }();
    (void)registered;
    return handle;
}

constexpr UINT vk_f2 = 0x71;

// The page keys of every open many-track editor, through the main loop's
// filters while one is open.
class page_key_filter final : public message_filter {
public:
    bool filter_message(platform::message* msg) override { return field_value_editor_translate(to_msg(*msg)); }
};
// Has static storage because the message loop is given its address and keeps it until
// filter_page_keys(false).
page_key_filter g_page_key_filter;

// Called with true when the first many-track editor opens and with false when the last one closes,
// so the filter is added once however many are open. Without a message loop service it does
// nothing.
void filter_page_keys(bool on) {
    service_ptr_t<message_loop_registry> loop;
    if (!std_api_try_get(loop)) return;
    if (!on) {
        loop->remove_message_filter(&g_page_key_filter);
        return;
    }
    // The newer interface can limit the filter to a range of messages. The fallback passes every
    // message, which still works because field_value_editor_translate turns down anything but key
    // presses.
    service_ptr_t<message_loop_registry_v2> ranged;
    if (loop->service_query_t(ranged))
        ranged->add_message_filter(&g_page_key_filter, WM_KEYDOWN, WM_SYSKEYDOWN);
    else
        loop->add_message_filter_all(&g_page_key_filter);
}

// The common set-up of both editors.
void set_up(HWND hwnd, const metaField_t& field, const fieldInfo_t& info, bool upperName) {
    // Paired with the removal in WM_DESTROY of both dialog procedures.
    modeless_dialog_registry::set_registered(detail::to_handle(hwnd), true);
    SetWindowText(hwnd, field_editor_title(info, field.name().c_str()).c_str());
    std::string name = field.name();
    // Converts ASCII letters alone, by subtracting 32: 'a' (97) becomes 'A' (65). Bytes of
    // multi-byte UTF-8 characters stay as they are.
    if (upperName) std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    });
    SetDlgItemText(hwnd, r::name_box, name.c_str());
    ShowWindow(GetDlgItem(hwnd, r::multi_value_hint), info.isMultiValue(field.name()) ? SW_SHOW : SW_HIDE);
    // Each dialog has one of these two boxes, so the other lookup gives null and is skipped.
    for (int id : {r::single_value_box, r::multi_value_box})
        if (HWND box = GetDlgItem(hwnd, id)) CEditKeyHooks::attach(box);
    if (HFONT font = properties_tab_font()) {
        SendDlgItemMessage(hwnd, r::single_value_box, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        SendDlgItemMessage(hwnd, r::multi_value_box, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
}

// ---- one track ----

class CFieldValueEditorSingle {
public:
    CFieldValueEditorSingle(metaFieldPtr field, const fieldInfo_t& info, std::function<void(int)> done)
        : m_field(std::move(field)), m_info(info), m_done(std::move(done)) {}

    static INT_PTR proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
        if (msg == WM_INITDIALOG) {
            auto* self = reinterpret_cast<CFieldValueEditorSingle*>(lparam);
            // Later messages find the object through this slot. Messages that arrive before
            // WM_INITDIALOG find null there and are left to the default handling.
            SetWindowLongPtr(hwnd, DWLP_USER, lparam);
            self->m_hwnd = hwnd;
            LRESULT ignored = 0;
            // The resizer sees the dialog at its template size, before init restores a stored one.
            self->m_resizer.ProcessWindowMessage(hwnd, msg, wparam, lparam, ignored);
            self->init();
            // FALSE tells the dialog manager to keep the focus that init has set.
            return FALSE;
        }
        auto* self = reinterpret_cast<CFieldValueEditorSingle*>(GetWindowLongPtr(hwnd, DWLP_USER));
        if (!self) return FALSE;
        LRESULT result = 0;
        if (self->m_resizer.ProcessWindowMessage(hwnd, msg, wparam, lparam, result)) return TRUE;
        switch (msg) {
        case WM_COMMAND:
            // m_setting filters out change notices caused by init filling the box, which would
            // otherwise mark an untouched value as modified.
            if (LOWORD(wparam) == r::single_value_box && HIWORD(wparam) == EN_CHANGE && !self->m_setting) {
                self->m_modified = true;
                return TRUE;
            }
            if (LOWORD(wparam) == IDOK) {
                // Without an edit the field is left alone, and OK then passes 2, the same code as
                // Cancel. A result of 1 therefore means the field was written.
                if (self->m_modified)
                    self->m_field->setFromText(metaField_t::allTracks,
                                               get_dlg_item_text(hwnd, r::single_value_box), self->m_info);
                dialog_finish(hwnd, self->m_done, self->m_modified ? 1 : 2);
                return TRUE;
            }
            if (LOWORD(wparam) == IDCANCEL) {
                dialog_finish(hwnd, self->m_done, 2);
                return TRUE;
            }
            return FALSE;
        case WM_DESTROY:
            // Stored while the window still exists. Both editors use this one setting, so the
            // placement of one carries over to the other.
            tag_tools::placement_store(hwnd, tag_tools::cfg_placement_autofill_values);
            modeless_dialog_registry::set_registered(detail::to_handle(hwnd), false);
            return FALSE;
        case WM_NCDESTROY:
            SetWindowLongPtr(hwnd, DWLP_USER, 0);
            // WM_NCDESTROY is the last message a window gets, so nothing may touch self after
            // this. The slot is cleared first.
            delete self;
            return FALSE;
        default:
            return FALSE;
        }
    }

private:
    void init() {
        set_up(m_hwnd, *m_field, m_info, false);
        m_setting = true;
        // Edit controls need CR LF to break a line, hence the conversion of the joined values.
        SetDlgItemText(m_hwnd, r::single_value_box, with_crlf(m_field->joined(0)).c_str());
        m_setting = false;
        tag_tools::placement_restore(m_hwnd, tag_tools::cfg_placement_autofill_values);
        ShowWindow(m_hwnd, SW_SHOW);
        SetFocus(GetDlgItem(m_hwnd, r::single_value_box));
    }

    HWND m_hwnd = nullptr;
    metaFieldPtr m_field;
    // A copy, so the caller's field info may go away while the window stays open.
    fieldInfo_t m_info;
    std::function<void(int)> m_done;
    bool m_modified = false;
    bool m_setting = false;
    CDialogAnchorResizer m_resizer{{anchor_packed(r::name_box, anchor_size_x),
                                    anchor_packed(r::single_value_box, anchor_size_x | anchor_size_y),
                                    anchor_packed(r::multi_value_hint, anchor_move_y),
                                    anchor_packed(IDOK, anchor_move_x | anchor_move_y),
                                    anchor_packed(IDCANCEL, anchor_move_x | anchor_move_y)},
                                   SIZE{275, 100}};
};

// ---- many tracks ----

class CFieldValueEditorMulti final : public IListControlOwnerDataHost {
public:
    CFieldValueEditorMulti(metaFieldPtr field, const fieldInfo_t& info, std::vector<std::string> labels,
                           std::function<void(int)> done)
        : m_field(std::move(field)), m_info(info), m_labels(std::move(labels)), m_done(std::move(done)) {}

    static INT_PTR proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
        if (msg == WM_INITDIALOG) {
            auto* self = reinterpret_cast<CFieldValueEditorMulti*>(lparam);
            SetWindowLongPtr(hwnd, DWLP_USER, lparam);
            self->m_hwnd = hwnd;
            LRESULT ignored = 0;
            self->m_resizer.ProcessWindowMessage(hwnd, msg, wparam, lparam, ignored);
            self->init();
            return FALSE;
        }
        auto* self = of(hwnd);
        if (!self) return FALSE;
        LRESULT result = 0;
        // The value box and the list aren't among the resizer's anchors, so they have to be placed
        // again after a size change whether or not the resizer reports the message as handled.
        if (self->m_resizer.ProcessWindowMessage(hwnd, msg, wparam, lparam, result)) {
            if (msg == WM_SIZE) self->placePages();
            return TRUE;
        }
        switch (msg) {
        case WM_SIZE:
            self->placePages();
            return FALSE;
        case WM_COMMAND:
            return self->command(LOWORD(wparam), HIWORD(wparam));
        case WM_NOTIFY: {
            const auto* hdr = reinterpret_cast<const NMHDR*>(lparam);
            if (hdr->idFrom == static_cast<UINT_PTR>(r::pages) && hdr->code == TCN_SELCHANGE) {
                self->showPage(self->currentPage());
                return TRUE;
            }
            return FALSE;
        }
        case WM_CONTEXTMENU:
            // For this message wparam is the window that was clicked, so right-clicks on other
            // controls keep their own menus.
            if (reinterpret_cast<HWND>(wparam) == self->m_list.m_hWnd) {
                self->contextMenu(lparam);
                return TRUE;
            }
            return FALSE;
        case WM_DESTROY:
            tag_tools::placement_store(hwnd, tag_tools::cfg_placement_autofill_values);
            modeless_dialog_registry::set_registered(detail::to_handle(hwnd), false);
            // Leaves the shared list before the object is deleted, so the key filter can't reach a
            // dead editor. When no editor remains, the filter goes too.
            open_editors().erase(std::remove(open_editors().begin(), open_editors().end(), self),
                                 open_editors().end());
            if (open_editors().empty()) filter_page_keys(false);
            return FALSE;
        case WM_NCDESTROY:
            SetWindowLongPtr(hwnd, DWLP_USER, 0);
            delete self;
            return FALSE;
        default:
            return FALSE;
        }
    }

    // Returns null unless the window runs this class's dialog procedure. The check must come
    // first, because another dialog's user slot would hold something else than this type.
    static CFieldValueEditorMulti* of(HWND hwnd) {
        if (!hwnd || GetWindowLongPtr(hwnd, DWLP_DLGPROC) != reinterpret_cast<LONG_PTR>(&proc)) return nullptr;
        return reinterpret_cast<CFieldValueEditorMulti*>(GetWindowLongPtr(hwnd, DWLP_USER));
    }

    // The editors whose windows are open, added by init and removed in WM_DESTROY. The key filter
    // searches them for the one a key belongs to.
    static std::vector<CFieldValueEditorMulti*>& open_editors() {
        static std::vector<CFieldValueEditorMulti*> editors;
        return editors;
    }

    HWND window() const { return m_hwnd; }
    CListControlOwnerData& list() { return m_list; }

    // ---- the list ----
    size_t listGetItemCount(ctx_t) override { return m_field->trackCount(); }
    std::string listGetSubItemText(ctx_t, size_t item, size_t column) override {
        if (column == 0) return std::to_string(item + 1);
        // There may be fewer labels than tracks; rows past the end show an empty label.
        if (column == 1) return item < m_labels.size() ? editor_cell_text(m_labels[item]) : std::string();
        return editor_cell_text(m_field->joined(item));
    }
    bool listIsColumnEditable(ctx_t, size_t column) override { return column >= 1; }
    // Column 1 can be opened too, but read-only, so a label can be viewed in full. Column 2 is
    // writable unless editCell has marked the open cell as read-only.
    uint32_t listGetEditFlags(ctx_t, size_t item, size_t column) override {
        if (column < 2 || m_readOnlyCell) return InPlaceEdit::editFlagReadOnly;
        return multiLine(item) ? InPlaceEdit::editFlagMultiLine : 0;
    }
    // Gives the complete text, not the shortened form shown in the cell, so editing a row that
    // ends in "(...)" doesn't lose the rest. Cells with several lines ask for a height of 5.
    std::string listGetEditText(ctx_t, size_t item, size_t column, size_t& lineCount) override {
        lineCount = 1;
        if (column == 1) return item < m_labels.size() ? m_labels[item] : std::string();
        if (column < 2) return {};
        if (multiLine(item)) lineCount = 5;
        return with_crlf(m_field->joined(item));
    }
    void listSetEditText(ctx_t, size_t item, size_t column, const char* text) override {
        if (column != 2 || m_readOnlyCell) return;
        setTrack(item, text);
    }
    InPlaceEdit::completion_info listGetEditCompletion(ctx_t, size_t, size_t column) override {
        InPlaceEdit::completion_info info;
        if (column != 2 || m_readOnlyCell) return info;
        // Fetched on the first value edit and kept for later ones.
        if (m_autoComplete.is_empty()) m_autoComplete = service_get_checked<library_autocomplete_background>();
        return value_suggestions(*m_autoComplete, get_dlg_item_text(m_hwnd, r::name_box).c_str(), false);
    }
    bool listRemoveItems(ctx_t, const zcl::bit_array& items) override {
        bool any = false;
        // The setValues call stands to the left of ||, so it runs for each selected track. The
        // other way round, the first success would skip the remaining tracks.
        for (std::size_t t = 0; t < m_field->trackCount(); ++t)
            if (items.get(t)) any = m_field->setValues(t, {}) || any;
        m_modified = true;
        m_list.ReloadData();
        return any;
    }
    // Returning true marks the key as handled. Ctrl+C and Ctrl+V work on whole rows, F2 edits the
    // focused row's value and Shift+F2 opens its label.
    bool listKeyDown(ctx_t, UINT vkey, UINT, UINT) override {
        const bool ctrl = GetKeyState(VK_CONTROL) < 0;
        if (ctrl && vkey == 'C') {
            copySelection();
            return true;
        }
        if (ctrl && vkey == 'V') {
            pasteSelection();
            return true;
        }
        if (vkey != vk_f2 || m_list.tableEdit_isActive()) return false;
        const size_t focus = m_list.GetFocusItem();
        // Covers a focus index that belongs to no track; the key is still taken, but no cell
        // opens.
        if (focus >= m_field->trackCount()) return true;
        editCell(focus, GetKeyState(VK_SHIFT) < 0 ? 1 : 2);
        return true;
    }
    // The number column is left to the list's own click handling, and a click during an open cell
    // edit starts no second one.
    void listSubItemClicked(ctx_t, size_t item, size_t column) override {
        if (column < 1 || m_list.tableEdit_isActive()) return;
        if (column == 2) m_list.SelectSingle(item);
        editCell(item, column);
    }

    // Setting the tab from code sends no TCN_SELCHANGE, so showPage has to be called here
    // directly.
    void selectPage(int page) {
        SendDlgItemMessage(m_hwnd, r::pages, TCM_SETCURSEL, page, 0);
        showPage(page);
    }
    int currentPage() const { return static_cast<int>(SendDlgItemMessage(m_hwnd, r::pages, TCM_GETCURSEL, 0, 0)); }

    // One selected row is copied whole, with its line breaks. Several rows give one shortened line
    // each, so that line n belongs to row n when pasted with pasteSelection.
    void copySelection() {
        std::vector<std::size_t> rows = selectedRows();
        if (rows.empty()) return;
        std::string text;
        if (rows.size() == 1)
            text = m_field->joined(rows[0]);
        else
            for (std::size_t row : rows)
                text += editor_cell_text(m_field->joined(row)) + "\r\n";
        try {
            clipboard_scope scope(m_hwnd);
            EmptyClipboard();
            clipboard_set_text(text.c_str());
        } catch (const std::exception& e) {
            console_broadcast_labelled("Value editor", e.what());
        }
    }

    // One selected row takes the whole clipboard text, line breaks included. Several rows take one
    // line each, in list order.
    void pasteSelection() {
        std::vector<std::size_t> rows = selectedRows();
        if (rows.empty()) return;
        std::string text;
        try {
            clipboard_scope scope(m_hwnd);
            // The clipboard is read before anything is changed, so a failure or a clipboard
            // without text leaves the field as it was.
            if (!clipboard_get_text(text)) return;
        } catch (const std::exception&) {
            return;
        }
        if (rows.size() == 1) {
            setTrack(rows[0], text);
            return;
        }
        std::vector<std::string> lines;
        std::string line;
        for (char c : text) {
            // Dropping CR makes CR LF and plain LF text split the same way.
            if (c == '\r') continue;
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        // Keeps a last line that has no line break after it, while a final line break adds no
        // empty line.
        if (!line.empty()) lines.push_back(line);
        // Rows beyond the last line are set to empty text, and surplus lines are ignored. Two
        // lines "a" and "b" pasted on three rows give a, b and an empty value.
        for (std::size_t i = 0; i < rows.size(); ++i)
            m_field->setFromText(rows[i], i < lines.size() ? lines[i] : std::string(), m_info);
        m_modified = true;
        m_list.ReloadData();
    }

private:
    void init() {
        set_up(m_hwnd, *m_field, m_info, true);
        // The test has to come before this editor joins the list, or the list would never look
        // empty and the filter would not be added.
        if (open_editors().empty()) filter_page_keys(true);
        open_editors().push_back(this);
        HWND tabs = GetDlgItem(m_hwnd, r::pages);
        for (const char* name : {"Single value", "Separate values"}) {
            TCITEM item;
            item.mask = TCIF_TEXT;
            // pszText points to writable characters, so the literal is copied into a string that
            // lives through the insert message.
            std::string text = name;
            item.pszText = text.data();
            SendMessage(tabs, TCM_INSERTITEM, SendMessage(tabs, TCM_GETITEMCOUNT, 0, 0), reinterpret_cast<LPARAM>(&item));
        }
        // The list must exist before placePages and selectPage below, which position, fill and
        // show it.
        if (!m_list.CreateInDialog(m_hwnd, r::multi_list))
            throw std::runtime_error("The list of the value editor could not be created");
        if (HFONT font = properties_tab_font()) m_list.SetFont(font);
        m_list.list_header_create(HDS_FULLDRAG);
        m_list.AddColumnDLU("#", 25);
        m_list.SetColumn(0, nullptr, HDF_RIGHT);
        m_list.AddColumnDLU("Item", 50);
        m_list.AddColumnDLU("Value", 150);
        placePages();
        // Starts on the box when the tracks share a value that isn't empty. "Rock" on all tracks
        // opens the box; "Rock" and "Jazz", or no values at all, open the list.
        const bool single = m_field->allTracksEqual() && !m_field->allTracksEmpty();
        selectPage(single ? 0 : 1);
        tag_tools::placement_restore(m_hwnd, tag_tools::cfg_placement_autofill_values);
        ShowWindow(m_hwnd, SW_SHOW);
        SetFocus(single ? GetDlgItem(m_hwnd, r::multi_value_box) : m_list.m_hWnd);
    }

    bool agree() const { return m_field->allTracksEqual(); }

    // The shared value when the tracks agree, otherwise a one-line placeholder. The placeholder
    // must never be written back as a value.
    std::string summaryText() const {
        return agree() ? with_crlf(m_field->joined(0)) : editor_cell_text(m_field->multipleValuesText());
    }

    // m_suppress makes command() ignore change notices raised by this call. Otherwise clearing the
    // box or showing the placeholder would overwrite the tracks.
    void setBox(const std::string& text) {
        m_suppress = true;
        SetDlgItemText(m_hwnd, r::multi_value_box, text.c_str());
        m_suppress = false;
    }

    // Fits both pages into the tab control's inner area, including the hidden one, so that
    // switching needs no new layout. Size messages can call this early, hence the checks for
    // missing windows.
    void placePages() {
        HWND tabs = GetDlgItem(m_hwnd, r::pages);
        if (!tabs) return;
        RECT area;
        GetWindowRect(tabs, &area);
        POINT corners[2] = {{area.left, area.top}, {area.right, area.bottom}};
        ScreenToClient(m_hwnd, &corners[0]);
        ScreenToClient(m_hwnd, &corners[1]);
        area = {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
        // With FALSE, the message shrinks the tab control's rectangle to the part below the tabs.
        // It must already be in the dialog's client coordinates, as SetWindowPos uses those for
        // child windows.
        SendMessage(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
        for (HWND page : {GetDlgItem(m_hwnd, r::multi_value_box), m_list.m_hWnd})
            if (page)
                SetWindowPos(page, HWND_TOP, area.left, area.top, area.right - area.left, area.bottom - area.top,
                             SWP_NOACTIVATE);
    }

    void showPage(int page) {
        HWND box = GetDlgItem(m_hwnd, r::multi_value_box);
        if (page == 0) {
            // An open cell edit is ended before summaryText reads the field, so what it stores is
            // part of the summary.
            if (m_list.tableEdit_isActive()) m_list.tableEdit_abort(true);
            ShowWindow(m_list.m_hWnd, SW_HIDE);
            setBox(summaryText());
            ShowWindow(box, SW_SHOW);
        } else {
            ShowWindow(box, SW_HIDE);
            // Empties the hidden box through setBox, so the tracks keep their values.
            setBox("");
            m_list.ReloadData();
            ShowWindow(m_list.m_hWnd, SW_SHOW);
        }
    }

    INT_PTR command(int id, int code) {
        if (id == r::multi_value_box) {
            // While the tracks differ, entering the box removes the placeholder and leaving it
            // brings it back. With "Rock" and "Jazz", focus blanks the box; typing "B" sets both
            // tracks to B, so they agree and leaving changes nothing.
            if (code == EN_SETFOCUS && !agree()) setBox("");
            if (code == EN_KILLFOCUS && !agree()) setBox(summaryText());
            // Each change made by the user goes to all tracks at once, without waiting for OK.
            if (code == EN_CHANGE && !m_suppress) {
                m_field->setFromText(metaField_t::allTracks, get_dlg_item_text(m_hwnd, r::multi_value_box), m_info);
                m_modified = true;
            }
            return TRUE;
        }
        switch (id) {
        case r::next_page:
        case r::previous_page:
            selectPage(currentPage() == 0 ? 1 : 0);
            return TRUE;
        case IDOK:
            // Must come before m_modified is read: ending the edit can call listSetEditText, which
            // goes through setTrack and sets the flag.
            if (m_list.tableEdit_isActive()) m_list.tableEdit_abort(true);
            dialog_finish(m_hwnd, m_done, m_modified ? 1 : 2);
            return TRUE;
        case IDCANCEL:
            // Passes false where OK passes true, so the cell being edited isn't taken over.
            if (m_list.tableEdit_isActive()) m_list.tableEdit_abort(false);
            dialog_finish(m_hwnd, m_done, 2);
            return TRUE;
        default:
            return FALSE;
        }
    }

    // True if the field is declared multi-line, or if this track's value already contains a line
    // break that a one-line edit couldn't hold.
    bool multiLine(std::size_t item) const {
        return m_info.isMultiLine(m_field->name()) || m_field->joined(item).find_first_of("\r\n") != std::string::npos;
    }

    void editCell(std::size_t item, std::size_t column) {
        // Set before the edit starts, because the list asks for flags, text and completion through
        // callbacks that read it.
        m_readOnlyCell = column != 2;
        m_list.tableEdit_start(item, column);
    }

    // The path for a finished cell edit and for a paste on one row. It reloads just that row,
    // whereas the bulk changes reload the whole list.
    void setTrack(std::size_t item, const std::string& text) {
        m_field->setFromText(item, text, m_info);
        m_modified = true;
        m_list.ReloadItems(zcl::bit_array_one(item));
    }

    // Rows come in ascending order, which pasteSelection relies on to match lines to rows.
    std::vector<std::size_t> selectedRows() const {
        std::vector<std::size_t> rows;
        for (std::size_t t = 0; t < m_field->trackCount(); ++t)
            if (m_list.IsItemSelected(t)) rows.push_back(t);
        return rows;
    }

    void contextMenu(LPARAM where) {
        if (selectedRows().empty()) return;
        try {
            // The casts to short keep the sign, since screen coordinates are negative on a monitor
            // left of or above the main one.
            POINT at{static_cast<short>(LOWORD(where)), static_cast<short>(HIWORD(where))};
            // A position of -1 means the menu was opened from the keyboard, so it is placed under
            // the first selected row.
            if (where == static_cast<LPARAM>(-1)) {
                RECT row = m_list.GetItemRect(selectedRows().front());
                at = {row.left, row.bottom};
                ClientToScreen(m_list.m_hWnd, &at);
            }
            HMENU menu = CreatePopupMenu();
            AppendMenu(menu, MF_STRING, 1, "Copy");
            AppendMenu(menu, MF_STRING, 2, "Paste");
            // TPM_RETURNCMD gives back the chosen id instead of sending a command. A dismissed
            // menu gives 0, which matches neither action.
            const int chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0,
                                              m_hwnd, nullptr);
            DestroyMenu(menu);
            if (chosen == 1) copySelection();
            if (chosen == 2) pasteSelection();
        } catch (const std::exception& e) {
            console_broadcast_labelled("Value editor context menu failure", e.what());
        }
    }

    HWND m_hwnd = nullptr;
    metaFieldPtr m_field;
    fieldInfo_t m_info;
    std::vector<std::string> m_labels;
    std::function<void(int)> m_done;
    bool m_suppress = false;
    bool m_modified = false;
    // True while the cell opened last is one to look at, not to change. editCell sets it for each
    // edit.
    bool m_readOnlyCell = false;
    service_ptr_t<library_autocomplete_background> m_autoComplete;
    CListControlOwnerData m_list{this};
    CDialogAnchorResizer m_resizer{{anchor_packed(r::name_box, anchor_size_x),
                                    anchor_packed(r::pages, anchor_size_x | anchor_size_y),
                                    anchor_packed(r::multi_value_hint, anchor_move_y),
                                    anchor_packed(IDOK, anchor_move_x | anchor_move_y),
                                    anchor_packed(IDCANCEL, anchor_move_x | anchor_move_y)},
                                   SIZE{275, 200}};
};

// The new object travels as the creation parameter and reaches proc as lparam of WM_INITDIALOG.
// From then on the window owns it, and WM_NCDESTROY deletes it.
template <class Editor, class... Args> HWND open_editor(int id, HWND parent, Args&&... args) {
    auto* editor = new Editor(std::forward<Args>(args)...);
    return dialog_create_owned(editors_module(), id, parent, &Editor::proc, editor);
}

} // namespace

// Shortens text for a list cell, at the first line break or after 500 characters, and marks the
// cut. "ab" followed by a second line becomes "ab (...)"; a single line of up to 500 characters is
// returned unchanged.
std::string editor_cell_text(const std::string& text) {
    const std::size_t brk = text.find_first_of("\r\n");
    std::size_t cut = brk;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size() && i < brk; ++i) {
        // UTF-8 continuation bytes have the form 10xxxxxx and aren't counted, so the limit is in
        // characters and a cut can't fall inside one.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        // The counter is compared before it goes up, so 500 characters pass and the first byte of
        // the 501st becomes the cut. With 600 ASCII letters, cut is 500.
        if (chars++ == 500) {
            cut = i;
            break;
        }
    }
    return cut == std::string::npos ? text : text.substr(0, cut) + " (...)";
}

HWND CFieldValueEditorSingle_open(HWND parent, metaFieldPtr field, const fieldInfo_t& info,
                                  std::function<void(int)> done) {
    return open_editor<CFieldValueEditorSingle>(r::single_dialog, parent, std::move(field), info, std::move(done));
}

HWND CFieldValueEditorMulti_open(HWND parent, metaFieldPtr field, const fieldInfo_t& info,
                                 std::vector<std::string> labels, std::function<void(int)> done) {
    return open_editor<CFieldValueEditorMulti>(r::multi_dialog, parent, std::move(field), info, std::move(labels),
                                               std::move(done));
}

// Gives null for a window that isn't a many-track editor. The list belongs to the editor, so the
// pointer is valid no longer than the dialog.
CListControlOwnerData* field_value_editor_list(HWND dialog) {
    CFieldValueEditorMulti* editor = CFieldValueEditorMulti::of(dialog);
    return editor ? &editor->list() : nullptr;
}

// Returns true when the key was a page shortcut for an open editor and has been used up. The match
// arrives in that dialog as WM_COMMAND and ends in selectPage.
bool field_value_editor_translate(const MSG& msg) {
    if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) return false;
    // Loaded on the first key press. Calling editors_module() here makes sure the table is
    // registered by then.
    static const HACCEL table = LoadAccelerators(editors_module(), r::accelerators);
    for (CFieldValueEditorMulti* editor : CFieldValueEditorMulti::open_editors()) {
        HWND w = editor->window();
        bool inside = false;
        // Climbs from the window that got the key, so focus in a nested control, such as a child
        // of the list, still counts as inside the editor.
        for (HWND h = msg.hwnd; h && !inside; h = GetParent(h))
            inside = h == w;
        if (!inside) continue;
        // The first editor containing the window decides, even when the key isn't a shortcut, so
        // the others aren't tried.
        return TranslateAccelerator(w, table, &msg) != FALSE;
    }
    return false;
}

} // namespace MultiProperties
