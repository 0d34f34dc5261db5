// Dialog 695: the page tree, the page area, the buttons, history, help and
// what the dialog remembers between openings.
#include "player/shell/preferences/preferences_dialog.h"

#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/zcl/format.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/common/tooltip.h"
#include "platform/ui/controls/views/tree_view.h"
#include "platform/ui/core/accessibility.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "player/core/commands/core_commands.h"
#include "player/core/startup/startup.h"
#include "player/core/ui/advanced_page.h"
#include "player/shell/preferences/legacy_page_wrapper.h"
#include "player/shell/preferences/preferences_host.h"
#include "player/shell/preferences/preferences_tree.h"
#include "player/shell/res/dialogs.h"
#include "player/shell/res/strings.h"
#include "player/shell/ui/message_box.h"
#include "player/shell/ui/middle_button_scroll.h"
#include "player/shell/ui/ui_control.h"
#include "sdk/config/cfg_var.h"
#include "sdk/config/config_io.h"
#include "sdk/config/config_store.h"
#include "sdk/metadb/library_manager.h"
#include "sdk/net/web_address_opener.h"
#include "sdk/playback/playback_control.h"
#include "sdk/service/console.h"
#include "sdk/service/core_api.h"
#include "sdk/threads/async_task_manager.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/threads/message_loop.h"
#include "sdk/ui/mainmenu.h"
#include "sdk/ui/modal_dialog.h"
#include "sdk/ui/popup_message.h"
#include "sdk/ui/ui_selection.h"
#include "sdk/ui/user_interface.h"
#include "uilib/dark_mode.h"
#include "uilib/dark_mode_hooks.h"
#include "uilib/dialog/popup_helpers.h"

namespace tlyn_shell {

namespace {

using namespace preferences_state;
namespace r = tlyn_shell::res;

// The application commands of the browser's back and forward keys.
constexpr ui::UINT wm_appcommand = 0x0319;
constexpr int appcommand_browser_backward = 1;
constexpr int appcommand_browser_forward = 2;
constexpr ui::UINT wm_syscommand = 0x0112;
constexpr uintptr_t vk_f1 = 0x70;
// Compared only after the low four bits of the WM_SYSCOMMAND parameter are masked off, as the
// system uses them itself. filter_message posts this same command for F1, so both ways to help end
// in one place.
constexpr ui::WPARAM sc_contexthelp = 0xF180;

preferences_dialog_creator g_creator;
preferences_program g_real_program;
// Null means the real program. The pointer is not owned.
preferences_program* g_program = nullptr;

// Looked up at each call, so a replacement set by set_preferences_program also takes effect for a
// dialog that is already open.
preferences_program& program() {
    return g_program ? *g_program : g_real_program;
}

// Where the dialog stood: its top left corner in dialog units.
constexpr GUID preferences_position_guid = {
    0xF90B10FB, 0xD8FE, 0x461A, {0x81, 0x54, 0x46, 0x64, 0xB7, 0xE8, 0xAE, 0xE9}};
// Holds two 32-bit integers, x then y. restore_position ignores a blob of another size.
config_blob_value cfg_preferences_position(preferences_position_guid);

// The page last shown in this process; read from the store on first need.
GUID g_last_page{};

// Gives an empty pointer when the store service is not available. Callers test for that and go on
// without remembered values.
tlyn::configStore::ptr store() {
    tlyn::configStore::ptr out;
    std_api_try_get(out);
    return out;
}

// The entry show_preferences asked for goes to the Advanced page once that
// page is shown.
void hand_over_advanced_entry() {
    // The zero GUID means that no entry was asked for.
    const GUID entry = take_requested_advanced_entry();
    if (entry != GUID{}) tlyn_core::advconfig_page_show_entry(entry);
}

// The zero GUID doubles as "not read yet", so while nothing usable is stored each call asks the
// store again. Once a page is known, the store is not read again in this process, and show_page
// keeps the value current.
GUID read_last_page() {
    if (g_last_page != GUID{}) return g_last_page;
    auto config = store();
    if (config.is_empty()) return GUID{};
    tlyn::string::ptr text = config->getConfigString(preferences_last_page_key, nullptr);
    // Text that is no GUID reads as none.
    if (text.is_valid()) g_last_page = zcl::text_to_guid(text->c_str());
    return g_last_page;
}

ui::HWND to_hwnd(platform::window_handle window) {
    return ui::detail::to_hwnd(window);
}

class preferences_dialog;
// The one open dialog, or null. It is set at the start of init and cleared in destroyed, so the
// functions at the end of the file see the dialog only while its window is usable.
preferences_dialog* g_dialog = nullptr;

// The dialog object lives as long as its window: preferences_dialog_open allocates it, proc ties
// it to the window at WM_INITDIALOG and deletes it at WM_NCDESTROY. The tree's selection drives
// the pages: whatever wants another page selects its item, and the resulting notification runs
// show_page. m_host keeps the page instances, the history and the work of Apply, and calls back
// through preferences_host_actions.
class preferences_dialog final : public preferences_host_actions,
                                 private quit_blocker,
                                 private message_filter,
                                 private ui_config_callback {
public:
    explicit preferences_dialog(const GUID& requested) : m_requested(requested) {}
    ~preferences_dialog() {
        if (g_dialog == this) g_dialog = nullptr;
    }

    // Until WM_INITDIALOG has stored the object, earlier messages such as WM_SETFONT find a null
    // pointer and get the default handling.
    static ui::INT_PTR proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
        if (msg == ui::WM_INITDIALOG) {
            auto* self = reinterpret_cast<preferences_dialog*>(lparam);
            ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, lparam);
            self->m_hwnd = hwnd;
            self->init();
            // FALSE keeps the focus that init gave to the OK button.
            return ui::FALSE;
        }
        auto* self = reinterpret_cast<preferences_dialog*>(ui::GetWindowLongPtr(hwnd, ui::DWLP_USER));
        if (!self) return ui::FALSE;
        // The last message a window receives, hence the place to free the object. The pointer is
        // cleared first so that nothing can reach the object through the window afterwards.
        if (msg == ui::WM_NCDESTROY) {
            ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, 0);
            delete self;
            return ui::FALSE;
        }
        return self->handle(msg, wparam, lparam);
    }

    // Selecting a page from outside the tree (opening at a page, history).
    void select(const GUID& guid) {
        // A disabled dialog or page means that a modal child window is open over it, and the page
        // must not change beneath that window.
        if (!ui::IsWindowEnabled(m_hwnd) || (m_page_wnd && !ui::IsWindowEnabled(m_page_wnd))) return;
        const std::size_t index = m_tree.find(guid);
        if (index == preferences_tree::npos) return;
        ui::HWND tree = ui::GetDlgItem(m_hwnd, r::preferences_tree);
        // The selection is cleared first so that choosing the item counts as a change even if it
        // is already the selected one. notify ignores the clearing, since it carries no item.
        ui::SendMessage(tree, ui::TVM_SELECTITEM, ui::TVGN_CARET, 0);
        if (m_items[index])
            ui::SendMessage(tree, ui::TVM_SELECTITEM, ui::TVGN_CARET,
                            reinterpret_cast<ui::LPARAM>(m_items[index]));
    }

    ui::HWND hwnd() const { return m_hwnd; }
    bool page_enabled() const { return !m_page_wnd || ui::IsWindowEnabled(m_page_wnd); }
    const GUID& shown() const { return m_shown; }

private:
    // ---- preferences_host_actions ----

    void post_state_update() override { ui::PostMessage(m_hwnd, preferences_state_message, 0, 0); }
    // While the host is busy, the dialog is registered as a quit blocker, and get_description
    // supplies the text that names the running task.
    void busy_changed(bool busy) override {
        service_ptr_t<quit_blocker_registry> registry;
        if (!std_api_try_get(registry)) return;
        if (busy)
            registry->register_blocker(this);
        else
            registry->unregister_blocker(this);
        m_blocker_registered = busy;
    }
    bool confirm_restart() override { return program().confirm_restart(m_hwnd); }
    void acquire_transaction() override { program().acquire_transaction(); }
    void release_transaction() override { program().release_transaction(); }
    bool is_exiting() override { return program().is_exiting(); }
    void restart_playback() override { program().restart_playback(); }
    void save_configuration() override { program().save_configuration(); }
    void refresh_library() override { program().refresh_library(); }
    void report_failure(const std::string& text) override { show_tip(text); }

    void get_description(zcl::string_base& out) override { out.set_bounded(r::preferences_busy_task); }

    // F1 while the dialog is the active window opens the shown page's help.
    bool filter_message(platform::message* msg) override {
        // The key message may be addressed to a control deep inside the page, so the test is on
        // the active window and not on the message's target. Returning true takes the key out of
        // further processing; help itself runs later, from the posted command.
        if (msg->id != ui::WM_KEYDOWN || msg->wparam != vk_f1 || ui::GetActiveWindow() != m_hwnd)
            return false;
        ui::PostMessage(m_hwnd, wm_syscommand, sc_contexthelp, -1);
        return true;
    }

    void ui_fonts_changed() override {}
    void ui_colors_changed() override { update_dark_mode(); }

    // Dark when the user interface is and the shown page can draw dark.
    void update_dark_mode() {
        bool dark = false;
        service_ptr_t<ui_config_manager> config;
        // Starts as a value other than 0, since 0 is the answer that means dark. A missing service
        // or a query that fails leaves the dialog light.
        uint32_t answer = 0xFFFFFF;
        if (std_api_try_get(config) && config->query_color(ui_config_colors::dark_mode, answer))
            dark = answer == 0;
        // A page without the dark flag turns the whole dialog light, so that the frame and the
        // page do not differ. With no page shown yet, the interface's setting alone decides.
        if (dark) {
            auto current = m_host.instance(m_shown);
            if (current.is_valid() && !(current->get_state() & preferences_state::dark_mode_supported))
                dark = false;
        }
        m_dark = dark;
        dark_mode_set_theme(m_hwnd, dark, nullptr);
        ui::SendMessage(m_hwnd, dark_mode_message_id(), dark ? 1 : 0, 0);
        // The shown page follows: a page that takes part sets its own look.
        if (m_page_wnd) ui::SendMessage(m_page_wnd, dark_mode_message_id(), dark ? 1 : 0, 0);
    }

public:
    bool dark() const { return m_dark; }

private:
    // ---- Messages ----

    ui::INT_PTR handle(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
        switch (msg) {
        // The host is told first that its posted message has arrived, and then the buttons are
        // worked out from its state. Going through the message queue lets a page report a change
        // from within its own handlers without the buttons being recalculated in the middle of
        // them.
        case preferences_state_message:
            m_host.state_update_arrived();
            update_buttons();
            return ui::TRUE;
        case ui::WM_COMMAND:
            // Only notification code 0, a button click, counts as a command.
            if (ui::HIWORD(wparam) != 0) return ui::FALSE;
            command(ui::LOWORD(wparam));
            return ui::TRUE;
        case ui::WM_CLOSE:
            close();
            return ui::TRUE;
        case ui::WM_NOTIFY:
            return notify(reinterpret_cast<const ui::NMHDR*>(lparam));
        case wm_appcommand:
            // The upper word carries the command together with bits for the device that sent it,
            // which the mask removes: 0x8001 becomes 1, the back command. Other commands give step
            // 0, which navigate ignores.
            navigate(
                (ui::HIWORD(static_cast<ui::DWORD>(lparam)) & ~0xF000) == appcommand_browser_backward  ? -1
                : (ui::HIWORD(static_cast<ui::DWORD>(lparam)) & ~0xF000) == appcommand_browser_forward ? 1
                                                                                                       : 0);
            return ui::TRUE;
        case wm_syscommand:
            if ((wparam & 0xFFF0) != sc_contexthelp) return ui::FALSE;
            help();
            return ui::TRUE;
        case ui::WM_MOVE:
            hide_tip();
            return ui::FALSE;
        case ui::WM_ACTIVATE:
            // A low word of 0 means the window is being deactivated, and a balloon should not stay
            // behind on top of other windows.
            if (ui::LOWORD(wparam) == 0) hide_tip();
            return ui::FALSE;
        case ui::WM_GETOBJECT:
            // A screen reader reads the windows: views that draw their own
            // state pictures keep the standard ones from now on.
            if (static_cast<ui::LONG>(lparam) == ui::OBJID_CLIENT) ui::acc::set_client_object_requested(true);
            return ui::FALSE;
        case ui::WM_WINDOWPOSCHANGED:
            if (service_ptr_t<object_notify_registry> registry; std_api_try_get(registry))
                registry->notify(reinterpret_cast<const void*>(lparam));
            return ui::FALSE;
        case ui::WM_DESTROY:
            destroyed();
            return ui::FALSE;
        default:
            return ui::FALSE;
        }
    }

    // The order matters. The position is restored before the window is shown, so it does not jump.
    // The tree is filled before a page is selected, and selecting one runs show_page before this
    // function goes on. The window appears last, with its page already in place.
    void init() {
        g_dialog = this;
        modeless_dialog_registry::set_registered(ui::detail::to_handle(m_hwnd), true);
        if (service_ptr_t<message_loop_registry> loop; std_api_try_get(loop)) {
            loop->add_message_filter_all(this);
            m_filter_registered = true;
        }
        restore_position();
        // The hooks give the dialog and its own controls the dark palette
        // while dark; the interface's colour changes decide it again, as
        // the shown page allows.
        m_dark_hooks = tlyn::dark_mode_hooks_attach(m_hwnd);
        if (std_api_try_get(m_config)) m_config->add_callback(this);
        GUID last = read_last_page();
        if (last == GUID{}) last = display_preferences_page;
        // Sets the fallback too, so that destroyed has a page to store even if none could be
        // shown.
        g_last_page = last;

        ui::HWND tree = ui::GetDlgItem(m_hwnd, r::preferences_tree);
        attach_middle_button_scroll(tree);
        ui::SendMessage(tree, ui::TVM_SETINDENT, 0, 0);
        m_tree = preferences_tree::collect();
        insert_items(tree);

        // The first candidate that the tree contains and that got an item wins. If the requested
        // page belongs to a component that is no longer there, the page shown last opens instead,
        // and after that the invalid_component_branch entry.
        for (const GUID& guid : {m_requested, last, invalid_component_branch}) {
            if (guid == GUID{} || m_tree.find(guid) == preferences_tree::npos) continue;
            const auto index = m_tree.find(guid);
            if (m_items[index]) {
                ui::SendMessage(tree, ui::TVM_SELECTITEM, ui::TVGN_CARET,
                                reinterpret_cast<ui::LPARAM>(m_items[index]));
                break;
            }
        }
        // show_page normally decides the look. When no candidate could be shown, it has to be done
        // here.
        if (m_shown == GUID{}) update_dark_mode();
        ui::SetFocus(tree);
        ui::ShowWindow(m_hwnd, ui::SW_SHOW);
        // show_page and the lines above leave the focus on the tree; the opened dialog starts on
        // OK.
        ui::SetFocus(ui::GetDlgItem(m_hwnd, ui::IDOK));
        update_buttons();
    }

    void insert_items(ui::HWND tree) {
        // m_items runs parallel to the tree's entries: the same index gives the entry and its
        // item. Entries the walk does not reach, and failed insertions, stay null, which is why
        // init and select test the item before using it.
        m_items.assign(m_tree.entries().size(), nullptr);
        auto config = store();
        std::vector<ui::HTREEITEM> parents;
        // Needs parents before their children. Cutting the stack to the entry's depth leaves its
        // ancestors: after an item at depth 2 the stack holds three, and a following entry at
        // depth 1 cuts it to one, whose item is the parent. The new item is then pushed for its
        // own children.
        m_tree.walk([&](std::size_t index, int depth) {
            const auto& entry = m_tree.entries()[index];
            parents.resize(static_cast<std::size_t>(depth));
            ui::TVINSERTSTRUCT in;
            in.hParent = depth == 0 ? ui::TVI_ROOT : parents.back();
            in.hInsertAfter = ui::TVI_LAST;
            in.item.mask = ui::TVIF_TEXT | ui::TVIF_PARAM | ui::TVIF_STATE;
            in.item.pszText = const_cast<char*>(entry.name.c_str());
            // notify gets this index back with each notification and uses it to find the entry.
            in.item.lParam = static_cast<ui::LPARAM>(index);
            // A branch with no stored value, or without a store at all, starts closed.
            const bool open =
                config.is_valid() && config->getConfigInt(preferences_branch_key(entry.guid).c_str(), 0) != 0;
            in.item.state = open ? ui::TVIS_EXPANDED : 0;
            in.item.stateMask = ui::TVIS_EXPANDED;
            auto item = reinterpret_cast<ui::HTREEITEM>(
                ui::SendMessage(tree, ui::TVM_INSERTITEM, 0, reinterpret_cast<ui::LPARAM>(&in)));
            m_items[index] = item;
            parents.push_back(item);
        });
    }

    ui::INT_PTR notify(const ui::NMHDR* header) {
        if (header->idFrom != static_cast<ui::UINT_PTR>(r::preferences_tree)) return ui::FALSE;
        const auto* tv = reinterpret_cast<const ui::NMTREEVIEW*>(header);
        // A dialog procedure cannot return a notification's result directly: it goes into
        // DWLP_MSGRESULT, and TRUE is returned to say that it is there. TRUE as the result refuses
        // the new selection, which holds the tree still while a page is being switched or Apply is
        // at work.
        if (header->code == ui::TVN_SELCHANGING) {
            const bool refuse = m_host.switching() || m_host.busy();
            ui::SetWindowLongPtr(m_hwnd, ui::DWLP_MSGRESULT, refuse ? ui::TRUE : ui::FALSE);
            return ui::TRUE;
        }
        if (header->code == ui::TVN_SELCHANGED) {
            // No item means that select has just cleared the selection; the page shown stays until
            // the next notification names one.
            if (!tv->itemNew.hItem) return ui::TRUE;
            // An exception must not travel through the window system's callback, so it ends here
            // in a message. The close is posted and not made directly, because the tree is still
            // in the middle of its notification.
            try {
                show_page(static_cast<std::size_t>(tv->itemNew.lParam));
            } catch (const std::exception& e) {
                const std::string text = std::string(r::preferences_refresh_failure) + ": " + e.what();
                popup_message_show(text.c_str(), r::information_title, popup_icon::error);
                ui::PostMessage(m_hwnd, ui::WM_CLOSE, 0, 0);
            }
            return ui::TRUE;
        }
        // Each expansion is stored at once under the branch's own key, where insert_items reads it
        // the next time the dialog opens.
        if (header->code == ui::TVN_ITEMEXPANDED) {
            const std::size_t index = static_cast<std::size_t>(tv->itemNew.lParam);
            if (index >= m_tree.entries().size()) return ui::TRUE;
            if (auto config = store(); config.is_valid())
                config->setConfigInt(preferences_branch_key(m_tree.entries()[index].guid).c_str(),
                                     tv->action == ui::TVE_COLLAPSE ? 0 : 1);
            return ui::TRUE;
        }
        return ui::FALSE;
    }

    // The n-th service of the page class.
    static service_ptr_t<preferences_page> page_service(std::size_t n) {
        // Counts through a fresh enumeration each time, so an entry's service_index is right only
        // while the services are listed in the order they had when the tree was collected. An
        // index past the end gives an empty pointer.
        service_enum_t<preferences_page> pages;
        service_ptr_t<preferences_page> page;
        for (std::size_t i = 0; pages.next(page); ++i)
            if (i == n) return page;
        return {};
    }

    ui::HWND child_dialog(int id, const std::string& text = {}) {
        ui::HWND page = ui::CreateDialogParam(r::module(), id, m_hwnd, &placeholder_proc, 0);
        if (page && !text.empty()) ui::SetDlgItemText(page, r::preferences_error_text, text.c_str());
        return page;
    }
    static ui::INT_PTR placeholder_proc(ui::HWND, ui::UINT msg, ui::WPARAM, ui::LPARAM) {
        return msg == ui::WM_INITDIALOG ? ui::TRUE : ui::FALSE;
    }

    // Three kinds of entry end up as one type. A branch gets an empty page, a service with the v3
    // interface makes its own instance, and an older service only creates a window, which
    // make_legacy_page wraps. The host's callback goes to v3 pages alone.
    service_ptr_t<preferences_page_instance> create_instance(const preferences_tree_entry& entry,
                                                             uint32_t legacy_flags) {
        if (entry.is_branch)
            return make_legacy_page(ui::detail::to_handle(child_dialog(r::preferences_branch_page)),
                                    legacy_flags);
        std::string error;
        try {
            auto page = page_service(entry.service_index);
            if (page.is_empty()) throw std::runtime_error(r::preferences_page_instantiation_failed);
            service_ptr_t<preferences_page_v3> v3;
            if (page->service_query_t(v3)) {
                auto instance = v3->instantiate(ui::detail::to_handle(m_hwnd), m_host.callback());
                if (instance.is_empty()) throw std::runtime_error(r::preferences_page_instantiation_failed);
                return instance;
            }
            const platform::window_handle window = page->create(ui::detail::to_handle(m_hwnd));
            if (!window) throw std::runtime_error(r::preferences_page_instantiation_failed);
            return make_legacy_page(window, legacy_flags);
        } catch (const std::exception& e) {
            // The failure is turned into a page and not passed on, so one broken component costs
            // its own page and not the dialog. Without a text to show, the empty branch page
            // stands in.
            error = e.what();
        }
        console_broadcast((std::string(r::preferences_page_failed) + ": " + error).c_str());
        ui::HWND page = error.empty() ? child_dialog(r::preferences_branch_page)
                                      : child_dialog(r::preferences_error_page, error);
        // Gets the dark flag only, without the resettable flag that show_page may have put into
        // legacy_flags.
        return make_legacy_page(ui::detail::to_handle(page), preferences_state::dark_mode_supported);
    }

    void show_page(std::size_t index) {
        if (index >= m_tree.entries().size()) return;
        const auto& entry = m_tree.entries()[index];
        // Choosing the shown page again does nothing. reset_page clears m_shown beforehand to get
        // past this test when it needs the page rebuilt.
        if (m_host.switching() || entry.guid == m_shown || !ui::IsWindowEnabled(m_hwnd) ||
            (m_page_wnd && !ui::IsWindowEnabled(m_page_wnd)))
            return;
        // Moving through the history must not add to it, or going back would push the page it
        // arrives at as a new step.
        if (!m_navigating) m_host.history_push(entry.guid);
        m_host.set_switching(true);
        // Ends the switching state on each way out, including an exception from a page. Otherwise
        // the tree would go on refusing selections and close would refuse to run.
        struct restore {
            preferences_host& host;
            ~restore() { host.set_switching(false); }
        } restore_switching{m_host};
        // The old page is hidden and not destroyed. Its instance stays with m_host, so edits not
        // yet applied are still there when the user returns.
        if (m_page_wnd) ui::ShowWindow(m_page_wnd, ui::SW_HIDE);

        // Starting flags for a page that cannot report its own state. An older service adds the
        // resettable flag if it says it can be reset.
        uint32_t legacy_flags = preferences_state::dark_mode_supported;
        bool has_v3 = false;
        if (!entry.is_branch) {
            if (auto page = page_service(entry.service_index); page.is_valid()) {
                if (page->reset_query()) legacy_flags |= resettable;
                service_ptr_t<preferences_page_v3> v3;
                has_v3 = page->service_query_t(v3);
            }
        }
        auto instance = m_host.instance(entry.guid);
        // A page is created the first time it is shown; later visits find the instance in the
        // host.
        if (instance.is_empty()) {
            instance = create_instance(entry, legacy_flags);
            m_host.add_instance(entry.guid, instance);
        }
        m_legacy = !entry.is_branch && !has_v3;
        m_shown_branch = entry.is_branch;
        g_last_page = entry.guid;
        m_shown = entry.guid;
        m_host.set_current(entry.guid);
        m_page_wnd = to_hwnd(instance->get_wnd());
        if (m_page_wnd) {
            // With this style the dialog manager steps into the page, so that Tab reaches its
            // controls.
            ui::SetWindowLongPtr(m_page_wnd, ui::GWL_EXSTYLE,
                                 ui::GetWindowLongPtr(m_page_wnd, ui::GWL_EXSTYLE) | ui::WS_EX_CONTROLPARENT);
            // The page covers the placeholder control. Its screen rectangle is converted to the
            // dialog's coordinates, and using the placeholder as the window to insert after gives
            // the page its place in the Tab order.
            ui::HWND area = ui::GetDlgItem(m_hwnd, r::preferences_page_area);
            ui::RECT rect;
            ui::GetWindowRect(area, &rect);
            ui::POINT at{rect.left, rect.top};
            ui::ScreenToClient(m_hwnd, &at);
            ui::SetWindowPos(m_page_wnd, area, at.x, at.y, rect.right - rect.left, rect.bottom - rect.top,
                             ui::SWP_NOACTIVATE | ui::SWP_SHOWWINDOW);
        }
        // The control that had the focus may belong to the page just hidden, so the focus moves to
        // the tree.
        ui::SetFocus(ui::GetDlgItem(m_hwnd, r::preferences_tree));
        update_buttons();
        const std::string title = std::string(r::preferences_title) + ": " + entry.name;
        ui::SetWindowText(m_hwnd, title.c_str());
        // Has to come after m_shown and m_page_wnd are set: it asks the shown page whether it can
        // draw dark, then sends the result to its window.
        update_dark_mode();
        if (entry.guid == advanced_preferences_page) hand_over_advanced_entry();
    }

    // The host makes the decisions. OK, Cancel and Reset all share one answer, while Apply and
    // Reset page each have their own.
    void update_buttons() {
        if (!m_hwnd) return;
        const bool closable = m_host.close_enabled();
        ui::EnableWindow(ui::GetDlgItem(m_hwnd, r::preferences_apply), m_host.apply_enabled());
        ui::EnableWindow(ui::GetDlgItem(m_hwnd, ui::IDOK), closable);
        ui::EnableWindow(ui::GetDlgItem(m_hwnd, ui::IDCANCEL), closable);
        ui::EnableWindow(ui::GetDlgItem(m_hwnd, r::preferences_reset_all), closable);
        ui::EnableWindow(ui::GetDlgItem(m_hwnd, r::preferences_reset_page), m_host.reset_page_enabled());
    }

    void command(int id) {
        switch (id) {
        case ui::IDOK:
            // OK closes the dialog only when everything was applied; after a failure it stays open
            // with the balloon at the button.
            if (apply(ui::IDOK)) close();
            return;
        case ui::IDCANCEL:
            close();
            return;
        case r::preferences_apply:
            apply(r::preferences_apply);
            return;
        case r::preferences_reset_page:
            reset_page();
            return;
        case r::preferences_reset_all:
            mainmenu_commands::g_execute(tlyn_core::guid_command_reset_configuration);
            return;
        default:
            return;
        }
    }

    bool apply(int button) {
        // Recorded before the host starts, because a failure is reported during apply and show_tip
        // places the balloon at this button.
        m_pressed = button;
        hide_tip();
        const bool done = m_host.apply();
        if (!m_hwnd || !ui::IsWindow(m_hwnd)) return done;
        // After a successful Apply its button is about to be disabled, and a disabled button that
        // keeps the focus would leave the keyboard without a target. The focus moves to OK first.
        if (done && ui::GetFocus() == ui::GetDlgItem(m_hwnd, r::preferences_apply))
            ui::SetFocus(ui::GetDlgItem(m_hwnd, ui::IDOK));
        update_buttons();
        return done;
    }

    // There are two ways to reset. A page with its own reset is only told to do it, and the user
    // can still cancel. An older page is reset through its service at once and then rebuilt, so it
    // asks beforehand.
    void reset_page() {
        if (!ModalDialog_CanCreateNew()) {
            modal_dialog_poke_existing();
            return;
        }
        if (!ui::IsWindowEnabled(m_hwnd) || (m_page_wnd && !ui::IsWindowEnabled(m_page_wnd))) return;
        auto instance = m_host.instance(m_shown);
        if (instance.is_empty()) return;
        if (m_legacy) {
            popup_message_v3::query q;
            q.title = r::warning_title;
            q.message = r::preferences_reset_page_question;
            q.buttons = popup_message_v3::buttonYes | popup_message_v3::buttonNo;
            q.defaultButton = popup_message_v3::buttonNo;
            q.icon = popup_icon::warning;
            q.parent = ui::detail::to_handle(m_hwnd);
            if (message_box::run_modal(q) != popup_message_v3::buttonYes) return;
        }
        const uint32_t state = instance->get_state();
        // The old window and instance go first, then the service resets its settings, and
        // show_page builds a new page that reads them. m_shown is cleared so that show_page does
        // not take the page for the one already shown, and m_navigating keeps the rebuild out of
        // the history.
        if ((state & legacy_page) && !m_shown_branch) {
            const GUID guid = m_shown;
            const std::size_t index = m_tree.find(guid);
            if (m_page_wnd) ui::DestroyWindow(m_page_wnd);
            m_page_wnd = nullptr;
            m_host.remove_instance(guid);
            if (auto page = page_service(m_tree.entries()[index].service_index); page.is_valid())
                page->reset();
            m_shown = GUID{};
            m_navigating = true;
            show_page(index);
            m_navigating = false;
        } else if (state & resettable) {
            instance->reset();
        }
    }

    // A step of -1 goes back and 1 forward. At either end of the history nothing happens.
    void navigate(int step) {
        GUID to;
        if (step < 0 && !m_host.history_back(to)) return;
        if (step > 0 && !m_host.history_forward(to)) return;
        if (step == 0) return;
        m_navigating = true;
        select(to);
        m_navigating = false;
    }

    void help() {
        const std::size_t index = m_tree.find(m_shown);
        zcl::stringLite address;
        bool has = false;
        // A branch has no service behind it and so no help address; it gets the same message as a
        // page that offers none.
        if (index != preferences_tree::npos && !m_tree.entries()[index].is_branch)
            if (auto page = page_service(m_tree.entries()[index].service_index); page.is_valid())
                has = page->get_help_url(address);
        if (!has) {
            popup_message_show(r::preferences_no_help, r::information_title, popup_icon::information);
            return;
        }
        // The opener brings a running modal dialog forward instead, and hands
        // the address to xdg-open otherwise.
        service_ptr_t<web_address_opener> opener;
        if (std_api_try_get(opener)) opener->open(ui::detail::to_handle(m_hwnd), address.c_str());
    }

    void close() {
        // Refuses in the middle of a page switch, during Apply and while a modal child holds the
        // dialog or page disabled.
        if (m_host.switching() || m_host.busy() || !ui::IsWindowEnabled(m_hwnd) ||
            (m_page_wnd && !ui::IsWindowEnabled(m_page_wnd)))
            return;
        // The object is deleted inside this call, at WM_NCDESTROY, so neither this function nor
        // its callers may use a member afterwards.
        ui::DestroyWindow(m_hwnd);
    }

    // Runs while the window and its children still exist, which store_position needs to read the
    // rectangle. The message filter and the colour callback are taken back here because both hold
    // a pointer to this object, which is about to be freed.
    void destroyed() {
        if (g_dialog == this) g_dialog = nullptr;
        hide_tip();
        if (auto config = store(); config.is_valid() && g_last_page != GUID{})
            config->setConfigString(preferences_last_page_key, zcl::guid_to_text(g_last_page).c_str());
        store_position();
        if (m_filter_registered)
            if (service_ptr_t<message_loop_registry> loop; std_api_try_get(loop))
                loop->remove_message_filter(this);
        m_filter_registered = false;
        if (m_config.is_valid()) m_config->remove_callback(this);
        m_config.release();
        modeless_dialog_registry::set_registered(ui::detail::to_handle(m_hwnd), false);
        m_page_wnd = nullptr;
    }

    // The position in dialog units, so that it means the same place at
    // another DPI.
    void restore_position() {
        tlyn::memBlock::ptr block = cfg_preferences_position.get();
        int32_t at[2];
        // With nothing stored, or a blob of another size, the dialog stays where it was created.
        if (block.is_empty() || block->size() != sizeof(at)) return;
        std::memcpy(at, block->data(), sizeof(at));
        // MapDialogRect scales right and bottom like the other edges, so the point travels in
        // those two fields. With a font of 8 by 16 base units, (150, 100) becomes 300 and 200
        // pixels.
        ui::RECT units{0, 0, at[0], at[1]};
        ui::MapDialogRect(m_hwnd, &units);
        ui::SetWindowPos(m_hwnd, nullptr, units.right, units.bottom, 0, 0,
                         ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
    }
    void store_position() {
        ui::RECT window;
        if (!ui::GetWindowRect(m_hwnd, &window)) return;
        // Pixels per 1000 dialog units, for the way back.
        ui::RECT scale{0, 0, 1000, 1000};
        ui::MapDialogRect(m_hwnd, &scale);
        if (scale.right <= 0 || scale.bottom <= 0) return;
        // The reverse of restore_position. With that same font, 1000 units map to 2000 pixels each
        // way, so a window at (300, 200) is stored as 150 and 100. Measuring over 1000 units keeps
        // the rounding small, and a position left of or above the main screen stays negative.
        const int32_t at[2] = {static_cast<int32_t>(window.left * 1000 / scale.right),
                               static_cast<int32_t>(window.top * 1000 / scale.bottom)};
        cfg_preferences_position.set(at, sizeof(at));
    }

    void show_tip(const std::string& text) {
        // Points at the button last used to apply, or at Apply if none was pressed yet.
        ui::HWND button = ui::GetDlgItem(m_hwnd, m_pressed ? m_pressed : r::preferences_apply);
        try {
            m_tip.tooltip_show(text.c_str(), button);
        } catch (const std::exception& e) {
            // The failure still reaches the user through the console.
            console_broadcast((text + " (" + e.what() + ")").c_str());
        }
    }

    void hide_tip() {
        // The balloon has no window until it is first shown, and then there is nothing to hide.
        if (m_tip.window()) m_tip.tooltip_show(nullptr, nullptr);
    }

    ui::HWND m_hwnd = nullptr;
    // The page to open at; the zero GUID asks for none. Only init reads it.
    GUID m_requested;
    // Calls back into this object through the reference it is given.
    preferences_host m_host{*this};
    preferences_tree m_tree;
    std::vector<ui::HTREEITEM> m_items;
    // The zero GUID while no page is shown.
    GUID m_shown{};
    // The shown page's window, or null. Whether it is enabled also tells if the page has a modal
    // window of its own open.
    ui::HWND m_page_wnd = nullptr;
    // True when the shown page's service lacks the v3 interface, in which case reset_page asks
    // before it acts. False for branches.
    bool m_legacy = false;
    bool m_shown_branch = false;
    // Set while a selection comes from the history or from a rebuild, so that show_page leaves the
    // history alone.
    bool m_navigating = false;
    bool m_blocker_registered = false;
    int m_pressed = 0;
    CTooltipBalloon m_tip;
    bool m_filter_registered = false;
    bool m_dark = false;
    // Kept so that destroyed takes the callback back from the same manager that init gave it to.
    service_ptr_t<ui_config_manager> m_config;
    service_ptr_t<tlyn::dark_mode_hooks> m_dark_hooks;
};

} // namespace

namespace {

// Exit waits while a child window of the dialog holds it disabled.
class preferences_exit_check : public quit_check {
public:
    // A refusal beeps and brings the dialog up, so the user sees which window holds up the exit.
    bool may_quit() override {
        if (!g_dialog) return true;
        ui::HWND hwnd = g_dialog->hwnd();
        if (ui::IsWindowEnabled(hwnd) && g_dialog->page_enabled()) return true;
        ui::MessageBeep(0);
        ui::ShowWindow(hwnd, ui::SW_SHOWNORMAL);
        return false;
    }
};

service_factory_single_t<preferences_exit_check> g_preferences_exit_check;

} // namespace

// ---- The real program ----

struct preferences_program::scope_holder {
    service_ptr scope;
};

// Whether the program can quit at all is checked before the question, so the user is not asked to
// agree to a restart that would then be refused. An open modal dialog is brought forward instead
// of being covered by a second one. The result is true only if the user agreed and the exit
// request was accepted.
bool preferences_program::confirm_restart(ui::HWND dialog) {
    if (!quit_check::g_can_quit()) return false;
    if (!ModalDialog_CanCreateNew()) {
        modal_dialog_poke_existing();
        return false;
    }
    popup_message_v3::query q;
    const std::string title = std::string(r::product_name) + " " + r::preferences_title;
    q.title = title.c_str();
    q.message = r::preferences_restart_question;
    q.buttons = popup_message_v3::buttonOK | popup_message_v3::buttonCancel;
    q.icon = popup_icon::question;
    q.parent = ui::detail::to_handle(dialog);
    if (message_box::run_modal(q) != popup_message_v3::buttonOK) return false;
    return tlyn_core::request_exit_with_restart(1);
}

// The scope lives in m_scope until release_transaction drops it. Without a store the holder stays
// empty, and Apply proceeds the same way.
void preferences_program::acquire_transaction() {
    auto config = store();
    m_scope = std::make_shared<scope_holder>();
    if (config.is_valid()) m_scope->scope = config->acquireTransactionScope();
}

void preferences_program::release_transaction() {
    // Does nothing if no scope is held.
    m_scope.reset();
}

bool preferences_program::is_exiting() {
    return core_api::is_shutting_down();
}

void preferences_program::restart_playback() {
    service_ptr_t<playback_control> control;
    // A stopped player is left alone: new settings apply at the next start anyway, and a restart
    // would begin playback the user did not ask for.
    if (std_api_try_get(control) && control->is_playing()) control->restart();
}

// Runs inside Apply's transaction scope: the components write their files
// and settings now, and the store writes the settings in one pass once the
// scope is released. A flush here would wait for that very scope to end.
void preferences_program::save_configuration() {
    config_io_ops::quicksave();
}

void preferences_program::refresh_library() {
    service_ptr_t<library_manager> library;
    if (std_api_try_get(library)) library->rescan();
}

// Replaces the call that creates the dialog's window. An empty creator brings back
// CreateDialogParam.
void set_preferences_dialog_creator(preferences_dialog_creator creator) {
    g_creator = std::move(creator);
}

// The caller keeps ownership, and the object must outlive its use here; null brings back the real
// program.
void set_preferences_program(preferences_program* program) {
    g_program = program;
}

// Used both for storing a branch's state and for reading it back, so changing the form would lose
// the states already saved.
std::string preferences_branch_key(const GUID& guid) {
    return std::string("preferences.branch.") + zcl::guid_to_text(guid).c_str() + ".open";
}

void preferences_dialog_open(const GUID& page) {
    core_api::ensure_main_thread();
    // A second request reuses the open dialog: it is shown, restored if minimised, and moved to
    // the page. The zero GUID only brings it forward.
    if (g_dialog) {
        ui::HWND hwnd = g_dialog->hwnd();
        ui::ShowWindow(hwnd, ui::SW_SHOWNORMAL);
        ui::ShowWindow(hwnd, ui::SW_RESTORE);
        if (page != GUID{}) g_dialog->select(page);
        // The Advanced page may have been shown already.
        if (page == advanced_preferences_page && preferences_dialog_shown_page() == page) hand_over_advanced_entry();
        return;
    }
    // Held by a plain pointer because the window takes it over: it travels as the creation
    // parameter, and proc deletes it when the window is gone.
    auto* dialog = new preferences_dialog(page);
    ui::HWND owner = ui::detail::to_hwnd(core_api::get_main_window());
    const auto param = reinterpret_cast<ui::LPARAM>(dialog);
    ui::HWND hwnd =
        g_creator ? g_creator(r::module(), r::preferences_dialog, owner, &preferences_dialog::proc, param)
                  : ui::CreateDialogParam(r::module(), r::preferences_dialog, owner,
                                          &preferences_dialog::proc, param);
    if (!hwnd) {
        // A dialog whose WM_INITDIALOG ran is freed with its window.
        if (g_dialog != dialog) delete dialog;
        const std::string text =
            std::string(r::preferences_open_failed) + ": " + "the window could not be created";
        popup_message_show(text.c_str(), r::information_title, popup_icon::information);
    }
}

// Null while no dialog is open; the two functions below likewise answer false and the zero GUID.
ui::HWND preferences_dialog_window() {
    return g_dialog ? g_dialog->hwnd() : nullptr;
}

bool preferences_dialog_dark() {
    return g_dialog && g_dialog->dark();
}

GUID preferences_dialog_shown_page() {
    return g_dialog ? g_dialog->shown() : GUID{};
}

} // namespace tlyn_shell
