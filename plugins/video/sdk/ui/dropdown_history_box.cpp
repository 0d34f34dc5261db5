// Filling a combo box from a drop-down history and its context menu.
#include "plugins/video/sdk/ui/dropdown_history_box.h"

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"

void dropdown_history_setup(cfg_dropdown_history& history, ui::HWND combo) {
    const std::string text = ui::get_window_text(combo);
    ui::SendMessage(combo, ui::CB_RESETCONTENT, 0, 0);
    for (const auto& item : history.items())
        ui::SendMessage(combo, ui::CB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>(item.c_str()));
    ui::SetWindowText(combo, text.c_str());
}

bool dropdown_history_add(cfg_dropdown_history& history, ui::HWND combo, const std::string& text) {
    const bool known = history.add_item(text);
    dropdown_history_setup(history, combo);
    return known;
}

bool dropdown_history_remove_current(cfg_dropdown_history& history, ui::HWND combo) {
    if (!history.remove_item(ui::get_window_text(combo))) return false;
    dropdown_history_setup(history, combo);
    return true;
}

bool dropdown_history_on_context_menu(cfg_dropdown_history& history, ui::HWND combo, int x, int y) {
    const std::string text = ui::get_window_text(combo);
    if (x == -1 && y == -1) {
        ui::RECT r{};
        ui::GetWindowRect(combo, &r);
        x = (r.left + r.right) / 2;
        y = (r.top + r.bottom) / 2;
    }
    ui::HMENU menu = ui::CreatePopupMenu();
    for (const auto& [id, label] : cfg_dropdown_history::context_menu(text))
        ui::AppendMenu(menu, ui::MF_STRING, static_cast<ui::UINT_PTR>(id), label.c_str());
    const int chosen = static_cast<int>(
        ui::TrackPopupMenu(menu, ui::TPM_RETURNCMD | ui::TPM_NONOTIFY, x, y, 0, combo, nullptr));
    ui::DestroyMenu(menu);
    if (!history.context_command(chosen, text)) return false;
    // A wipe keeps what the box shows; a removal refills the list.
    dropdown_history_setup(history, combo);
    return true;
}
