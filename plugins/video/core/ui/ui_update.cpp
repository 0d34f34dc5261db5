#include "plugins/video/core/ui/ui_update.h"

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "plugins/video/core/ui/window_helpers.h"

namespace {

constexpr ui::UINT_PTR kAttachSubclass = 0x55495550;
// Sub-menus nested deeper than this below a popup's own count as holding an
// enabled item without being looked at.
constexpr int kDepthLimit = 10;

service_factory_single_ref_t<UiUpdate> g_ui_update_factory(TheUiUpdate());

bool has_enabled_item(ui::HMENU menu, int depth) {
    if (depth > kDepthLimit) return true;
    const int count = ui::GetMenuItemCount(menu);
    for (int pos = count - 1; pos >= 0; --pos) {
        ui::MENUITEMINFO info;
        info.fMask = ui::MIIM_STATE | ui::MIIM_SUBMENU;
        if (!ui::GetMenuItemInfo(menu, static_cast<ui::UINT>(pos), ui::TRUE, &info)) continue;
        // A sub-menu item counts by what it holds.
        if (info.hSubMenu) {
            if (has_enabled_item(info.hSubMenu, depth + 1)) return true;
        } else if (!(info.fState & ui::MFS_GRAYED)) {
            return true;
        }
    }
    return false;
}

void set_item_state(ui::HMENU menu, ui::UINT item, ui::BOOL by_position, ui::UINT state) {
    ui::MENUITEMINFO info;
    info.fMask = ui::MIIM_STATE;
    info.fState = state;
    ui::SetMenuItemInfo(menu, item, by_position, &info);
}

} // namespace

UiUpdateImpl& TheUiUpdate() {
    static service_impl_single_t<UiUpdateImpl> service;
    return service;
}

void UiUpdateImpl::SetShortcutText(ui::WORD id, const std::string& text) {
    if (text.empty())
        m_shortcuts.erase(id);
    else
        m_shortcuts[id] = text;
}

void UiUpdateImpl::LoadShortcutTexts(ui::HACCEL table) {
    for (const auto& [command, accelerator] : util::AcceleratorMap(table))
        if (auto name = util::AcceleratorKeyName(accelerator)) m_shortcuts[command] = *name;
}

bool UiUpdateImpl::AttachWindow(ui::HWND window) {
    const int id = m_next_id++;
    if (!window || !ui::IsWindow(window)) return false;
    if (!ui::SetWindowSubclass(window, &attached_proc, kAttachSubclass + static_cast<ui::UINT_PTR>(id),
                               reinterpret_cast<ui::DWORD_PTR>(this)))
        return false;
    m_attached[id] = window;
    return true;
}

ui::LRESULT UiUpdateImpl::attached_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                                        ui::UINT_PTR id, ui::DWORD_PTR data) {
    auto* self = reinterpret_cast<UiUpdateImpl*>(data);
    if (msg == ui::WM_INITMENUPOPUP) {
        self->OnInitMenuPopup(reinterpret_cast<ui::HMENU>(wparam));
    } else if (msg == ui::WM_NCDESTROY) {
        // The entry goes with its window, whether or not an idle pass runs.
        self->m_attached.erase(static_cast<int>(id - kAttachSubclass));
        ui::RemoveWindowSubclass(hwnd, &attached_proc, id);
    }
    return ui::DefSubclassProc(hwnd, msg, wparam, lparam);
}

std::vector<int> UiUpdateImpl::AttachedIds() const {
    std::vector<int> ids;
    for (const auto& [id, window] : m_attached) ids.push_back(id);
    return ids;
}

void UiUpdateImpl::AddToolBar(ui::HWND toolbar) {
    if (toolbar) m_elements.emplace_back(toolbar, UPDUI_TOOLBAR);
}

void UiUpdateImpl::AddChildWindowContainer(ui::HWND dialog) {
    if (dialog) m_elements.emplace_back(dialog, UPDUI_CHILDWINDOW);
}

unsigned UiUpdateImpl::State(ui::WORD id) const {
    auto it = m_table.find(id);
    return it == m_table.end() ? 0 : it->second.state;
}

void UiUpdateImpl::set_state(ui::WORD id, unsigned clear, unsigned set, bool force) {
    auto it = m_table.find(id);
    if (it == m_table.end()) return;
    const unsigned now = (it->second.state & ~clear) | set;
    if (now != it->second.state || force) it->second.changed = true;
    it->second.state = now;
}

void UiUpdateImpl::Enable(ui::WORD id, bool enable, bool force) {
    set_state(id, UPDUI_DISABLED, enable ? 0 : UPDUI_DISABLED, force);
}

void UiUpdateImpl::SetCheck(ui::WORD id, bool checked, bool force) {
    set_state(id, UPDUI_CHECKED, checked ? UPDUI_CHECKED : 0, force);
}

void UiUpdateImpl::SetRadio(ui::WORD id, ui::WORD first, ui::WORD last, bool force) {
    for (auto it = m_table.lower_bound(first); it != m_table.end() && it->first <= last; ++it)
        if (it->first != id) set_state(it->first, UPDUI_RADIO, 0, force);
    set_state(id, 0, UPDUI_RADIO, force);
}

void UiUpdateImpl::UpdateAll(bool force) {
    for (const auto& [window, kind] : m_elements) {
        if (kind != UPDUI_CHILDWINDOW || !ui::IsWindow(window)) continue;
        for (const auto& [id, e] : m_table) {
            if (!(e.kinds & UPDUI_CHILDWINDOW) || !(force || e.changed)) continue;
            ui::HWND control = ui::GetDlgItem(window, id);
            if (!control) continue;
            ui::EnableWindow(control, (e.state & UPDUI_DISABLED) ? ui::FALSE : ui::TRUE);
            ui::SendMessage(control, ui::BM_SETCHECK,
                            (e.state & (UPDUI_CHECKED | UPDUI_RADIO)) ? ui::BST_CHECKED : ui::BST_UNCHECKED, 0);
        }
    }
    for (auto& [id, e] : m_table) e.changed = false;
}

void UiUpdateImpl::write_states(ui::HMENU menu) const {
    for (const auto& [id, e] : m_table) {
        if (!(e.kinds & UPDUI_MENUPOPUP)) continue;
        const ui::UINT state = ((e.state & UPDUI_DISABLED) ? ui::MFS_GRAYED : 0) |
                               ((e.state & (UPDUI_CHECKED | UPDUI_RADIO)) ? ui::MFS_CHECKED : 0);
        set_item_state(menu, id, ui::FALSE, state);
    }
}

bool UiUpdateImpl::kept(ui::WORD id) const {
    auto it = m_kept.upper_bound(id);
    while (it != m_kept.begin()) {
        --it;
        if (id >= it->first && id <= it->second) return true;
    }
    return false;
}

void UiUpdateImpl::OnInitMenuPopup(ui::HMENU menu) {
    write_states(menu);
    const std::vector<ui::detail::menu_item_view> items = ui::detail::menu_items(menu);
    for (int pos = static_cast<int>(items.size()) - 1; pos >= 0; --pos) {
        const ui::detail::menu_item_view& item = items[static_cast<std::size_t>(pos)];
        const ui::UINT at = static_cast<ui::UINT>(pos);
        if (item.submenu) {
            ui::MENUITEMINFO info;
            info.fMask = ui::MIIM_STATE;
            ui::GetMenuItemInfo(menu, at, ui::TRUE, &info);
            const bool enabled = has_enabled_item(item.submenu, 0);
            set_item_state(menu, at, ui::TRUE, enabled ? (info.fState & ~ui::MFS_GRAYED) : (info.fState | ui::MFS_GRAYED));
        }
        if (item.separator || (item.text.empty() && item.shortcut.empty())) continue;
        // A text starting with its tab is left as it is, as is one whose
        // shortcut part its range keeps.
        if (item.text.empty()) continue;
        const ui::WORD id = static_cast<ui::WORD>(item.id);
        const bool tab = !item.shortcut.empty();
        if (tab && kept(id)) continue;
        const std::string before = tab ? item.text + "\t" + item.shortcut : item.text;
        std::string after = item.text;
        if (auto it = m_shortcuts.find(id); it != m_shortcuts.end()) after += "\t" + it->second;
        if (after == before) continue;
        ui::MENUITEMINFO text;
        text.fMask = ui::MIIM_STRING;
        text.dwTypeData = after.c_str();
        ui::SetMenuItemInfo(menu, at, ui::TRUE, &text);
    }
}

void UiUpdateImpl::SetCommandId(const char* name, ui::WORD id) {
    if (name) m_names[name] = id;
}

ui::WORD UiUpdateImpl::CommandId(const char* name, ui::WORD default_id) {
    if (!name) return default_id;
    auto it = m_names.find(name);
    return it == m_names.end() ? default_id : it->second;
}

void RemoveTitleEllipsis(ui::HWND window) {
    std::string title = ui::get_window_text(window);
    const std::size_t at = title.find("...");
    if (at == std::string::npos) return;
    title.erase(at, 3);
    ui::SetWindowText(window, title.c_str());
}
