// Hints: new info for tracks, collected in a list and committed in one batch
// on the main thread. The commit keeps only hints newer than what the track
// database holds, tells the pre-update services, stores the records (which
// writes them and announces the change) and, for tag edits, tells the edit
// services what each track looked like before the first edit and after the
// latest one.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/metadb/metadb.h"

class input_info_reader;

namespace metadb2 {

// What the hint procedures need of an opened file's info reader.
class hint_reader {
public:
    virtual uint32_t subsong_count() = 0;
    virtual uint32_t subsong(uint32_t index) = 0;
    virtual tamberlyne_io::t_filestats2 stats(tamberlyne_io::abort_callback& abort) = 0;
    virtual void get_info(uint32_t subsong, file_info& out, tamberlyne_io::abort_callback& abort) = 0;

protected:
    ~hint_reader() = default;
};

struct hint_record {
    metadb_handle_ptr handle;
    metadb_info_container::ptr record;
    bool forced = false;
    // File time when the hint was captured; 0 when not asked for.
    uint64_t captured = 0;
};

// The info of each subsong of a file before an edit.
struct edit_snapshot_entry {
    file_info_impl before;
    metadb_info_container::ptr stored_before;
};
using edit_snapshot = std::map<uint32_t, edit_snapshot_entry>;

// Adds the reader's hints for path (see the hint list's add_hint_reader).
// opening: the handle a decoder is opening, or null.
void reader_hints(std::vector<hint_record>& out, const edit_snapshot* snapshot, const char* path,
                  hint_reader& reader, tamberlyne_io::abort_callback& abort, bool forced,
                  const metadb_handle_ptr& opening = {});
// reader_hints over an opened info reader of the file.
void input_reader_hints(std::vector<hint_record>& out, const edit_snapshot* snapshot, const char* path,
                        input_info_reader& reader, tamberlyne_io::abort_callback& abort, bool forced);
edit_snapshot make_edit_snapshot(const char* path, hint_reader& reader, tamberlyne_io::abort_callback& abort);

// Applies the selection rules and stores what passes. Main thread (queued
// there from elsewhere).
void commit_hints(std::vector<hint_record> hints);
// Tells the edit services about the edits recorded since the last flush.
void flush_edits();
// Tells the pre-update services about records about to be stored.
void preUpdateCallbacks(const metadb_handle_list_t& handles, const std::vector<metadb_v2_rec_t>& records);

// How work reaches the main thread: the main loop installs its poster; with
// none installed, work runs at once on the calling thread.
using main_thread_poster = std::function<void(std::function<void()>)>;
void set_main_thread_poster(main_thread_poster poster);
void run_on_main_thread(std::function<void()> work);

// The current time as a Windows file time; replaceable for tests.
void set_hint_clock(std::function<uint64_t()> clock);
// Now on that clock. Any thread.
uint64_t hint_clock_now();

// A new, empty hint list.
service_ptr_t<metadb_hint_list_v4> create_hint_list();

} // namespace metadb2
