/*
 * Runs the row of playlist tabs: fills a tab control from the playlist manager and turns clicks,
 * drags and keys on it into calls on that manager. Changes go round in one direction: tabs_proc
 * and on_notify ask the manager, its notifications reach the overrides in the class, and those
 * call refill or select_active to bring the row up to date. Tab numbers are therefore playlist
 * indices, and code that holds one across an open menu or edit checks it again before use.
 */
#include "plugins/ui-std/playlist_tabs.h"

#include <optional>
#include <string>

#include "foundation/zcl/containers/bit_array.h"
#include "foundation/zcl/stringLite.h"
#include "platform/ui/controls/common/tab_control.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/controls/menus/menu_bar.h"
#include "platform/ui/controls/views/label_edit.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/window.h"
#include "plugins/ui-std/playlist_view.h"

namespace ui_std {

namespace {

// These five flags pair with the five on_playlist overrides of the class; an override added there
// needs its flag here too.
constexpr uint32_t tab_events = playlist_flag_playlist_activate | playlist_flag_playlist_created |
                                playlist_flag_playlists_reorder | playlist_flag_playlists_removed |
                                playlist_flag_playlist_renamed;

// The tab row without its display area: the control frames the area below
// the row, so the row's height is the control's.
constexpr int row_height = 23;

// The identifiers start at 1 because TrackPopupMenu returns 0 for a menu closed without a choice.
enum : ui::UINT { menu_rename = 1, menu_remove = 2, menu_lock = 3 };

} // namespace

playlist_tabs::playlist_tabs(ui::HWND parent, int id)
    : playlist_callback_impl_base(tab_events), m_manager(playlist_manager::get()) {
    ui::register_controls();
    m_tabs = ui::CreateWindowEx(0, ui::WC_TABCONTROL, "", ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_TABSTOP, 0,
                                0, 0, 0, parent, reinterpret_cast<ui::HMENU>(static_cast<intptr_t>(id)),
                                nullptr, nullptr);
    // The object's address travels with the subclass as reference data, and tabs_proc casts it
    // back for every message. The subclass must therefore be gone before the object is.
    ui::SetWindowSubclass(m_tabs, tabs_proc, 0, reinterpret_cast<ui::DWORD_PTR>(this));
    refill();
}

playlist_tabs::~playlist_tabs() {
    // The parent may have destroyed the row already, together with its other children; there is
    // then no subclass left to remove.
    if (ui::IsWindow(m_tabs)) ui::RemoveWindowSubclass(m_tabs, tabs_proc, 0);
}

int playlist_tabs::height() const {
    return row_height;
}

// Lists the other indices in order and then inserts from at its new place. With 4 playlists,
// moving 0 to 2 gives 1, 2, 3 first and then 1, 2, 0, 3. A target past the end means the last
// place, and a from out of range gives the unchanged order.
std::vector<std::size_t> playlist_tabs::move_order(std::size_t count, std::size_t from, std::size_t to) {
    std::vector<std::size_t> order;
    order.reserve(count);
    for (std::size_t k = 0; k < count; ++k)
        if (k != from) order.push_back(k);
    if (from < count)
        order.insert(order.begin() + static_cast<std::ptrdiff_t>(to < count ? to : count - 1), from);
    return order;
}

// Rebuilds the whole row instead of patching it, since a playlist created, moved or removed shifts
// the indices behind it. The selection is lost with the old tabs, so it is set again at the end.
void playlist_tabs::refill() {
    ui::SendMessage(m_tabs, ui::TCM_DELETEALLITEMS, 0, 0);
    const std::size_t count = m_manager->get_playlist_count();
    for (std::size_t i = 0; i < count; ++i) {
        zcl::stringLite name;
        m_manager->playlist_get_name(i, name);
        ui::TCITEM item;
        item.mask = ui::TCIF_TEXT;
        item.pszText = const_cast<char*>(name.c_str());
        ui::SendMessage(m_tabs, ui::TCM_INSERTITEM, i, reinterpret_cast<ui::LPARAM>(&item));
    }
    select_active();
}

void playlist_tabs::select_active() {
    const std::size_t active = m_manager->get_active_playlist();
    // SIZE_MAX stands for no active playlist and becomes -1, which leaves no tab selected.
    ui::SendMessage(m_tabs, ui::TCM_SETCURSEL, active == SIZE_MAX ? static_cast<ui::WPARAM>(-1) : active, 0);
    ui::InvalidateRect(m_tabs, nullptr, ui::TRUE);
}

// The right and bottom edges are outside a tab, so a point on the border of two neighbours belongs
// to one of them. The -1 may be passed straight on: rename, remove and context_menu ignore it.
int playlist_tabs::hit(ui::POINT client) const {
    const auto count = static_cast<int>(ui::SendMessage(m_tabs, ui::TCM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        ui::RECT r{};
        if (ui::SendMessage(m_tabs, ui::TCM_GETITEMRECT, i, reinterpret_cast<ui::LPARAM>(&r)) &&
            client.x >= r.left && client.x < r.right && client.y >= r.top && client.y < r.bottom)
            return i;
    }
    return -1;
}

bool playlist_tabs::on_notify(const ui::NMHDR& header, ui::LRESULT& result) {
    if (header.hwndFrom != m_tabs) return false;
    // A result of 0 on TCN_SELCHANGING lets the control go on with the change.
    result = 0;
    if (header.code != ui::TCN_SELCHANGE) return header.code == ui::TCN_SELCHANGING;
    // The control has moved its selection before it sends TCN_SELCHANGE, so this reads the newly
    // chosen tab.
    const auto chosen = ui::SendMessage(m_tabs, ui::TCM_GETCURSEL, 0, 0);
    if (chosen >= 0) m_manager->set_active_playlist(static_cast<std::size_t>(chosen));
    // A refused activation leaves the tab of the playlist still active.
    select_active();
    return true;
}

void playlist_tabs::rename(int tab) {
    zcl::stringLite name;
    if (tab < 0 || !m_manager->playlist_get_name(static_cast<std::size_t>(tab), name)) return;
    ui::RECT r{};
    ui::SendMessage(m_tabs, ui::TCM_GETITEMRECT, tab, reinterpret_cast<ui::LPARAM>(&r));
    const auto font = reinterpret_cast<ui::HFONT>(ui::SendMessage(m_tabs, ui::WM_GETFONT, 0, 0));
    // The playlist is found again when the edit ends: the user may have
    // moved or removed playlists meanwhile through the menus.
    const std::size_t index = static_cast<std::size_t>(tab);
    const std::string before = name.c_str();
    // Runs when the edit ends. Nothing is renamed when there is no text, an empty one or the old
    // one, or when the playlist now at this index no longer bears the old name. The tab's text is
    // not touched here: it changes through the manager's rename notification.
    ui::detail::open_label_edit(m_tabs, r, before, font,
                                [this, index, before](std::optional<std::string> text) {
                                    zcl::stringLite now;
                                    if (!text || text->empty() || *text == before ||
                                        !m_manager->playlist_get_name(index, now) || before != now.c_str())
                                        return;
                                    m_manager->playlist_rename(index, text->data(), text->size());
                                });
}

void playlist_tabs::remove(int tab) {
    const std::size_t count = m_manager->get_playlist_count();
    if (tab < 0 || static_cast<std::size_t>(tab) >= count) return;
    const auto index = static_cast<std::size_t>(tab);
    if (count <= 1) {
        ui::MessageBeep(0);
        return;
    }
    // Read before the removal: afterwards the same index belongs to another playlist or to none.
    const bool was_active = m_manager->get_active_playlist() == index;
    if (!m_manager->remove_playlists(zcl::bit_array_one(index))) {
        ui::MessageBeep(0);
        return;
    }
    const std::size_t left = m_manager->get_playlist_count();
    // The playlist that moved into the gap is activated, or the last one when the gap was at the
    // end. Of three playlists, removing active 0 activates the new 0; removing active 2 leaves
    // two, so 1 is activated.
    if (was_active && left > 0) m_manager->set_active_playlist(index < left ? index : left - 1);
}

void playlist_tabs::context_menu(ui::POINT screen) {
    int tab = -1;
    // WM_CONTEXTMENU carries -1 in both coordinates when it comes from the keyboard. Both are
    // compared because one negative coordinate alone can be a real point on a monitor left of or
    // above the primary one.
    if (screen.x == -1 && screen.y == -1) {
        // From the keyboard: the selected tab, the menu below it.
        tab = static_cast<int>(ui::SendMessage(m_tabs, ui::TCM_GETCURSEL, 0, 0));
        ui::RECT r{};
        if (tab < 0 || !ui::SendMessage(m_tabs, ui::TCM_GETITEMRECT, tab, reinterpret_cast<ui::LPARAM>(&r)))
            return;
        screen = ui::POINT{r.left, r.bottom};
        ui::ClientToScreen(m_tabs, &screen);
    } else {
        ui::POINT client = screen;
        ui::ScreenToClient(m_tabs, &client);
        tab = hit(client);
    }
    if (tab < 0) return;
    ui::HMENU menu = ui::CreatePopupMenu();
    ui::AppendMenu(menu, ui::MF_STRING, menu_rename, "Rename playlist");
    ui::AppendMenu(menu, ui::MF_STRING, menu_remove, "Remove playlist");
    // A locked playlist (an autoplaylist) offers its lock's own editor: the
    // query, the sort and whether it stays sorted.
    const auto index = static_cast<std::size_t>(tab);
    zcl::stringLite lock_name;
    if (m_manager->playlist_lock_is_present(index) && m_manager->playlist_lock_query_name(index, lock_name)) {
        ui::AppendMenu(menu, ui::MF_SEPARATOR, 0, nullptr);
        ui::AppendMenu(menu, ui::MF_STRING, menu_lock, (std::string(lock_name.c_str()) + " properties").c_str());
    }
    // With TPM_RETURNCMD the choice is returned here and no command message goes to the row.
    const auto chosen = static_cast<ui::UINT>(ui::TrackPopupMenu(
        menu, ui::TPM_RETURNCMD | ui::TPM_RIGHTBUTTON, screen.x, screen.y, 0, m_tabs, nullptr));
    ui::DestroyMenu(menu);
    if (chosen == menu_rename) rename(tab);
    if (chosen == menu_remove) remove(tab);
    // Messages are dispatched while the menu is open, so the number of playlists may have changed;
    // rename and remove make their own checks.
    if (chosen == menu_lock && index < m_manager->get_playlist_count()) m_manager->playlist_lock_show_ui(index);
}

ui::LRESULT playlist_tabs::tabs_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                                     ui::UINT_PTR, ui::DWORD_PTR self) {
    auto* tabs = reinterpret_cast<playlist_tabs*>(self);
    // A client point for the mouse messages handled below, but a screen point for WM_CONTEXTMENU,
    // which is what context_menu expects.
    const ui::POINT at{ui::GET_X_LPARAM(lparam), ui::GET_Y_LPARAM(lparam)};
    const ui::HWND frame = ui::GetParent(hwnd);
    // Must stand before the menu bar's turn, or the bar would take the character of an Alt
    // shortcut that has already run for one of its access keys.
    if (msg == ui::WM_SYSCHAR && tabs->m_key_taken) {
        tabs->m_key_taken = false;
        return 0;
    }
    // As in the list: the menu bar's keys first, then the shortcuts, then
    // the strip's own keys (the arrows move between the tabs).
    if (ui::menu_bar_key(frame, msg, wparam)) return 0;
    if (msg == ui::WM_KEYDOWN || msg == ui::WM_SYSKEYDOWN) {
        tabs->m_key_taken = offer_key_to_shortcuts(static_cast<ui::UINT>(wparam));
        if (tabs->m_key_taken) return 0;
    }
    switch (msg) {
    case ui::WM_LBUTTONDOWN: {
        ui::menu_bar_leave(frame);
        // The control handles the press first, so the pressed tab is selected and its playlist
        // activated before a drag can begin. The capture then keeps the mouse moves coming when
        // the pointer leaves the row.
        const ui::LRESULT r = ui::DefSubclassProc(hwnd, msg, wparam, lparam);
        tabs->m_drag = tabs->hit(at);
        if (tabs->m_drag >= 0) ui::SetCapture(hwnd);
        return r;
    }
    case ui::WM_MOUSEMOVE: {
        if (tabs->m_drag < 0) break;
        // The height is fixed near the top of the row, so a pointer that drifts above or below it
        // still drags along the tabs.
        const int over = tabs->hit(ui::POINT{at.x, 2});
        if (over < 0 || over == tabs->m_drag) return 0;
        const std::vector<std::size_t> order =
            move_order(tabs->m_manager->get_playlist_count(), static_cast<std::size_t>(tabs->m_drag),
                       static_cast<std::size_t>(over));
        // The drag follows the playlist to its new index only when the manager took the order.
        // After a refusal m_drag still names the old place and the next move tries again.
        if (tabs->m_manager->reorder_playlists(order.data(), order.size())) tabs->m_drag = over;
        return 0;
    }
    case ui::WM_LBUTTONUP:
    case ui::WM_CAPTURECHANGED:
        if (tabs->m_drag >= 0) {
            // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED back into this case;
            // the nested call then finds no drag and does nothing.
            tabs->m_drag = -1;
            if (msg == ui::WM_LBUTTONUP) ui::ReleaseCapture();
        }
        break;
    case ui::WM_LBUTTONDBLCLK:
        // The second press of a double click arrives as this message instead of WM_LBUTTONDOWN;
        // any drag state is dropped before the edit opens.
        tabs->m_drag = -1;
        tabs->rename(tabs->hit(at));
        return 0;
    case ui::WM_MBUTTONUP:
        tabs->remove(tabs->hit(at));
        return 0;
    case ui::WM_RBUTTONDOWN:
        ui::menu_bar_leave(frame);
        break;
    case ui::WM_CONTEXTMENU:
        tabs->context_menu(at);
        return 0;
    default:
        break;
    }
    return ui::DefSubclassProc(hwnd, msg, wparam, lparam);
}

} // namespace ui_std
