// The statistics import and export dialogs and their runs.
#include "plugins/playcount/stats_dialogs.h"

#include <exception>
#include <string>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "plugins/playcount/stats_clipboard.h"
#include "plugins/playcount/stats_xml.h"
#include "sdk/metadb/library_manager.h"
#include "sdk/service/core_api.h"
#include "sdk/service/exceptions.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/ui/file_dialog.h"
#include "sdk/ui/modal_dialog.h"
#include "sdk/ui/popup_message.h"
#include "uilib/separator.h"
#include "uilib/win32_utils.h"

namespace playcount {

namespace stats_dialog_res {
namespace {

using namespace ui;

// The automatic style makes a box toggle itself when clicked, so dialog_proc needs no case for it
// and the state is read only on OK.
constexpr DWORD check_style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr DWORD separator_style = WS_CHILD | WS_VISIBLE;
// WS_VISIBLE is left out, so the dialog stays hidden until dialog_proc has set its fonts and boxes
// and calls ShowWindow.
constexpr DWORD dialog_style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;

// The five field boxes, one every 14 units from top. Their ids must run on from first_field
// without a gap, because read_mask turns the box at first_field + n into bit n. WS_GROUP on the
// first box also ends the radio group that precedes it in the export dialog.
#define STATS_FIELD_BOXES(top)                                                                               \
    {first_field, "Button", "Play count", 14, (top), 196, 10, check_style | WS_GROUP},                       \
        {first_field + 1, "Button", "First played time", 14, (top) + 14, 196, 10, check_style},              \
        {first_field + 2, "Button", "Last played time", 14, (top) + 28, 196, 10, check_style},               \
        {first_field + 3, "Button", "Time added", 14, (top) + 42, 196, 10, check_style}, {                   \
        first_field + 4, "Button", "Rating", 14, (top) + 56, 196, 10, check_style                            \
    }

// The two radio buttons form one group, from the WS_GROUP on the first to the WS_GROUP on the play
// count box, so choosing one clears the other. The buttons end at 154 + 14 = 168, which leaves a
// margin of 7 in the height of 175.
constexpr DialogItem export_items[] = {
    {separator_type, "tamberlyne:separator", "Export type", 7, 7, 210, 10, separator_style},
    {library_only, "Button", "Statistics of the current media library content only", 14, 21, 196, 10,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON},
    {full_backup, "Button", "Full backup (all stored statistics)", 14, 35, 196, 10,
     WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON},
    {separator_fields, "tamberlyne:separator", "Export fields", 7, 56, 210, 10, separator_style},
    STATS_FIELD_BOXES(70),
    {IDOK, "Button", "OK", 113, 154, 50, 14,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON},
    {IDCANCEL, "Button", "Cancel", 167, 154, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
};

// Has no export type section, so the field boxes start at 21 and the buttons end at 102 + 14 =
// 116, 7 above the bottom edge at 123.
constexpr DialogItem import_items[] = {
    {separator_fields, "tamberlyne:separator", "Import fields", 7, 7, 210, 10, separator_style},
    STATS_FIELD_BOXES(21),
    {IDOK, "Button", "OK", 113, 102, 50, 14,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON},
    {IDCANCEL, "Button", "Cancel", 167, 102, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
};

// Has no radio buttons, so export_run must tell this dialog by its kind before it asks for the
// state of library_only.
constexpr DialogItem export_selected_items[] = {
    {separator_fields, "tamberlyne:separator", "Export fields", 7, 7, 210, 10, separator_style},
    STATS_FIELD_BOXES(21),
    {IDOK, "Button", "OK", 113, 102, 50, 14,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON},
    {IDCANCEL, "Button", "Cancel", 167, 102, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
};

#undef STATS_FIELD_BOXES

// The templates are registered by address, so they and the item arrays they refer to need static
// storage.
constexpr DialogTemplate export_template{.id = export_dialog,
                                         .cx = 224,
                                         .cy = 175,
                                         .style = dialog_style,
                                         .caption = "Export playback statistics",
                                         .font = "MS Shell Dlg",
                                         .point_size = 8,
                                         .items = export_items};
constexpr DialogTemplate import_template{.id = import_dialog,
                                         .cx = 224,
                                         .cy = 123,
                                         .style = dialog_style,
                                         .caption = "Import playback statistics",
                                         .font = "MS Shell Dlg",
                                         .point_size = 8,
                                         .items = import_items};
constexpr DialogTemplate export_selected_template{.id = export_selected_dialog,
                                                  .cx = 224,
                                                  .cy = 123,
                                                  .style = dialog_style,
                                                  .caption = "Export playback statistics",
                                                  .font = "MS Shell Dlg",
                                                  .point_size = 8,
                                                  .items = export_selected_items};

// Only the address matters: it serves as a module handle that no other object in the process can
// share. The value is never read.
int tag;

} // namespace

// Returns the handle that the templates are registered under. The registration runs inside the
// initialiser of a local static, so it happens once, on the first call; if it throws, the next
// call tries again. create_dialog gets its handle from here, which ensures that the separator
// class and the templates exist before a dialog is made.
ui::HINSTANCE module() {
    ui::HINSTANCE handle = reinterpret_cast<ui::HINSTANCE>(&tag);
    static const bool registered = [handle] {
        uilib::register_separator_class();
        register_dialog(handle, &export_template);
        register_dialog(handle, &import_template);
        register_dialog(handle, &export_selected_template);
        return true;
    }();
    (void)registered;
    return handle;
}

} // namespace stats_dialog_res

namespace {

namespace res = stats_dialog_res;

// Bit n of the result is the box at first_field + n. With only play count (n = 0) and rating (n =
// 4) ticked, the mask is 1 + 16 = 17; with nothing ticked it is 0, which both runs refuse.
pcdb_export::stats_fields read_mask(ui::HWND dialog) {
    pcdb_export::stats_fields mask = 0;
    for (int id = res::first_field; id <= res::last_field; ++id)
        if (ui::SendDlgItemMessage(dialog, id, ui::BM_GETCHECK, 0, 0) == ui::BST_CHECKED)
            mask |= 1u << (id - res::first_field);
    return mask;
}

// With an owner, the message is attached to that window if the service for it is available.
// Without an owner, or without that service, it goes out as a plain popup.
void show_failure(ui::HWND owner, const char* what, const std::exception& e) {
    const std::string text = std::string(what) + ": " + e.what();
    service_ptr_t<popup_message_v2> owned;
    if (owner && std_api_try_get(owned)) {
        owned->show(ui::detail::to_handle(owner), text.c_str(), -1, "Information", -1);
    } else {
        popup_message_show(text.c_str(), "Information", owner ? popup_icon::none : popup_icon::information);
    }
}

enum class dialog_kind { export_all, export_selected, import };

// One open dialog; deleted when its window is destroyed.
struct stats_dialog {
    // Decides which of the next two members is filled: tracks for export_selected, file for
    // import, neither for export_all.
    dialog_kind kind;
    metadb_handle_list_t tracks;
    tamberlyne_io::file_ptr file;
    // The separators' bold font, made at WM_INITDIALOG and deleted with the
    // dialog.
    ui::HFONT separator_font = nullptr;
};

// The export's run: false keeps the dialog open.
bool export_run(ui::HWND dialog, stats_dialog& state) {
    // The checks that need no input from the user come first, so nobody picks a file for an export
    // without fields.
    const pcdb_export::stats_fields mask = read_mask(dialog);
    if (mask == 0) {
        ui::MessageBeep(0);
        return false;
    }
    // The file dialog is modal, so if another modal dialog is already up, that one is brought to
    // notice and this dialog stays open for another try.
    if (!ModalDialog_CanCreateNew()) {
        ModalDialog_PokeExisting();
        return false;
    }
    std::string path;
    if (!tlyn::fileDialogRun(ui::detail::to_handle(dialog), "XML files|*.xml", "xml",
                             "Export playback statistics", nullptr, path, true))
        return false;
    try {
        // The last argument names the tracks to write: the list saved when the dialog was opened,
        // the library as it stands now, or null for all stored statistics.
        if (state.kind == dialog_kind::export_selected) {
            pcdb_export::writeFile(path.c_str(), mask, &state.tracks);
        } else if (ui::SendDlgItemMessage(dialog, res::library_only, ui::BM_GETCHECK, 0, 0) ==
                   ui::BST_CHECKED) {
            metadb_handle_list_t library;
            library_manager::get()->get_all_items(library);
            pcdb_export::writeFile(path.c_str(), mask, &library);
        } else {
            pcdb_export::writeFile(path.c_str(), mask, nullptr);
        }
    } catch (const std::exception& e) {
        // The dialog is still open after a failure, so it can own the message, and the user can
        // try again with another path.
        show_failure(dialog, "Exporting playback statistics failed", e);
        return false;
    }
    return true;
}

// The import's run: closes the dialog after a failure too, with what was
// read before it stored.
bool import_run(ui::HWND dialog, stats_dialog& state) {
    const pcdb_export::stats_fields mask = read_mask(dialog);
    if (mask == 0) {
        ui::MessageBeep(0);
        return false;
    }
    pcdb_export::ParseGlobals globals(mask);
    try {
        tamberlyne_io::abort_callback_dummy abort;
        const tamberlyne_io::t_filesize size = state.file->get_size_ex(abort);
        std::string document(static_cast<std::size_t>(size), '\0');
        // Reads from the start wherever the file's position was left, as the size taken above is
        // that of the whole file.
        state.file->seek(0, abort);
        state.file->read_object(document.data(), document.size(), abort);
        pcdb_export::parseRoot(globals, document);
    } catch (const std::exception& e) {
        // No owner is passed, because the dialog is destroyed as soon as this function returns and
        // the message has to outlast it.
        show_failure(nullptr, "Importing playback statistics failed", e);
    }
    // Kept in a try block of its own so that it also runs after a failed read or parse and stores
    // the records gathered until then. If both stages fail, two messages appear.
    try {
        pcdb_export::finishImport(globals);
    } catch (const std::exception& e) {
        show_failure(nullptr, "Importing playback statistics failed", e);
    }
    return true;
}

// Serves all three dialogs. The state pointer travels in as the creation parameter, is kept in
// DWLP_USER from WM_INITDIALOG on, and is freed at WM_NCDESTROY. Messages outside that span find a
// null pointer and are left to the default handling.
ui::INT_PTR dialog_proc(ui::HWND dialog, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    using namespace ui;
    if (msg == WM_INITDIALOG) {
        SetWindowLongPtr(dialog, DWLP_USER, lparam);
        auto* state = reinterpret_cast<stats_dialog*>(lparam);
        state->separator_font =
            font_scale_bold(reinterpret_cast<HFONT>(SendMessage(dialog, WM_GETFONT, 0, 0)), 1.1);
        // Only the full export dialog has both separators; in the other two the lookup of
        // separator_type gives null and is skipped.
        for (const int id : {res::separator_type, res::separator_fields})
            if (HWND separator = GetDlgItem(dialog, id))
                SendMessage(separator, WM_SETFONT, reinterpret_cast<WPARAM>(state->separator_font), TRUE);
        for (int id = res::first_field; id <= res::last_field; ++id)
            SendDlgItemMessage(dialog, id, BM_SETCHECK, BST_CHECKED, 0);
        if (state->kind == dialog_kind::export_all) {
            // Without an enabled library there is no library content to export, so that choice is
            // greyed and the full backup is selected in its place. One of the two is therefore
            // always chosen at the start.
            if (library_manager::get()->is_library_enabled()) {
                SendDlgItemMessage(dialog, res::library_only, BM_SETCHECK, BST_CHECKED, 0);
            } else {
                EnableWindow(GetDlgItem(dialog, res::library_only), FALSE);
                SendDlgItemMessage(dialog, res::full_backup, BM_SETCHECK, BST_CHECKED, 0);
            }
        }
        ShowWindow(dialog, SW_SHOW);
        return TRUE;
    }
    auto* state = reinterpret_cast<stats_dialog*>(GetWindowLongPtr(dialog, DWLP_USER));
    if (!state) return FALSE;
    switch (msg) {
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case IDOK:
            // DestroyWindow sends WM_NCDESTROY before it returns, and that deletes state, so state
            // must not be touched after this call.
            if (state->kind == dialog_kind::import ? import_run(dialog, *state) : export_run(dialog, *state))
                DestroyWindow(dialog);
            return TRUE;
        case IDCANCEL:
            DestroyWindow(dialog);
            return TRUE;
        default:
            return FALSE;
        }
    case WM_CLOSE:
        DestroyWindow(dialog);
        return TRUE;
    // The last message a window gets. The stored pointer is cleared before the delete so that
    // nothing can pick it up again. The child windows are gone by now, so the separators no longer
    // use the font.
    case WM_NCDESTROY:
        SetWindowLongPtr(dialog, DWLP_USER, 0);
        if (state->separator_font) DeleteObject(state->separator_font);
        delete state;
        return FALSE;
    default:
        return FALSE;
    }
}

// Takes ownership of state, so a caller passes a fresh object and must not delete it, whatever the
// outcome. A null window is turned into an exception, which leaves callers one kind of failure to
// handle.
ui::HWND create_dialog(int template_id, stats_dialog* state) {
    ui::HWND owner = ui::detail::to_hwnd(core_api::get_main_window());
    ui::HWND dialog = nullptr;
    try {
        dialog = ui::CreateDialogParam(res::module(), template_id, owner, dialog_proc,
                                       reinterpret_cast<ui::LPARAM>(state));
    } catch (...) {
        delete state;
        throw;
    }
    if (!dialog) {
        delete state;
        throw tamberlyne_io::exception_io("The statistics dialog cannot be created");
    }
    return dialog;
}

// The export dialogs are opened from menus: a failure is told, not thrown
// into the menu.
ui::HWND open_export(int template_id, stats_dialog* state) {
    try {
        return create_dialog(template_id, state);
    } catch (const std::exception& e) {
        popup_message_show((std::string("Exporting playback statistics failed: ") + e.what()).c_str(),
                           "Information", popup_icon::information);
        return nullptr;
    }
}

} // namespace

ui::HWND open_export_dialog() {
    return open_export(res::export_dialog, new stats_dialog{dialog_kind::export_all, {}, {}});
}

// The state keeps its own copy of the list, since the dialog is modeless and is still open after
// this call has returned.
ui::HWND open_export_selected_dialog(const metadb_handle_list_t& tracks) {
    return open_export(res::export_selected_dialog,
                       new stats_dialog{dialog_kind::export_selected, tracks, {}});
}

// Unlike the two export openers this lets a failure through as an exception, so the caller has to
// catch it, as startStatsImport does.
ui::HWND open_import_dialog(tamberlyne_io::file_ptr file) {
    return create_dialog(res::import_dialog, new stats_dialog{dialog_kind::import, {}, std::move(file)});
}

// Returns the open field dialog, or null when a modal dialog is in the way, the user cancels, or a
// step fails. The file is only opened here; reading and parsing wait until OK is pressed in the
// dialog.
ui::HWND startStatsImport() {
    if (!ModalDialog_CanCreateNew()) {
        ModalDialog_PokeExisting();
        return nullptr;
    }
    std::string path;
    if (!tlyn::fileDialogRun(core_api::get_main_window(), "XML files|*.xml", "xml",
                             "Import playback statistics", nullptr, path, false))
        return nullptr;
    // One handler covers both opening the file and creating the dialog, so either failure ends in
    // the same message and a null result.
    try {
        tamberlyne_io::abort_callback_dummy abort;
        tamberlyne_io::file_ptr file =
            tamberlyne_io::filesystem::g_open(path.c_str(), tamberlyne_io::open_mode_read, abort);
        return open_import_dialog(file);
    } catch (const std::exception& e) {
        popup_message_show((std::string("Importing playback statistics failed: ") + e.what()).c_str(),
                           "Information", popup_icon::information);
        return nullptr;
    }
}

} // namespace playcount
