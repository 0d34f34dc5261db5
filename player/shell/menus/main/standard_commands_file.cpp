// The File menu's standard commands: open and add files, folders and
// locations, and manage playlists (new, load, save, switch, remove, rename,
// save all).
#include "platform/ui/controls/dialog.h"
#include "player/shell/menus/flows/file_flows.h"
#include "player/shell/menus/main/standard_command_set.h"
#include "player/shell/menus/main/standard_groups.h"
#include "sdk/playlist/playlist_helpers.h"

namespace tlyn_shell {

// Supplies the beep shared by the menu command sets and registers three of those sets: opening,
// adding, and managing playlists. Entries in the tables either call file_flows or the save dialogs
// directly, or go through the small helpers here that work on the playlist manager. Only the
// adding commands have a state function, so the others stay enabled and their actions must cope
// with a missing active playlist or an empty playlist list themselves. The helpers treat SIZE_MAX
// as "no playlist".
void command_beep() {
    ui::MessageBeep(0);
}

namespace {

using file_flows::open_mode;

// Adding is possible only into an active playlist that does not refuse it.
uint32_t add_state() {
    // Only the filter_add bit matters here; a playlist locked against other operations still
    // leaves the adding commands enabled.
    const uint32_t lock = playlist_helpers::active_lock_mask(*playlist_manager::get());
    return (lock & playlist_lock::filter_add) ? mainmenu_display_flags::disabled : 0u;
}

// Moves the activation one place and wraps at both ends. With three playlists, forward from 2
// gives (2 + 1) % 3 = 0, and backward from 0 gives (0 + 3 - 1) % 3 = 2. With a single playlist the
// target is that same playlist.
void step_active_playlist(bool forward) {
    auto manager = playlist_manager::get();
    const std::size_t n = manager->get_playlist_count();
    // With no playlists there is no valid target, and n - 1 below would wrap to SIZE_MAX.
    if (n == 0) return;
    const std::size_t a = manager->get_active_playlist();
    std::size_t target;
    // Without a usable active playlist, stepping enters the list from its near end: forward starts
    // at the first playlist, backward at the last. Adding n before subtracting 1 in the other
    // branch keeps the unsigned sum from wrapping when a is 0.
    if (a == SIZE_MAX || a >= n)
        target = forward ? 0 : n - 1;
    else
        target = forward ? (a + 1) % n : (a + n - 1) % n;
    manager->set_active_playlist(target);
}

void new_playlist() {
    auto manager = playlist_manager::get();
    const std::size_t index = playlist_helpers::make_with_default_name(*manager);
    // SIZE_MAX means no playlist was made; the active playlist then stays as it was.
    if (index != SIZE_MAX) manager->set_active_playlist(index);
}

void remove_playlist() {
    auto manager = playlist_manager::get();
    // The last remaining playlist is never removed by this command. Its table entry has no state
    // function and so is not greyed out, which leaves the beep as the only sign of refusal.
    if (manager->get_active_playlist() == SIZE_MAX || manager->get_playlist_count() <= 1) {
        command_beep();
        return;
    }
    playlist_helpers::remove_active(*manager);
}

// Collects the active playlist's items into a local list and passes that list on, so the save step
// works from the items gathered here and not from a playlist index.
void save_active_playlist() {
    metadb_handle_list_t tracks;
    playlist_helpers::active_items(*playlist_manager::get(), tracks);
    tlyn::menuSavePlaylist(tracks);
}

// Entries carrying this flag are fixed as Shift-only in the table; it is combined with any state
// flags at display time.
constexpr uint32_t shift = mainmenu_display_flags::shift_only;

constexpr standard_command g_open[] = {
    {{0x69C778AA, 0xB836, 0x40A0, {0x89, 0xCD, 0x7A, 0x2E, 0x50, 0xC1, 0x02, 0xCB}},
     "Open...",
     "Replaces the active playlist with the chosen files and plays them.",
     0,
     nullptr,
     [](uint32_t) { file_flows::open_files(open_mode::replace_and_play); }},
};

constexpr standard_command g_add[] = {
    {{0xFC89C278, 0x4475, 0x4853, {0x96, 0xC9, 0xF7, 0xF0, 0x5E, 0x8C, 0xC8, 0x37}},
     "Add files...",
     "Adds the chosen files to the active playlist.",
     0,
     add_state,
     [](uint32_t) { file_flows::open_files(open_mode::add); }},
    {{0x2DC43C22, 0xCA09, 0x4EF9, {0xA6, 0x1E, 0x7A, 0x0C, 0x1D, 0xAA, 0xE2, 0x1E}},
     "Add folder...",
     "Adds the contents of the chosen folder to the active playlist.",
     0,
     add_state,
     [](uint32_t) { file_flows::add_folder(); }},
    {{0x9CA39D38, 0xAC9B, 0x4CCA, {0xB0, 0xCE, 0xC0, 0xF6, 0x2D, 0x18, 0x81, 0x14}},
     "Add location...",
     "Adds the given address to the active playlist.",
     0,
     add_state,
     [](uint32_t) { file_flows::add_location(); }},
};

// Previous and Next share step_active_playlist and differ only in the argument. The index passed
// to an action is ignored throughout the table, so entries can be reordered without touching the
// actions.
constexpr standard_command g_playlists[] = {
    {{0xBF72488F, 0x36AC, 0x46B3, {0xA3, 0x6D, 0x19, 0x3E, 0x60, 0xC7, 0x9B, 0xC5}},
     "New playlist",
     "Creates an empty playlist.",
     0,
     nullptr,
     [](uint32_t) { new_playlist(); }},
    {{0xD94393D4, 0x9DBB, 0x4E5C, {0xBE, 0x8C, 0xBE, 0x9C, 0xA8, 0x0E, 0x21, 0x4D}},
     "Load playlist...",
     "Creates a new playlist from a playlist file.",
     0,
     nullptr,
     [](uint32_t) { file_flows::load_playlist(); }},
    {{0x370B720B, 0x4CF7, 0x465B, {0x90, 0x8C, 0x2D, 0x2A, 0xDD, 0x02, 0x79, 0x00}},
     "Save playlist...",
     "Saves the active playlist to a file.",
     0,
     nullptr,
     [](uint32_t) { save_active_playlist(); }},
    {{0x486ECDA3, 0x7BA2, 0x49E9, {0xBB, 0x44, 0x4D, 0xB9, 0xDF, 0x93, 0x20, 0xC7}},
     "Previous playlist",
     "Activates the previous playlist.",
     shift,
     nullptr,
     [](uint32_t) { step_active_playlist(false); }},
    {{0xEE1308C5, 0xEBD2, 0x48F1, {0x95, 0x9D, 0x26, 0x27, 0x06, 0x9C, 0x2E, 0x0F}},
     "Next playlist",
     "Activates the next playlist.",
     shift,
     nullptr,
     [](uint32_t) { step_active_playlist(true); }},
    {{0xEB7FB5A4, 0x5904, 0x4D2C, {0xB6, 0x6C, 0xD8, 0x82, 0xA3, 0xB1, 0x52, 0x77}},
     "Remove playlist",
     "Removes the active playlist.",
     shift,
     nullptr,
     [](uint32_t) { remove_playlist(); }},
    {{0xD3A25E47, 0xBA98, 0x4E6B, {0x95, 0xAD, 0xA7, 0x50, 0x29, 0x19, 0xEB, 0x75}},
     "Rename playlist",
     "Renames the active playlist.",
     shift,
     nullptr,
     [](uint32_t) { file_flows::rename_active_playlist(); }},
    {{0x0FDCFC65, 0x9B39, 0x445A, {0xAA, 0x88, 0x4D, 0x24, 0x5F, 0x21, 0x74, 0x80}},
     "Save all playlists...",
     "Saves every playlist into a chosen folder.",
     shift,
     nullptr,
     [](uint32_t) { tlyn::menuFileSaveAllPlaylists(); }},
};

// The count is taken from the table itself, so adding an entry needs no other change here.
service_factory_single_t<standard_command_set<std::size(g_open)>, mainmenu_commands>
    g_open_set(g_open, standard_groups::file_open, 0u, "file open commands: index out of range");
service_factory_single_t<standard_command_set<std::size(g_add)>, mainmenu_commands>
    g_add_set(g_add, standard_groups::file_add, 0u, "file add commands: index out of range");
service_factory_single_t<standard_command_set<std::size(g_playlists)>, mainmenu_commands>
    g_playlists_set(g_playlists, standard_groups::file_playlists, 0u,
                    "playlist commands: index out of range");

} // namespace

} // namespace tlyn_shell
