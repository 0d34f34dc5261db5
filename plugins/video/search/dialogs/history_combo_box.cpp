// The history combo box: the three taken-over windows and their keys.
#include "plugins/video/search/dialogs/history_combo_box.h"

#include <algorithm>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "plugins/video/sdk/ui/dropdown_history_box.h"

namespace ss {

HistoryComboBox::~HistoryComboBox() {
    if (m_combo) ui::RemoveWindowSubclass(m_combo, ComboProc, 1);
    if (m_list) ui::RemoveWindowSubclass(m_list, ComboProc, 2);
    if (m_edit) ui::RemoveWindowSubclass(m_edit, EditProc, 3);
}

void HistoryComboBox::SubclassWindow(ui::HWND combo) {
    m_combo = combo;
    const auto self = reinterpret_cast<ui::DWORD_PTR>(this);
    ui::SetWindowSubclass(combo, ComboProc, 1, self);
    dropdown_history_setup(m_history, combo);
    ui::COMBOBOXINFO info;
    if (ui::SendMessage(combo, ui::CB_GETCOMBOBOXINFO, 0, reinterpret_cast<ui::LPARAM>(&info))) {
        m_edit = info.hwndItem;
        m_list = info.hwndList;
    }
    if (m_list) ui::SetWindowSubclass(m_list, ComboProc, 2, self);
    if (m_edit) ui::SetWindowSubclass(m_edit, EditProc, 3, self);
}

bool HistoryComboBox::ContextMenu(ui::HWND from, ui::LPARAM point) {
    const bool dropped = ui::SendMessage(m_combo, ui::CB_GETDROPPEDSTATE, 0, 0) != 0;
    if (from != m_combo && !dropped) return false;
    const int x = static_cast<short>(ui::LOWORD(point)), y = static_cast<short>(ui::HIWORD(point));
    dropdown_history_on_context_menu(m_history, m_combo, x, y);
    return true;
}

void HistoryComboBox::Commit() {
    const std::string text = ui::get_window_text(m_combo);
    // An empty box commits nothing.
    if (text.empty()) return;
    // A new text shows first in the list (the list is refilled newest first;
    // the layer's combo box has no insertion at a position).
    if (!m_history.add_item(text)) dropdown_history_setup(m_history, m_combo);
    const int id = static_cast<int>(ui::GetDlgCtrlID(m_combo));
    ui::PostMessage(ui::GetParent(m_combo), ui::WM_COMMAND, ui::MAKEWPARAM(id, kHistoryCommit),
                    reinterpret_cast<ui::LPARAM>(m_combo));
}

bool HistoryComboBox::DeleteSelected() {
    if (!ui::SendMessage(m_combo, ui::CB_GETDROPPEDSTATE, 0, 0)) return false;
    const int selected = static_cast<int>(ui::SendMessage(m_combo, ui::CB_GETCURSEL, 0, 0));
    if (selected < 0) return false;
    if (!dropdown_history_remove_current(m_history, m_combo)) return false;
    const int count = static_cast<int>(ui::SendMessage(m_combo, ui::CB_GETCOUNT, 0, 0));
    if (count == 0) {
        ui::SendMessage(m_combo, ui::CB_SHOWDROPDOWN, ui::FALSE, 0);
    } else {
        ui::SendMessage(m_combo, ui::CB_SETCURSEL, std::min(selected, count - 1), 0);
    }
    return true;
}

ui::LRESULT HistoryComboBox::ComboProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                                       ui::UINT_PTR, ui::DWORD_PTR data) {
    auto* self = reinterpret_cast<HistoryComboBox*>(data);
    if (msg == ui::WM_CONTEXTMENU && self->ContextMenu(hwnd, lparam)) return 0;
    return ui::DefSubclassProc(hwnd, msg, wparam, lparam);
}

ui::LRESULT HistoryComboBox::EditProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                                      ui::UINT_PTR, ui::DWORD_PTR data) {
    auto* self = reinterpret_cast<HistoryComboBox*>(data);
    switch (msg) {
    case ui::WM_GETDLGCODE: {
        const auto* asked = reinterpret_cast<const ui::MSG*>(lparam);
        // Enter then reaches the box instead of the default button.
        if (self->m_commitOnEnter && asked && asked->message == ui::WM_KEYDOWN &&
            asked->wParam == ui::VK_RETURN)
            return ui::DefSubclassProc(hwnd, msg, wparam, lparam) | ui::DLGC_WANTALLKEYS;
        break;
    }
    case ui::WM_CHAR:
        if (self->m_commitOnEnter && wparam == '\r') {
            self->Commit();
            return 0; // consumed also for an empty box
        }
        break;
    case ui::WM_KEYDOWN:
        if (wparam == ui::VK_DELETE && self->DeleteSelected()) return 0;
        break;
    case ui::WM_CONTEXTMENU:
        if (self->ContextMenu(self->m_combo, lparam)) return 0;
        break;
    default:
        break;
    }
    return ui::DefSubclassProc(hwnd, msg, wparam, lparam);
}

} // namespace ss
