// The playlist tabs above the playlist view: one tab per playlist of the
// playlist manager in its order, the active one selected. A click activates,
// a drag moves the playlist, a double click renames it in place, a middle
// click or the tab's context menu removes it. Every change goes through the
// playlist manager, and the tabs follow its notifications only, so the menu
// commands and other components move them alike. Main thread.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/types.h"
#include "sdk/playlist/playlist.h"

namespace ui_std {

class playlist_tabs : private playlist_callback_impl_base {
public:
    // Makes the tab row as a child of parent with the control id.
    playlist_tabs(ui::HWND parent, int id);
    ~playlist_tabs();
    playlist_tabs(const playlist_tabs&) = delete;
    playlist_tabs& operator=(const playlist_tabs&) = delete;

    ui::HWND handle() const { return m_tabs; }
    // The height the row takes above the view.
    int height() const;
    // The parent's WM_NOTIFY from the row; true when it took it.
    bool on_notify(const ui::NMHDR& header, ui::LRESULT& result);

    // The order that moves the playlist at from to the place to, the others
    // keeping their order (order[k] is the old index now at k).
    static std::vector<std::size_t> move_order(std::size_t count, std::size_t from, std::size_t to);

private:
    void on_playlist_activate(std::size_t, std::size_t) override { select_active(); }
    void on_playlist_created(std::size_t, const char*, std::size_t) override { refill(); }
    void on_playlists_reorder(const std::size_t*, std::size_t) override { refill(); }
    void on_playlists_removed(const zcl::bit_array&, std::size_t, std::size_t) override { refill(); }
    void on_playlist_renamed(std::size_t, const char*, std::size_t) override { refill(); }

    // Every tab again from the manager's playlists.
    void refill();
    void select_active();
    // The tab under a client point; -1 for none.
    int hit(ui::POINT client) const;
    void rename(int tab);
    // Removes the playlist unless it is the only one (a beep then); an
    // active one hands the activation to its neighbour, as the menu's
    // Remove playlist does.
    void remove(int tab);
    void context_menu(ui::POINT screen);

    static ui::LRESULT tabs_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                                 ui::UINT_PTR id, ui::DWORD_PTR self);

    ui::HWND m_tabs = nullptr;
    playlist_manager::ptr m_manager;
    // The tab a press started a drag on; -1 when no drag is on.
    int m_drag = -1;
    // The press before was an Alt chord a shortcut ran: its character is no
    // access key.
    bool m_key_taken = false;
};

} // namespace ui_std
