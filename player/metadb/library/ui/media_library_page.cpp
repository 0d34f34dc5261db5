// The Media Library page: its instance, folder rows with the status timer,
// adding and removing folders, the folder menu, apply and reset.
#include "player/metadb/library/ui/media_library_page.h"

#include <cctype>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "foundation/zcl/stringLite.h"
#include "platform/system/desktop_open.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/timer.h"
#include "platform/ui/core/window.h"
#include "player/core/startup/startup_state.h"
#include "player/core/ui/dropdown_history.h"
#include "uilib/separator.h"
#include "player/metadb/library/library_config.h"
#include "player/metadb/library/library_error_log.h"
#include "player/metadb/library/library_manager_impl.h"
#include "player/metadb/library/ui/library_error_log_dialog.h"
#include "player/metadb/res/metadb_dialogs.h"
#include "sdk/config/cfg_var.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/metadb/library_viewer.h"
#include "sdk/service/console.h"
#include "sdk/ui/file_dialog.h"
#include "sdk/ui_control.h"
#include "uilib/dialog/popup_helpers.h"
#include "uilib/win32_utils.h"

namespace tlyn_library {

namespace {

namespace r = tlyn_library::res;
using namespace preferences_state;

constexpr ui::UINT_PTR status_timer = 4660;
// The Status column is brought up to date twice a second for as long as the page's window exists.
constexpr ui::UINT status_period_ms = 500;

// Starts at 1 because a dismissed menu returns 0, which folder_menu() must be able to tell from a
// choice.
enum menu_command : ui::UINT {
    command_browse = 1,
    command_rescan_at_start,
    command_watch,
    command_rescan_now,
    command_remove
};

// The texts last used in the restrict and exclude boxes.
config_string_value cfg_restrict_history(
    GUID{0xED30044B, 0x73D2, 0x4C95, {0x97, 0x00, 0x1E, 0x90, 0x79, 0xA9, 0xD6, 0x88}}, "");
config_string_value cfg_exclude_history(
    GUID{0x74CE7DEB, 0x4642, 0x40C5, {0x85, 0x1C, 0x9F, 0xFA, 0xFE, 0x54, 0x7D, 0xC8}}, "");
constexpr std::size_t history_limit = 10;

// Built on first use and kept for the whole run, so each page opened later works on the same
// history.
tlyn_core::dropdown_history& restrict_history() {
    static tlyn_core::dropdown_history history(cfg_restrict_history, history_limit);
    return history;
}
tlyn_core::dropdown_history& exclude_history() {
    static tlyn_core::dropdown_history history(cfg_exclude_history, history_limit);
    return history;
}

// The installed viewer with that GUID; of several, the last registered.
service_ptr_t<library_viewer> find_library_viewer(const GUID& guid) {
    service_ptr_t<library_viewer> found;
    service_enum_t<library_viewer> all;
    service_ptr_t<library_viewer> viewer;
    while (all.next(viewer))
        if (viewer->get_guid() == guid) found = viewer;
    return found;
}

// This pair is written by apply() alone and read by the two functions at the end of the file;
// ticking a box on the page changes neither until then.
config_int_value cfg_selection_playlist_enabled(
    GUID{0xBD08BD35, 0x4776, 0x49D9, {0x8D, 0x18, 0x76, 0x67, 0xAF, 0x0F, 0x29, 0x87}}, 0);
config_int_value cfg_selection_playlist_activate(
    GUID{0xC0A548FF, 0x4BCC, 0x406B, {0xB0, 0xB8, 0x37, 0x50, 0x0C, 0x89, 0xEE, 0x92}}, 1);

// "file-relative://x" shows as "x"; other paths as their file system shows them.
std::string display_form(const std::string& path) {
    static const std::string prefix = "file-relative";
    // The prefix has 13 characters, so a path needs at least 16 to hold it and "://". The length
    // is tested first because the comparisons after it index into the path.
    bool relative = path.size() >= prefix.size() + 3 && path.compare(prefix.size(), 3, "://") == 0;
    for (std::size_t i = 0; relative && i < prefix.size(); ++i)
        relative = std::tolower(static_cast<unsigned char>(path[i])) == prefix[i];
    if (relative) return path.substr(prefix.size() + 3);
    zcl::stringLite display;
    try {
        tamberlyne_io::filesystem::g_get_display_path(path.c_str(), display);
        return display.c_str();
    } catch (const std::exception&) {
        return path;
    }
}

// A path that no file system can judge counts as local, so it gets the default flags and its menu
// entries stay enabled.
bool is_remote(const std::string& path) {
    try {
        return tamberlyne_io::filesystem::g_is_remote(path.c_str());
    } catch (const std::exception&) {
        return false;
    }
}

// Brings a chosen path into the form that m_folders holds. add_folders() finds duplicates by plain
// comparison, which works only when both sides went through the same steps. Exceptions for
// unusable paths pass to the caller.
std::string canonical_folder(const char* path) {
    zcl::stringLite canonical;
    tamberlyne_io::filesystem::g_get_canonical_path(path, canonical);
    std::string out = canonical.c_str();
    library_folder_path_normalize(out);
    return out;
}

void library_folder_open(const std::string& path) {
    try {
        zcl::stringLite native;
        std::string target = path;
        if (tamberlyne_io::filesystem::g_get_native_path(path.c_str(), native)) target = native.c_str();
        // An error code is turned into an exception so that it ends in the same console message as
        // a path that cannot be resolved.
        if (const int error = platform::open_in_desktop(target))
            throw std::runtime_error("the file manager could not be started (error " + std::to_string(error) +
                                     ")");
    } catch (const std::exception& e) {
        console_broadcast((std::string("BrowseFolder failure: ") + e.what()).c_str());
    }
}

// The page edits a copy: m_folders and the controls change freely, and the library sees nothing of
// it before apply(). Row i of the folder list stands for m_folders[i], so code that changes one
// must change the other in step.
class media_library_page : public preferences_page_instance {
public:
    explicit media_library_page(service_ptr_t<preferences_page_callback> callback)
        : m_callback(std::move(callback)) {}

    ~media_library_page() {
        if (m_window && ui::IsWindow(m_window)) {
            // The slot is cleared first so that the WM_DESTROY sent by DestroyWindow finds no
            // object while it is being torn down. That message would have run destroyed(), so it
            // is called directly. When the window went first, this whole block is skipped.
            ui::SetWindowLongPtr(m_window, ui::DWLP_USER, 0);
            destroyed();
            ui::DestroyWindow(m_window);
        }
    }

    void create(ui::HWND parent) {
        // Done before the dialog is made, because a dialog can only create controls whose window
        // class is already registered.
        uilib::register_separator_class();
        // init() runs inside this call, through WM_INITDIALOG; the page is filled when it returns.
        m_window = ui::CreateDialogParam(r::module(), r::library_page_dialog, parent, &proc,
                                         reinterpret_cast<ui::LPARAM>(this));
        if (!m_window) throw std::runtime_error("The Media Library page could not be created");
    }

    // ---- preferences_page_instance ----

    uint32_t get_state() override {
        return resettable | preferences_state::dark_mode_supported | (m_changed ? changed : 0);
    }
    platform::window_handle get_wnd() override { return ui::detail::to_handle(m_window); }

    void apply() override {
        t_ML_config next;
        next.folders = m_folders;
        next.restrict_text = text_of(r::library_restrict);
        next.exclude_text = text_of(r::library_exclude);
        // When folders and texts equal the installed configuration, the library is not set up
        // again and nothing is written. The two playlist settings lie outside this comparison and
        // are stored on each call.
        if (!(next == library_config_copy())) {
            library_config_install(next);
            // Called after the install, so the new configuration is already the current one when
            // the manager is initialised.
            library_manager_impl::get_impl().init();
            const std::string folder = library_profile_folder();
            tamberlyne_io::abort_callback_dummy abort;
            next.to_profile(*tamberlyne_io::filesystem::g_get_interface_checked(folder.c_str()),
                            folder.c_str(), abort);
            // Texts enter the histories when they are applied, not while they are typed, so
            // half-finished entries do not fill the lists.
            remember_texts(next.restrict_text, next.exclude_text);
        }
        cfg_selection_playlist_activate.set(checked(r::library_playlist_activate) ? 1 : 0);
        cfg_selection_playlist_enabled.set(checked(r::library_playlist_enabled) ? 1 : 0);
        // Cleared last: if a step above throws, the page still counts as changed.
        m_changed = false;
    }

    void reset() override {
        // Only the page is reset here. The defaults reach the library when apply() runs, just as
        // edits made by hand do.
        ui::SetDlgItemText(m_window, r::library_restrict, "*");
        ui::SetDlgItemText(m_window, r::library_exclude, "*.CUE");
        m_folders = library_config_defaults().folders;
        fill_rows();
        update_remove();
        check(r::library_playlist_enabled, false);
        check(r::library_playlist_activate, false);
        // Setting a check box by message sends no click notification, so command() does not run
        // and the dependent box has to be disabled here. For the same reason the change is marked
        // explicitly below.
        ui::EnableWindow(item(r::library_playlist_activate), ui::FALSE);
        mark_changed();
    }

private:
    static ui::INT_PTR proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
        if (msg == ui::WM_INITDIALOG) {
            auto* self = reinterpret_cast<media_library_page*>(lparam);
            ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, lparam);
            self->m_window = hwnd;
            self->init();
            // FALSE keeps the dialog code from moving the keyboard focus into the page when it is
            // created.
            return ui::FALSE;
        }
        auto* self = reinterpret_cast<media_library_page*>(ui::GetWindowLongPtr(hwnd, ui::DWLP_USER));
        if (!self) return ui::FALSE;
        switch (msg) {
        case ui::WM_COMMAND:
            self->command(ui::LOWORD(wparam), ui::HIWORD(wparam));
            return ui::TRUE;
        case ui::WM_NOTIFY: {
            const auto* header = reinterpret_cast<const ui::NMHDR*>(lparam);
            // The item-changed notification arrives for more than selection changes, and once per
            // row affected. The handlers therefore take nothing from the message and work out the
            // button states from the current selection.
            if (header->idFrom == static_cast<ui::UINT_PTR>(r::library_viewers)) {
                if (header->code == ui::LVN_ITEMCHANGED) self->update_viewer_buttons();
                if (header->code == ui::NM_DBLCLK) self->activate_viewer();
            }
            if (header->idFrom == static_cast<ui::UINT_PTR>(r::library_folders)) {
                if (header->code == ui::LVN_ITEMCHANGED) self->update_remove();
                if (header->code == ui::NM_DBLCLK) {
                    const int row = reinterpret_cast<const ui::NMITEMACTIVATE*>(lparam)->iItem;
                    // A double-click on the empty part of the list reports -1, which must not
                    // index m_folders.
                    if (row >= 0 && row < static_cast<int>(self->m_folders.size()))
                        library_folder_open(self->m_folders[static_cast<std::size_t>(row)].path);
                }
            }
            return ui::FALSE;
        }
        case ui::WM_CONTEXTMENU: {
            const auto target = reinterpret_cast<ui::HWND>(wparam);
            // The folder list has its own menu. Other clicks are offered to the restrict box
            // first, and to the exclude box only when the first call reports that it did not
            // handle them.
            if (target == self->item(r::library_folders))
                self->folder_menu(lparam);
            else if (!tlyn_core::dropdown_history_context_menu(restrict_history(), self->item(r::library_restrict),
                                                               target, lparam, hwnd))
                tlyn_core::dropdown_history_context_menu(exclude_history(), self->item(r::library_exclude), target,
                                                         lparam, hwnd);
            return ui::TRUE;
        }
        case ui::WM_TIMER:
            if (wparam == status_timer) self->refresh_statuses();
            return ui::TRUE;
        case ui::WM_DESTROY:
            // The object is not deleted here: it is reference-counted and may outlive its window.
            self->destroyed();
            return ui::FALSE;
        default:
            return ui::FALSE;
        }
    }

    ui::HWND item(int id) const { return ui::GetDlgItem(m_window, id); }
    bool checked(int id) const { return ui::SendMessage(item(id), ui::BM_GETCHECK, 0, 0) == ui::BST_CHECKED; }
    void check(int id, bool on) { ui::SendMessage(item(id), ui::BM_SETCHECK, on ? ui::BST_CHECKED : 0, 0); }
    std::string text_of(int id) const {
        // Holds 4095 bytes and the closing zero, so this is the longest restrict or exclude text
        // that apply() can take over.
        char buffer[4096] = {};
        ui::GetWindowText(item(id), buffer, sizeof buffer);
        return buffer;
    }

    void init() {
        const t_ML_config config = library_config_copy();
        m_folders = config.folders;
        // Registered before the state is read below, so an error logged in between still enables
        // the button. The listener captures this and must be released before the page goes, which
        // destroyed() does.
        m_log_listener = library_error_log_register([this] {
            ui::EnableWindow(item(r::library_show_errors),
                             library_error_log_has_entries() ? ui::TRUE : ui::FALSE);
        });
        ui::EnableWindow(item(r::library_show_errors),
                         library_error_log_has_entries() ? ui::TRUE : ui::FALSE);
        ui::SetDlgItemText(m_window, r::library_restrict, config.restrict_text.c_str());
        ui::SetDlgItemText(m_window, r::library_exclude, config.exclude_text.c_str());
        remember_texts(config.restrict_text, config.exclude_text);
        check(r::library_playlist_enabled, cfg_selection_playlist_enabled.get() != 0);
        check(r::library_playlist_activate, cfg_selection_playlist_activate.get() != 0);
        ui::EnableWindow(item(r::library_playlist_activate),
                         checked(r::library_playlist_enabled) ? ui::TRUE : ui::FALSE);
        ui::HWND list = item(r::library_folders);
        ui::SendMessage(list, ui::LVM_SETEXTENDEDLISTVIEWSTYLE, 0, ui::LVS_EX_FULLROWSELECT);
        listview_insert_column(list, 0, "Path", 200);
        listview_insert_column(list, 1, "Status", 50);
        ui::HWND viewers = item(r::library_viewers);
        ui::SendMessage(viewers, ui::LVM_SETEXTENDEDLISTVIEWSTYLE, 0, ui::LVS_EX_FULLROWSELECT);
        listview_insert_column(viewers, 0, "Name", 150);
        fill_viewers();
        fill_rows();
        update_remove();
        // Started after the rows are filled; the timer handler expects a row for each folder.
        ui::SetTimer(m_window, status_timer, status_period_ms);
        // Filling the controls can itself send change notifications. mark_changed() ignores them
        // until this is set, so a page just opened does not claim to be changed.
        m_initialized = true;
    }

    // Puts the texts first in their histories; the boxes list the histories
    // and keep showing what they show.
    void remember_texts(const std::string& restrict_text, const std::string& exclude_text) {
        restrict_history().add(restrict_text);
        exclude_history().add(exclude_text);
        restrict_history().fill(item(r::library_restrict));
        exclude_history().fill(item(r::library_exclude));
    }

    void destroyed() {
        // The number is set to 0 as it is released, so a second call releases nothing. 0 also
        // stands for a listener that was never registered.
        if (m_log_listener) library_error_log_release(std::exchange(m_log_listener, 0));
        ui::KillTimer(m_window, status_timer);
        // A folder dialog may still be running with a bare pointer to this page. Its flag tells
        // the callback to drop the result instead of using that pointer.
        for (auto& flag : m_pending)
            *flag = true;
    }

    void mark_changed() {
        // The callback is told once, at the first change. After apply() has cleared the mark, the
        // next change is reported again.
        if (m_changed || !m_initialized) return;
        m_changed = true;
        m_callback->on_state_changed();
    }

    // ---- Library viewers ----

    void fill_viewers() {
        ui::HWND list = item(r::library_viewers);
        service_enum_t<library_viewer> all;
        service_ptr_t<library_viewer> viewer;
        while (all.next(viewer)) {
            zcl::stringLite name;
            viewer->get_name(name);
            // The row number is the current size of m_viewers, and the GUID is pushed right after,
            // so row n and element n belong together. Nothing clears the vector, so this must run
            // only once per page.
            listview_insert_item(list, static_cast<int>(m_viewers.size()), name.c_str());
            m_viewers.push_back(viewer->get_guid());
        }
        update_viewer_buttons();
    }

    // The viewer of the selected row; empty when none is selected or it is
    // no longer installed.
    service_ptr_t<library_viewer> selected_viewer() {
        const int row = static_cast<int>(ui::SendMessage(item(r::library_viewers), ui::LVM_GETNEXTITEM,
                                                         static_cast<ui::WPARAM>(-1), ui::LVNI_SELECTED));
        if (row < 0 || row >= static_cast<int>(m_viewers.size())) return {};
        // The viewer is looked up again by GUID each time instead of being held. Two rows whose
        // viewers share a GUID therefore both lead to the same one.
        return find_library_viewer(m_viewers[static_cast<std::size_t>(row)]);
    }

    void update_viewer_buttons() {
        const service_ptr_t<library_viewer> viewer = selected_viewer();
        // A viewer without a settings page of its own answers with the null GUID. Validity is
        // tested first, since with no selection there is no viewer to ask.
        const bool page = viewer.is_valid() && viewer->get_preferences_page() != zcl::guid_null;
        const bool activate = viewer.is_valid() && viewer->have_activate();
        ui::EnableWindow(item(r::library_viewer_configure), page ? ui::TRUE : ui::FALSE);
        ui::EnableWindow(item(r::library_viewer_activate), activate ? ui::TRUE : ui::FALSE);
    }

    // Reached by the button and by a double-click on a row. The double-click comes whether or not
    // the button is enabled, so the ability to activate is checked here too.
    void activate_viewer() {
        const service_ptr_t<library_viewer> viewer = selected_viewer();
        if (viewer.is_valid() && viewer->have_activate()) viewer->activate();
    }

    void configure_viewer() {
        const service_ptr_t<library_viewer> viewer = selected_viewer();
        if (viewer.is_empty()) return;
        const GUID page = viewer->get_preferences_page();
        service_ptr_t<ui_control> control;
        // Without a ui_control service there is nothing to show the page with, and the click has
        // no effect.
        if (page != zcl::guid_null && std_api_try_get(control)) control->show_preferences(page);
    }

    // ---- Folder rows ----

    void fill_rows() {
        ui::HWND list = item(r::library_folders);
        // Clearing the rows drops the selection too, so a caller has to run update_remove()
        // afterwards, as init() and reset() do.
        ui::SendMessage(list, ui::LVM_DELETEALLITEMS, 0, 0);
        for (std::size_t i = 0; i < m_folders.size(); ++i)
            add_row(i);
    }

    void add_row(std::size_t index) {
        ui::HWND list = item(r::library_folders);
        const std::string& path = m_folders[index].path;
        const int row = listview_insert_item(list, static_cast<int>(index), display_form(path).c_str());
        listview_set_item_text(list, row, 1, library_manager_impl::get_impl().folder_status(path).c_str());
    }

    // Rewrites only the status cells instead of refilling the list, so the selection survives each
    // timer tick.
    void refresh_statuses() {
        ui::HWND list = item(r::library_folders);
        for (std::size_t i = 0; i < m_folders.size(); ++i)
            listview_set_item_text(list, static_cast<int>(i), 1,
                                   library_manager_impl::get_impl().folder_status(m_folders[i].path).c_str());
    }

    std::vector<int> selected_rows() {
        std::vector<int> out;
        // -1 asks for the first selected row; each result then serves as the start of the next
        // search until -1 comes back.
        for (int row = -1;;) {
            row = static_cast<int>(ui::SendMessage(item(r::library_folders), ui::LVM_GETNEXTITEM,
                                                   static_cast<ui::WPARAM>(row), ui::LVNI_SELECTED));
            if (row < 0) return out;
            out.push_back(row);
        }
    }

    void update_remove() {
        const auto rows = selected_rows();
        // Exactly one row must be selected. The bound matters because reset() replaces m_folders
        // before the list is rebuilt, so for a moment a row may have no folder behind it.
        const bool one = rows.size() == 1 && rows[0] < static_cast<int>(m_folders.size());
        ui::EnableWindow(item(r::library_remove), one ? ui::TRUE : ui::FALSE);
    }

    void select_only(int row) {
        ui::HWND list = item(r::library_folders);
        // Visits all rows because the others have to be deselected as well. The mask limits each
        // change to the selected and focused bits.
        for (std::size_t i = 0; i < m_folders.size(); ++i) {
            ui::LVITEM it;
            it.stateMask = ui::LVIS_SELECTED | ui::LVIS_FOCUSED;
            it.state = static_cast<int>(i) == row ? (ui::LVIS_SELECTED | ui::LVIS_FOCUSED) : 0;
            ui::SendMessage(list, ui::LVM_SETITEMSTATE, i, reinterpret_cast<ui::LPARAM>(&it));
        }
    }

    void add_folder(const std::string& path) {
        // Flags of 0 mean both rescanning at start-up and watching are on; the bits switch them
        // off.
        library_folder_setting setting{path, 0};
        library_folder_path_normalize(setting.path);
        // A network folder is neither rescanned at start-up nor watched.
        if (is_remote(setting.path))
            setting.flags = folder_flag_no_rescan_at_start | folder_flag_no_monitoring;
        // The folder goes into m_folders first because add_row() reads it from there. Selecting
        // the row comes after both.
        m_folders.push_back(setting);
        add_row(m_folders.size() - 1);
        select_only(static_cast<int>(m_folders.size() - 1));
        update_remove();
        mark_changed();
    }

    void add_folders(const tlyn::array::ptr& items) {
        // A dialog that delivers no result passes an empty pointer; the test before count() makes
        // that add nothing.
        for (std::size_t i = 0; items.is_valid() && i < items->count(); ++i) {
            tlyn::string::ptr text = tlyn::fileDialogPathOf(items->item(i));
            if (text.is_empty() || !*text->c_str()) continue;
            const std::string path = canonical_folder(text->c_str());
            // Checked against the growing list, so duplicates within one result are caught as
            // well: for "/music" chosen twice, the second finds the first already in m_folders.
            // The comparison is exact, including case.
            bool known = false;
            for (const auto& f : m_folders)
                known = known || f.path == path;
            if (!known) add_folder(path);
        }
    }

    // Runs a dialog of the file-dialog service; a result after the page has
    // gone is dropped.
    void run_dialog(service_ptr (tlyn::fileDialogProvider::*setup)(), const char* title,
                    std::function<void(media_library_page&, const tlyn::array::ptr&)> done) {
        // The setup argument picks which of the provider's dialogs is made, so adding folders and
        // adding network locations share the rest. The call returns after starting the dialog; the
        // result goes to the callback.
        service_ptr_t<tlyn::fileDialogProvider> provider = service_get_checked<tlyn::fileDialogProvider>();
        service_ptr made = (provider.get_ptr()->*setup)();
        service_ptr_t<tlyn::fileDialogSetup> dialog;
        if (!made.is_valid() || !made->service_query_t(dialog)) return;
        dialog->setTitle(title);
        dialog->setMultiSelect(1);
        dialog->setParent(ui::detail::to_handle(m_window));
        // The callback holds this flag together with a plain pointer, not a reference, to the
        // page. A dialog left open thus does not keep the page alive, and the flag alone says
        // whether the pointer may still be used.
        auto gone = std::make_shared<bool>(false);
        m_pending.push_back(gone);
        media_library_page* self = this;
        dialog->run(tlyn::fileDialogNotify::create([self, gone, done](const tlyn::array::ptr& result) {
            if (!*gone) done(*self, result);
        }));
    }

    void remove_folder(int row) {
        if (row < 0 || row >= static_cast<int>(m_folders.size())) return;
        // List and vector each lose the same position, so the rows below move up alike: of A, B
        // and C, removing row 1 leaves C at 1 in both. The Remove button is worked out again only
        // after both have changed.
        ui::SendMessage(item(r::library_folders), ui::LVM_DELETEITEM, static_cast<ui::WPARAM>(row), 0);
        m_folders.erase(m_folders.begin() + row);
        update_remove();
        mark_changed();
    }

    void command(int id, ui::WORD code) {
        switch (id) {
        case r::library_playlist_enabled:
            // The second box has a meaning only while the first is ticked. Disabling it keeps its
            // own tick, so that comes back unchanged when the first is ticked again.
            ui::EnableWindow(item(r::library_playlist_activate),
                             checked(r::library_playlist_enabled) ? ui::TRUE : ui::FALSE);
            mark_changed();
            return;
        case r::library_playlist_activate:
            mark_changed();
            return;
        case r::library_add:
            run_dialog(
                &tlyn::fileDialogProvider::setupFolder, "Add folder",
                [](media_library_page& page, const tlyn::array::ptr& items) { page.add_folders(items); });
            return;
        case r::library_add_network:
            run_dialog(&tlyn::fileDialogProvider::setupAddLocation, "Add network folder",
                       [](media_library_page& page, const tlyn::array::ptr& items) {
                           for (std::size_t i = 0; items.is_valid() && i < items->count(); ++i)
                               if (tlyn::string::ptr text = tlyn::fileDialogPathOf(items->item(i));
                                   text.is_valid() && *text->c_str())
                                   page.add_folder(canonical_folder(text->c_str()));
                       });
            return;
        case r::library_remove:
            // The selection is read again at the click and must be a single row, the same rule by
            // which update_remove() enables the button.
            if (const auto rows = selected_rows(); rows.size() == 1) remove_folder(rows[0]);
            return;
        case r::library_show_errors:
            library_error_log_show(ui::GetParent(m_window) ? ui::GetParent(m_window) : m_window);
            return;
        case r::library_viewer_activate:
            activate_viewer();
            return;
        case r::library_viewer_configure:
            configure_viewer();
            return;
        case r::library_restrict:
        case r::library_exclude:
            // Picking from the list and typing count as changes. Other notifications of the boxes,
            // such as gaining focus or opening the list, do not.
            if (code == ui::CBN_SELCHANGE || code == ui::CBN_EDITCHANGE) mark_changed();
            return;
        default:
            return;
        }
    }

    // ---- The folder menu ----

    void folder_menu(ui::LPARAM lparam) {
        ui::HWND list = item(r::library_folders);
        ui::LVHITTESTINFO hit;
        // Opened from the keyboard, the menu has no position and takes the first selected row;
        // with none selected there is no menu.
        if (lparam == -1) {
            const auto rows = selected_rows();
            if (rows.empty()) return;
            hit.iItem = rows[0];
        } else {
            hit.pt = {ui::GET_X_LPARAM(lparam), ui::GET_Y_LPARAM(lparam)};
            ui::ScreenToClient(list, &hit.pt);
            // The hit test wants coordinates relative to the list and leaves -1 in iItem for a
            // point on no row, which the range check below turns away.
            ui::SendMessage(list, ui::LVM_HITTEST, 0, reinterpret_cast<ui::LPARAM>(&hit));
        }
        const int row = hit.iItem;
        if (row < 0 || row >= static_cast<int>(m_folders.size())) return;
        select_only(row);
        // The left field also tells the list which part of the row to measure; 0 asks for the
        // whole row.
        ui::RECT rc{};
        ui::SendMessage(list, ui::LVM_GETITEMRECT, static_cast<ui::WPARAM>(row),
                        reinterpret_cast<ui::LPARAM>(&rc));
        ui::POINT at = lparam == -1 ? ui::POINT{rc.left, rc.bottom} : hit.pt;
        // Both cases hold list coordinates at this point, the row's lower left corner or the
        // converted mouse position, while the menu needs screen coordinates.
        ui::ClientToScreen(list, &at);

        // A copy, not a reference: the menu runs its own message loop, in which m_folders may
        // change and move its elements.
        const library_folder_setting folder = m_folders[static_cast<std::size_t>(row)];
        const bool remote = is_remote(folder.path);
        const ui::UINT local_only = remote ? ui::MF_GRAYED : 0;
        auto& folders = library_manager_impl::get_impl().folders;
        const auto running = folders.find(folder.path);
        // The map belongs to the running library, not to this page. A folder whose path is not in
        // it, or that has no watcher there, cannot be rescanned, and the entry is greyed.
        const bool can_rescan = running != folders.end() && running->second.watcher.is_valid();
        ui::HMENU menu = ui::CreatePopupMenu();
        ui::AppendMenu(menu, ui::MF_STRING | local_only, command_browse, "Browse");
        menu_item_set_default(menu, command_browse);
        ui::AppendMenu(menu, ui::MF_SEPARATOR, 0, nullptr);
        // The flags say what is switched off, so the tick is shown when the bit is clear: a folder
        // with flags 0 has both this entry and the next one ticked.
        ui::AppendMenu(menu,
                       ui::MF_STRING | local_only |
                           ((folder.flags & folder_flag_no_rescan_at_start) ? 0 : ui::MF_CHECKED),
                       command_rescan_at_start, "Rescan at start-up");
        ui::AppendMenu(menu,
                       ui::MF_STRING | local_only |
                           ((folder.flags & folder_flag_no_monitoring) ? 0 : ui::MF_CHECKED),
                       command_watch, "Watch for changes while running");
        ui::AppendMenu(menu, ui::MF_SEPARATOR, 0, nullptr);
        ui::AppendMenu(menu, ui::MF_STRING | (can_rescan ? 0 : ui::MF_GRAYED), command_rescan_now,
                       "Rescan now");
        ui::AppendMenu(menu, ui::MF_SEPARATOR, 0, nullptr);
        ui::AppendMenu(menu, ui::MF_STRING, command_remove, "Remove");
        const auto command = static_cast<ui::UINT>(
            popup_menu_clamped(menu, ui::TPM_RETURNCMD | ui::TPM_RIGHTBUTTON, at.x, at.y, m_window));
        ui::DestroyMenu(menu);
        // The list may have become shorter while the menu was open, so the row is checked again
        // and the entry fetched anew.
        if (row >= static_cast<int>(m_folders.size())) return;
        library_folder_setting& current = m_folders[static_cast<std::size_t>(row)];
        switch (command) {
        case command_browse:
            library_folder_open(current.path);
            break;
        case command_rescan_at_start:
            // Flips this one bit and leaves the other as it is. The running library follows only
            // after apply().
            current.flags ^= folder_flag_no_rescan_at_start;
            mark_changed();
            break;
        case command_watch:
            current.flags ^= folder_flag_no_monitoring;
            mark_changed();
            break;
        case command_rescan_now:
            // Searched again, because the iterator from before the menu may no longer be valid.
            // The restart uses the running folder's flags, so switches not yet applied have no
            // say, and it clears the no-rescan bit so that a folder exempt from scanning at
            // start-up is scanned now.
            if (auto it = folders.find(current.path); it != folders.end() && it->second.watcher.is_valid())
                it->second.watcher->restart(it->second.flags & ~folder_flag_no_rescan_at_start);
            break;
        case command_remove:
            remove_folder(row);
            break;
        default:
            break;
        }
    }

    service_ptr_t<preferences_page_callback> m_callback;
    // The edited folder list, in row order; the installed configuration stays untouched until
    // apply().
    std::vector<library_folder_setting> m_folders;
    // The GUIDs of the viewer rows, in row order.
    std::vector<GUID> m_viewers;
    ui::HWND m_window = nullptr;
    uint32_t m_log_listener = 0;
    bool m_changed = false;
    bool m_initialized = false;
    // One flag per folder dialog started; set when the page goes.
    std::vector<std::shared_ptr<bool>> m_pending;
};

} // namespace

// In safe mode the page hangs under a different parent than the preferences root.
GUID media_library_page_service::get_parent_guid() {
    return tlyn_core::g_startup_state().safe_mode ? media_library_page_safe_parent : preferences_root_guid;
}

service_ptr_t<preferences_page_instance>
media_library_page_service::instantiate(platform::window_handle parent,
                                        service_ptr_t<preferences_page_callback> callback) {
    // The reference is taken before create(), so if the dialog cannot be made and create() throws,
    // the page is released on the way out.
    service_ptr_t<media_library_page> page = new service_impl_t<media_library_page>(std::move(callback));
    page->create(ui::detail::to_hwnd(parent));
    return page;
}

bool library_selection_playlist_enabled() {
    return cfg_selection_playlist_enabled.get() != 0;
}

// Returns the stored setting even while the selection playlist itself is off, so a caller that
// needs both has to ask both functions.
bool library_selection_playlist_follows_selection() {
    return cfg_selection_playlist_activate.get() != 0;
}

namespace {
service_factory_single_t<media_library_page_service, preferences_page> g_media_library_page;
} // namespace

} // namespace tlyn_library
