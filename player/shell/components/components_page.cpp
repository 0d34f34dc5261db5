// Dialog 146, its owner-data list, the install queue and the update check it
// starts, and the "/addcomponent" command-line handler.
#include "player/shell/components/components_page.h"

#include "player/shell/about/about_dialog.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <utility>

#include "platform/shared/text.h"
#include "platform/ui/controls/common/sys_link.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/exchange/clipboard.h"
#include "platform/ui/core/exchange/data_object.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/timer.h"
#include "platform/ui/core/window.h"
#include "player/core/components/component_exceptions.h"
#include "player/core/components/component_installer.h"
#include "player/core/components/component_records.h"
#include "player/core/ui/licence_dialog.h"
#include "player/shell/components/updates/service_settings.h"
#include "player/shell/components/updates/skipped_updates.h"
#include "player/shell/components/updates/updates_dialog.h"
#include "player/shell/menus/command_locator.h"
#include "player/shell/res/components_dialogs.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/net/web_address_opener.h"
#include "sdk/service/commandline_handler.h"
#include "sdk/service/component.h"
#include "sdk/service/console.h"
#include "sdk/service/core_api.h"
#include "sdk/threads/main_thread_job.h"
#include "sdk/threads/threaded_process.h"
#include "sdk/ui/file_dialog.h"
#include "sdk/ui/modal_dialog.h"
#include "sdk/ui/popup_message.h"
#include "sdk/ui/popup_windows.h"
#include "sdk/ui_control.h"
#include "uilib/dark_mode.h"
#include "uilib/data_objects.h"
#include "uilib/dialog/popup_helpers.h"
#include "uilib/list/CListControlOwnerData.h"
#include "uilib/list/IListControlOwnerDataHost.h"
#include "uilib/list/list_drag_drop.h"
#include "uilib/win32_utils.h"

namespace tlyn_shell {

namespace {

namespace r = tlyn_shell::res;

bool same_name(const std::string& a, const std::string& b) {
    return stricmp_utf8(a.c_str(), b.c_str()) == 0;
}

void show_information(const std::string& text) {
    popup_message_show(text.c_str(), "Information", popup_icon::information);
}

// The list's sort, kept for the whole run.
int g_sort_column = 0;
int g_sort_direction = 1;
components_page* g_current = nullptr;

class answer_notify : public completion_notify {
public:
    explicit answer_notify(std::function<void(uint32_t)> fn) : m_fn(std::move(fn)) {}
    void on_completion(uint32_t code) override { m_fn(code); }

private:
    std::function<void(uint32_t)> m_fn;
};

class update_check_job final : public main_thread_job {
public:
    using done_fn = std::function<void(update_check_job&, bool aborted)>;
    update_check_job(std::string components, update_skip_set skipped, done_fn done)
        : components(std::move(components)), m_skipped(std::move(skipped)), m_done(std::move(done)) {}

    void run(threaded_process_status&, tamberlyne_io::abort_callback& abort) override {
        try {
            entries =
                post_component_update_request(components, m_skipped, component_package_cache_folder(), abort);
            if (entries.empty()) log += std::string(r::components_no_updates) + "\n";
        } catch (const tamberlyne_io::exception_aborted&) {
        } catch (const std::exception& e) {
            log += std::string(r::components_could_not_check) + ": " + e.what() + "\n";
        }
    }
    void on_finish(platform::window_handle, bool aborted) override { m_done(*this, aborted); }

    const std::string components;
    std::string log;
    std::vector<component_update_entry> entries;

private:
    const update_skip_set m_skipped;
    done_fn m_done;
};

class CComponentsDialog : public preferences_page_instance,
                          public components_page,
                          private IListControlOwnerDataHost {
public:
    explicit CComponentsDialog(service_ptr_t<preferences_page_callback> callback)
        : m_callback(std::move(callback)), m_list(this) {}
    ~CComponentsDialog() override {
        if (m_window && ui::IsWindow(m_window)) ui::DestroyWindow(m_window);
    }

    void create(ui::HWND parent) {
        m_window = ui::CreateDialogParam(r::components_module(), r::components_page_dialog, parent,
                                         &page_proc, reinterpret_cast<ui::LPARAM>(this));
        if (!m_window) throw std::runtime_error("The Components page could not be created");
    }

    // ---- preferences_page_instance ----

    uint32_t get_state() override {
        return preferences_state::dark_mode_supported |
               (m_changed ? preferences_state::changed | preferences_state::needs_restart : 0) |
               (m_busy ? busy_flag : 0);
    }
    platform::window_handle get_wnd() override { return ui::detail::to_handle(m_window); }
    void apply() override { m_changed = false; }
    void reset() override {}

    // ---- components_page ----

    ui::HWND window() const override { return m_window; }
    const std::vector<component_row>& rows() const override { return m_rows; }
    bool busy() const override { return m_busy; }
    void set_busy(bool value) override {
        for (int id : {r::components_install, r::components_copy_report, r::components_get_updates})
            ui::EnableWindow(ui::GetDlgItem(m_window, id), !value);
        ui::EnableWindow(m_list.m_hWnd, !value);
        m_busy = value;
        m_callback->on_state_changed();
    }

    void install(const std::vector<install_request>& requests, bool interactive) override {
        std::vector<component_row> made;
        std::string errors;
        // Someone at the page reads a package's licence before it stages;
        // a command-line or update install shows none.
        tlyn_core::licence_dialog_owner licence(m_window);
        for (const install_request& request : requests) {
            try {
                const std::string name =
                    tlyn::install_components(request.path.c_str(), interactive ? &licence : nullptr);
                if (m_program_folder.count(name)) {
                    // Staged already: it must not install at the next start.
                    tlyn::unstage_component(name);
                    throw std::runtime_error(r::components_in_program_folder);
                }
                component_row row;
                row.name = request.name.empty() ? component_unknown_apply_text : request.name;
                row.version = request.version.empty() ? component_unknown_text : request.version;
                row.module = row.install_name = name;
                made.push_back(std::move(row));
            } catch (const tamberlyne_io::exception_aborted&) {
            } catch (const std::exception& e) {
                errors += std::string(r::components_could_not_load) + " \"" +
                          component_file_name(request.path) + "\": " + e.what() + "\r\n";
            }
        }
        m_updates.reset();
        if (!errors.empty()) show_information(errors);
        if (made.empty()) return;
        clear_sort_arrow();
        for (component_row& row : made) {
            std::size_t at = m_rows.size();
            for (std::size_t i = m_rows.size(); i-- > 0;)
                if (same_name(m_rows[i].install_name, row.install_name)) {
                    m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(i));
                    at = i;
                }
            m_rows.insert(m_rows.begin() + static_cast<std::ptrdiff_t>(std::min(at, m_rows.size())),
                          std::move(row));
        }
        m_list.ReloadData();
        mark_changed();
    }

    void remove(const std::string& install_name) override {
        try {
            tlyn::queue_component_removal(install_name);
            clear_sort_arrow();
            for (std::size_t i = m_rows.size(); i-- > 0;)
                if (same_name(m_rows[i].install_name, install_name))
                    m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(i));
            m_list.ReloadData();
            mark_changed();
        } catch (const std::exception& e) {
            show_information(std::string(r::components_removal_failed) + ": " + e.what());
        }
    }

    void queue_command_line(std::vector<std::string> paths) override {
        for (std::string& path : paths)
            m_command_line.push_back(std::move(path));
        ui::SetTimer(m_window, r::components_command_line_timer, 500);
    }

    void check_for_updates() override {
        if (m_busy) {
            ui::MessageBeep(0);
            return;
        }
        m_updates.reset();
        const std::string text = component_update_text(m_rows);
        if (text.empty()) {
            show_information(r::components_nothing_to_update);
            return;
        }
        set_busy(true);
        service_ptr_t<threaded_process_callback> job =
            new update_check_job(text, skipped_updates_snapshot(),
                                 [this](update_check_job& done, bool aborted) { check_done(done, aborted); });
        threaded_process::get()->run_modeless(
            job, threaded_process::flag_allow_abort | threaded_process::flag_no_focus,
            ui::detail::to_handle(FindOwningPopup(m_window)), r::components_checking);
    }

    static CComponentsDialog* of(ui::HWND hwnd) {
        if (!hwnd ||
            ui::GetWindowLongPtr(hwnd, ui::DWLP_DLGPROC) != reinterpret_cast<ui::LONG_PTR>(&page_proc))
            return nullptr;
        return reinterpret_cast<CComponentsDialog*>(ui::GetWindowLongPtr(hwnd, ui::DWLP_USER));
    }
    CListControlOwnerData& list() { return m_list; }

private:
    static constexpr uint32_t busy_flag = 16;

    // ---- Dialog ----

    static ui::INT_PTR page_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
        if (msg == ui::WM_INITDIALOG) {
            auto* self = reinterpret_cast<CComponentsDialog*>(lparam);
            ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, lparam);
            self->m_window = hwnd;
            self->init();
            return ui::FALSE;
        }
        CComponentsDialog* self = of(hwnd);
        if (!self) return ui::FALSE;
        switch (msg) {
        case ui::WM_COMMAND:
            return self->command(ui::LOWORD(wparam));
        case ui::WM_NOTIFY: {
            const auto* header = reinterpret_cast<const ui::NMHDR*>(lparam);
            if (header->idFrom == static_cast<ui::UINT_PTR>(r::components_links) &&
                (header->code == ui::NM_CLICK || header->code == ui::NM_RETURN)) {
                self->link(reinterpret_cast<const ui::NMLINK*>(lparam)->item.iLink);
                return ui::TRUE;
            }
            return ui::FALSE;
        }
        case ui::WM_CONTEXTMENU:
            if (reinterpret_cast<ui::HWND>(wparam) != self->m_list.m_hWnd) return ui::FALSE;
            self->context_menu(ui::GET_X_LPARAM(lparam), ui::GET_Y_LPARAM(lparam));
            return ui::TRUE;
        case ui::WM_TIMER:
            if (wparam == static_cast<ui::WPARAM>(r::components_command_line_timer))
                self->command_line_tick();
            return ui::TRUE;
        case ui::WM_DESTROY:
            self->destroyed();
            return ui::FALSE;
        default:
            break;
        }
        if (msg == dark_mode_message_id()) {
            dark_mode_dialog_follow(hwnd, wparam, lparam, self->m_list.m_hWnd);
            return ui::TRUE;
        }
        return ui::FALSE;
    }

    void init() {
        m_bold = font_scale_bold(reinterpret_cast<ui::HFONT>(ui::SendMessage(m_window, ui::WM_GETFONT, 0, 0)),
                                 1.0);
        if (m_bold)
            ui::SendMessage(ui::GetDlgItem(m_window, r::components_title), ui::WM_SETFONT,
                            reinterpret_cast<ui::WPARAM>(m_bold), 0);
        if (!m_list.CreateInDialog(m_window, r::components_list))
            throw std::runtime_error("The list of components could not be created");
        m_list.list_header_create(0);
        m_list.AddColumnDLU(r::components_column_name, 150);
        m_list.AddColumnDLU(r::components_column_version, 50);
        m_list.AddColumnDLU(r::components_column_module, 100);
        m_rows = gather_component_rows(component_records::program());
        // Install names are library names without their extension.
        for (const component_row& row : m_rows)
            if (row.install_name.empty()) {
                m_program_folder.insert(row.module);
                m_program_folder.insert(component_module_name(row.module));
            }
        sort_component_rows(m_rows, g_sort_column, g_sort_direction);
        m_list.ReloadData();
        set_sort_arrow();
        accept_dropped_files();
        g_current = this;
    }

    // The page itself takes dropped files: a drop over the list while the
    // list is disabled lands here, and so reaches the busy beep.
    void accept_dropped_files() {
        auto target = ui::com_ptr<list_drop_target>::attach(list_drop_target::create());
        target->onEnter = [](ui::IDataObject* data, ui::DWORD, ui::POINTL) {
            return dropped_paths(data).empty() ? ui::DROPEFFECT_NONE : ui::DROPEFFECT_COPY;
        };
        target->onDrop = [this](ui::IDataObject* data, ui::POINTL) { files_dropped(data); };
        ui::RegisterDragDrop(m_window, target.get());
    }

    void destroyed() {
        if (g_current == this) g_current = nullptr;
        *m_destroyed = true;
        m_updates.reset();
        if (m_bold) ui::DeleteObject(m_bold);
        m_bold = nullptr;
        if (!m_changed) return;
        m_changed = false;
        try {
            tlyn::clear_pending_components();
        } catch (const std::exception& e) {
            console_broadcast((std::string(r::components_maintenance_failed) + ": " + e.what()).c_str());
        }
    }

    ui::INT_PTR command(int id) {
        switch (id) {
        case r::components_copy_report:
            copy_report();
            return ui::TRUE;
        case r::components_install:
            install_from_dialog();
            return ui::TRUE;
        case r::components_get_updates:
            check_for_updates();
            return ui::TRUE;
        default:
            return ui::FALSE;
        }
    }

    void link(int index) {
        if (index == 0) {
            const std::string address = components_page_address();
            if (address.empty()) {
                show_information("No page of more components is set (core.webServices.componentsPage)");
                return;
            }
            if (service_ptr_t<web_address_opener> opener; std_api_try_get(opener))
                opener->open(ui::detail::to_handle(m_window), address.c_str());
        } else if (index == 1) {
            show_information(r::components_grayed_explanation);
        }
    }

    void copy_report() {
        const std::string report = format_component_list(component_records::program());
        if (!ui::OpenClipboard(m_window)) return;
        ui::EmptyClipboard();
        ui::set_clipboard_text(report);
        ui::CloseClipboard();
    }

    void install_from_dialog() {
        if (m_busy) {
            ui::MessageBeep(0);
            return;
        }
        service_ptr_t<tlyn::fileDialogProvider> provider;
        if (!std_api_try_get(provider)) return;
        service_ptr_t<tlyn::fileDialogSetup> setup;
        if (!provider->setupOpen()->service_query_t(setup)) return;
        setup->setTitle(r::components_install_title);
        setup->setFileTypes(r::components_file_types);
        setup->setMultiSelect(1);
        setup->setParent(ui::detail::to_handle(m_window));
        std::shared_ptr<bool> gone = m_destroyed;
        setup->run(tlyn::fileDialogNotify::create([this, gone](const tlyn::array::ptr& result) {
            if (*gone) return;
            std::vector<install_request> requests;
            for (std::size_t i = 0; result.is_valid() && i < result->count(); ++i) {
                const std::string path = tlyn::fileDialogNativePathOf(result->item(i));
                if (!path.empty()) requests.push_back({path, {}, {}});
            }
            install(requests, true);
        }));
    }

    void command_line_tick() {
        if (m_command_line.empty()) return;
        ui::SetForegroundWindow(m_window);
        std::vector<std::string> paths = std::exchange(m_command_line, {});
        const bool many = paths.size() > 1;
        std::string question =
            std::string(many ? r::components_question_many : r::components_question_one) + "\r\n";
        for (const std::string& path : paths)
            question += component_module_name(path) + "\r\n";
        question += "\r\n";
        question += std::string(many ? r::components_trust_many : r::components_trust_one) + "\r\n\r\n" +
                    r::components_continue;
        service_ptr_t<popup_message_v3> box;
        if (!std_api_try_get(box)) return;
        std::shared_ptr<bool> gone = m_destroyed;
        popup_message_v3::query q;
        q.title = r::components_installer_title;
        q.message = question.c_str();
        q.buttons = popup_message_v3::buttonYes | popup_message_v3::buttonNo;
        q.defaultButton = popup_message_v3::buttonNo;
        q.icon = popup_icon::warning;
        q.parent = ui::detail::to_handle(m_window);
        q.reply = new service_impl_t<answer_notify>([this, gone, paths](uint32_t answer) {
            if (*gone || answer != popup_message_v3::buttonYes) return;
            std::vector<install_request> requests;
            for (const std::string& path : paths)
                requests.push_back({path, {}, {}});
            install(requests, true);
        });
        box->show_query_async(q);
    }

    void context_menu(int x, int y) {
        if (m_busy) {
            ui::MessageBeep(0);
            return;
        }
        std::size_t item = CListControlOwnerData::npos;
        if (x == -1 && y == -1) {
            item = m_list.GetFocusItem();
            if (item == CListControlOwnerData::npos || item >= m_rows.size()) return;
            const ui::RECT rect = m_list.GetItemRect(item);
            ui::POINT at{rect.left, rect.bottom};
            ui::ClientToScreen(m_list.m_hWnd, &at);
            x = at.x;
            y = at.y;
        } else {
            ui::POINT client{x, y};
            ui::ScreenToClient(m_list.m_hWnd, &client);
            if (std::size_t hit; m_list.ItemFromPoint(client, hit) && hit < m_rows.size()) item = hit;
            if (item == CListControlOwnerData::npos) return;
        }
        m_list.SelectSingle(item);
        const component_row row = m_rows[item];
        const bool about = row.module == "Core" || !about_text(row).empty();
        ui::HMENU menu = ui::CreatePopupMenu();
        ui::AppendMenu(menu, ui::MF_STRING | (about ? 0 : ui::MF_GRAYED), r::components_command_about,
                       r::components_menu_about);
        ui::AppendMenu(menu, ui::MF_STRING | (row.install_name.empty() ? ui::MF_GRAYED : 0),
                       r::components_command_remove, r::components_menu_remove);
        if (about) menu_item_set_default(menu, r::components_command_about);
        const int chosen = popup_menu_clamped(
            menu, ui::TPM_RETURNCMD | ui::TPM_NONOTIFY | ui::TPM_RIGHTBUTTON, x, y, m_window);
        ui::DestroyMenu(menu);
        if (m_busy) {
            ui::MessageBeep(0);
            return;
        }
        if (chosen == r::components_command_about) show_about(item);
        if (chosen == r::components_command_remove) {
            if (row.install_name.empty())
                ui::MessageBeep(0);
            else
                remove(row.install_name);
        }
    }

    std::string about_text(const component_row& row) {
        if (row.service_index < 0) return {};
        service_enum_t<componentversion> services;
        service_ptr_t<componentversion> service;
        for (int64_t i = 0; services.next(service); ++i)
            if (i == row.service_index) {
                zcl::stringLite text;
                service->get_about_message(text);
                return text.c_str();
            }
        return {};
    }

    void show_about(std::size_t item) {
        if (item >= m_rows.size()) {
            ui::MessageBeep(0);
            return;
        }
        const component_row& row = m_rows[item];
        if (row.module == "Core") {
            service_ptr_t<mainmenu_commands> set;
            uint32_t index = 0;
            if (command_locator::get()->find_main_command(guid_command_about, set, index))
                set->execute_command(index, {});
            return;
        }
        const std::string text = about_text(row);
        if (text.empty()) {
            ui::MessageBeep(0);
            return;
        }
        popup_message_show(text.c_str(), ("About " + row.name).c_str(), popup_icon::none);
    }

    void clear_sort_arrow() { header_set_sort_indicator(m_list.GetHeaderCtrl(), -1, true); }
    void set_sort_arrow() {
        header_set_sort_indicator(m_list.GetHeaderCtrl(), g_sort_column, g_sort_direction > 0);
    }

    void mark_changed() {
        if (m_changed) return;
        m_changed = true;
        m_callback->on_state_changed();
    }

    void check_done(update_check_job& job, bool aborted) {
        set_busy(false);
        if (aborted) return;
        if (!job.log.empty()) show_information(job.log);
        if (!job.entries.empty()) show_updates(std::move(job.entries));
    }

    void show_updates(std::vector<component_update_entry> entries) override {
        m_updates.set_entries(std::move(entries));
        set_busy(true);
        m_updates.create(*this);
    }
    ui::HWND updates_window() const override { return m_updates.window(); }

    // ---- IListControlOwnerDataHost ----

    size_t listGetItemCount(ctx_t) override { return m_rows.size(); }
    std::string listGetSubItemText(ctx_t, size_t item, size_t sub) override {
        if (item >= m_rows.size()) return {};
        const component_row& row = m_rows[item];
        return sub == 0 ? row.name : sub == 1 ? row.version : sub == 2 ? row.module : std::string();
    }
    bool listIsSubItemGrayed(ctx_t, size_t item, size_t) override {
        return item < m_rows.size() && m_rows[item].install_name.empty();
    }
    void listExecuteItem(ctx_t, size_t item) override { show_about(item); }
    void listColumnHeaderClick(ctx_t, size_t column) override {
        const int c = static_cast<int>(column);
        g_sort_direction = c == g_sort_column ? -g_sort_direction : 1;
        g_sort_column = c;
        sort_component_rows(m_rows, g_sort_column, g_sort_direction);
        m_list.ReloadData();
        set_sort_arrow();
    }
    bool listRemoveItems(ctx_t, const zcl::bit_array& items) override {
        std::set<std::string> names;
        for (std::size_t i = 0; i < m_rows.size(); ++i)
            if (items.get(i) && !m_rows[i].install_name.empty()) names.insert(m_rows[i].install_name);
        for (const std::string& name : names)
            remove(name);
        return false;
    }
    // Files dropped from outside; the rows themselves are never dragged.
    uint32_t listDragDropTypes(ctx_t) override { return 2; }
    ui::DWORD listDragDropAccept(ctx_t, ui::IDataObject* data, bool& showDropMark) override {
        showDropMark = false;
        return dropped_paths(data).empty() ? ui::DROPEFFECT_NONE : ui::DROPEFFECT_COPY;
    }
    void listOnDrop(ctx_t, ui::IDataObject* data, ui::POINT) override { files_dropped(data); }

    void files_dropped(ui::IDataObject* data) {
        if (m_busy) {
            ui::MessageBeep(0);
            return;
        }
        std::vector<install_request> requests;
        for (const std::string& path : dropped_paths(data))
            requests.push_back({path, {}, {}});
        if (requests.empty()) {
            ui::MessageBeep(0);
            return;
        }
        install(requests, true);
    }

    static std::vector<std::string> dropped_paths(ui::IDataObject* data) {
        zcl::mem_block bytes;
        if (!data || ui::FAILED(dataobject_get_bytes(data, ui::CF_HDROP, bytes))) return {};
        return ui::paths_from_hdrop(std::span<const ui::BYTE>(bytes.as<const ui::BYTE>(), bytes.size));
    }

    service_ptr_t<preferences_page_callback> m_callback;
    CListControlOwnerData m_list;
    ui::HWND m_window = nullptr;
    ui::HFONT m_bold = nullptr;
    std::vector<component_row> m_rows;
    std::set<std::string, std::function<bool(const std::string&, const std::string&)>> m_program_folder{
        [](const std::string& a, const std::string& b) { return stricmp_utf8(a.c_str(), b.c_str()) < 0; }};
    std::vector<std::string> m_command_line;
    std::shared_ptr<bool> m_destroyed = std::make_shared<bool>(false);
    component_updates_dialog m_updates;
    bool m_busy = false;
    bool m_changed = false;
};

// "/addcomponent" followed by package paths.
class addcomponent_handler : public commandline_handler {
public:
    result on_token(const char* token) override {
        if (stricmp_utf8(token, "/addcomponent") != 0) return not_handled;
        m_paths.clear();
        return collect_files;
    }
    void add_file_argument(const char* path) override { m_paths.emplace_back(path); }
    void end_of_file_arguments() override {
        std::vector<std::string> paths = std::exchange(m_paths, {});
        if (paths.empty()) return;
        if (!ModalDialog_CanCreateNew()) {
            ModalDialog_PokeExisting();
            return;
        }
        if (service_ptr_t<ui_control> control; std_api_try_get(control))
            control->show_preferences(components_page_guid);
        components_page* page = components_page_current();
        if (page && ui::IsWindowVisible(page->window()) && ui::IsWindowEnabled(page->window()))
            page->queue_command_line(std::move(paths));
    }
    bool takes_folders() override { return false; }

private:
    std::vector<std::string> m_paths;
};

service_factory_t<addcomponent_handler, commandline_handler> g_addcomponent_handler;
service_factory_single_t<components_page_service, preferences_page> g_components_page;

} // namespace

components_page* components_page_current() {
    return g_current;
}

CListControlOwnerData* components_page_list(ui::HWND page) {
    CComponentsDialog* self = CComponentsDialog::of(page);
    return self ? &self->list() : nullptr;
}

const char* components_page_service::get_name() {
    return r::components_page_name;
}

bool components_page_service::get_help_url(zcl::string_base& out) {
    out.set_bounded(preferences_page_help_url(get_guid(), get_name()).c_str());
    return true;
}

service_ptr_t<preferences_page_instance>
components_page_service::instantiate(platform::window_handle parent,
                                     service_ptr_t<preferences_page_callback> callback) {
    service_ptr_t<CComponentsDialog> page = new service_impl_t<CComponentsDialog>(std::move(callback));
    page->create(ui::detail::to_hwnd(parent));
    return page;
}

} // namespace tlyn_shell
