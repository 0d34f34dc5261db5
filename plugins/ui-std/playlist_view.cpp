#include "plugins/ui-std/playlist_view.h"

#include <vector>

#include "foundation/zcl/containers/bit_array.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/controls/menus/menu_bar.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "sdk/playlist/playlist_helpers.h"
#include "sdk/titleformat/titleformat_config.h"
#include "sdk/ui/contextmenu.h"
#include "sdk/ui/keyboard_shortcut.h"

namespace ui_std {

namespace {

constexpr uint32_t view_events =
    playlist_flag_items_added | playlist_flag_items_reordered | playlist_flag_items_removed |
    playlist_flag_items_selection_change | playlist_flag_item_focus_change | playlist_flag_items_modified |
    playlist_flag_items_replaced | playlist_flag_item_ensure_visible | playlist_flag_playlist_activate |
    playlist_flag_playlists_removed | playlist_flag_default_format_changed;

constexpr int title_column_width = 520;
constexpr int length_column_width = 70;

// The key code of a press: the virtual key with the modifiers held now.
uint32_t key_code(ui::UINT vk) {
    uint32_t code = vk & 0xFF;
    if (ui::GetKeyState(ui::VK_SHIFT) < 0) code |= keyboard_key::shift;
    if (ui::GetKeyState(ui::VK_CONTROL) < 0) code |= keyboard_key::ctrl;
    if (ui::GetKeyState(ui::VK_MENU) < 0) code |= keyboard_key::alt;
    return code;
}

// Context-menu identifiers are the command's identifier plus one: 0 is the
// answer of a menu closed without a choice.
void fill_menu(ui::HMENU menu, built_menu_node& node) {
    for (std::size_t i = 0; i < node.child_count(); ++i) {
        built_menu_node* child = node.child(i);
        switch (child->node_type()) {
        case built_menu_node::type_separator:
            ui::AppendMenu(menu, ui::MF_SEPARATOR, 0, nullptr);
            break;
        case built_menu_node::type_popup: {
            ui::HMENU popup = ui::CreatePopupMenu();
            fill_menu(popup, *child);
            ui::AppendMenu(menu, ui::MF_POPUP | ui::MF_STRING, reinterpret_cast<ui::UINT_PTR>(popup),
                           child->node_name());
            break;
        }
        default: {
            const uint32_t flags = child->display_flags();
            ui::UINT state = 0;
            if (flags & (contextmenu_display_flags::disabled | contextmenu_display_flags::greyed))
                state |= ui::MF_GRAYED;
            if (flags & contextmenu_display_flags::checked) state |= ui::MF_CHECKED;
            ui::AppendMenu(menu, ui::MF_STRING | state, child->command_id() + 1, child->node_name());
            break;
        }
        }
    }
}

} // namespace

bool offer_key_to_shortcuts(ui::UINT vk) {
    service_ptr_t<keyboard_shortcut_service> service;
    service_ptr_t<keyboard_shortcut_service_v2> v2;
    return std_api_try_get(service) && service->service_query_t(v2) && v2->process_key(key_code(vk));
}

playlist_view::playlist_view(ui::HWND parent, int id)
    : playlist_callback_impl_base(view_events), m_manager(playlist_manager::get()) {
    ui::register_controls();
    m_list = ui::CreateWindowEx(
        0, ui::WC_LISTVIEW, "",
        ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_TABSTOP | ui::LVS_REPORT | ui::LVS_SHOWSELALWAYS, 0, 0, 0, 0,
        parent, reinterpret_cast<ui::HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
    ui::SendMessage(m_list, ui::LVM_SETEXTENDEDLISTVIEWSTYLE, ui::LVS_EX_FULLROWSELECT,
                    ui::LVS_EX_FULLROWSELECT);
    ui::LVCOLUMN title;
    title.mask = ui::LVCF_TEXT | ui::LVCF_WIDTH;
    title.cx = title_column_width;
    title.pszText = const_cast<char*>("Title");
    ui::SendMessage(m_list, ui::LVM_INSERTCOLUMN, 0, reinterpret_cast<ui::LPARAM>(&title));
    ui::LVCOLUMN length;
    length.mask = ui::LVCF_TEXT | ui::LVCF_WIDTH | ui::LVCF_FMT | ui::LVCF_SUBITEM;
    length.fmt = ui::LVCFMT_RIGHT;
    length.cx = length_column_width;
    length.iSubItem = 1;
    length.pszText = const_cast<char*>("Length");
    ui::SendMessage(m_list, ui::LVM_INSERTCOLUMN, 1, reinterpret_cast<ui::LPARAM>(&length));
    ui::SetWindowSubclass(m_list, list_proc, 0, reinterpret_cast<ui::DWORD_PTR>(this));

    m_selection = ui_selection_manager::get()->acquire_selection_holder();
    m_selection->set_playlist_selection_tracking();
    refill();
}

playlist_view::~playlist_view() {
    if (ui::IsWindow(m_list)) ui::RemoveWindowSubclass(m_list, list_proc, 0);
    m_selection.release();
}

std::pair<std::string, std::string> playlist_view::columns(const std::string& formatted) {
    const size_t tab = formatted.find('\t');
    if (tab == std::string::npos) return {formatted, {}};
    return {formatted.substr(0, tab), formatted.substr(tab + 1)};
}

bool playlist_view::is_active(std::size_t playlist) {
    return playlist == m_manager->get_active_playlist();
}

void playlist_view::refill() {
    m_reading = true;
    ui::SendMessage(m_list, ui::LVM_DELETEALLITEMS, 0, 0);
    const std::size_t active = m_manager->get_active_playlist();
    if (active != SIZE_MAX) {
        const std::size_t count = m_manager->playlist_get_item_count(active);
        for (std::size_t i = 0; i < count; ++i)
            write_row(active, i, true);
    }
    m_reading = false;
    read_states();
}

void playlist_view::write_row(std::size_t playlist, std::size_t row, bool insert) {
    if (!m_script.is_valid()) titleformat_config_get_compiled(titleformat_patterns::playlist, m_script);
    zcl::stringLite formatted;
    m_manager->playlist_item_format_title(playlist, row, formatted, m_script, nullptr, nullptr, 0);
    auto [title, length] = columns(formatted.c_str());
    ui::LVITEM item;
    item.iItem = static_cast<int>(row);
    item.pszText = title.data();
    if (insert) {
        item.mask = ui::LVIF_TEXT;
        ui::SendMessage(m_list, ui::LVM_INSERTITEM, 0, reinterpret_cast<ui::LPARAM>(&item));
    } else {
        ui::SendMessage(m_list, ui::LVM_SETITEMTEXT, row, reinterpret_cast<ui::LPARAM>(&item));
    }
    ui::LVITEM sub;
    sub.iSubItem = 1;
    sub.pszText = length.data();
    ui::SendMessage(m_list, ui::LVM_SETITEMTEXT, row, reinterpret_cast<ui::LPARAM>(&sub));
}

void playlist_view::read_states() {
    const std::size_t active = m_manager->get_active_playlist();
    if (active == SIZE_MAX) return;
    // One walk of the playlist: asking entry by entry would walk it per row.
    struct selection_reader : playlist_enum_callback {
        std::vector<bool> selected;
        bool on_item(std::size_t, const metadb_handle_ptr&, bool is_selected) override {
            selected.push_back(is_selected);
            return true;
        }
    } reader;
    m_manager->playlist_enum_items(active, reader, zcl::bit_array_true());
    const std::size_t focus = m_manager->playlist_get_focus_item(active);
    m_reading = true;
    for (std::size_t i = 0; i < reader.selected.size(); ++i) {
        ui::LVITEM state;
        state.stateMask = ui::LVIS_SELECTED | ui::LVIS_FOCUSED;
        state.state = (reader.selected[i] ? ui::LVIS_SELECTED : 0) | (i == focus ? ui::LVIS_FOCUSED : 0);
        ui::SendMessage(m_list, ui::LVM_SETITEMSTATE, i, reinterpret_cast<ui::LPARAM>(&state));
    }
    m_reading = false;
}

void playlist_view::on_items_added(std::size_t playlist, std::size_t, const metadb_handle_list_t&,
                                   const zcl::bit_array&) {
    if (is_active(playlist)) refill();
}

void playlist_view::on_items_reordered(std::size_t playlist, const std::size_t*, std::size_t) {
    if (is_active(playlist)) refill();
}

void playlist_view::on_items_removed(std::size_t playlist, const zcl::bit_array&, std::size_t, std::size_t) {
    if (is_active(playlist)) refill();
}

void playlist_view::on_items_selection_change(std::size_t playlist, const zcl::bit_array&,
                                              const zcl::bit_array&) {
    if (is_active(playlist) && !m_reading) read_states();
}

void playlist_view::on_item_focus_change(std::size_t playlist, std::size_t, std::size_t) {
    if (is_active(playlist) && !m_reading) read_states();
}

void playlist_view::on_items_modified(std::size_t playlist, const zcl::bit_array& mask) {
    if (!is_active(playlist)) return;
    // A tag change formats only the rows it touched.
    const std::size_t count = m_manager->playlist_get_item_count(playlist);
    for (std::size_t i = mask.find(true, 0, static_cast<zcl::t_ssize>(count)); i < count;
         i = mask.find(true, i + 1, static_cast<zcl::t_ssize>(count - i - 1)))
        write_row(playlist, i, false);
}

void playlist_view::on_items_replaced(std::size_t playlist, const zcl::bit_array&,
                                      const zcl::list_base_const_t<playlist_item_replacement>&) {
    if (is_active(playlist)) refill();
}

void playlist_view::on_item_ensure_visible(std::size_t playlist, std::size_t item) {
    if (is_active(playlist)) ui::SendMessage(m_list, ui::LVM_ENSUREVISIBLE, item, ui::FALSE);
}

void playlist_view::focus_row(std::size_t row) {
    const std::size_t active = m_manager->get_active_playlist();
    if (active == SIZE_MAX || row >= m_manager->playlist_get_item_count(active)) return;
    m_manager->playlist_set_focus_item(active, row);
    ui::SendMessage(m_list, ui::LVM_ENSUREVISIBLE, row, ui::FALSE);
}

bool playlist_view::on_notify(const ui::NMHDR& header, ui::LRESULT& result) {
    if (header.hwndFrom != m_list) return false;
    result = 0;
    switch (header.code) {
    case ui::LVN_ITEMCHANGED: {
        if (m_reading) return true;
        const auto& change = reinterpret_cast<const ui::NMLISTVIEW&>(header);
        const std::size_t active = m_manager->get_active_playlist();
        if (active == SIZE_MAX || change.iItem < 0 || !(change.uChanged & ui::LVIF_STATE)) return true;
        const auto row = static_cast<std::size_t>(change.iItem);
        m_reading = true;
        if ((change.uNewState ^ change.uOldState) & ui::LVIS_SELECTED)
            m_manager->playlist_set_selection(
                active, zcl::bit_array_one(row),
                zcl::bit_array_one(change.uNewState & ui::LVIS_SELECTED ? row : SIZE_MAX));
        if ((change.uNewState & ui::LVIS_FOCUSED) && !(change.uOldState & ui::LVIS_FOCUSED))
            m_manager->playlist_set_focus_item(active, row);
        m_reading = false;
        return true;
    }
    case ui::NM_DBLCLK:
        play(reinterpret_cast<const ui::NMITEMACTIVATE&>(header).iItem);
        return true;
    default:
        return false;
    }
}

void playlist_view::play(int row) {
    const std::size_t active = m_manager->get_active_playlist();
    if (row < 0 || active == SIZE_MAX) return;
    service_ptr_t<playlist_manager_v2> v2;
    if (m_manager->service_query_t(v2))
        v2->playlist_execute_default_action(active, static_cast<std::size_t>(row));
}

void playlist_view::context_menu(ui::POINT screen) {
    const std::size_t active = m_manager->get_active_playlist();
    if (active == SIZE_MAX) return;
    metadb_handle_list_t selected;
    playlist_helpers::items_selected(*m_manager, active, selected);
    if (selected.get_count() == 0) return;
    if (screen.x == -1 && screen.y == -1) {
        ui::RECT r{};
        const std::size_t focus = m_manager->playlist_get_focus_item(active);
        ui::SendMessage(m_list, ui::LVM_GETITEMRECT, focus == SIZE_MAX ? 0 : focus,
                        reinterpret_cast<ui::LPARAM>(&r));
        screen = ui::POINT{r.left, r.bottom};
        ui::ClientToScreen(m_list, &screen);
    }
    service_ptr_t<contextmenu_builder> builder = contextmenu_builder::g_create();
    builder->init_for_active_playlist(contextmenu_build_flags::show_shortcuts);
    built_menu_node* root = builder->root_node();
    if (!root) return;
    ui::HMENU menu = ui::CreatePopupMenu();
    fill_menu(menu, *root);
    const auto chosen =
        static_cast<uint32_t>(ui::TrackPopupMenu(menu, ui::TPM_RETURNCMD | ui::TPM_RIGHTBUTTON, screen.x,
                                                 screen.y, 0, ui::GetParent(m_list), nullptr));
    ui::DestroyMenu(menu);
    if (chosen == 0) return;
    if (built_menu_node* node = builder->node_by_id(chosen - 1)) node->execute();
}

bool playlist_view::on_key(ui::UINT vk) {
    if (offer_key_to_shortcuts(vk)) return true;
    if (vk == ui::VK_F10 && ui::GetKeyState(ui::VK_SHIFT) >= 0) {
        // F10 enters the main window's menu bar at its first item.
        ui::menu_bar_open(ui::GetParent(m_list), 0);
        return true;
    }
    if (vk == ui::VK_RETURN) {
        const std::size_t active = m_manager->get_active_playlist();
        if (active != SIZE_MAX) {
            const std::size_t focus = m_manager->playlist_get_focus_item(active);
            if (focus != SIZE_MAX) play(static_cast<int>(focus));
        }
        return true;
    }
    return false;
}

ui::LRESULT playlist_view::list_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                                     ui::UINT_PTR, ui::DWORD_PTR self) {
    auto* view = reinterpret_cast<playlist_view*>(self);
    const ui::HWND frame = ui::GetParent(hwnd);
    if (msg == ui::WM_SYSCHAR && view->m_key_taken) {
        // The character of an Alt chord a shortcut ran: no access key.
        view->m_key_taken = false;
        return 0;
    }
    // The menu bar first: Alt, its access keys and, while the keyboard is in
    // the bar, every key. A press in the list takes the keyboard out of it.
    if (ui::menu_bar_key(frame, msg, wparam)) return 0;
    if (msg == ui::WM_LBUTTONDOWN || msg == ui::WM_RBUTTONDOWN) ui::menu_bar_leave(frame);
    if (msg == ui::WM_KEYDOWN || msg == ui::WM_SYSKEYDOWN) {
        view->m_key_taken = view->on_key(static_cast<ui::UINT>(wparam));
        if (view->m_key_taken) return 0;
    }
    return ui::DefSubclassProc(hwnd, msg, wparam, lparam);
}

} // namespace ui_std
