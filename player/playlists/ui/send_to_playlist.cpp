// Send to playlist: the command and its dialog over the playlist manager.
#include "player/playlists/ui/send_to_playlist.h"

#include <map>
#include <string>

#include "foundation/zcl/containers/bit_array.h"
#include "foundation/zcl/stringLite.h"
#include "foundation/zcl/utf8.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "player/playlists/res/dialogs.h"
#include "sdk/config/cfg_var.h"
#include "sdk/playlist/playlist.h"
#include "sdk/playlist/playlist_incoming.h"
#include "sdk/service/core_api.h"
#include "sdk/threads/message_loop.h"
#include "sdk/ui/contextmenu.h"
#include "uilib/dark_mode_hooks.h"

namespace tlyn_playlists {

namespace {

// Copies a selection of tracks into a playlist chosen by name. The menu item passes the selection
// to show_send_to_playlist, which makes a send_to_dialog and hands its pointer to the window
// through WM_INITDIALOG. From then on proc finds the object in DWLP_USER, init fills the controls,
// and send does the work on OK. The two settings carry the check boxes from one dialog to the
// next. The window owns the object: WM_NCDESTROY deletes it, whichever way the window ends.
config_bool_value
    cfg_send_to_replace({0xA589EC24, 0xE591, 0x4E92, {0x9C, 0x67, 0xBE, 0x4C, 0xDF, 0x16, 0xF8, 0xF4}},
                        false);
// On until the user clears the box. Like the replace setting, it is read in init and written in
// send, so Cancel leaves both as they were.
config_bool_value
    cfg_send_to_sort({0xE6017C17, 0xBE80, 0x4CC2, {0xBA, 0x74, 0xEB, 0x16, 0xC6, 0x05, 0x5F, 0xA9}}, true);

constexpr GUID send_to_command = {
    0x44B8F02B, 0x5408, 0x4361, {0x82, 0x40, 0x18, 0xDE, 0xC8, 0x81, 0xB9, 0x5E}};

// Orders names without regard to case. Names such as "Rock" and "rock" are neither less than the
// other, so a map with this order treats them as one key.
struct nocase_utf8 {
    bool operator()(const std::string& a, const std::string& b) const {
        return zcl::stricmp_utf8(a.c_str(), b.c_str()) < 0;
    }
};

// Called with true at WM_INITDIALOG and false at WM_DESTROY, so the registry holds the handle only
// while the window is alive.
void register_modeless(ui::HWND hwnd, bool add) {
    modeless_dialog_registry::set_registered(ui::detail::to_handle(hwnd), add);
}

// One open dialog and the tracks it sends.
class send_to_dialog {
public:
    // Keeps its own track list, so dialogs open at the same time each send what they were opened
    // with.
    explicit send_to_dialog(const metadb_handle_list_t& tracks) : m_tracks(tracks) {}

    static ui::INT_PTR proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
        // The only message whose lparam is the object; it must be stored before anything else, as
        // later messages read it from DWLP_USER.
        if (msg == ui::WM_INITDIALOG) {
            auto* self = reinterpret_cast<send_to_dialog*>(lparam);
            ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, lparam);
            self->m_hwnd = hwnd;
            self->m_dark = tlyn::dark_mode_hooks_attach(hwnd);
            register_modeless(hwnd, true);
            // Needs m_hwnd, which is set above, since init reaches its controls through it.
            self->init();
            // TRUE lets the dialog manager give the focus to the default control.
            return ui::TRUE;
        }
        auto* self = reinterpret_cast<send_to_dialog*>(ui::GetWindowLongPtr(hwnd, ui::DWLP_USER));
        // Messages such as WM_SETFONT arrive before WM_INITDIALOG, when no object is stored yet.
        if (!self) return ui::FALSE;
        switch (msg) {
        case ui::WM_COMMAND:
            // Button clicks, and Enter or Escape turned into commands by the dialog manager, carry
            // 0 in the high word. Notifications with another code, such as the combo box's text
            // changes, stop here.
            if (ui::HIWORD(wparam) != 0) return ui::FALSE;
            if (ui::LOWORD(wparam) == ui::IDOK) {
                self->send();
                return ui::TRUE;
            }
            if (ui::LOWORD(wparam) == ui::IDCANCEL) {
                ui::DestroyWindow(hwnd);
                return ui::TRUE;
            }
            return ui::FALSE;
        case ui::WM_DESTROY:
            register_modeless(hwnd, false);
            return ui::FALSE;
        case ui::WM_NCDESTROY:
            // Cleared before the delete, so that a message arriving later finds null and not a
            // freed object.
            ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, 0);
            delete self;
            return ui::FALSE;
        default:
            return ui::FALSE;
        }
    }

private:
    // Fills the list, the name box and the check boxes, and shows the window last, when its
    // contents are complete.
    void init() {
        const auto manager = playlist_manager::get();
        ui::HWND combo = ui::GetDlgItem(m_hwnd, res::send_to_name);
        // Names that differ only in case are listed once, as the first in
        // playlist order has it.
        std::map<std::string, bool, nocase_utf8> names;
        for (std::size_t i = 0; i < manager->get_playlist_count(); ++i) {
            zcl::stringLite name;
            if (manager->playlist_get_name(i, name)) names.emplace(name.c_str(), true);
        }
        // The map gives the names in order without regard to case: playlists "Rock", "rock",
        // "Jazz" are added as "Jazz", "Rock".
        for (const auto& [name, unused] : names)
            ui::SendMessage(combo, ui::CB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>(name.c_str()));
        zcl::stringLite initial;
        bool guessed = false;
        service_ptr_t<playlist_incoming_item_filter> filter;
        service_ptr_t<playlist_incoming_item_filter_v3> guesser;
        // The guess needs the v3 interface. With no filter, or one that lacks it, guessed stays
        // false and the active playlist's name is used.
        if (std_api_try_get(filter) && filter->service_query_t(guesser))
            guessed = guesser->guess_playlist_name(m_tracks, initial);
        if (!guessed) {
            // Drops whatever a failed guess may have left, so the box is empty when no playlist is
            // active either.
            initial.set_bounded("");
            const std::size_t active = manager->get_active_playlist();
            if (active != SIZE_MAX) manager->playlist_get_name(active, initial);
        }
        // Sets the edit text and not a list selection, as a guessed name need not be in the list.
        ui::SetWindowText(combo, initial.c_str());
        ui::SendDlgItemMessage(m_hwnd, res::send_to_replace, ui::BM_SETCHECK,
                               cfg_send_to_replace.get() ? ui::BST_CHECKED : ui::BST_UNCHECKED, 0);
        ui::SendDlgItemMessage(m_hwnd, res::send_to_sort, ui::BM_SETCHECK,
                               cfg_send_to_sort.get() ? ui::BST_CHECKED : ui::BST_UNCHECKED, 0);
        ui::ShowWindow(m_hwnd, ui::SW_SHOW);
    }

    bool checked(int id) const {
        return ui::SendDlgItemMessage(m_hwnd, id, ui::BM_GETCHECK, 0, 0) ==
               static_cast<ui::LRESULT>(ui::BST_CHECKED);
    }

    // Reads the controls, finds or creates the target, changes it and closes the dialog. Only a
    // failed creation leaves the dialog open.
    void send() {
        const bool replace = checked(res::send_to_replace);
        const bool sort = checked(res::send_to_sort);
        // Stored before the target is known, so the boxes are remembered even if no playlist can
        // be made.
        cfg_send_to_replace.set(replace);
        cfg_send_to_sort.set(sort);
        const std::string name = ui::get_window_text(ui::GetDlgItem(m_hwnd, res::send_to_name));

        const auto manager = playlist_manager::get();
        std::size_t target = SIZE_MAX;
        // The first unlocked match ends the loop. With "Rock", "rock" and a locked "Jazz", the
        // text "ROCK" gives 0, while "Jazz" gives no match and leads to a new playlist.
        for (std::size_t i = 0; i < manager->get_playlist_count() && target == SIZE_MAX; ++i) {
            zcl::stringLite own;
            if (!manager->playlist_lock_is_present(i) && manager->playlist_get_name(i, own) &&
                zcl::stricmp_utf8(own.c_str(), name.c_str()) == 0)
                target = i;
        }
        // SIZE_MAX as the position puts the new playlist at the end.
        if (target == SIZE_MAX) target = manager->create_playlist(name.c_str(), name.size(), SIZE_MAX);
        if (target == SIZE_MAX) {
            ui::MessageBeep(0);
            return;
        }
        manager->set_active_playlist(target);
        // The backup comes before both the removal and the insertion, so undo restores the state
        // before the whole command.
        manager->playlist_undo_backup(target);
        if (replace) manager->playlist_remove_items(target, zcl::bit_array_true());
        // Starts as a copy in the order given; the filter's result takes its place only when
        // sorting is on and a filter exists.
        metadb_handle_list_t adding = m_tracks;
        service_ptr_t<playlist_incoming_item_filter> filter;
        if (sort && std_api_try_get(filter)) {
            metadb_handle_list_t sorted;
            filter->sort_incoming(m_tracks, sorted);
            adding = sorted;
        }
        // The position SIZE_MAX appends, and the all-true mask marks the inserted tracks as
        // selected.
        if (adding.get_count() > 0)
            manager->playlist_insert_items(target, SIZE_MAX, adding, zcl::bit_array_true());
        // Must stay the last step: destroying the window runs WM_NCDESTROY, which deletes this
        // object before the call returns.
        ui::DestroyWindow(m_hwnd);
    }

    ui::HWND m_hwnd = nullptr;
    service_ptr_t<tlyn::dark_mode_hooks> m_dark;
    metadb_handle_list_t m_tracks;
};

class send_to_playlist_item : public contextmenu_item_simple {
public:
    uint32_t item_count() override { return 1; }
    GUID item_guid(uint32_t) override { return send_to_command; }
    void item_name(uint32_t, zcl::string_base& out) override { out.set_bounded("Send to playlist..."); }
    void item_default_path(uint32_t, zcl::string_base& out) override { out.set_bounded("Utilities"); }
    bool item_description(uint32_t, zcl::string_base& out) override {
        out.set_bounded(
            "Copies the selected tracks to another playlist, optionally creating a new playlist.");
        return true;
    }
    // The main window becomes the owner, so the dialog stays above it and is destroyed with it.
    void context_command(uint32_t, const metadb_handle_list_t& tracks, const GUID&) override {
        show_send_to_playlist(tracks, ui::detail::to_hwnd(core_api::get_main_window()));
    }
};

service_factory_single_t<send_to_playlist_item> g_send_to_playlist_item;

} // namespace

ui::HWND show_send_to_playlist(const metadb_handle_list_t& tracks, ui::HWND owner) {
    // Freed by the window's WM_NCDESTROY once WM_INITDIALOG has stored the pointer.
    auto* dialog = new send_to_dialog(tracks);
    ui::HWND hwnd = ui::CreateDialogParam(res::module(), res::send_to_playlist_dialog, owner,
                                          &send_to_dialog::proc, reinterpret_cast<ui::LPARAM>(dialog));
    if (!hwnd) delete dialog;
    return hwnd;
}

} // namespace tlyn_playlists
