// Every change of the statistics: the write batch StatsOp, which gathers the
// writes of one operation into one index transaction and one display
// refresh, the merge modes, the operations on lists of tracks, and the
// read-only aggregate of several tracks.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "plugins/playcount/stats_record.h"
#include "sdk/metadb/metadb.h"

namespace playcount {

namespace PCDB {
// How StatsOp::MergeStats combines an incoming record n with the stored s.
// Keep-most and add-counts also take the earlier first-played and added
// times, the later last-played time and the mean of two ratings.
enum MergeType : uint32_t {
    merge_replace = 0,    // s becomes n
    merge_keep_most = 1,  // the larger count
    merge_add_counts = 2, // the sum of the counts
};
} // namespace PCDB

// The record stored after merging n into s with mode; any other mode leaves
// s as it is.
t_playback_stats merge_records(const t_playback_stats& s, const t_playback_stats& n, uint32_t mode);

// One batch per operation, used by one thread at a time. Dropping it without
// commit writes nothing.
class StatsOp {
public:
    // The fatal check unless exactly one index manager is registered.
    StatsOp();
    StatsOp(const StatsOp&) = delete;
    StatsOp& operator=(const StatsOp&) = delete;

    // The record of key as this batch sees it: its own writes first, then
    // the index.
    t_playback_stats read_record(uint64_t key);
    // Queues the record for key; nothing for key 0.
    void write_record(uint64_t key, const t_playback_stats& record);
    // Lets change alter a copy of key's record and writes it when it differs.
    void modify_record(uint64_t key, const std::function<void(t_playback_stats&)>& change);
    void MergeStats(uint64_t key, const t_playback_stats& incoming, uint32_t mode);
    // Commits the transaction, then asks the core to refresh the tracks of
    // every changed key (main thread: the refresh checks it). Throws the
    // index's SQL error; nothing is written then.
    void commit();

private:
    service_ptr_t<metadb_index_manager> m_manager;
    service_ptr_t<metadb_index_transaction> m_transaction;
    // What this batch wrote, so that a second change of one key in the same
    // batch builds on the first, which the index only sees at commit.
    std::map<uint64_t, t_playback_stats> m_written;
};

// The current time as a file time. Tests may put a clock of their own in;
// an empty function restores the system's.
uint64_t stats_now();
void set_stats_clock(std::function<uint64_t()> clock);

// The operations below run on the main thread and end in the fatal check
// "core_api::ensure_main_thread" elsewhere. Each writes through one batch
// and commits it; tracks without a key are skipped.

// One more play: count + 1, last played now, first played now when unset.
void bump_play_stats(const metadb_handle_ptr& handle);
// Sets the stored rating to value where it differs.
void set_rating_value(const metadb_handle_list_t& handles, uint32_t value);
// Moves the rating by step stars within 1..5; an unrated track starts from
// 3 stars going up and 2 going down.
void step_rating(const metadb_handle_list_t& handles, int step);
// Clears count, play times and rating once per key; added times stay.
void reset_stats(const metadb_handle_list_t& handles);
// Merges each record into its track's key.
void merge_handle_records(const std::vector<std::pair<metadb_handle_ptr, t_playback_stats>>& records,
                          uint32_t mode);

namespace PCDB {
// Gives tracks without an added time the current time, on the serial queue;
// the batch commits on the main thread unless the core is shutting down.
void OnAdded(metadb_handle_list_t handles);
} // namespace PCDB

// The combined statistics of several tracks, each key once: summed counts,
// earliest first-played and added times, latest last-played time, a running
// mean of the ratings in list order, and the latest added time. Any thread.
struct aggregate_result {
    t_playback_stats stats;
    uint64_t latest_added = 0;
};
aggregate_result aggregate_stats(const metadb_handle_list_t& handles);

} // namespace playcount
