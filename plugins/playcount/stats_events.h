// The events that change statistics on their own: counted plays, tracks
// entering the media library (and the start-up scan of it), and tag edits
// that change a track's key.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "sdk/metadb/metadb.h"

namespace playcount {

// "Monitor playing tracks": when off, plays are not counted. Read once,
// then cached. Any thread.
bool monitor_playing();
void set_monitor_playing(bool on);

// Set once the start-up scan of the media library has run; library
// additions are ignored before it, since the scan covers them.
bool library_ready();

// The (old key, new key) pairs of tracks whose new info gives them another
// key, in list order; old_info(i) and new_info(i) may be null to skip a
// track. Any thread.
std::vector<std::pair<uint64_t, uint64_t>> changed_keys(
    const metadb_handle_list_t& handles, const std::vector<const file_info*>& old_infos,
    const std::vector<const file_info*>& new_infos);

// Queues the merge of each old key's record into its new key (keep most);
// the batch commits on the main thread unless the core is shutting down.
void follow_key_changes(std::vector<std::pair<uint64_t, uint64_t>> pairs);

} // namespace playcount
