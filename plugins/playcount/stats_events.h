// The events that change statistics on their own: counted plays, tracks
// entering the media library (and the start-up scan of it), and tag edits
// that change a track's key.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "sdk/metadb/library_manager.h"
#include "sdk/metadb/metadb.h"
#include "sdk/playback/playback_statistics.h"
#include "sdk/service/component.h"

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
std::vector<std::pair<uint64_t, uint64_t>> changed_keys(const metadb_handle_list_t& handles,
                                                        const std::vector<const file_info*>& old_infos,
                                                        const std::vector<const file_info*>& new_infos);

// Queues the merge of each old key's record into its new key (keep most);
// the batch commits on the main thread unless the core is shutting down.
void follow_key_changes(std::vector<std::pair<uint64_t, uint64_t>> pairs);

// Counts a play (unless monitoring is off) on the main thread, then writes
// the tags when automatic writing is on. Any thread.
class playback_statistics_collector_impl : public playback_statistics_collector {
public:
    void on_item_played(metadb_handle_ptr item) override;
};

// Gives tracks entering the library their added time, once the start-up
// scan has run. Main thread.
class stats_library_callback : public library_callback {
public:
    void on_items_added(const metadb_handle_list_t& items) override;
    void on_items_removed(const metadb_handle_list_t& items) override;
    void on_items_modified(const metadb_handle_list_t& items) override;
};

// Stage 40: every library track gets an added time where it has none, then
// library_ready is set. Main thread.
class library_scan : public init_stage_callback {
public:
    void on_init_stage(uint32_t stage) override;
};

// Carries a track's statistics to its new key when an edit changes it.
// Main thread; the merge runs on the serial queue.
class tag_edit_follow_up : public metadb_pre_update_callback {
public:
    void will_update(const metadb_handle_list_t& handles, records_view& records) override;
};

} // namespace playcount
