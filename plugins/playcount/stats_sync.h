// Keeping the statistics in the music files: writing the current records
// into the tracks' tags through the core's tag-update job, the automatic
// writing after plays and rating changes, the removal of the statistics
// fields after a reset, the import of statistics from tags, and the
// continuations of the commands that ask before they change statistics.
#pragma once

#include <cstdint>

#include "sdk/metadb/metadb.h"
#include "sdk/service/core_api.h"
#include "sdk/threads/main_thread_calls.h"

namespace playcount {

// The advanced setting that turns on automatic writing; read from the store
// at each call. Any thread.
bool auto_sync_tags();
void set_auto_sync_tags(bool on);

// Writes the tracks' current statistics into their files; tracks whose tags
// already hold them are not rewritten. After the update, a track whose key
// changed has its old record merged into the new key (keep most). notify,
// when given, hears the job's code. Main thread.
void PCDB_stamp_tags(const metadb_handle_list_t& handles, uint32_t update_flags,
                     completion_notify::ptr notify = {});

// The automatic writing: nothing unless auto_sync_tags is on; tracks on
// remote file systems are never written. after_rating: 1 after a rating
// change, 0 after a play. Main thread.
void auto_stamp_tags(const metadb_handle_list_t& handles, uint32_t after_rating);

// Removes the statistics fields from the tracks' files, leaving files that
// hold none alone. Main thread.
void remove_stats_tags(const metadb_handle_list_t& handles, core_window_handle parent);

namespace PCDB {
// Copies the statistics the tracks' tags hold into their records; values the
// tags lack stay. An invalid date text stops the import at that track, with
// a console line naming the file; the records before it are kept. Main
// thread.
void ImportFromTags(const metadb_handle_list_t& handles);
} // namespace PCDB

// Continuations of the commands that asked the user first; answer is the
// message box's. Main thread.
// Yes (6): step the rating, or set value when step is 0, then write tags.
void rating_edit_answered(int answer, const metadb_handle_list_t& handles, int step, uint32_t value);
// OK (1): reset, then remove the tags when sync_was_on.
void reset_answered(int answer, const metadb_handle_list_t& handles, bool sync_was_on,
                    core_window_handle parent);
// OK (1): write the statistics into the tags.
void write_tags_answered(int answer, const metadb_handle_list_t& handles);

} // namespace playcount
