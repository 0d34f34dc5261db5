// Writing statistics into tags and reading them back into the store.
#include "plugins/playcount/stats_sync.h"

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plugins/playcount/stats_keys.h"
#include "plugins/playcount/stats_op.h"
#include "plugins/playcount/stats_tags.h"
#include "sdk/config/advconfig.h"
#include "sdk/config/advconfig_impl.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/metadb/metadb_io.h"
#include "sdk/service/console.h"
#include "sdk/service/core_api.h"

namespace playcount {

namespace {

constexpr GUID stats_branch = {0x502BC959, 0x89A0, 0x4DC2, {0xB7, 0x3A, 0xE7, 0xA5, 0x4D, 0xDB, 0x20, 0x75}};
constexpr GUID auto_sync_guid = {
    0xBE5DDEBA, 0x0A25, 0x4AAB, {0xB6, 0x0F, 0xB5, 0x97, 0x99, 0x1C, 0x58, 0x2C}};

// Message-box answers.
constexpr int answer_ok = 1;
constexpr int answer_yes = 6;

// Update flags of the automatic writing.
constexpr uint32_t flags_after_rating = 0;
constexpr uint32_t flags_after_play = 5;

advconfig_branch_factory g_branch("Playback Statistics", stats_branch, advconfig_branch_tools, 0.0);
advconfig_checkbox_factory g_auto_sync(
    "Automatically synchronise statistics to file tags (writing file tags during playback may cause "
    "problems; not recommended)",
    "advconfig.unnamed.BE5DDEBA-0A25-4AAB-B60F-B597991C582C", auto_sync_guid, stats_branch, 0.0, false);

using record_map = std::map<metadb_handle*, t_playback_stats>;

// Writes a track's record where its tags differ from it. Built on the main
// thread; apply_filter runs on the tag-update thread and only reads.
class stamp_filter : public file_info_filter {
public:
    // Shares ownership of the map, since the update job can outlive the call that built it.
    explicit stamp_filter(std::shared_ptr<const record_map> records) : m_records(std::move(records)) {}
    bool apply_filter(const metadb_handle_ptr& handle, const tamberlyne_io::t_filestats&,
                      file_info& info) override {
        auto found = m_records->find(handle.get_ptr());
        if (found == m_records->end()) return false;
        // With text dates off, only the numeric timestamp fields are read, so no date text is
        // parsed and exception_time_error cannot arise on the tag-update thread.
        const stats_from_tags current = read_stats_from_tags(info, false);
        if (!stats_differ(current.stats, found->second)) return false;
        stamp_stats_into_tags(found->second, info);
        return true;
    }

private:
    std::shared_ptr<const record_map> m_records;
};

// Removes every statistics field from tags that hold any.
class remove_filter : public file_info_filter {
public:
    bool apply_filter(const metadb_handle_ptr&, const tamberlyne_io::t_filestats&, file_info& info) override {
        const t_playback_stats s = read_stats_from_tags(info, false).stats;
        if (s.count == 0 && s.first_played == 0 && s.last_played == 0 && s.added == 0 &&
            s.rating == rating_none)
            return false;
        // A default record has zero times, a zero count and rating_none, and stamping turns each
        // of these into the removal of its field.
        stamp_stats_into_tags(t_playback_stats{}, info);
        return true;
    }
};

// A track with the key it had before its tags were rewritten; 0 stands for no key. Holding the
// handle keeps the track alive until follow_keys has run.
struct key_snapshot {
    metadb_handle_ptr handle;
    uint64_t old_key;
};

// After a tag update: a track whose key the new tags changed keeps its
// statistics under the new key.
void follow_keys(const std::vector<key_snapshot>& snapshot) {
    try {
        // One batch serves the whole snapshot, so a commit that throws moves no record at all; the
        // error goes to the console instead of leaving the posted call.
        StatsOp batch;
        for (const key_snapshot& s : snapshot) {
            // Computed afresh from the track as it is now, to be compared with the key noted
            // before the update.
            const uint64_t new_key = key_for_handle(*s.handle).value_or(0);
            if (s.old_key == 0 || new_key == 0 || s.old_key == new_key) continue;
            // Keep-most lets a track listed twice, or several tracks meeting at one new key, merge
            // without inflating the count: 7 plays merged into 4 give 7, and 7 again the second
            // time, where adding would give 11 and then 18. The record under the old key is only
            // read here, not removed.
            batch.MergeStats(
                new_key,
                read_stats_record(*std_api_get<metadb_index_manager>(), playcount_index_id, s.old_key),
                PCDB::merge_keep_most);
        }
        batch.commit();
    } catch (const std::exception& e) {
        console_broadcast(
            ("Playback statistics: keeping statistics of retagged tracks failed: " + std::string(e.what()))
                .c_str());
    }
}

void start_update(const metadb_handle_list_t& handles, service_ptr_t<file_info_filter> filter,
                  core_window_handle parent, uint32_t update_flags, completion_notify::ptr notify) {
    service_ptr_t<metadb_io> io = metadb_io::get();
    service_ptr_t<metadb_io_v2> io2;
    // update_info_async is called through the newer interface, so a core that does not offer it
    // ends here.
    if (!io->service_query_t(io2)) service_forced_cast_failure();
    io2->update_info_async(handles, filter, parent, update_flags, notify);
}

} // namespace

bool auto_sync_tags() {
    return g_auto_sync.get_static_instance().get_state();
}

void set_auto_sync_tags(bool on) {
    g_auto_sync.get_static_instance().set_state(on);
}

void PCDB_stamp_tags(const metadb_handle_list_t& handles, uint32_t update_flags,
                     completion_notify::ptr notify) {
    core_api::ensure_main_thread();
    auto snapshot = std::make_shared<std::vector<key_snapshot>>();
    auto records = std::make_shared<record_map>();
    // Keys and records are both taken before the job starts. Once the tags have changed,
    // key_for_handle may give another key, and the old one could no longer be found from the
    // track.
    for (std::size_t i = 0; i < handles.get_count(); ++i) {
        metadb_handle& h = *handles[i];
        snapshot->push_back({handles[i], key_for_handle(h).value_or(0)});
        // A handle listed twice keeps its first entry in the map.
        records->emplace(&h, stats_for_handle(h));
    }
    service_ptr_t<file_info_filter> filter = new service_impl_t<stamp_filter>(records);
    completion_notify::ptr done = tlyn::callback_from_function([snapshot, notify](uint32_t code) {
        // The handles in the snapshot keep the map's keys alive.
        tlyn::postToMainThread([snapshot] { follow_keys(*snapshot); });
        if (notify.is_valid()) notify->on_completion(code);
    });
    start_update(handles, filter, core_api::get_main_window(), update_flags, done);
}

void auto_stamp_tags(const metadb_handle_list_t& handles, uint32_t after_rating) {
    if (!auto_sync_tags()) return;
    // Remote tracks are dropped one by one, so a mixed list still gets its local files written.
    metadb_handle_list_t local;
    for (std::size_t i = 0; i < handles.get_count(); ++i)
        if (!tamberlyne_io::filesystem::g_is_remote(handles[i]->get_location().get_path()))
            local.add_item(handles[i]);
    if (local.get_count() == 0) return;
    // Exactly 1 selects the rating flags; any other value is treated as a play.
    PCDB_stamp_tags(local, after_rating == 1 ? flags_after_rating : flags_after_play);
}

void remove_stats_tags(const metadb_handle_list_t& handles, core_window_handle parent) {
    core_api::ensure_main_thread();
    // The empty last argument means no completion listener, and no keys are noted beforehand, so
    // follow_keys does not run after a removal.
    start_update(handles, new service_impl_t<remove_filter>(), parent, 0, {});
}

namespace PCDB {

void ImportFromTags(const metadb_handle_list_t& handles) {
    core_api::ensure_main_thread();
    // Nothing is stored until the commit after the loop. Two tracks sharing a key build on each
    // other through the batch, and the later one's tag values win.
    StatsOp batch;
    for (std::size_t i = 0; i < handles.get_count(); ++i) {
        metadb_handle& h = *handles[i];
        const std::optional<uint64_t> key = key_for_handle(h);
        if (!key) continue;
        metadb_info_container::ptr info;
        // A track whose info is not available is skipped and its record stays as it is.
        if (!h.get_info_ref(info)) continue;
        stats_from_tags found;
        try {
            // Text dates are on here, so a track without a usable timestamp field falls back to
            // its date text, which may throw.
            found = read_stats_from_tags(info->info(), true);
        } catch (const exception_time_error&) {
            // The tracks before this one are kept; the user learns which file
            // holds the bad date.
            console_broadcast(("Playback statistics: import from tags stopped at " +
                               std::string(h.get_location().get_path()) + ": invalid date text")
                                  .c_str());
            // Leaves the loop but not the function, so the commit still runs: with a bad date in
            // the third of five tracks, the first two are stored and the last two are not read.
            break;
        }
        // The flags decide, not the values: a play_count of 0 sets the count to 0, while a missing
        // one keeps the stored count. With only play_count 12 in the tags, a record with count 5
        // and rating 149 becomes count 12, rating 149.
        batch.modify_record(*key, [&found](t_playback_stats& s) {
            if (found.flags & tag_has_count) s.count = found.stats.count;
            if (found.flags & tag_has_first_played) s.first_played = found.stats.first_played;
            if (found.flags & tag_has_last_played) s.last_played = found.stats.last_played;
            if (found.flags & tag_has_added) s.added = found.stats.added;
            if (found.flags & tag_has_rating) s.rating = found.stats.rating;
        });
    }
    batch.commit();
}

} // namespace PCDB

void rating_edit_answered(int answer, const metadb_handle_list_t& handles, int step, uint32_t value) {
    if (answer != answer_yes) return;
    // A step other than 0 takes precedence, and value is then ignored.
    if (step != 0)
        step_rating(handles, step);
    else
        set_rating_value(handles, value);
    // Must follow the rating change, because the records to be written are read from the store
    // during this call.
    auto_stamp_tags(handles, 1);
}

void reset_answered(int answer, const metadb_handle_list_t& handles, bool sync_was_on,
                    core_window_handle parent) {
    if (answer != answer_ok) return;
    reset_stats(handles);
    // sync_was_on is the caller's value; the setting is not read again here. The records are
    // cleared before the files are touched.
    if (sync_was_on) remove_stats_tags(handles, parent);
}

void write_tags_answered(int answer, const metadb_handle_list_t& handles) {
    if (answer != answer_ok) return;
    // Writes whether or not automatic writing is on, since the user asked for it.
    PCDB_stamp_tags(handles, 0);
}

} // namespace playcount
