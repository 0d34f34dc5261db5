#include "player/core/ui/dropdown_history.h"

#include <algorithm>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "uilib/win32_utils.h"

namespace tlyn_core {

namespace {
enum : ui::UINT { wipe_history_command = 1, remove_item_command = 2 };
}

std::vector<std::string> dropdown_history::entries() {
    std::vector<std::string> list;
    const std::string stored = m_setting.get();
    std::size_t start = 0;
    while (start < stored.size()) {
        std::size_t end = stored.find('\n', start);
        if (end == std::string::npos) end = stored.size();
        if (end > start) list.push_back(stored.substr(start, end - start));
        start = end + 1;
    }
    return list;
}

void dropdown_history::store(const std::vector<std::string>& list) {
    std::string text;
    for (const std::string& entry : list) {
        if (!text.empty()) text += '\n';
        text += entry;
    }
    m_setting.set(text.c_str());
}

bool dropdown_history::add(const std::string& text) {
    if (text.empty()) return false;
    std::string entry = text;
    for (char& c : entry)
        if (c == '\n') c = '|';
    std::vector<std::string> list = entries();
    // Every equal entry goes: a history stored by hand or by an older
    // version may hold one twice, and the text then stands once, on top.
    const auto equal = std::remove(list.begin(), list.end(), entry);
    const bool known = equal != list.end();
    if (known)
        list.erase(equal, list.end());
    else
        while (list.size() > m_limit)
            list.pop_back();
    list.insert(list.begin(), entry);
    store(list);
    return known;
}

void dropdown_history::remove(const std::string& text) {
    std::vector<std::string> list = entries();
    list.erase(std::remove(list.begin(), list.end(), text), list.end());
    store(list);
}

void dropdown_history::fill(ui::HWND combo) {
    const std::string text = ui::get_window_text(combo);
    ui::SendMessage(combo, ui::CB_RESETCONTENT, 0, 0);
    for (const std::string& entry : entries())
        ui::SendMessage(combo, ui::CB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>(entry.c_str()));
    ui::SetWindowText(combo, text.c_str());
}

void dropdown_history::setup_combo(ui::HWND combo) {
    fill(combo);
    const std::vector<std::string> list = entries();
    if (!list.empty()) ui::SetWindowText(combo, list.front().c_str());
}

ui::HRESULT edit_history_attach_autocomplete(ui::HWND combo, dropdown_history& history) {
    history.fill(combo);
    ui::SetWindowText(combo, "");
    ui::COMBOBOXINFO info;
    if (!ui::SendMessage(combo, ui::CB_GETCOMBOBOXINFO, 0, reinterpret_cast<ui::LPARAM>(&info)) ||
        !info.hwndItem)
        return ui::E_FAIL;
    ui::auto_complete_strings* source = ::auto_complete_strings_from_list(history.entries());
    const ui::HRESULT result =
        ::auto_complete_attach(info.hwndItem, source, ui::ACO_AUTOSUGGEST | ui::ACO_AUTOAPPEND);
    // The completion keeps its own reference.
    source->Release();
    return result;
}

bool dropdown_history_context_menu(dropdown_history& history, ui::HWND combo, ui::HWND target,
                                   ui::LPARAM where, ui::HWND owner) {
    if (!combo || (target != combo && ui::GetParent(target) != combo)) return false;
    ui::POINT at{ui::GET_X_LPARAM(where), ui::GET_Y_LPARAM(where)};
    if (where == -1) {
        ui::RECT r;
        ui::GetWindowRect(combo, &r);
        at = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    const std::string text = ui::get_window_text(combo);
    ui::HMENU menu = ui::CreatePopupMenu();
    ui::AppendMenu(menu, ui::MF_STRING, wipe_history_command, "Wipe history");
    if (!text.empty()) ui::AppendMenu(menu, ui::MF_STRING, remove_item_command, "Remove this history item");
    const ui::BOOL chosen = ui::TrackPopupMenu(
        menu, ui::TPM_RETURNCMD | ui::TPM_NONOTIFY | ui::TPM_RIGHTBUTTON, at.x, at.y, 0, owner, nullptr);
    ui::DestroyMenu(menu);
    if (!ui::IsWindow(combo)) return true;
    if (chosen == ui::BOOL(wipe_history_command)) {
        history.wipe();
        history.fill(combo);
    } else if (chosen == ui::BOOL(remove_item_command)) {
        history.remove(text);
        history.fill(combo);
    }
    return true;
}

} // namespace tlyn_core
