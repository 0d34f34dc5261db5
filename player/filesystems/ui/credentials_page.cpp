// The Saved passwords page: its rows over the saved credentials, Show,
// Remove, Add through the network location prompt, and the context menu.
#include "player/filesystems/ui/credentials_page.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "foundation/zcl/containers/bit_array.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "player/filesystems/net/net_credentials.h"
#include "player/filesystems/res/dialogs.h"
#include "player/filesystems/ui/network_location_prompt.h"
#include "sdk/config/config_store.h"
#include "sdk/ui/popup_windows.h"
#include "uilib/dialog/popup_helpers.h"
#include "uilib/list/CListControlOwnerData.h"
#include "uilib/separator.h"

namespace tlyn_filesystems {

namespace {

namespace r = tlyn_filesystems::res;

constexpr const char* hidden_password = "********";

enum menu_command : ui::UINT { command_forget = 1, command_show = 2, command_add = 3 };

struct entry {
    tlyn_net::net_credentials_entry saved;
    bool shown = false;
};


class credentials_page : public preferences_page_instance, public IListControlOwnerDataHost {
public:
    ~credentials_page() {
        if (m_window && ui::IsWindow(m_window)) {
            ui::SetWindowLongPtr(m_window, ui::DWLP_USER, 0);
            ui::DestroyWindow(m_window);
        }
    }

    void create(ui::HWND parent) {
        // The template's section headings are of this class.
        uilib::register_separator_class();
        m_window = ui::CreateDialogParam(r::module(), r::credentials_dialog, parent, &page_proc,
                                         reinterpret_cast<ui::LPARAM>(this));
        if (!m_window) throw std::runtime_error("The page could not be created");
    }

    CListControlOwnerData& list() { return m_list; }

    static credentials_page* of(ui::HWND hwnd) {
        if (!hwnd || ui::GetWindowLongPtr(hwnd, ui::DWLP_DLGPROC) != reinterpret_cast<ui::LONG_PTR>(&page_proc))
            return nullptr;
        return reinterpret_cast<credentials_page*>(ui::GetWindowLongPtr(hwnd, ui::DWLP_USER));
    }

    // ---- preferences_page_instance ----

    uint32_t get_state() override { return preferences_state::dark_mode_supported; }
    platform::window_handle get_wnd() override { return ui::detail::to_handle(m_window); }
    void apply() override {}
    void reset() override {}

    // ---- the list's data ----

    size_t listGetItemCount(ctx_t) override { return m_entries.size(); }
    std::string listGetSubItemText(ctx_t, size_t item, size_t column) override {
        if (item >= m_entries.size()) return {};
        const entry& e = m_entries[item];
        switch (column) {
        case 0:
            return e.saved.server;
        case 1:
            return e.saved.user;
        case 2:
            return e.shown ? e.saved.password : hidden_password;
        default:
            return {};
        }
    }
    void listSelChanged(ctx_t) override { update_buttons(); }

private:
    static ui::INT_PTR page_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
        if (msg == ui::WM_INITDIALOG) {
            auto* self = reinterpret_cast<credentials_page*>(lparam);
            ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, lparam);
            self->m_window = hwnd;
            self->init();
            return ui::FALSE;
        }
        auto* self = of(hwnd);
        if (!self) return ui::FALSE;
        switch (msg) {
        case ui::WM_COMMAND:
            if (ui::HIWORD(wparam) != 0) return ui::FALSE;
            switch (ui::LOWORD(wparam)) {
            case r::credentials_add:
                self->add();
                return ui::TRUE;
            case r::credentials_remove:
                self->remove(self->m_list.CListControl_first_selected());
                return ui::TRUE;
            case r::credentials_show:
                self->show(self->m_list.CListControl_first_selected());
                return ui::TRUE;
            default:
                return ui::FALSE;
            }
        case ui::WM_CONTEXTMENU:
            if (reinterpret_cast<ui::HWND>(wparam) != self->m_list.m_hWnd) return ui::FALSE;
            self->context_menu({ui::GET_X_LPARAM(lparam), ui::GET_Y_LPARAM(lparam)});
            return ui::TRUE;
        default:
            return ui::FALSE;
        }
    }

    void init() {
        load();
        if (!m_list.CreateInDialog(m_window, r::credentials_list))
            throw std::runtime_error("The list of saved passwords could not be created");
        m_list.list_header_create(ui::HDS_FULLDRAG);
        m_list.AddColumnDLU("Server", 100);
        m_list.AddColumnDLU("User name", 100);
        m_list.AddColumnDLU("Password", 100);
        m_list.ReloadData();
        update_buttons();
    }

    void load() {
        m_entries.clear();
        for (auto& saved : tlyn_net::net_credentials_entries())
            m_entries.push_back({std::move(saved), false});
    }

    void update_buttons() {
        const bool any = m_list.m_hWnd && m_list.CListControl_first_selected() != CListControlOwnerData::npos;
        ui::EnableWindow(ui::GetDlgItem(m_window, r::credentials_remove), any);
        ui::EnableWindow(ui::GetDlgItem(m_window, r::credentials_show), any);
    }

    void remove(size_t index) {
        if (index >= m_entries.size()) return;
        tlyn::configStore::get()->deleteConfigString(m_entries[index].saved.key.c_str());
        const size_t old_count = m_entries.size();
        m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(index));
        m_list.OnItemsRemoved(zcl::bit_array_one(index), old_count);
        update_buttons();
    }

    void show(size_t index) {
        if (index >= m_entries.size()) return;
        m_entries[index].shown = true;
        m_list.ReloadItems(zcl::bit_array_one(index));
    }

    void add() {
        ui::HWND owner = FindOwningPopup(m_window);
        ui::EnableWindow(owner, ui::FALSE);
        // The page stays alive until the prompt has answered; its window may
        // have gone by then.
        service_ptr_t<credentials_page> keep = this;
        try {
            show_network_location_prompt(owner, [keep, owner](const std::string* url) {
                if (ui::IsWindow(owner)) ui::EnableWindow(owner, ui::TRUE);
                if (!url || !ui::IsWindow(keep->m_window)) return;
                keep->load();
                keep->m_list.ReloadData();
                keep->update_buttons();
            });
        } catch (...) {
            ui::EnableWindow(owner, ui::TRUE);
            throw;
        }
    }

    void context_menu(ui::POINT at) {
        const bool keyboard = at.x == -1 && at.y == -1;
        if (!m_list.list_context_menu_point(at)) return;
        size_t target = CListControlOwnerData::npos;
        if (keyboard) {
            target = m_list.GetFocusItem();
        } else {
            ui::POINT client = at;
            ui::ScreenToClient(m_list.m_hWnd, &client);
            size_t item = 0;
            if (m_list.ItemFromPoint(client, item)) target = item;
        }
        if (target >= m_entries.size()) target = CListControlOwnerData::npos;
        const bool has_target = target != CListControlOwnerData::npos;
        ui::HMENU menu = ui::CreatePopupMenu();
        ui::AppendMenu(menu, ui::MF_STRING | (has_target ? 0 : ui::MF_GRAYED), command_forget, "Forget");
        ui::AppendMenu(menu, ui::MF_STRING | (has_target && !m_entries[target].shown ? 0 : ui::MF_GRAYED),
                       command_show, "Show");
        ui::AppendMenu(menu, ui::MF_SEPARATOR, 0, nullptr);
        ui::AppendMenu(menu, ui::MF_STRING, command_add, "Add...");
        CMenuDescriptionMap descriptions(m_window);
        descriptions.descriptions[command_forget] = "Forgets this item.";
        descriptions.descriptions[command_show] = "Shows this password.";
        descriptions.descriptions[command_add] = "Adds a new item.";
        const auto command = static_cast<ui::UINT>(popup_menu_clamped(
            menu, ui::TPM_RETURNCMD | ui::TPM_RIGHTBUTTON, at.x, at.y, descriptions.window()));
        ui::DestroyMenu(menu);
        switch (command) {
        case command_forget:
            remove(target);
            break;
        case command_show:
            show(target);
            break;
        case command_add:
            add();
            break;
        default:
            break;
        }
    }

    ui::HWND m_window = nullptr;
    std::vector<entry> m_entries;
    CListControlOwnerData m_list{this};
};

} // namespace

service_ptr_t<preferences_page_instance>
credentials_page_service::instantiate(platform::window_handle parent, service_ptr_t<preferences_page_callback>) {
    service_ptr_t<credentials_page> page = new service_impl_t<credentials_page>();
    page->create(ui::detail::to_hwnd(parent));
    return page;
}

CListControlOwnerData* credentials_page_list(platform::window_handle page) {
    auto* self = credentials_page::of(ui::detail::to_hwnd(page));
    return self ? &self->list() : nullptr;
}

namespace {
service_factory_single_t<credentials_page_service, preferences_page> g_credentials_page;
} // namespace

} // namespace tlyn_filesystems
