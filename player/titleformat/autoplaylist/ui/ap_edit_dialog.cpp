// The autoplaylist properties dialog over the query language's filter
// manager and the main menu's commands.
#include "player/titleformat/autoplaylist/ui/ap_edit_dialog.h"

#include <stdexcept>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/common/tooltip.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "player/titleformat/res/dialogs.h"
#include "sdk/metadb/search_filter.h"
#include "sdk/threads/message_loop.h"
#include "sdk/ui/mainmenu.h"

namespace autoplaylist {

namespace {

using namespace tlyn_titleformat::res;

// The title-formatting help command of the main menu.
constexpr GUID title_formatting_help = {
    0x91E349DA, 0x8800, 0x42E5, {0xBC, 0x8C, 0xF3, 0xA9, 0x25, 0x77, 0xAE, 0x84}};

// The "?" button inside each edit, and the width it takes.
constexpr int help_button_id = 100;
constexpr int help_button_width = 16;

void register_modeless(ui::HWND hwnd, bool add) {
    modeless_dialog_registry::set_registered(ui::detail::to_handle(hwnd), add);
}

class query_editor {
public:
    query_editor(std::shared_ptr<query_editor_state> state, completion_notify::ptr notify)
        : m_state(std::move(state)), m_notify(std::move(notify)) {}

    static ui::INT_PTR proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
        if (msg == ui::WM_INITDIALOG) {
            auto* self = reinterpret_cast<query_editor*>(lparam);
            ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, lparam);
            self->m_hwnd = hwnd;
            register_modeless(hwnd, true);
            self->init();
            return ui::TRUE;
        }
        auto* self = reinterpret_cast<query_editor*>(ui::GetWindowLongPtr(hwnd, ui::DWLP_USER));
        if (!self) return ui::FALSE;
        switch (msg) {
        case ui::WM_COMMAND:
            if (ui::HIWORD(wparam) != 0) return ui::FALSE;
            if (ui::LOWORD(wparam) == ui::IDOK) {
                self->ok();
                return ui::TRUE;
            }
            if (ui::LOWORD(wparam) == ui::IDCANCEL) {
                self->end(0);
                return ui::TRUE;
            }
            return ui::FALSE;
        case ui::WM_CLOSE:
            self->end(0);
            return ui::TRUE;
        case ui::WM_DESTROY:
            self->m_closing = true;
            self->deliver(0);
            if (self->m_tooltip) ui::DestroyWindow(self->m_tooltip);
            self->m_tooltip = nullptr;
            register_modeless(hwnd, false);
            return ui::FALSE;
        case ui::WM_NCDESTROY:
            ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, 0);
            delete self;
            return ui::FALSE;
        default:
            return ui::FALSE;
        }
    }

private:
    // Clicks of the "?" buttons reach the edit that holds them.
    static ui::LRESULT edit_hook(ui::HWND edit, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                                 ui::UINT_PTR, ui::DWORD_PTR) {
        if (msg == ui::WM_COMMAND && ui::LOWORD(wparam) == help_button_id && ui::HIWORD(wparam) == 0) {
            if (ui::GetDlgCtrlID(edit) == autoplaylist_query)
                search_filter_manager_v2::get()->show_manual();
            else
                mainmenu_commands::g_execute(title_formatting_help);
            return 0;
        }
        return ui::DefSubclassProc(edit, msg, wparam, lparam);
    }

    void add_help_button(int id) {
        ui::HWND edit = ui::GetDlgItem(m_hwnd, id);
        ui::SendMessage(edit, ui::EM_SETMARGINS, ui::EC_RIGHTMARGIN,
                        ui::MAKELPARAM(0, help_button_width + 2));
        ui::RECT rc;
        ui::GetClientRect(edit, &rc);
        ui::CreateWindowEx(0, "Button", "?", ui::WS_CHILD | ui::WS_VISIBLE | ui::BS_PUSHBUTTON,
                           rc.right - help_button_width - 1, 0, help_button_width, rc.bottom, edit,
                           reinterpret_cast<ui::HMENU>(static_cast<intptr_t>(help_button_id)), nullptr,
                           nullptr);
        ui::SetWindowSubclass(edit, edit_hook, 0, 0);
    }

    void init() {
        add_help_button(autoplaylist_query);
        add_help_button(autoplaylist_sort);
        ui::SetDlgItemText(m_hwnd, autoplaylist_query, m_state->query.c_str());
        ui::SetDlgItemText(m_hwnd, autoplaylist_sort, m_state->sort.c_str());
        ui::SendDlgItemMessage(m_hwnd, autoplaylist_keep_sorted, ui::BM_SETCHECK,
                               m_state->keep_sorted ? ui::BST_CHECKED : ui::BST_UNCHECKED, 0);
        ui::ShowWindow(m_hwnd, ui::SW_SHOW);
    }

    void ok() {
        if (m_closing) return;
        const std::string query = ui::get_dlg_item_text(m_hwnd, autoplaylist_query);
        try {
            search_filter_manager_v2::get()->create_ex(query.c_str(),
                                                       tlyn::callback_from_function([](uint32_t) {}),
                                                       search_filter_manager_v2::flag_allow_sort);
        } catch (const std::exception& e) {
            show_error(e.what());
            return;
        }
        m_state->sort = ui::get_dlg_item_text(m_hwnd, autoplaylist_sort);
        m_state->query = query;
        m_state->keep_sorted = ui::SendDlgItemMessage(m_hwnd, autoplaylist_keep_sorted, ui::BM_GETCHECK, 0,
                                                      0) == static_cast<ui::LRESULT>(ui::BST_CHECKED);
        end(1);
    }

    // The reason a query is refused, in a tip under the query edit.
    void show_error(const char* text) {
        ui::HWND edit = ui::GetDlgItem(m_hwnd, autoplaylist_query);
        if (!m_tooltip)
            m_tooltip = ui::CreateWindowEx(0, ui::TOOLTIPS_CLASS, "", ui::WS_POPUP | ui::TTS_NOPREFIX, 0, 0,
                                           0, 0, m_hwnd, nullptr, nullptr, nullptr);
        if (!m_tooltip) return;
        m_tip_text = text;
        ui::TOOLINFO tool;
        tool.uFlags = ui::TTF_TRACK | ui::TTF_ABSOLUTE;
        tool.hwnd = edit;
        tool.uId = 1;
        tool.lpszText = m_tip_text.data();
        ui::SendMessage(m_tooltip, ui::TTM_ADDTOOL, 0, reinterpret_cast<ui::LPARAM>(&tool));
        ui::RECT r;
        ui::GetWindowRect(edit, &r);
        ui::SendMessage(m_tooltip, ui::TTM_TRACKPOSITION, 0, ui::MAKELPARAM(r.left, r.bottom));
        ui::SendMessage(m_tooltip, ui::TTM_TRACKACTIVATE, ui::TRUE, reinterpret_cast<ui::LPARAM>(&tool));
    }

    void deliver(uint32_t code) {
        if (m_delivered) return;
        m_delivered = true;
        m_notify->on_completion(code);
    }

    void end(uint32_t code) {
        deliver(code);
        ui::DestroyWindow(m_hwnd);
    }

    ui::HWND m_hwnd = nullptr;
    ui::HWND m_tooltip = nullptr;
    std::string m_tip_text;
    std::shared_ptr<query_editor_state> m_state;
    completion_notify::ptr m_notify;
    bool m_closing = false;
    bool m_delivered = false;
};

} // namespace

ui::HWND show_query_editor(ui::HWND owner, std::shared_ptr<query_editor_state> state,
                           completion_notify::ptr notify) {
    auto* editor = new query_editor(std::move(state), std::move(notify));
    ui::HWND hwnd = ui::CreateDialogParam(module(), autoplaylist_dialog, owner, &query_editor::proc,
                                          reinterpret_cast<ui::LPARAM>(editor));
    if (!hwnd) {
        delete editor;
        throw std::runtime_error("The dialog window could not be created");
    }
    return hwnd;
}

} // namespace autoplaylist
