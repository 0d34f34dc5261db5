// Conveniences over the playlist manager's primitives, for every caller:
// items by position or selection, playlists by name, a default-named
// playlist, the playing entry shown, and a playlist kept equal to a list.
// They never touch playlist data except through the manager. Main thread.
#pragma once

#include "sdk/playlist/playlist.h"

#include <cstddef>
#include <cstdint>

namespace playlist_helpers {

// The default name of a new playlist; taken names get " (2)", " (3)" ...
inline constexpr const char* default_playlist_name = "New Playlist";

// The handle at the position; zcl::exception_invalid_params when there is none.
metadb_handle_ptr item_handle_at(playlist_manager& manager, std::size_t playlist, std::size_t position);
// The same, answering false when there is none.
bool item_handle_at(playlist_manager& manager, std::size_t playlist, std::size_t position, metadb_handle_ptr& out);
// False when the position does not exist.
bool is_entry_selected(playlist_manager& manager, std::size_t playlist, std::size_t position);

// Each empties `out` first.
void items_in_mask(playlist_manager& manager, std::size_t playlist, metadb_handle_list_t& out,
                   const zcl::bit_array& mask);
void items_selected(playlist_manager& manager, std::size_t playlist, metadb_handle_list_t& out);
void active_items(playlist_manager& manager, metadb_handle_list_t& out);
void active_items_selected(playlist_manager& manager, metadb_handle_list_t& out);
// The items of every playlist, in playlist order.
void all_playlists_items(playlist_manager& manager, metadb_handle_list_t& out);

// The first position holding the handle; false when absent.
bool find_entry(playlist_manager& manager, std::size_t playlist, const metadb_handle_ptr& handle,
                std::size_t& position);
bool find_selected_entry(playlist_manager& manager, std::size_t playlist, const metadb_handle_ptr& handle,
                         std::size_t& position);

// Inserts at the end of the active playlist; false without one or when the
// insert is refused.
bool append_to_active(playlist_manager& manager, const metadb_handle_list_t& tracks, const zcl::bit_array& selection);
// Passes the tracks through the incoming-item filter and inserts what it
// gives at the end of the playlist, selected; whether an insert happened.
bool append_filtered(playlist_manager& manager, std::size_t playlist, const metadb_handle_list_t& tracks);

// The first playlist of that name (case ignored); SIZE_MAX when none.
std::size_t find_by_name(playlist_manager& manager, const char* name);
// The first unlocked playlist of that name, else a new one at the end.
std::size_t find_or_make_by_name(playlist_manager& manager, const char* name);
// The first free one of "New Playlist", "New Playlist (2)", ...
zcl::stringLite default_name(playlist_manager& manager);
// A new playlist at the end with the default name.
std::size_t make_with_default_name(playlist_manager& manager);
// Makes sure a playlist is active: playlist 0, made first when there is none.
void ensure_active(playlist_manager& manager);
// The active playlist's lock filter mask; all bits set without one.
uint32_t active_lock_mask(playlist_manager& manager);
// Removes the active playlist unless it is the only one; the playlist now at
// its place (or the last) becomes active. A refusal is told on the console.
bool remove_active(playlist_manager& manager);
// Activates the playing entry's playlist, focuses and selects only that entry
// and makes it visible; false when nothing plays.
bool show_playing_entry(playlist_manager& manager);

// Makes the playlist's content equal `content`: missing tracks appended
// unselected, others removed, then the order of `content`. False when
// nothing had to be added or removed (the order is then left alone).
bool sync_content(playlist_manager& manager, std::size_t playlist, const metadb_handle_list_t& content);
// Replaces, in every unlocked playlist, each run of entries of a file that
// `tracks` describe anew by that file's tracks, at the same place.
void replace_file_runs(playlist_manager& manager, const metadb_handle_list_t& tracks);

} // namespace playlist_helpers
