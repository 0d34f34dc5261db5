// The write batch, the merge rules and the store operations.
#include "plugins/playcount/stats_op.h"

#include <chrono>
#include <exception>
#include <mutex>
#include <optional>

#include "plugins/playcount/cpu_fifo.h"
#include "plugins/playcount/stats_keys.h"
#include "sdk/service/core_api.h"
#include "sdk/threads/async_task_manager.h"
#include "sdk/threads/main_thread_calls.h"

namespace playcount {

namespace {

// Seconds between 1601-01-01 and 1970-01-01.
constexpr uint64_t unix_epoch_in_filetime_seconds = 11644473600ull;

// Counts in steps of 100 nanoseconds since 1601: the clock's nanoseconds are divided by 100, and
// the offset in seconds is multiplied by 10,000,000. The start of 1970 therefore comes out as
// 116444736000000000.
uint64_t system_now() {
    const auto since_1970 = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return static_cast<uint64_t>(since_1970.count() / 100) + unix_epoch_in_filetime_seconds * 10000000ull;
}

// Guards g_clock, which tests replace while no operation runs.
std::mutex g_clock_lock;
std::function<uint64_t()> g_clock;

// Zero stands for a time that was never set, so the other argument is returned, and the smaller
// one only when both are set.
uint64_t earlier_set(uint64_t a, uint64_t b) {
    if (a == 0) return b;
    if (b == 0) return a;
    return a < b ? a : b;
}

// Needs no test for zero, unlike earlier_set, because any time that is set is larger.
uint64_t later_set(uint64_t a, uint64_t b) {
    return a > b ? a : b;
}

// A rating present on one side only is kept, not averaged with the missing one, but it still
// passes through rating_of_stored.
uint32_t combined_rating(uint32_t s, uint32_t n) {
    if (s == rating_none) return rating_of_stored(n);
    if (n == rating_none) return rating_of_stored(s);
    return rating_mean(s, n);
}

} // namespace

uint64_t stats_now() {
    // The lock is held while the clock function runs, so a replacement clock must not call
    // stats_now or set_stats_clock itself.
    std::lock_guard guard(g_clock_lock);
    return g_clock ? g_clock() : system_now();
}

void set_stats_clock(std::function<uint64_t()> clock) {
    std::lock_guard guard(g_clock_lock);
    g_clock = std::move(clock);
}

// s is the stored record and n the incoming one. Replacing takes n whole, including its unset
// fields, and an unknown mode leaves s as it is. Counts of 3 and 5 become 5 with merge_keep_most
// and 8 with merge_add_counts; times and rating combine alike in both modes.
t_playback_stats merge_records(const t_playback_stats& s, const t_playback_stats& n, uint32_t mode) {
    if (mode == PCDB::merge_replace) return n;
    if (mode != PCDB::merge_keep_most && mode != PCDB::merge_add_counts) return s;
    t_playback_stats out = s;
    out.count = mode == PCDB::merge_keep_most ? (s.count > n.count ? s.count : n.count) : s.count + n.count;
    out.first_played = earlier_set(s.first_played, n.first_played);
    out.last_played = later_set(s.last_played, n.last_played);
    out.added = earlier_set(s.added, n.added);
    out.rating = combined_rating(s.rating, n.rating);
    return out;
}

StatsOp::StatsOp() : m_manager(service_get_checked<metadb_index_manager>()) {}

t_playback_stats StatsOp::read_record(uint64_t key) {
    // The batch's own writes come first, so that changes to one key build on each other before the
    // commit: merging 2 plays twice onto a count of 3 with merge_add_counts gives 7.
    auto written = m_written.find(key);
    if (written != m_written.end()) return written->second;
    return read_stats_record(*m_manager, playcount_index_id, key);
}

void StatsOp::write_record(uint64_t key, const t_playback_stats& record) {
    // Key 0 is dropped silently and never reaches m_written, so it is not refreshed either.
    if (key == 0) return;
    // The transaction starts with the first write, so a batch that only reads opens none. If the
    // manager does not offer the second interface, records go straight to it and are stored before
    // commit is called.
    if (m_transaction.is_empty()) {
        service_ptr_t<metadb_index_manager_v2> v2;
        if (m_manager->service_query_t(v2)) m_transaction = v2->begin_transaction();
    }
    const stats_bytes bytes = stats_to_bytes(record);
    if (m_transaction.is_valid())
        m_transaction->set_record(playcount_index_id, key, bytes.data(), bytes.size());
    else
        m_manager->set_record(playcount_index_id, key, bytes.data(), bytes.size());
    // Keeps the record as it reads back from its bytes, not as passed in, so that later reads in
    // this batch see what the stored form really holds.
    m_written[key] = stats_from_bytes(bytes);
}

void StatsOp::modify_record(uint64_t key, const std::function<void(t_playback_stats&)>& change) {
    const t_playback_stats before = read_record(key);
    t_playback_stats after = before;
    change(after);
    // An unchanged record is not written, which also keeps its key out of the refresh in commit.
    if (stats_differ(before, after)) write_record(key, after);
}

void StatsOp::MergeStats(uint64_t key, const t_playback_stats& incoming, uint32_t mode) {
    modify_record(key, [&](t_playback_stats& s) { s = merge_records(s, incoming, mode); });
}

void StatsOp::commit() {
    if (m_transaction.is_valid()) {
        // The batch gives up the transaction before committing it, so an exception from the commit
        // does not leave it behind in the batch. The refresh below is then not reached.
        auto transaction = std::move(m_transaction);
        transaction->commit();
    }
    if (m_written.empty()) return;
    std::vector<uint64_t> keys;
    keys.reserve(m_written.size());
    for (const auto& [key, record] : m_written)
        keys.push_back(key);
    m_written.clear();
    // Runs after the transaction is committed, so whoever reads a record in response finds the new
    // values. The keys are copied out beforehand because m_written is cleared for the next use of
    // the batch.
    m_manager->refresh_hashes(playcount_index_id, keys);
}

void bump_play_stats(const metadb_handle_ptr& handle) {
    core_api::ensure_main_thread();
    StatsOp batch;
    if (const std::optional<uint64_t> key = key_for_handle(*handle)) {
        t_playback_stats s = batch.read_record(*key);
        // One time serves both fields, so after a first play the first and last played times are
        // equal. Later plays move only the last one.
        const uint64_t now = stats_now();
        s.last_played = now;
        if (s.first_played == 0) s.first_played = now;
        ++s.count;
        batch.write_record(*key, s);
    }
    batch.commit();
}

namespace {

// Runs per_key for every track with a key, in list order, through one batch.
void for_each_key(const metadb_handle_list_t& handles,
                  const std::function<void(StatsOp&, uint64_t)>& per_key) {
    // All tracks share one batch, so a large selection ends in a single commit and a single
    // refresh, not one for each track.
    core_api::ensure_main_thread();
    StatsOp batch;
    for (std::size_t i = 0; i < handles.get_count(); ++i)
        if (const std::optional<uint64_t> key = key_for_handle(*handles[i])) per_key(batch, *key);
    batch.commit();
}

} // namespace

void set_rating_value(const metadb_handle_list_t& handles, uint32_t value) {
    for_each_key(handles, [value](StatsOp& batch, uint64_t key) {
        batch.modify_record(key, [value](t_playback_stats& s) { s.rating = value; });
    });
}

void step_rating(const metadb_handle_list_t& handles, int step) {
    for_each_key(handles, [step](StatsOp& batch, uint64_t key) {
        batch.modify_record(key, [step](t_playback_stats& s) {
            int stars;
            // An unrated track has no star count to step from, so it starts near the middle: up
            // gives 3 stars, down gives 2. A rated one moves by step and stays within 1 to 5, so 5
            // stars stepped up remain 5.
            if (s.rating == rating_none) {
                stars = step >= 0 ? 3 : 2;
            } else {
                stars = static_cast<int>(stars_of_rating(s.rating)) + step;
                stars = stars < 1 ? 1 : stars > 5 ? 5 : stars;
            }
            s.rating = rating_of_stars(static_cast<uint32_t>(stars));
        });
    });
}

// The added time is left alone; only the count, the play times and the rating are cleared. A
// record with none of these set is not written.
void reset_stats(const metadb_handle_list_t& handles) {
    std::set<uint64_t> seen;
    for_each_key(handles, [&seen](StatsOp& batch, uint64_t key) {
        // Tracks with the same tags can share a key, and one reset per key is enough.
        if (!seen.insert(key).second) return;
        t_playback_stats s = batch.read_record(key);
        if (s.count == 0 && s.first_played == 0 && s.last_played == 0 && s.rating == rating_none) return;
        s.count = 0;
        s.first_played = 0;
        s.last_played = 0;
        s.rating = rating_none;
        batch.write_record(key, s);
    });
}

void merge_handle_records(const std::vector<std::pair<metadb_handle_ptr, t_playback_stats>>& records,
                          uint32_t mode) {
    core_api::ensure_main_thread();
    StatsOp batch;
    // Tracks without a key are passed over. Several entries with one key are merged in turn, each
    // onto the result of the one before.
    for (const auto& [handle, record] : records)
        if (const std::optional<uint64_t> key = key_for_handle(*handle)) batch.MergeStats(*key, record, mode);
    batch.commit();
}

namespace PCDB {

namespace {

void stamp_added(const metadb_handle_list_t& handles) {
    // Taken once, so all tracks of one call receive the same added time and not slightly different
    // ones.
    const uint64_t now = stats_now();
    // Shared with the main-thread commit, which may still run after an
    // aborted wait has ended this task.
    auto batch = std::make_shared<StatsOp>();
    for (std::size_t i = 0; i < handles.get_count(); ++i) {
        const std::optional<uint64_t> key = key_for_handle(*handles[i]);
        if (!key) continue;
        t_playback_stats s = batch->read_record(*key);
        // An added time already set is never overwritten, so tracks reported as added again keep
        // their first date.
        if (s.added != 0) continue;
        s.added = now;
        batch->write_record(*key, s);
    }
    // Ends without the commit, since the main thread may no longer serve the call below during
    // shut-down.
    if (core_api::is_shutting_down()) return;
    auto failure = std::make_shared<std::exception_ptr>();
    tlyn::inMainThreadSynchronous(
        [batch, failure] {
            // Nothing may leave a main-thread callback: the failure goes
            // back to this task.
            try {
                batch->commit();
            } catch (...) {
                *failure = std::current_exception();
            }
        },
        async_task_manager::get()->get_shutdown_abort());
    // failure is filled only by the callback, so reading it here depends on the synchronous call
    // having waited for it.
    if (*failure) std::rethrow_exception(*failure);
}

} // namespace

void OnAdded(metadb_handle_list_t handles) {
    core_api::ensure_main_thread();
    // Reading and stamping the records runs in the queue, away from the main thread; the list is
    // moved into the task because this call returns before the task is done.
    tlyn::CPUFIFO::add([handles = std::move(handles)] { stamp_added(handles); });
}

} // namespace PCDB

aggregate_result aggregate_stats(const metadb_handle_list_t& handles) {
    aggregate_result out;
    const service_ptr_t<metadb_index_manager> manager = std_api_get<metadb_index_manager>();
    std::set<uint64_t> seen;
    for (std::size_t i = 0; i < handles.get_count(); ++i) {
        const std::optional<uint64_t> key = key_for_handle(*handles[i]);
        // Counts a key once, so two selected copies of a track that share a record with 10 plays
        // give 10 and not 20.
        if (!key || !seen.insert(*key).second) continue;
        const t_playback_stats s = read_stats_record(*manager, playcount_index_id, *key);
        t_playback_stats& a = out.stats;
        a.count += s.count;
        a.first_played = earlier_set(a.first_played, s.first_played);
        a.last_played = later_set(a.last_played, s.last_played);
        a.added = earlier_set(a.added, s.added);
        a.rating = combined_rating(a.rating, s.rating);
        // Kept beside the earliest added time in the record so that the caller can show the span
        // of a selection.
        out.latest_added = later_set(out.latest_added, s.added);
    }
    return out;
}

} // namespace playcount
