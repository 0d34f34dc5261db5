// Dialog 120 and its history.
#include "player/shell/menus/flows/sort_by_dialog.h"

#include <string>
#include <utility>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "player/playlists/ui/location_dialogs.h"
#include "player/shell/menus/flows/sort_commands.h"
#include "player/shell/res/dialogs.h"
#include "player/shell/res/strings.h"
#include "sdk/config/cfg_var.h"
#include "sdk/service/core_api.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/threads/message_loop.h"
#include "sdk/ui/mainmenu.h"
#include "sdk/ui/popup_message.h"
#include "sdk/ui/ui_edit_context.h"

namespace tlyn_shell {

namespace {

namespace r = tlyn_shell::res;

// Identifies the stored history in the configuration. With another value the saved entries would
// no longer be found and the list would start again from the default pattern.
constexpr GUID sort_by_history_guid = {
    0x40708DA5, 0xCF81, 0x49BC, {0xB5, 0x6D, 0x2E, 0x96, 0x77, 0x18, 0x0F, 0x33}};
config_string_value
    cfg_sort_by_history(sort_by_history_guid,
                        "%ALBUM ARTIST% - %DATE% - %ALBUM% - %DISCNUMBER% - %TRACKNUMBER% - %TITLE%");
// The title-formatting help of the main menu.
constexpr GUID title_formatting_help = {
    0x91E349DA, 0x8800, 0x42E5, {0xBC, 0x8C, 0xF3, 0xA9, 0x25, 0x77, 0xAE, 0x84}};

// Built on the first call and then shared by the dialogs, their context menu and sort_by_history,
// so a pattern added through one is seen by the others.
tlyn_playlists::dropdown_history& history() {
    static tlyn_playlists::dropdown_history list(cfg_sort_by_history, 10);
    return list;
}

sort_by_dialog_creator g_creator;

// One object per dialog, allocated by sort_by_dialog_open and deleted by its own window procedure
// when the window goes. The context reference it holds keeps the context alive as long as the
// dialog is open.
class sort_by_window {
public:
    sort_by_window(service_ptr_t<ui_edit_context> context, bool selection_only)
        : m_context(std::move(context)), m_selection_only(selection_only) {}

    static ui::INT_PTR proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
        if (msg == ui::WM_INITDIALOG) {
            auto* self = reinterpret_cast<sort_by_window*>(lparam);
            // The pointer and the window handle are stored before init() runs: init() uses the
            // handle, and the calls it makes can send messages back into this procedure, which
            // then needs the object.
            ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, lparam);
            self->m_hwnd = hwnd;
            self->init();
            return ui::TRUE;
        }
        auto* self = reinterpret_cast<sort_by_window*>(ui::GetWindowLongPtr(hwnd, ui::DWLP_USER));
        // The slot is empty before WM_INITDIALOG and again after WM_NCDESTROY, so such messages
        // are left to the default handling.
        if (!self) return ui::FALSE;
        switch (msg) {
        case ui::WM_COMMAND:
            // The high word is the notification code. Button clicks, and Enter or Escape
            // translated by the dialog manager, carry 0; the combo box's own notifications carry
            // other values and are ignored.
            if (ui::HIWORD(wparam) != 0) return ui::FALSE;
            if (ui::LOWORD(wparam) == ui::IDOK)
                self->ok();
            else if (ui::LOWORD(wparam) == ui::IDCANCEL)
                ui::DestroyWindow(hwnd);
            return ui::TRUE;
        case ui::WM_CLOSE:
            // A modeless dialog is ended with DestroyWindow; EndDialog is meant for modal ones.
            ui::DestroyWindow(hwnd);
            return ui::TRUE;
        case ui::WM_CONTEXTMENU: {
            const auto target = reinterpret_cast<ui::HWND>(wparam);
            return tlyn_core::dropdown_history_context_menu(history(), ui::GetDlgItem(hwnd, r::sort_by_pattern), target,
                                                            lparam, hwnd)
                       ? ui::TRUE
                       : ui::FALSE;
        }
        case ui::WM_NOTIFY: {
            const auto* header = reinterpret_cast<const ui::NMHDR*>(lparam);
            if (header->idFrom == static_cast<ui::UINT_PTR>(r::sort_by_help) &&
                (header->code == ui::NM_CLICK || header->code == ui::NM_RETURN)) {
                // Nothing happens when no such command is registered.
                mainmenu_commands::g_execute(title_formatting_help);
                return ui::TRUE;
            }
            return ui::FALSE;
        }
        case ui::WM_DESTROY:
            // Undoes the registration made in init() while the window handle is still valid.
            modeless_dialog_registry::set_registered(ui::detail::to_handle(hwnd), false);
            return ui::FALSE;
        case ui::WM_NCDESTROY:
            // This is the last message a window receives, so the object is deleted here. Clearing
            // the slot first leaves no dangling pointer behind, and no member may be used after
            // the delete.
            ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, 0);
            delete self;
            return ui::FALSE;
        default:
            return ui::FALSE;
        }
    }

private:
    void init() {
        ui::HWND combo = ui::GetDlgItem(m_hwnd, r::sort_by_pattern);
        history().fill(combo);
        const std::vector<std::string> entries = history().entries();
        // Entries are newest first, so the box opens with the pattern used last. With no entries
        // the text is left alone.
        if (!entries.empty()) ui::SetWindowText(combo, entries.front().c_str());
        ui::ShowWindow(m_hwnd, ui::SW_SHOW);
        modeless_dialog_registry::set_registered(ui::detail::to_handle(m_hwnd), true);
    }

    void ok() {
        const std::string pattern = ui::get_dlg_item_text(m_hwnd, r::sort_by_pattern);
        history().add(pattern);
        // The window goes first: the sort may take a while and the dialog
        // must not be used meanwhile.
        service_ptr_t<ui_edit_context> context = m_context;
        // DestroyWindow sends WM_NCDESTROY before it returns, and that deletes this object.
        // Whatever the sort needs must therefore be in locals by now, and no member may be read
        // below the call.
        const bool selection_only = m_selection_only;
        ui::DestroyWindow(m_hwnd);
        if (context.is_valid()) sort_context(*context, pattern.c_str(), selection_only);
    }

    ui::HWND m_hwnd = nullptr;
    service_ptr_t<ui_edit_context> m_context;
    bool m_selection_only;
};

// The Sort by... node opens this dialog.
const bool g_registered = [] {
    // Runs during static initialisation, so the menu node can open the dialog without
    // sort_commands.cpp having to include this module.
    set_sort_by_opener([](service_ptr_t<ui_edit_context> context, bool selection_only) {
        sort_by_dialog_open(std::move(context), selection_only);
    });
    return true;
}();

} // namespace

void sort_by_dialog_open(service_ptr_t<ui_edit_context> context, bool selection_only) {
    core_api::ensure_main_thread();
    auto* window = new sort_by_window(std::move(context), selection_only);
    ui::HWND owner = ui::detail::to_hwnd(core_api::get_main_window());
    const auto param = reinterpret_cast<ui::LPARAM>(window);
    // A custom creator gets the same procedure and parameter as CreateDialogParam, and it has to
    // deliver that parameter with WM_INITDIALOG, since the procedure takes the object from there.
    ui::HWND hwnd = g_creator ? g_creator(r::module(), r::sort_by_dialog, owner, &sort_by_window::proc, param)
                              : ui::CreateDialogParam(r::module(), r::sort_by_dialog, owner,
                                                      &sort_by_window::proc, param);
    if (!hwnd) {
        // No WM_NCDESTROY comes for a window that was never created, so the object is freed here.
        delete window;
        const std::string text = std::string(r::dialog_creation_error) + ": the window could not be created";
        popup_message_show(text.c_str(), r::information_title, popup_icon::information);
    }
}

void set_sort_by_dialog_creator(sort_by_dialog_creator creator) {
    g_creator = std::move(creator);
}

std::vector<std::string> sort_by_history() {
    return history().entries();
}

} // namespace tlyn_shell
