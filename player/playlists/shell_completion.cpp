/*
 * Brings locations into a playlist in two steps that are separated in time. The first starts an
 * asynchronous filter job and passes the play-or-enqueue choice along inside the completion
 * object; the second runs when the tracks are there and works on whatever playlist is active by
 * then. Both requests share the insertion and differ in what happens to the old tracks before it
 * and to playback after it.
 */
#include "player/playlists/shell_completion.h"

#include <string>

#include "foundation/zcl/containers/bit_array.h"
#include "foundation/zcl/containers/list.h"
#include "foundation/zcl/stringLite.h"
#include "foundation/zcl/utf8.h"
#include "player/playlists/incoming_item_filter.h"
#include "sdk/config/config_store.h"
#include "sdk/service/core_api.h"
#include "sdk/playback/playback_control.h"
#include "sdk/playlist/playlist_helpers.h"

namespace tamberlyne_playlists {

void process_locations_notify_shell::on_processed(const metadb_handle_list_t& items) {
    if (core_api::is_shutting_down()) return;
    playlist_manager::ptr manager = playlist_manager::get();
    if (tlyn::configStore::get()->getConfigBool("core.shell.playlistOverride.enabled", false)) {
        // The name is copied because both the search and the creation use its text.
        const std::string name = cfg_shell_playlist_name.get().c_str();
        std::size_t target = playlist_helpers::find_by_name(*manager, name.c_str());
        if (target == SIZE_MAX) target = manager->create_playlist(name.c_str(), name.size(), SIZE_MAX);
        manager->set_active_playlist(target);
    }
    // Asked again after the override, so a playlist chosen by name must pass the lock test too;
    // one that refuses additions is replaced by a new playlist.
    std::size_t active = manager->get_active_playlist();
    if (active == SIZE_MAX || (manager->playlist_lock_get_filter_mask(active) & playlist_lock::filter_add) != 0) {
        active = playlist_helpers::make_with_default_name(*manager);
        manager->set_active_playlist(active);
    }
    // Must precede the clearing and the insertion, so that undo returns to the state before both.
    manager->playlist_undo_backup(active);
    if (m_enqueue)
        manager->playlist_set_selection(active, zcl::bit_array_true(), zcl::bit_array_not(zcl::bit_array_true()));
    else
        manager->playlist_remove_items(active, zcl::bit_array_true());
    // Counted after the removal: enqueueing to 12 tracks gives 12, an emptied playlist gives 0.
    // Either way it is the index of the first new track.
    const std::size_t first = manager->playlist_get_item_count(active);
    if (manager->playlist_insert_items(active, first, items, zcl::bit_array_true()) == SIZE_MAX) return;
    manager->playlist_set_focus_item(active, first);
    if (m_enqueue) return;
    manager->set_playing_playlist(active);
    // Queued tracks would otherwise be played ahead of the new ones.
    manager->queue_remove_by_mask(zcl::bit_array_true());
    // A program without the playback engine still fills the playlist.
    if (service_ptr_t<playback_control> playback; std_api_try_get(playback))
        playback->start(playback_control::track_command_play, false);
}

void process_locations_for_shell(const std::vector<std::string>& locations, bool enqueue) {
    zcl::list_t<const char*> items;
    for (const std::string& location : locations)
        items.add_item(location.c_str());
    playlist_incoming_item_filter_v2::get()->process_locations_async(
        items, playlist_incoming_item_filter::op_flag_background | playlist_incoming_item_filter::op_flag_delay_ui,
        nullptr, nullptr, platform::window_handle{},
        process_locations_notify::ptr(new service_impl_t<process_locations_notify_shell>(enqueue)));
}

} // namespace tamberlyne_playlists
