// Playing radio stations in a playlist of their own: a directory station
// (its click reported on the radio worker, the station recorded in the
// store), one URL, or a list of tracks. Main thread.
#pragma once

#include <string>

#include "sdk/metadb/metadb.h"

class file_info;

namespace radioBrowser {
struct stream_t;
}

namespace tlyn_radio {

// The name of the playlist that radio stations play in.
inline constexpr const char* radio_playlist_title = "Internet Radio";

// Title, bitrate (above 0) and codec (when known) of a directory station.
void radio_station_to_info(const radioBrowser::stream_t& station, file_info& info);

// Plays a directory station: its click report goes to the radio worker, the
// station is recorded unforced, then its URL plays. False when it cannot
// play (no playlist, or a URL that is no web address).
bool playThisStream(const radioBrowser::stream_t& station);

// Plays one URL in the radio playlist.
bool radio_play_url(const std::string& url);

// Plays the tracks in the radio playlist, emptied first (an undo point is
// kept). The one track already playing is shown, not restarted. False for
// no tracks or when no radio playlist can be had.
bool radio_play_handles(const metadb_handle_list_t& handles);

} // namespace tlyn_radio
