// The radio playlist: playing stations, URLs and tracks in it.
#include "player/filesystems/radio/radio_playback.h"

#include "foundation/zcl/containers/bit_array.h"
#include "player/filesystems/net/net_request.h"
#include "player/filesystems/radio/radio_browser.h"
#include "player/filesystems/radio/radio_worker.h"
#include "player/filesystems/radio/radio_station_store.h"
#include "sdk/service/console.h"
#include "sdk/metadb/file_info.h"
#include "sdk/metadb/metadb.h"
#include "sdk/playback/playback_control.h"
#include "sdk/playlist/playlist.h"
#include "sdk/playlist/playlist_helpers.h"

namespace tlyn_radio {

// All ways of playing end in radio_play_handles, which refills the radio playlist and starts
// playback. playThisStream first checks the URL, queues the click report and records the station,
// using the tags made here, then passes the URL to radio_play_url, which wraps it in a one-item
// list. An unknown bitrate or codec is left out of the tags rather than written as 0 or empty
// text.
void radio_station_to_info(const radioBrowser::stream_t& station, file_info& info) {
    info.replace_meta_field("title", station.name.c_str());
    if (station.bitrate > 0) info.replace_info_field("bitrate", std::to_string(station.bitrate).c_str());
    if (!station.codec.empty()) info.replace_info_field("codec", station.codec.c_str());
}

bool playThisStream(const radioBrowser::stream_t& station) {
    // The directory's answers are checked when read; a station made
    // elsewhere is checked here as well before anything reaches playback.
    if (!tlyn_net::is_openable_web_url(station.url)) {
        console_broadcast("Radio: not playing a station whose address is no web address");
        return false;
    }
    // The identifier is copied because the task runs later on the worker, when the caller's
    // station may be gone.
    const std::string uuid = station.stationuuid;
    radio_worker_enqueue([uuid] { radioBrowser::reportClick(uuid); });
    file_info_impl info;
    radio_station_to_info(station, info);
    radio_store_add_station(station.url, info, false);
    return radio_play_url(station.url);
}

bool radio_play_url(const std::string& url) {
    metadb_handle_list_t handles;
    handles.add_item(metadb::get()->handle_create(url.c_str(), 0));
    return radio_play_handles(handles);
}

bool radio_play_handles(const metadb_handle_list_t& handles) {
    if (handles.get_count() == 0) return false;
    auto manager = playlist_manager::get();
    auto playback = playback_control::get();
    // The shortcut applies to a single track. A longer list replaces the playlist even when it
    // contains the playing track.
    if (handles.get_count() == 1) {
        metadb_handle_ptr playing;
        if (playback->get_now_playing(playing) && playing == handles[0]) {
            playlist_helpers::show_playing_entry(*manager);
            return true;
        }
    }
    const std::size_t playlist = playlist_helpers::find_or_make_by_name(*manager, radio_playlist_title);
    if (playlist == SIZE_MAX) return false;
    manager->set_active_playlist(playlist);
    // The undo point must come before the removal, or it would hold the emptied playlist.
    manager->playlist_undo_backup(playlist);
    manager->playlist_remove_items(playlist, zcl::bit_array_true());
    manager->playlist_insert_items(playlist, SIZE_MAX, handles, zcl::bit_array_not(zcl::bit_array_true()));
    manager->set_active_playlist(playlist);
    // The playing playlist is read back from the active one, so this relies on the line above
    // having just made the radio playlist active.
    manager->set_playing_playlist(manager->get_active_playlist());
    manager->queue_remove_by_mask(zcl::bit_array_true());
    playback->start(playback_control::track_command_play, false);
    return true;
}

} // namespace tlyn_radio
