// The multi-track value editor dialog.
#include "player/properties/fields/value_editor.h"

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "player/properties/dialog/properties_window.h"
#include "player/properties/fields/field_clipboard.h"
#include "sdk/threads/message_loop.h"
#include "uilib/dialog/CDialogAnchorResizer.h"
#include "uilib/list/CListControlOwnerData.h"
#include "uilib/win32_utils.h"

#include <stdexcept>

namespace MultiProperties {

namespace {

using namespace ui;

// Runs a modeless dialog with a table of tracks against fields, in which cells are edited in
// place. value_editor_dialog creates a value_editor and passes it to the window, which owns it
// from then on; proc forwards messages to it and deletes it at the end. The object is also the
// host of its list control: the list asks it for texts and edit flags and hands committed edits
// back through listSetEditText. finish closes an open edit and reports the result to the done
// callback.
constexpr DWORD button = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;

constexpr DialogItem editor_items[] = {
    {value_editor_list_id, "Static", "", 7, 7, 365, 154, WS_CHILD | WS_VISIBLE | WS_TABSTOP},
    {IDOK, "Button", "OK", 260, 166, 50, 14, button | BS_DEFPUSHBUTTON},
    {IDCANCEL, "Button", "Cancel", 314, 166, 50, 14, button},
};

constexpr DialogTemplate editor_template{
    .id = value_editor_dialog_id,
    .cx = 379,
    .cy = 193,
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_SETFONT,
    .caption = "Edit values",
    .items = editor_items,
};

// Only its address is used, as the handle under which this file's template is registered.
int tag;

constexpr UINT vk_f2 = 0x71;

// Must be created with new, since WM_NCDESTROY deletes it. Its field list copies the pointers, not
// the fields, so a committed cell changes the field objects the caller also holds, before OK is
// pressed.
class value_editor final : public IListControlOwnerDataHost {
public:
    value_editor(fieldList_t fields, const fieldInfo_t& info, std::vector<std::string> names,
                 std::function<void(int)> done)
        : m_fields(std::move(fields)), m_info(info), m_names(std::move(names)), m_done(std::move(done)) {}

    static INT_PTR proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
        if (msg == WM_INITDIALOG) {
            auto* self = reinterpret_cast<value_editor*>(lparam);
            SetWindowLongPtr(hwnd, DWLP_USER, lparam);
            // Set before init(), which works on m_hwnd.
            self->m_hwnd = hwnd;
            LRESULT ignored = 0;
            self->init();
            // The resizer gets WM_INITDIALOG after init(), when the list control it has to anchor
            // exists.
            self->m_resizer.ProcessWindowMessage(hwnd, msg, wparam, lparam, ignored);
            return TRUE;
        }
        auto* self = of(hwnd);
        if (!self) return FALSE;
        LRESULT result = 0;
        // The resizer sees each message first; one it handles does not reach the switch.
        if (self->m_resizer.ProcessWindowMessage(hwnd, msg, wparam, lparam, result)) return TRUE;
        switch (msg) {
        case WM_COMMAND:
            if (LOWORD(wparam) == IDOK) {
                self->finish(true);
                return TRUE;
            }
            if (LOWORD(wparam) == IDCANCEL) {
                self->finish(false);
                return TRUE;
            }
            return FALSE;
        case WM_DESTROY:
            modeless_dialog_registry::set_registered(detail::to_handle(hwnd), false);
            return FALSE;
        case WM_NCDESTROY:
            // The slot is emptied before the delete, so a message that still arrives gets null
            // from of() and is left alone.
            SetWindowLongPtr(hwnd, DWLP_USER, 0);
            delete self;
            return FALSE;
        default:
            return FALSE;
        }
    }

    static value_editor* of(HWND hwnd) {
        // Only a window run by this proc keeps a value_editor in DWLP_USER. Checking the procedure
        // first lets value_editor_list answer null for another dialog instead of casting a foreign
        // value.
        if (!hwnd || GetWindowLongPtr(hwnd, DWLP_DLGPROC) != reinterpret_cast<LONG_PTR>(&proc))
            return nullptr;
        return reinterpret_cast<value_editor*>(GetWindowLongPtr(hwnd, DWLP_USER));
    }

    CListControlOwnerData& list() { return m_list; }

    // ---- the list ----
    size_t listGetItemCount(ctx_t) override { return m_names.size(); }
    // Column 0 is the row number counted from 1, column 1 the item name, and field f sits in
    // column f + 2, so column 3 shows m_fields[1]. Cells show only the text up to the first line
    // break; editing gets the full text.
    std::string listGetSubItemText(ctx_t, size_t item, size_t column) override {
        if (column == 0) return std::to_string(item + 1);
        if (column == 1) return item < m_names.size() ? cut_at_line_break(m_names[item]) : std::string();
        const std::size_t f = column - 2;
        return f < m_fields.size() ? cut_at_line_break(m_fields[f]->joined(item)) : std::string();
    }
    // Column 1 counts as editable so that a cell edit can open on it, but listGetEditFlags makes
    // that edit read-only.
    bool listIsColumnEditable(ctx_t, size_t column) override { return column >= 1; }
    uint32_t listGetEditFlags(ctx_t, size_t, size_t column) override {
        if (column < 2) return InPlaceEdit::editFlagReadOnly;
        const std::size_t f = column - 2;
        return f < m_fields.size() && m_info.isMultiLine(m_fields[f]->name()) ? InPlaceEdit::editFlagMultiLine
                                                                              : 0;
    }
    std::string listGetEditText(ctx_t, size_t item, size_t column, size_t& lineCount) override {
        lineCount = 1;
        if (column == 1) return item < m_names.size() ? m_names[item] : std::string();
        if (column < 2 || column - 2 >= m_fields.size()) return {};
        // Fields set as multi-line get an edit box five lines high; the others keep one line.
        if (m_info.isMultiLine(m_fields[column - 2]->name())) lineCount = 5;
        return m_fields[column - 2]->joined(item);
    }
    void listSetEditText(ctx_t, size_t item, size_t column, const char* text) override {
        // The test for column < 2 must come first, as column - 2 is unsigned and would wrap to a
        // huge index.
        if (column < 2 || column - 2 >= m_fields.size()) return;
        m_fields[column - 2]->setFromText(item, text, m_info);
        m_modified = true;
        // Only the edited row is read again, since an edit touches a single track.
        m_list.ReloadItems(zcl::bit_array_one(item));
    }
    bool listKeyDown(ctx_t, UINT vkey, UINT, UINT) override {
        // During an edit the key is not taken here.
        if (vkey != vk_f2 || m_list.tableEdit_isActive()) return false;
        const size_t focus = m_list.GetFocusItem();
        // Without a valid focused row there is nothing to edit, yet the key counts as handled.
        if (focus >= m_names.size()) return true;
        // F2 opens the first field's column; with Shift it opens the item name instead.
        m_list.tableEdit_start(focus, GetKeyState(VK_SHIFT) < 0 ? 1 : 2);
        return true;
    }
    void listSubItemClicked(ctx_t, size_t item, size_t column) override {
        if (column >= 1 && !m_list.tableEdit_isActive()) m_list.tableEdit_start(item, column);
    }

private:
    void init() {
        modeless_dialog_registry::set_registered(detail::to_handle(m_hwnd), true);
        std::string title = "Edit values - ";
        for (std::size_t i = 0; i < m_fields.size(); ++i) {
            if (i > 0) title += ", ";
            title += field_display_name(m_info, m_fields[i]->name().c_str());
        }
        SetWindowText(m_hwnd, title.c_str());
        if (!m_list.CreateInDialog(m_hwnd, value_editor_list_id))
            throw std::runtime_error("The list of the value editor could not be created");
        // The list shows the Properties dialogs' font.
        SendMessage(m_list.m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(properties_tab_font()), FALSE);
        // The header is made before the columns, and their order here fixes the numbers that the
        // list callbacks rely on: "#", "Item", then one per field.
        m_list.list_header_create(HDS_FULLDRAG);
        m_list.AddColumnDLU("#", 20);
        m_list.AddColumnDLU("Item", 100);
        for (const metaFieldPtr& field : m_fields)
            m_list.AddColumnDLU(field_display_name(m_info, field->name().c_str()).c_str(), 100);
        m_list.ReloadData();
        // The window is not visible by its template, so it appears only now, with the list filled.
        ShowWindow(m_hwnd, SW_SHOW);
    }

    void finish(bool ok) {
        // An open cell edit has to end first: if it hands its text to listSetEditText, that sets
        // m_modified, which the next line reads.
        if (m_list.tableEdit_isActive()) m_list.tableEdit_abort(ok);
        // OK without an edit reports 2, just like Cancel, so the caller gets 1 only when something
        // was edited.
        dialog_finish(m_hwnd, m_done, ok && m_modified ? 1 : 2);
    }

    HWND m_hwnd = nullptr;
    fieldList_t m_fields;
    fieldInfo_t m_info;
    std::vector<std::string> m_names;
    std::function<void(int)> m_done;
    bool m_modified = false;
    // Declared after the data its callbacks read, so it is destroyed before that data.
    CListControlOwnerData m_list{this};
    // The list grows with the window in both directions, while the two buttons keep their size and
    // follow the bottom right corner.
    CDialogAnchorResizer m_resizer{{anchor_packed(value_editor_list_id, anchor_size_x | anchor_size_y),
                                    anchor_packed(IDOK, anchor_move_x | anchor_move_y),
                                    anchor_packed(IDCANCEL, anchor_move_x | anchor_move_y)},
                                   SIZE{150, 150}};
};

} // namespace

HINSTANCE value_editor_module() {
    HINSTANCE handle = reinterpret_cast<HINSTANCE>(&tag);
    // The static runs the registration once, on the first call, and later calls only return the
    // handle.
    static const bool registered = [handle] { return register_dialog(handle, &editor_template) != FALSE; }();
    (void)registered;
    return handle;
}

HWND value_editor_dialog(HWND parent, const fieldList_t& fields, const fieldInfo_t& info,
                         std::vector<std::string> itemNames, std::function<void(int)> done) {
    // The window takes over this object through the creation parameter.
    auto* editor = new value_editor(fields, info, std::move(itemNames), std::move(done));
    return dialog_create_owned(value_editor_module(), value_editor_dialog_id, parent, &value_editor::proc, editor);
}

CListControlOwnerData* value_editor_list(HWND dialog) {
    // of() gives null for a null handle or a window of another kind, and that null is passed on to
    // the caller.
    value_editor* editor = value_editor::of(dialog);
    return editor ? &editor->list() : nullptr;
}

} // namespace MultiProperties
