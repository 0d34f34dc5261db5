// The Metadata tab: one row per field over all tracks, a last row for a new
// field, edits in place, and the field commands of its menus.
#include "player/properties/tabs/metadata_edits.h"
#include "player/properties/tabs/tab_list_base.h"

#include "platform/shared/text.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/exchange/clipboard.h"
#include "platform/ui/core/input.h"
#include "player/properties/fields/field_clipboard.h"
#include "player/properties/fields/split_values_dialog.h"
#include "player/properties/fields/value_editor.h"
#include "player/properties/fields/value_suggestions.h"
#include "player/properties/tabs/field_tools.h"
#include "sdk/titleformat/titleformat.h"
#include "sdk/config/cfg_var.h"
#include "sdk/service/console.h"
#include "uilib/clipboard.h"

namespace MultiProperties {

namespace {

// Identity of the width setting below; another GUID would make it a different setting.
constexpr GUID name_width_guid = {
    0xEC64D48C, 0xA423, 0x4BB1, {0x8F, 0x26, 0x70, 0x02, 0x1B, 0xD6, 0x93, 0xFD}};

// Kept in units of 1/384 inch, so the setting does not depend on the screen's dpi: the default 400
// is 400 * 96 / 384 = 100 pixels at 96 dpi and 200 pixels at 192 dpi.
config_int_value cfg_name_width(name_width_guid, 400);

// Name text of the last row while no new field is pending. It is display text and never becomes a
// field name, as startNewField() puts the prompt into the pending name instead.
constexpr const char* g_plus_new = "+ new";

} // namespace

// List rows and state fields share their numbering: row i is (*fields)[i], and the one row after
// them, at fieldCount(), is for adding a field. Nothing maps between the two, so code that adds,
// removes or reorders fields has to reload the list before a row number is used again.
class CListControlMetadata final : public CListControlTabBase {
public:
    using CListControlTabBase::CListControlTabBase;

    // Has to run once before the tab is used, which make_metadata_tab() takes care of. It builds
    // the window and columns first, then subscribes to the state's events, and loads the rows
    // last.
    void create(ui::HWND parent) {
        createWindow(parent);
        m_list.list_header_create(ui::HDS_FULLDRAG);
        m_list.list_header_add_column("Name", column_width_pixels(cfg_name_width.get(), m_state->dpi[0]));
        m_list.list_header_add_column("Value", -1); // the rest of the width
        m_list.onEditDone = [this] { editDone(); };
        // Set after both columns exist. Until then listColumnsChanged() ignores width changes, so
        // building the header cannot overwrite the stored width.
        m_ready = true;
        // The selection is a set of positions, and after a reset other fields may stand there, so
        // it is dropped before the rows are reloaded.
        m_reset = m_state->fieldsReset->subscribe([this] {
            m_list.SelectNone();
            m_list.ReloadData();
        });
        // The argument of tableEdit_abort() decides what happens to the typed text: true commits
        // it, false in the next subscription throws it away.
        m_commit = m_state->commitEdits->subscribe([this] {
            if (m_list.tableEdit_isActive()) m_list.tableEdit_abort(true);
        });
        m_discard = m_state->discardEdits->subscribe([this] {
            if (m_list.tableEdit_isActive()) m_list.tableEdit_abort(false);
        });
        m_list.ReloadData();
    }

    // Without a field list the count is 0, so the list still shows its last row, then at position
    // 0, and isField() is false for every row.
    std::size_t fieldCount() const { return m_state->fields ? m_state->fields->size() : 0; }
    std::size_t trackCount() const { return m_state->tracks.get_count(); }
    bool isField(std::size_t item) const { return item < fieldCount(); }

    // The pending row can be selected in new-field mode but has no field behind it. Filtering it
    // out here lets callers index the field list with the result directly.
    std::vector<std::size_t> selectedFields() const {
        std::vector<std::size_t> rows;
        for (std::size_t row : selectedRows())
            if (isField(row)) rows.push_back(row);
        return rows;
    }

    void reloadAll() { m_list.ReloadData(); }

    // ---- the tab ----
    std::string tabName() override { return "Metadata"; }

    // The context menu gets the selection commands directly, the other menu gets them in a
    // "Selection" popup that is greyed when no field is selected. What follows after them is the
    // same for both.
    void buildMenu(ui::HMENU menu, bool context) {
        const std::vector<std::size_t> sel = selectedFields();
        const std::size_t s = sel.size();
        if (s >= 1) {
            ui::HMENU target = context ? menu : ui::CreatePopupMenu();
            ui::AppendMenu(target, ui::MF_STRING, cmdEdit, "Edit...");
            if (s == 1) ui::AppendMenu(target, ui::MF_STRING, cmdEditInPlace, "Edit in place\tF2");
            ui::AppendMenu(target, ui::MF_STRING, cmdRemove, "Remove\tDel");
            ui::AppendMenu(target, ui::MF_STRING, cmdCrop, "Crop");
            ui::AppendMenu(target, ui::MF_SEPARATOR, 0, nullptr);
            ui::AppendMenu(target, ui::MF_STRING, cmdCut, "Cut\tCtrl+X");
            ui::AppendMenu(target, ui::MF_STRING, cmdCopy, "Copy\tCtrl+C");
            // Paste also takes plain text, while "Paste fields" below matches by name and so is
            // enabled for copied fields alone.
            ui::AppendMenu(target, ui::MF_STRING | (clipboard_has_fields_or_text() ? 0 : ui::MF_GRAYED),
                           cmdPaste, "Paste\tCtrl+V");
            ui::AppendMenu(target, ui::MF_SEPARATOR, 0, nullptr);
            ui::AppendMenu(target, ui::MF_STRING, cmdCapitalize, "Capitalize");
            ui::AppendMenu(target, ui::MF_STRING, cmdCleanUp, "Clean up");
            // Offered when the list has both fields and at least one of them is selected. The
            // command itself goes through all tracks and does not look at the selection.
            const std::size_t disc = row_named("discnumber"), total = row_named("totaldiscs");
            if (disc != SIZE_MAX && total != SIZE_MAX &&
                (m_list.IsItemSelected(disc) || m_list.IsItemSelected(total)))
                ui::AppendMenu(target, ui::MF_STRING, cmdFixDiscNumbers, "Fix bogus disc numbers");
            ui::AppendMenu(target, ui::MF_STRING, cmdSplit, "Split values...");
            // The entries of field_tools() are optional; a command whose tool is not set is left
            // out of the menu.
            if (s == 1 && field_tools().formatFromOtherFields)
                ui::AppendMenu(target, ui::MF_STRING, cmdFormatFromOther, "Format from other fields...");
            // With MF_POPUP the id argument carries the submenu's handle, hence the cast.
            if (!context)
                ui::AppendMenu(menu, ui::MF_POPUP, reinterpret_cast<ui::UINT_PTR>(target), "Selection");
            ui::AppendMenu(menu, ui::MF_SEPARATOR, 0, nullptr);
            ui::AppendMenu(menu, ui::MF_STRING, cmdAddField, "Add new field...\tCtrl+N");
        } else if (context) {
            ui::AppendMenu(menu, ui::MF_STRING, cmdAddField, "Add new field...\tCtrl+N");
        } else {
            ui::HMENU none = ui::CreatePopupMenu();
            ui::AppendMenu(none, ui::MF_STRING | ui::MF_GRAYED, 0, "No selection");
            ui::AppendMenu(menu, ui::MF_POPUP | ui::MF_GRAYED, reinterpret_cast<ui::UINT_PTR>(none),
                           "Selection");
            ui::AppendMenu(menu, ui::MF_SEPARATOR, 0, nullptr);
            ui::AppendMenu(menu, ui::MF_STRING, cmdAddField, "Add new field...\tCtrl+N");
        }
        ui::AppendMenu(menu, ui::MF_STRING | (clipboard_has_fields() ? 0 : ui::MF_GRAYED), cmdPasteFields,
                       "Paste fields\tCtrl+Shift+V");
        if (trackCount() > 1) ui::AppendMenu(menu, ui::MF_STRING, cmdAutoTrackNumbers, "Auto track numbers");
        if (field_tools().autoFill) ui::AppendMenu(menu, ui::MF_STRING, cmdAutoFill, "Auto-fill values");
    }

    bool appendSelectionMenu(ui::HMENU menu) override {
        buildMenu(menu, false);
        return true;
    }
    bool buildContextMenu(ui::HMENU menu) override {
        buildMenu(menu, true);
        return true;
    }

    // True means the id belongs to this tab, even if the command found nothing to do; false leaves
    // the id to the caller. The selection is read afresh here, so commands that need exactly one
    // row test for it again instead of relying on the menu.
    bool runCommand(unsigned id) override {
        const std::vector<std::size_t> sel = selectedFields();
        switch (id) {
        case cmdEdit:
            editDialog(sel);
            return true;
        case cmdEditInPlace:
            if (sel.size() == 1) m_list.tableEdit_start(sel[0], 1);
            return true;
        case cmdRemove:
            removeRows(sel);
            return true;
        case cmdCrop:
            // The returned positions belong to the list before the crop. Removing them again would
            // hit the wrong fields: keeping row 1 of five removes 0, 2, 3 and 4, and the kept
            // field is then at row 0. The true flag limits removeRows() to refreshing the list.
            removeRows(crop_field_rows(*m_state, sel), true);
            return true;
        case cmdCut:
            // The rows go only after the copy succeeded, so a clipboard that cannot be opened or
            // emptied does not cost the user the fields.
            if (copy())
                removeRows(sel);
            else
                ui::MessageBeep(0);
            return true;
        case cmdCopy:
            copy();
            return true;
        case cmdPaste:
            paste(false);
            return true;
        case cmdPasteFields:
            paste(true);
            return true;
        case cmdCapitalize:
            // Capitalizing changes values but not the number or order of rows, so the selection
            // can stay and a reload is enough.
            capitalize_field_rows(*m_state, sel);
            reloadAll();
            return true;
        case cmdCleanUp:
            removeRows(clean_up_field_rows(*m_state, sel), true);
            return true;
        case cmdFixDiscNumbers:
            // Rows may have gone, so the selection is dropped too. With no track changed the list
            // stays as it is.
            if (fix_bogus_disc_numbers(*m_state) > 0) afterRemoval();
            return true;
        case cmdSplit:
            splitDialog(sel);
            return true;
        case cmdFormatFromOther:
            if (sel.size() == 1) formatDialog(sel[0]);
            return true;
        case cmdAutoFill:
            autoFillDialog();
            return true;
        case cmdAddField:
            startNewField();
            return true;
        case cmdAutoTrackNumbers:
            if (trackCount() > 1) {
                auto_track_numbers_into_list(*m_state);
                reloadAll();
            }
            return true;
        default:
            return false;
        }
    }

    // ---- clipboard ----
    bool copy() {
        // Holds the pointers of the selected fields, not copies of them; that is enough because
        // the list is not changed while copying.
        fieldList_t fields;
        if (m_state->fields)
            for (std::size_t row : selectedFields())
                fields.push_back((*m_state->fields)[row]);
        try {
            clipboard_scope scope(m_list.m_hWnd);
            // Emptying also makes this window the clipboard's owner, so it has to succeed before
            // new data is put there. The exception leads a failure into the same handler as errors
            // from the other clipboard calls.
            if (!ui::EmptyClipboard()) throw std::runtime_error("The clipboard could not be emptied");
            copy_fields(fields, m_state->fieldInfo);
            return true;
        } catch (const std::exception& e) {
            // Failures go to the console and come back as false, which Cut uses to keep its rows.
            console_broadcast_labelled("Clipboard operation failed", e.what());
            return false;
        }
    }

    // With byName the clipboard's fields are matched to the list by name and the selection is
    // ignored; otherwise they go into the selected rows.
    void paste(bool byName) {
        // An open edit is committed first, so the paste works on what the
        // user sees and the editor does not write over it afterwards.
        if (m_list.tableEdit_isActive()) m_list.tableEdit_abort(true);
        if (!m_state->fields) return;
        // Stays false when the clipboard code throws, so a failed paste neither marks the edit nor
        // reloads the list.
        bool changed = false;
        try {
            clipboard_scope scope(m_list.m_hWnd);
            changed = byName ? paste_fields(*m_state->fields, trackCount())
                             : paste_into_selection(*m_state->fields, selectedFields(), m_state->fieldInfo);
        } catch (const std::exception& e) {
            console_broadcast_labelled("Clipboard operation failed", e.what());
        }
        if (changed) {
            mark_metadata_modified(*m_state);
            reloadAll();
        }
    }

    // With alreadyRemoved set, rows is not looked at: the caller has changed the field list itself
    // and needs just the refresh.
    void removeRows(const std::vector<std::size_t>& rows, bool alreadyRemoved = false) {
        if (!alreadyRemoved) remove_field_rows(*m_state, rows);
        afterRemoval();
    }
    void afterRemoval() {
        m_list.SelectNone();
        reloadAll();
    }

    // ---- new field ----
    void startNewField() {
        // An open edit is finished before the mode and the pending texts change, because
        // listSetEditText() decides by m_newField where the typed text goes.
        if (m_list.tableEdit_isActive()) m_list.tableEdit_abort(true);
        // Has to be set before the reload and the edit start: the last row shows the pending
        // texts, can be selected and has an editable Name cell only in this mode.
        m_newField = true;
        m_pendingName = new_field_prompt;
        m_pendingValue.clear();
        m_list.SelectNone();
        reloadAll();
        // fieldCount() is the row after the last field: with 12 fields in rows 0 to 11, editing
        // starts in row 12, in the Name column.
        m_list.tableEdit_start(fieldCount(), 0);
    }

    // Called at the end of every in-place edit. Edits of existing values were already stored by
    // listSetEditText(), so there is work left only when a new field was pending.
    void editDone() {
        if (!m_newField) return;
        // Cleared before the reload, so the last row goes back to "+ new" whether or not the name
        // was usable.
        m_newField = false;
        const new_field_result result = add_new_field(*m_state, m_pendingName, m_pendingValue);
        reloadAll();
        // A name that already exists also yields a row, so the user is taken to the present field.
        // SIZE_MAX means there is no row to show, as with an invalid name.
        if (result.row != SIZE_MAX) {
            m_list.SelectSingle(result.row);
            m_list.SetFocusItem(result.row);
        }
    }

    bool newFieldMode() const { return m_newField; }

    // ---- editing dialogs ----
    // The tracks' titles by the Properties title script.
    std::vector<std::string> trackTitles() const {
        // Compiled once and run for each track. If the script does not compile, the titles are
        // empty, but there is still one per track and positions match the track list.
        service_ptr_t<titleformat_object> script;
        titleformat_compiler::get()->compile(script, properties_title_display().c_str());
        std::vector<std::string> titles;
        for (std::size_t t = 0; t < trackCount(); ++t) {
            zcl::stringLite out;
            if (script.is_valid()) m_state->tracks[t]->format_title(nullptr, out, script.get_ptr(), nullptr);
            titles.emplace_back(out.c_str());
        }
        return titles;
    }

    // The editor of one field, on a copy that replaces the row on OK.
    void editOneField(std::size_t row) {
        // A deep copy, so the dialog can change it freely and anything but OK leaves the list
        // untouched.
        auto copy = std::make_shared<metaField_t>(*(*m_state->fields)[row]);
        setEditorOpen(true);
        auto state = m_state;
        // The callback may run after this tab is gone. The shared state stays valid through its
        // own pointer, and this flag, set to false by the destructor, tells whether "this" may
        // still be used.
        auto alive = m_alive;
        field_tools().editValue(ui::GetParent(m_list.m_hWnd), copy, m_state->fieldInfo, trackTitles(),
                                [state, alive, row, copy, this](int code) {
                                    // While the dialog is closing the result is dropped
                                    // altogether, and the editorOpen flag and its event are left
                                    // alone as well.
                                    if (state->closing.is_aborting()) return;
                                    // The list may have been replaced or shortened while the
                                    // editor was open, so the list and the row are checked again
                                    // before the copy is stored.
                                    if (code == 1 && state->fields && row < state->fields->size()) {
                                        (*state->fields)[row] = copy;
                                        mark_metadata_modified(*state);
                                        if (*alive) m_list.ReloadItems(zcl::bit_array_one(row));
                                    }
                                    // Done for every result code and after the edit is stored, so
                                    // listeners of the event find the final field list.
                                    state->editorOpen = false;
                                    state->editorOpenChanged->fire();
                                });
    }

    // A track's info as the database has it, its metadata replaced by the
    // list's current values.
    file_info_impl pendingInfo(std::size_t t) const {
        // Starts empty and stays so if the track has no info to copy; the list's values are then
        // all it contains.
        file_info_impl info;
        metadb_info_container::ptr snapshot;
        if (m_state->tracks[t]->get_info_ref(snapshot)) info.copy_from(snapshot->info());
        // Everything is removed first, so a field deleted in the list does not come back from the
        // database. Technical info is not touched.
        info.remove_meta_fields(zcl::bit_array_true());
        for (const metaFieldPtr& field : *m_state->fields) field->writeTo(t, info);
        return info;
    }

    void formatDialog(std::size_t row) {
        if (!m_state->fields || row >= fieldCount()) return;
        // Shared by the dialog and the callback: each row carries a track, its pending info and an
        // empty value, which is read back on OK.
        auto rows = std::make_shared<format_rows>();
        for (std::size_t t = 0; t < trackCount(); ++t) rows->push_back({m_state->tracks[t], pendingInfo(t), {}});
        const std::string name = (*m_state->fields)[row]->name();
        setEditorOpen(true);
        auto state = m_state;
        auto alive = m_alive;
        const std::size_t tracks = trackCount();
        field_tools().formatFromOtherFields(
            ui::GetParent(m_list.m_hWnd), rows, field_display_name(m_state->fieldInfo, name.c_str()),
            [state, alive, row, rows, name, tracks, this](int code) {
                if (state->closing.is_aborting()) return;
                // The loop reads one value per track by position, so the number of rows must still
                // match the tracks counted at the start.
                if (code == 1 && state->fields && row < state->fields->size() && rows->size() == tracks) {
                    // A new field under the old name takes the row's place, so nothing of the
                    // former values remains.
                    auto field = std::make_shared<metaField_t>(name, tracks);
                    for (std::size_t t = 0; t < tracks; ++t) field->setValue(t, (*rows)[t].value);
                    (*state->fields)[row] = field;
                    mark_metadata_modified(*state);
                    if (*alive) m_list.ReloadItems(zcl::bit_array_one(row));
                }
                state->editorOpen = false;
                state->editorOpenChanged->fire();
            });
    }

    void autoFillDialog() {
        if (!m_state->fields) return;
        auto copies = std::make_shared<fieldList_t>();
        // Each field is copied, not just its pointer; otherwise the dialog's changes would reach
        // the live list before OK.
        for (const metaFieldPtr& field : *m_state->fields) copies->push_back(std::make_shared<metaField_t>(*field));
        // Stays without a value unless ReplayGain was edited and there are records, so the info
        // source can tell pending edits from none.
        std::optional<std::vector<replaygain_record>> replayGain;
        if (m_state->replayGainModified && !m_state->replayGainValues.empty())
            replayGain = m_state->replayGainValues;
        service_ptr_t<file_info_filter> infoSource =
            make_field_info_source(*m_state->fields, m_state->tracks, std::move(replayGain));
        setEditorOpen(true);
        auto state = m_state;
        auto alive = m_alive;
        field_tools().autoFill(ui::GetParent(m_list.m_hWnd), m_state->tracks, infoSource, copies, m_state->fieldInfo,
                               [state, alive, copies, this](int code) {
                                   if (state->closing.is_aborting()) return;
                                   // OK replaces the whole list by the copies. Their number may
                                   // differ from before, so all rows are reloaded, not single
                                   // ones.
                                   if (code == 1) {
                                       *state->fields = *copies;
                                       mark_metadata_modified(*state);
                                       if (*alive) reloadAll();
                                   }
                                   state->editorOpen = false;
                                   state->editorOpenChanged->fire();
                               });
    }

    void editDialog(const std::vector<std::size_t>& rows) {
        if (rows.empty() || !m_state->fields) return;
        // One field goes to the dedicated editor if that tool is set. Several fields, or one
        // without the tool, use the general value dialog below.
        if (rows.size() == 1 && field_tools().editValue) {
            editOneField(rows[0]);
            return;
        }
        // Built in the order of rows, so copies[i] belongs to rows[i] when the callback puts them
        // back.
        fieldList_t copies;
        for (std::size_t row : rows)
            copies.push_back(std::make_shared<metaField_t>(*(*m_state->fields)[row]));
        std::vector<std::string> names;
        for (std::size_t t = 0; t < trackCount(); ++t)
            names.push_back(m_state->tracks[t]->get_location().get_path());
        m_state->editorOpen = true;
        m_state->editorOpenChanged->fire();
        auto state = m_state;
        auto alive = m_alive;
        value_editor_dialog(ui::GetParent(m_list.m_hWnd), copies, m_state->fieldInfo, names,
                            [state, alive, rows, copies, this](int code) {
                                if (state->closing.is_aborting()) return;
                                if (code == 1 && state->fields) {
                                    // All rows are checked before the first is replaced, so the
                                    // edit is applied as a whole or not at all.
                                    bool valid = true;
                                    for (std::size_t row : rows)
                                        valid = valid && row < state->fields->size();
                                    if (valid) {
                                        for (std::size_t i = 0; i < rows.size(); ++i)
                                            (*state->fields)[rows[i]] = copies[i];
                                        mark_metadata_modified(*state);
                                        if (*alive) reloadAll();
                                    }
                                }
                                state->editorOpen = false;
                                state->editorOpenChanged->fire();
                            });
    }

    void splitDialog(const std::vector<std::size_t>& rows) {
        if (rows.empty() || !m_state->fields) return;
        setEditorOpen(true);
        auto state = m_state;
        auto alive = m_alive;
        auto request = std::make_shared<split_settings>();
        // The split works on the live list by row position, so OK is honoured only if the field
        // count is unchanged: opened with 10 fields and confirmed with 9, it does nothing.
        const std::size_t count = m_state->fields->size();
        split_values_dialog(ui::GetParent(m_list.m_hWnd), request,
                            [state, alive, rows, request, count, this](int code) {
                                if (state->closing.is_aborting()) return;
                                if (code == 1 && state->fields && state->fields->size() == count) {
                                    if (split_field_values(*state->fields, rows, *request))
                                        mark_metadata_modified(*state);
                                    if (*alive) reloadAll();
                                }
                                state->editorOpen = false;
                                state->editorOpenChanged->fire();
                            });
    }

    void setEditorOpen(bool open) {
        // The flag changes before the event fires, so listeners that read it see the new state.
        m_state->editorOpen = open;
        m_state->editorOpenChanged->fire();
    }

    // ---- the list ----
    size_t listGetItemCount(ctx_t) override { return fieldCount() + 1; }
    std::string listGetSubItemText(ctx_t, size_t item, size_t subItem) override {
        if (isField(item)) {
            const metaField_t& field = *(*m_state->fields)[item];
            return subItem == 0 ? field_display_name(m_state->fieldInfo, field.name().c_str())
                                : metadata_value_cell_text(field);
        }
        if (item == fieldCount()) {
            if (m_newField) return subItem == 0 ? m_pendingName : m_pendingValue;
            return subItem == 0 ? g_plus_new : std::string();
        }
        return {};
    }
    // Joins the two cells as "name : value"; without a value the name stands alone, with no
    // dangling separator.
    std::string listGetItemName(ctx_t ctx, size_t item) override {
        if (item == fieldCount() && !m_newField) return "Add";
        const std::string name = listGetSubItemText(ctx, item, 0), value = listGetSubItemText(ctx, item, 1);
        return value.empty() ? name : name + " : " + value;
    }
    // Keeping "+ new" out of the selection means commands do not have to deal with it; clicks on
    // it arrive in listSubItemClicked().
    bool listCanSelectItem(ctx_t, size_t item) override {
        return isField(item) || (item == fieldCount() && m_newField);
    }
    // This answers per column, so in new-field mode the Name column opens for all rows;
    // listEditAcceptsCell() then holds the edit walk to the pending row.
    bool listIsColumnEditable(ctx_t, size_t subItem) override { return m_newField || subItem == 1; }
    uint32_t listGetEditFlags(ctx_t, size_t item, size_t subItem) override {
        if (!isField(item)) return 0;
        if (subItem == 0) return InPlaceEdit::editFlagReadOnly;
        const metaField_t& field = *(*m_state->fields)[item];
        // Several lines are allowed if the field is known as multi-line, or if all tracks agree on
        // a value that already contains a line break.
        const bool multiLine = m_state->fieldInfo.isMultiLine(field.name()) ||
                               (field.allTracksEqual() && field.joined(0).find('\n') != std::string::npos);
        return multiLine ? InPlaceEdit::editFlagMultiLine : 0;
    }
    std::string listGetEditText(ctx_t ctx, size_t item, size_t subItem, size_t& lineCount) override {
        lineCount = 1;
        if (isField(item) && subItem == 1) {
            // Uses the full display text, not the cell text. The cell is cut at the first line
            // break or after 500 characters, and editing that would store the shortened value with
            // its " (...)".
            const metaField_t& field = *(*m_state->fields)[item];
            if (listGetEditFlags(ctx, item, 1) & InPlaceEdit::editFlagMultiLine) lineCount = 5;
            return with_crlf(field.displayText());
        }
        return listGetSubItemText(ctx, item, subItem);
    }
    void listSetEditText(ctx_t, size_t item, size_t subItem, const char* text) override {
        if (isField(item) && subItem == 1) {
            // The text is set for all tracks at once, and the edit is marked only if setFromText()
            // returns true. The row is redrawn either way.
            if ((*m_state->fields)[item]->setFromText(metaField_t::allTracks, text, m_state->fieldInfo))
                mark_metadata_modified(*m_state);
            m_list.ReloadItems(zcl::bit_array_one(item));
        } else if (item == fieldCount() && m_newField) {
            (subItem == 0 ? m_pendingName : m_pendingValue) = text;
        }
    }
    // The name history for the pending name; the library's values for a
    // value (the pending one by the pending name, once one was typed).
    InPlaceEdit::completion_info listGetEditCompletion(ctx_t, size_t item, size_t subItem) override {
        std::string name;
        if (item == fieldCount() && m_newField) {
            if (subItem == 0) return field_name_completion(field_name_suggestions());
            // Searching for the prompt inside the text also covers a name typed before or after
            // it. Until it is gone, name stays empty.
            if (m_pendingName.find(new_field_prompt) == std::string::npos) name = m_pendingName;
        } else if (isField(item) && subItem == 1) {
            name = (*m_state->fields)[item]->name();
        } else {
            return {};
        }
        // Fetched when value suggestions are first needed and then kept for the life of the tab.
        if (m_library.is_empty()) m_library = service_get_checked<library_autocomplete_background>();
        return value_suggestions(*m_library, name.c_str(), properties_auto_append_suggested());
    }
    bool listEditAcceptsCell(ctx_t, size_t item, size_t, int) override {
        // In new-field mode the walk stays on the pending row.
        return m_newField ? item == fieldCount() : isField(item);
    }
    // A click on the Name cell of an existing field starts nothing. On the last row either column
    // works, and editing begins with the name.
    void listSubItemClicked(ctx_t, size_t item, size_t subItem) override {
        if (isField(item) && subItem == 1)
            m_list.tableEdit_start(item, 1);
        else if (item == fieldCount() && !m_newField)
            startNewField();
        else if (item == fieldCount() && m_newField)
            m_list.tableEdit_start(item, 0);
    }
    // Both branches of the conditional must have the same type; the cast makes the first one void
    // like startNewField().
    void listExecuteItem(ctx_t, size_t item) override {
        if (isField(item))
            editDialog({item});
        else if (item == fieldCount())
            m_newField ? (void)m_list.tableEdit_start(item, 0) : startNewField();
    }
    // The passed mask is ignored in favour of selectedFields(), which leaves out the pending row.
    bool listRemoveItems(ctx_t, const zcl::bit_array&) override {
        removeRows(selectedFields());
        return true;
    }
    bool listKeyDown(ctx_t, ui::UINT vkey, ui::UINT, ui::UINT) override {
        if (ctrl_alone()) {
            switch (vkey) {
            case 'C':
                copy();
                return true;
            case 'X':
                // Goes through runCommand() so that the key, like the menu, removes nothing and
                // beeps when the copy fails.
                runCommand(cmdCut);
                return true;
            case 'V':
                paste(false);
                return true;
            case 'N':
                startNewField();
                return true;
            default:
                break;
            }
        }
        if (ctrl_shift_alone() && vkey == 'V') {
            paste(true);
            return true;
        }
        if (vkey == vk_F2) {
            // F2 works on the focused row, unlike the menu command, which needs a single selected
            // one. The key counts as handled on the last row too, though nothing opens there.
            const size_t focus = m_list.GetFocusItem();
            if (isField(focus)) m_list.tableEdit_start(focus, 1);
            return true;
        }
        return false;
    }
    void listColumnsChanged(ctx_t) override {
        // Converted back to dpi-independent units: 150 pixels at 144 dpi are stored as 150 * 384 /
        // 144 = 400.
        if (m_ready) cfg_name_width.set(column_width_stored(m_list.GetColumnWidth(0), m_state->dpi[0]));
    }

    // Dialog callbacks hold their own reference to this flag, so they can still read it after the
    // tab is destroyed.
    ~CListControlMetadata() override { *m_alive = false; }

private:
    // Ignores case and returns the first match, or SIZE_MAX if there is none.
    std::size_t row_named(const char* name) const {
        for (std::size_t i = 0; i < fieldCount(); ++i)
            if (stricmp_utf8((*m_state->fields)[i]->name().c_str(), name) == 0) return i;
        return SIZE_MAX;
    }

    bool m_newField = false;
    std::string m_pendingName, m_pendingValue;
    service_ptr_t<library_autocomplete_background> m_library;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // The subscribed callbacks capture "this". As members of this class the tokens are destroyed
    // before the base class and its m_list, which the callbacks use.
    std::unique_ptr<callback_registry::token> m_reset, m_commit, m_discard;
};

IPropertiesTab::ptr make_metadata_tab(ui::HWND parent, const CPropertiesState::ptr& state) {
    // The object has no window or columns until create() has run, so it is handed out only
    // afterwards.
    auto tab = make_properties_tab<CListControlMetadata>(state);
    tab->create(parent);
    return tab;
}

} // namespace MultiProperties
