// The auto-fill values dialog.
#include "player/tools/autofill/ui/autofill_dialog.h"

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/timer.h"
#include "platform/ui/core/window.h"
#include "player/core/ui/dropdown_history.h"
#include "player/properties/dialog/properties_window.h"
#include "player/tools/autofill/autofill_engine.h"
#include "player/tools/autofill/autofill_sources.h"
#include "player/tools/settings.h"
#include "platform/system/desktop_open.h"
#include "sdk/preferences_page.h"
#include "sdk/threads/message_loop.h"
#include "sdk/ui/modal_dialog.h"
#include "uilib/dialog/CDialogAnchorResizer.h"
#include "uilib/edit/CEditKeyHooks.h"
#include "uilib/dark_mode_hooks.h"
#include "uilib/list/CListControlOwnerData.h"
#include "uilib/separator.h"
#include "uilib/win32_utils.h"
#include "foundation/zcl/utf8.h"

#include <stdexcept>
#include <thread>

namespace autofill {

namespace {

using namespace ui;
namespace r = dialog_res;
using MultiProperties::fieldInfo_t;
using MultiProperties::fieldList_t;
using MultiProperties::metaField_t;

constexpr DWORD child = WS_CHILD | WS_VISIBLE;
constexpr DWORD editable_combo = child | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL | CBS_SORT;

// Positions are in dialog units, and the combo heights include the dropped-down list. The script
// box and Paste share one spot: Paste starts hidden, and sourceChanged() swaps them. OK and Auto
// capitalise start disabled until refresh() finds a field in the pattern. The static at r::list
// marks the place of the preview list.
constexpr DialogItem autofill_items[] = {
    {r::source_separator, uilib::separator_class_name, "Source", 4, 4, 348, 12, child},
    {r::source, "ComboBox", "", 4, 20, 104, 30, child | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST},
    {r::script, "ComboBox", "", 112, 20, 240, 227, editable_combo | WS_DISABLED},
    {r::paste, "Button", "Paste", 112, 20, 48, 13, WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON},
    {r::pattern_separator, uilib::separator_class_name, "Pattern", 4, 44, 348, 12, child},
    {r::pattern, "ComboBox", "", 4, 60, 348, 152, editable_combo},
    {r::preview_separator, uilib::separator_class_name, "Preview", 4, 84, 348, 12, child},
    {r::list, "Static", "", 4, 100, 348, 121, child | WS_TABSTOP},
    {r::capitalize, "Button", "&Auto capitalise", 176, 228, 72, 16, child | WS_TABSTOP | BS_PUSHBUTTON | WS_DISABLED},
    {IDOK, "Button", "OK", 252, 228, 48, 16, child | WS_TABSTOP | BS_DEFPUSHBUTTON | WS_DISABLED},
    {IDCANCEL, "Button", "Cancel", 304, 228, 48, 16, child | WS_TABSTOP | BS_PUSHBUTTON},
};

constexpr DialogTemplate autofill_template{
    .id = r::dialog,
    .cx = 357,
    .cy = 249,
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_SETFONT,
    .caption = "Auto-fill values",
    .items = autofill_items,
};

// Only its address matters: it serves as a module handle unique to this dialog.
int tag;

// The function-local static makes the registration run once, on the first call. The separator
// class has to exist before the dialog is created, because the template names it.
HINSTANCE autofill_module() {
    HINSTANCE handle = reinterpret_cast<HINSTANCE>(&tag);
    static const bool registered = [handle] {
        uilib::register_separator_class();
        return register_dialog(handle, &autofill_template) != FALSE;
    }();
    (void)registered;
    return handle;
}

constexpr UINT vk_f2 = 0x71;

// The help page of the dialog.
constexpr GUID help_guid = {0x3BE9DFE2, 0x8960, 0x42C5, {0x87, 0xF8, 0x6A, 0x31, 0x12, 0xCC, 0x3D, 0x3E}};
constexpr const char* help_context = "Properties";
constexpr const char* other_fields_default = "%filename%";

tlyn_core::dropdown_history pattern_history() {
    return tag_tools::autofill_history(tag_tools::cfg_history_autofill_pattern);
}
tlyn_core::dropdown_history script_history() {
    return tag_tools::autofill_history(tag_tools::cfg_history_autofill_source);
}

std::vector<field_entry> field_table(const fieldInfo_t& info) {
    std::vector<field_entry> table;
    for (const auto& f : info.standardFields) table.push_back({f.name, f.display});
    return table;
}

// Connects the controls, the engine and the preview list. Edits to the pattern or script start a
// timer; refresh() then hands both to the engine, and the list pulls its cell texts back through
// the listGet... methods. Nothing reaches m_fields until OK runs apply(). The object belongs to
// its window and deletes itself on WM_NCDESTROY.
class CAutoFillDialog final : public IListControlOwnerDataHost {
public:
    // The track list is passed to m_sources without a move because its count is still needed for
    // the engine.
    CAutoFillDialog(metadb_handle_list_t tracks, service_ptr_t<file_info_filter> infoSource,
                    std::shared_ptr<fieldList_t> fields, const fieldInfo_t& info, std::function<void(int)> done)
        : m_sources(tracks, std::move(infoSource)),
          m_engine(tracks.get_count(), field_table(info), m_sources.function(), &read_clipboard_text),
          m_fields(std::move(fields)), m_info(info), m_done(std::move(done)) {}

    static INT_PTR proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
        if (msg == WM_INITDIALOG) {
            auto* self = reinterpret_cast<CAutoFillDialog*>(lparam);
            // Stored before init(), whose calls send messages that come back into this procedure
            // and look the object up through of().
            SetWindowLongPtr(hwnd, DWLP_USER, lparam);
            self->m_hwnd = hwnd;
            LRESULT ignored = 0;
            self->m_resizer.ProcessWindowMessage(hwnd, msg, wparam, lparam, ignored);
            self->init();
            // FALSE keeps the dialog manager from setting the default focus, as init() has already
            // placed it.
            return FALSE;
        }
        auto* self = of(hwnd);
        // Messages that arrive before WM_INITDIALOG or after WM_NCDESTROY find no object and get
        // default handling.
        if (!self) return FALSE;
        LRESULT result = 0;
        // The resizer sees messages first; one that it reports as handled does not reach the
        // switch.
        if (self->m_resizer.ProcessWindowMessage(hwnd, msg, wparam, lparam, result)) return TRUE;
        switch (msg) {
        case WM_COMMAND:
            return self->command(LOWORD(wparam), HIWORD(wparam));
        case WM_TIMER:
            if (wparam == r::refresh_timer) {
                self->refresh();
                return TRUE;
            }
            return FALSE;
        case WM_SYSCOMMAND:
            // Windows uses the low four bits of the command internally, so they are masked off
            // before the comparison.
            if ((wparam & 0xFFF0) != SC_CONTEXTHELP) return FALSE;
            if (ModalDialog_CanCreateNew())
                platform::open_in_desktop(help_url(help_context, help_guid, get_window_text(hwnd).c_str()));
            else
                ModalDialog_PokeExisting();
            return TRUE;
        case WM_CONTEXTMENU: {
            const HWND target = reinterpret_cast<HWND>(wparam);
            for (int id : {r::pattern, r::script}) {
                const HWND combo = GetDlgItem(hwnd, id);
                // A right click may land on the combo box or on the edit field inside it, so the
                // target's parent is compared too.
                if (target != combo && GetParent(target) != combo) continue;
                auto history = id == r::pattern ? pattern_history() : script_history();
                tlyn_core::dropdown_history_context_menu(history, combo, target, lparam, hwnd);
                return TRUE;
            }
            return FALSE;
        }
        // The placement must be read while the window still exists, so it is saved here and not in
        // WM_NCDESTROY.
        case WM_DESTROY:
            KillTimer(hwnd, r::refresh_timer);
            tag_tools::placement_store(hwnd, tag_tools::cfg_placement_autofill_preview);
            modeless_dialog_registry::set_registered(detail::to_handle(hwnd), false);
            self->m_dark.release();
            return FALSE;
        case WM_NCDESTROY:
            // WM_NCDESTROY is the last message, and the child controls that used the header font
            // are already gone. Clearing the pointer before the delete makes of() return null from
            // here on.
            SetWindowLongPtr(hwnd, DWLP_USER, 0);
            if (self->m_headerFont) DeleteObject(self->m_headerFont);
            delete self;
            return FALSE;
        default:
            return FALSE;
        }
    }

    static CAutoFillDialog* of(HWND hwnd) {
        // The procedure is compared first, because in another dialog DWLP_USER would hold
        // something unrelated and the cast would give a bad pointer.
        if (!hwnd || GetWindowLongPtr(hwnd, DWLP_DLGPROC) != reinterpret_cast<LONG_PTR>(&proc)) return nullptr;
        return reinterpret_cast<CAutoFillDialog*>(GetWindowLongPtr(hwnd, DWLP_USER));
    }

    CListControlOwnerData& list() { return m_list; }

    // ---- the preview ----
    size_t listGetItemCount(ctx_t) override { return m_engine.rowCount(); }
    // Column 0 is the row number counted from 1, column 1 the source text, and column c from 2 on
    // shows field c - 2. Values are looked up by name, so a field used twice shows the same value
    // in both columns: "%title% - %title%" over "One - Two" shows "Two" twice.
    std::string listGetSubItemText(ctx_t, size_t item, size_t column) override {
        if (column == 0) return std::to_string(item + 1);
        const AutoFillRow& row = m_engine.getRow(item);
        if (column == 1) return row.source;
        const auto& names = m_engine.fieldNames();
        // The list can briefly have more columns than there are fields, since refresh() gives the
        // engine the new pattern before refreshColumns() rebuilds the columns.
        if (column - 2 >= names.size()) return {};
        const auto it = row.values.find(names[column - 2]);
        return it == row.values.end() ? std::string() : it->second;
    }
    bool listIsColumnEditable(ctx_t, size_t column) override { return column >= 1; }
    // The source column can be opened like a field, but only for reading; typed text is accepted
    // from column 2 on.
    uint32_t listGetEditFlags(ctx_t, size_t, size_t column) override {
        return column < 2 ? InPlaceEdit::editFlagReadOnly : 0;
    }
    void listSetEditText(ctx_t, size_t item, size_t column, const char* text) override {
        const auto& names = m_engine.fieldNames();
        if (column < 2 || column - 2 >= names.size() || item >= m_engine.rowCount()) return;
        // Stored in the engine's row, which is where apply() later takes it from. The entry is
        // keyed by field name, so a field used twice changes in both columns; hence the whole row
        // is reloaded.
        m_engine.editRow(item).values[names[column - 2]] = text;
        m_list.ReloadItems(zcl::bit_array_one(item));
    }
    bool listKeyDown(ctx_t, UINT vkey, UINT, UINT) override {
        if (vkey != vk_f2 || m_list.tableEdit_isActive()) return false;
        const size_t focus = m_list.GetFocusItem();
        // F2 counts as handled even when there is nothing to edit, that is, with no fields or no
        // valid focused row. Otherwise editing starts at column 2, the first field.
        if (m_engine.fieldNames().empty() || focus >= m_engine.rowCount()) return true;
        m_list.tableEdit_start(focus, 2);
        return true;
    }
    void listSubItemClicked(ctx_t, size_t item, size_t column) override {
        if (column >= 1 && !m_list.tableEdit_isActive()) m_list.tableEdit_start(item, column);
    }
    bool listIsTypeFindEnabled(ctx_t) override { return m_engine.rowCount() <= 1000; }

private:
    void init() {
        modeless_dialog_registry::set_registered(detail::to_handle(m_hwnd), true);
        SetWindowLongPtr(m_hwnd, GWL_EXSTYLE, GetWindowLongPtr(m_hwnd, GWL_EXSTYLE) | WS_EX_CONTEXTHELP);
        // Windows caches frame data, so the "?" button from WS_EX_CONTEXTHELP needs
        // SWP_FRAMECHANGED to take effect.
        SetWindowPos(m_hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
        m_headerFont = ui_font_enlarged(m_hwnd);
        for (int id : {r::source_separator, r::pattern_separator, r::preview_separator})
            SendDlgItemMessage(m_hwnd, id, WM_SETFONT, reinterpret_cast<WPARAM>(m_headerFont), FALSE);
        const HWND source = GetDlgItem(m_hwnd, r::source);
        // The order must match the values of AutoFillSource, because sourceChanged() casts the
        // selected index to that type.
        for (const char* name : {"File name", "Clipboard (one line per track)", "Other fields"})
            SendMessage(source, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
        // CB_SETCURSEL sends no CBN_SELCHANGE, so sourceChanged() does not run here and the engine
        // keeps the source kind it started with.
        SendMessage(source, CB_SETCURSEL, 0, 0);
        if (!m_list.CreateInDialog(m_hwnd, r::list))
            throw std::runtime_error("The preview list could not be created");
        // The list follows the player's dark mode through the hooks, which
        // tell it of every switch of the colours.
        m_dark = tlyn::dark_mode_hooks_attach(m_hwnd);
        if (HFONT font = MultiProperties::properties_tab_font()) m_list.SetFont(font);
        m_list.list_header_create(HDS_FULLDRAG);
        m_list.AddColumnDLU("#", 25);
        m_list.SetColumn(0, nullptr, HDF_RIGHT);
        m_list.AddColumnDLU("File name", 75);
        // The first child of an editable combo box is its edit field, which is where the key hooks
        // belong.
        for (int id : {r::script, r::pattern})
            if (HWND field = GetWindow(GetDlgItem(m_hwnd, id), GW_CHILD)) CEditKeyHooks::attach(field);
        pattern_history().fill(GetDlgItem(m_hwnd, r::pattern));
        script_history().fill(GetDlgItem(m_hwnd, r::script));
        // Both boxes start empty whatever the history filled in, so the refresh() below finds no
        // field and leaves OK disabled.
        SetDlgItemText(m_hwnd, r::pattern, "");
        SetDlgItemText(m_hwnd, r::script, "");
        refresh();
        // Until this is set, command() ignores change notices from the pattern and script boxes,
        // such as those caused by filling them.
        m_initialised = true;
        tag_tools::placement_restore(m_hwnd, tag_tools::cfg_placement_autofill_preview);
        SetFocus(source);
        // The template has no WS_VISIBLE, so the window first appears here, already at its
        // restored place.
        ShowWindow(m_hwnd, SW_SHOW);
    }

    INT_PTR command(int id, int code) {
        switch (id) {
        case r::source:
            if (code == CBN_SELCHANGE) sourceChanged();
            return TRUE;
        case r::pattern:
            // CBN_SELCHANGE arrives before the combo box has put the chosen text into its edit
            // field. Going through the timer lets refresh() read the new text.
            if (m_initialised && (code == CBN_EDITCHANGE || code == CBN_SELCHANGE)) schedule();
            return TRUE;
        case r::script:
            if (m_initialised && (code == CBN_EDITCHANGE || code == CBN_SELCHANGE) &&
                m_engine.sourceKind() == AutoFillSource::otherFields)
                schedule();
            return TRUE;
        case r::paste:
            // The engine keeps the clipboard lines it has read, so without this Paste would show
            // the old ones again.
            m_engine.forgetClipboard();
            refresh();
            return TRUE;
        case r::capitalize:
            capitalize();
            return TRUE;
        case IDOK:
            // An open cell edit has to end before apply() reads the rows. OK passes true where
            // Cancel passes false.
            if (m_list.tableEdit_isActive()) m_list.tableEdit_abort(true);
            // With no field in the pattern, apply() returns false and the dialog stays open. The
            // script enters the history only after a successful apply.
            if (!apply()) return TRUE;
            if (m_engine.sourceKind() == AutoFillSource::otherFields)
                script_history().add(get_dlg_item_text(m_hwnd, r::script));
            finish(1);
            return TRUE;
        case IDCANCEL:
            if (m_list.tableEdit_isActive()) m_list.tableEdit_abort(false);
            finish(2);
            return TRUE;
        default:
            return FALSE;
        }
    }

    void sourceChanged() {
        const auto kind =
            static_cast<AutoFillSource>(SendDlgItemMessage(m_hwnd, r::source, CB_GETCURSEL, 0, 0));
        // The engine must know the new kind before the script text changes below, because
        // command() checks it when the script box reports a change.
        if (kind != m_engine.sourceKind()) m_engine.setSourceKind(kind);
        const bool other = kind == AutoFillSource::otherFields;
        const bool clipboard = kind == AutoFillSource::clipboardLines;
        EnableWindow(GetDlgItem(m_hwnd, r::script), other ? TRUE : FALSE);
        SetDlgItemText(m_hwnd, r::script, other ? other_fields_default : "");
        ShowWindow(GetDlgItem(m_hwnd, r::script), clipboard ? SW_HIDE : SW_SHOW);
        ShowWindow(GetDlgItem(m_hwnd, r::paste), clipboard ? SW_SHOW : SW_HIDE);
        schedule();
    }

    // Setting a timer with the same id restarts it, so a burst of typing leads to one refresh
    // after the last key. m_pending lets apply() and capitalize() catch up without waiting for the
    // timer.
    void schedule() {
        m_pending = true;
        SetTimer(m_hwnd, r::refresh_timer, r::refresh_ms);
    }

    void refresh() {
        // A window timer repeats until it is killed, and a refresh may also be called directly
        // while one is still running.
        KillTimer(m_hwnd, r::refresh_timer);
        m_pending = false;
        // A cell still open for editing would refer to rows and columns that are about to change,
        // so its edit is dropped.
        if (m_list.tableEdit_isActive()) m_list.tableEdit_abort(false);
        const std::string pattern = get_dlg_item_text(m_hwnd, r::pattern);
        const bool other = m_engine.sourceKind() == AutoFillSource::otherFields;
        const std::string script = other ? get_dlg_item_text(m_hwnd, r::script) : std::string();
        // The script has to be in place before setPatternAndSource(), since the rows take their
        // source text from it.
        m_sources.setOtherFieldsScript(other ? script.c_str() : nullptr);
        m_engine.setPatternAndSource(pattern);
        m_list.SetColumn(1, m_engine.sourceKind() == AutoFillSource::fileName ? "File name" : "Source");
        refreshColumns();
        m_list.ReloadData();
        const BOOL any = m_engine.fieldNames().empty() ? FALSE : TRUE;
        EnableWindow(GetDlgItem(m_hwnd, IDOK), any);
        EnableWindow(GetDlgItem(m_hwnd, r::capitalize), any);
    }

    // CAutoFillDialog::RefreshPreviewColumns
    void refreshColumns() {
        std::vector<std::string> titles = m_engine.columnTitles();
        // With unchanged titles the columns are left alone, which also keeps widths the user has
        // set.
        if (titles == m_titles) return;
        const std::size_t count = m_list.GetColumnCount();
        // The number and source columns stay. With 5 columns, the range starts at 2 and covers 3,
        // removing columns 2 to 4.
        if (count > 2) m_list.DeleteColumns(zcl::bit_array_range(2, count - 2), false);
        for (const std::string& title : titles) m_list.AddColumnDLU(title.c_str(), 100, false);
        m_list.ReloadData();
        m_titles = std::move(titles);
    }

    void capitalize() {
        // A change still waiting for the timer is taken in first, so the capitalising applies to
        // the pattern now in the box.
        if (m_pending) refresh();
        // The switch stays on in the engine; nothing in this class turns it off. The loop below
        // updates the rows that are already computed and repaints only those whose values changed.
        m_engine.setCapitalize(true);
        for (std::size_t i = 0; i < m_engine.rowCount(); ++i)
            if (m_engine.isComputed(i) && m_engine.capitalizeValues(m_engine.editRow(i)))
                m_list.ReloadItems(zcl::bit_array_one(i));
    }

    bool apply() {
        // OK may be pressed before the timer fires. The refresh takes in the latest text, and it
        // comes before the names are copied.
        if (m_pending) refresh();
        const std::vector<std::string> names = m_engine.fieldNames();
        if (names.empty()) return false;
        pattern_history().add(get_dlg_item_text(m_hwnd, r::pattern));
        // Rows the list has not shown may still be uncomputed, so they are filled here in bulk. A
        // hardware_concurrency of 0 is covered, as workerCount then gives 1.
        m_engine.fetchAllData(std::thread::hardware_concurrency());
        const std::size_t tracks = m_engine.rowCount();
        for (const std::string& name : names) {
            MultiProperties::metaFieldPtr field;
            // The search ignores case, so "%ARTIST%" reaches an existing "artist". A name that
            // appears twice in the pattern finds the field added on the first pass and does not
            // add a second one.
            for (const auto& f : *m_fields)
                if (zcl::stricmp_utf8(f->name().c_str(), name.c_str()) == 0) {
                    field = f;
                    break;
                }
            if (!field) {
                field = std::make_shared<metaField_t>(name, tracks);
                // The list is shared with the caller, which therefore sees fields created here.
                m_fields->push_back(field);
            }
            for (std::size_t k = 0; k < tracks; ++k) {
                const AutoFillRow& row = m_engine.getRow(k);
                const auto it = row.values.find(name);
                // A track without a value gets empty text, not its previous one. With
                // "%tracknumber%. %title%" over "Title only", tracknumber takes the whole text and
                // title is set to empty on that track.
                field->setFromText(k, it == row.values.end() ? std::string() : it->second, m_info);
            }
        }
        return true;
    }

    // Codes passed on: 1 for OK, 2 for Cancel.
    void finish(int code) { dialog_finish(m_hwnd, m_done, code); }

    HWND m_hwnd = nullptr;
    // Must stay ahead of m_engine, which is built from this member's function().
    player_track_sources m_sources;
    CAutoFillCommon m_engine;
    std::shared_ptr<fieldList_t> m_fields;
    // A copy, so the dialog does not depend on the caller's object while it stays open.
    fieldInfo_t m_info;
    std::function<void(int)> m_done;
    std::vector<std::string> m_titles;
    bool m_pending = false;
    HFONT m_headerFont = nullptr;
    service_ptr_t<tlyn::dark_mode_hooks> m_dark;
    bool m_initialised = false;
    // Declared after the engine and so destroyed before it; the list calls back into this object
    // for its texts.
    CListControlOwnerData m_list{this};
    // The list grows both ways, the buttons follow the lower right corner, and the script box,
    // pattern box and separators only widen. The source box and Paste are not listed.
    CDialogAnchorResizer m_resizer{{anchor_packed(r::pattern, anchor_size_x),
                                    anchor_packed(r::script, anchor_size_x),
                                    anchor_packed(r::source_separator, anchor_size_x),
                                    anchor_packed(r::pattern_separator, anchor_size_x),
                                    anchor_packed(r::preview_separator, anchor_size_x),
                                    anchor_packed(r::list, anchor_size_x | anchor_size_y),
                                    anchor_packed(r::capitalize, anchor_move_x | anchor_move_y),
                                    anchor_packed(IDOK, anchor_move_x | anchor_move_y),
                                    anchor_packed(IDCANCEL, anchor_move_x | anchor_move_y)},
                                   SIZE{250, 150}, SIZE{}, false};
};

} // namespace

// The object travels as the creation parameter and reaches the procedure as the lparam of
// WM_INITDIALOG. From then on the window owns it, and the outcome is reported through done.
HWND CAutoFillDialog_open(HWND parent, metadb_handle_list_t tracks, service_ptr_t<file_info_filter> infoSource,
                          std::shared_ptr<fieldList_t> fields, const fieldInfo_t& info, std::function<void(int)> done) {
    auto* dialog = new CAutoFillDialog(std::move(tracks), std::move(infoSource), std::move(fields), info,
                                       std::move(done));
    return dialog_create_owned(autofill_module(), r::dialog, parent, &CAutoFillDialog::proc, dialog);
}

// Gives null for a window that is not this dialog. The pointer is to a member of the dialog
// object, so it is valid only until the window is destroyed.
CListControlOwnerData* autofill_dialog_list(HWND dialog) {
    CAutoFillDialog* d = CAutoFillDialog::of(dialog);
    return d ? &d->list() : nullptr;
}

} // namespace autofill
