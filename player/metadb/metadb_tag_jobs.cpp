// The update and remove-tags jobs and the filters the I/O service builds for
// them. Each file is written under the write lock of the file lock manager,
// taken before anything else and held until the file is done; other programs
// that honour advisory locks wait for it, others may see a partly written
// file. Writes, commits and tag removal get a token that never aborts, so an
// abort takes effect between files only.
#include "player/metadb/metadb_tag_jobs.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>

#include "player/metadb/metadb_hint_list_impl.h"
#include "player/metadb/metadb_io_impl.h"
#include "sdk/config/advconfig_impl.h"
#include "sdk/threads/async_task_manager.h"
#include "sdk/service/core_api.h"
#include "sdk/service/exceptions.h"
#include "sdk/filesystem/file_lock.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/input/input.h"
#include "sdk/input/input_helpers.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/playlist/playlist.h"
#include "sdk/playlist/playlist_refresh.h"
#include "sdk/ui/popup_message.h"

namespace metadb2 {

namespace {

// A tag job takes a list of handles, sorts them so that subsongs of one file sit together, and
// hands each file's group to process_file on a worker thread. One job type passes every subsong's
// info through a filter and writes what the filter accepts; the other strips the tags. Both
// collect hints and errors along the way, and on_finish later commits the hints, shows the errors
// and notifies the caller. The filters supply new info either from a prepared list or from what
// the handle already holds.
advconfig_checkbox_factory
    g_preserve_file_time("Preserve file creation and last modification time when rewriting tags",
                         "tagging.preserveFileTime",
                         {0x6FC92FC1, 0xA326, 0x4FE0, {0xBA, 0x60, 0x61, 0x4A, 0xEA, 0xD0, 0x20, 0xB4}},
                         advconfig_branch_tagging_general, 0.0, false, 0);

// Each head goes with the connector below it: on_finish passes the pair to error_report_text
// through error_head and error_connector.
constexpr const char* update_error_head = "Could not update tags";
constexpr const char* update_error_connector = "on";
constexpr const char* remove_error_head = "Could not remove tags";
constexpr const char* remove_error_connector = "from";
// Another program (a tagger, a virus scanner) usually lets go of a file
// within a moment.
constexpr double sharing_retry_seconds = 0.5;

// The file's times, when they could be read.
struct captured_times {
    // Meaningful only while captured is true; restore_times must not be given a value without it.
    tamberlyne_io::filetimes_t times;
    bool captured = false;
};

// captured ends up false in two ways: an exception while opening or asking, or a control call that
// answers that it did nothing. Both mean the job goes on without putting times back.
captured_times capture_times(const char* path, tamberlyne_io::abort_callback& abort) {
    captured_times out;
    try {
        tamberlyne_io::file_ptr f;
        tamberlyne_io::filesystem::g_open_timed(f, path, tamberlyne_io::open_mode_read, sharing_retry_seconds,
                                                abort);
        out.captured = tamberlyne_io::file::g_io_control(
            f.get_ptr(), tamberlyne_io::guid_file_control_get_times, &out.times, sizeof out.times, abort);
    } catch (const tamberlyne_io::exception_aborted&) {
        // Caught ahead of the general handler, which would otherwise turn an abort into "no times"
        // and let the write begin.
        throw;
    } catch (const std::exception&) {
        // Without the times the file is still written, and hinted as usual.
        out.captured = false;
    }
    return out;
}

// Linux keeps no settable creation time: only access and modification
// times go back; the creation time stays what the file system reports.
void restore_times(const char* path, const captured_times& times, tamberlyne_io::abort_callback& abort) {
    try {
        tamberlyne_io::file_ptr f;
        tamberlyne_io::filesystem::g_open_timed(f, path, tamberlyne_io::open_mode_write_existing,
                                                sharing_retry_seconds, abort);
        // The control call works on a copy, so the captured times stay as they were read.
        tamberlyne_io::filetimes_t copy = times.times;
        tamberlyne_io::file::g_io_control(f.get_ptr(), tamberlyne_io::guid_file_control_set_times, &copy,
                                          sizeof copy, abort);
    } catch (const tamberlyne_io::exception_aborted&) {
        throw;
    } catch (const std::exception&) {
        // The tags are written; only the times could not be kept.
    }
}

// Reads from the open file, not from the database. A writer can be passed too, which is how both
// jobs see the current tags before changing them.
file_info_impl read_subsong(input_info_reader& reader, uint32_t subsong) {
    file_info_impl info;
    reader.get_info(subsong, info, tamberlyne_io::g_abort_dummy);
    return info;
}

// The part shared by both jobs: the sorted handles, grouped by file, with
// per-file error isolation, hints committed at the end, the error report,
// the result code and the running-task registration.
class tag_job_base : public tag_job, private quit_blocker {
public:
    // The preserve setting is sampled once here, so changing it while the job runs cannot treat
    // some files differently from others. The task name is kept as a bare pointer and must outlive
    // the job; string literals do.
    tag_job_base(const metadb_handle_list_t& handles, uint32_t op_flags, completion_notify::ptr notify,
                 const char* task_name)
        : m_op_flags(op_flags), m_preserve(preserve_file_times()), m_notify(std::move(notify)),
          m_task_name(task_name) {
        m_handles.reserve(handles.get_count());
        for (std::size_t i = 0; i < handles.get_count(); ++i)
            m_handles.push_back(handles[i]);
        // run finds a file's subsongs by comparing neighbours, so equal paths must be adjacent.
        // Handles for b, a, b become a, b, b and give two groups; unsorted, b would be opened and
        // committed twice.
        std::stable_sort(m_handles.begin(), m_handles.end(), path_less);
        // Off the main thread, or without the registry service, m_blockers stays empty and
        // unregister does nothing.
        if (core_api::is_main_thread() && std_api_try_get(m_blockers)) m_blockers->register_blocker(this);
    }
    // on_finish leaves m_hints empty, so nothing is committed a second time after a normal end.
    ~tag_job_base() {
        // A job dropped without finishing still hands over what it wrote.
        if (!m_hints.empty()) commit_hints(std::move(m_hints));
        unregister();
    }

    // Each pass of the loop handles one file, the handles in [first, end). An error in
    // process_file is recorded and the loop moves on to the next file.
    void run(threaded_process_status& status, tamberlyne_io::abort_callback& abort) override {
        const std::size_t n = m_handles.size();
        for (std::size_t first = 0; first < n;) {
            std::size_t end = first + 1;
            // The pointer belongs to the handle at first, which m_handles keeps alive for the
            // whole pass.
            const char* path = m_handles[first]->get_location().get_path();
            while (end < n && std::strcmp(m_handles[end]->get_location().get_path(), path) == 0)
                ++end;
            // Leaving here skips after_all too. Hints of the files already done stay in m_hints
            // for on_finish or the destructor.
            tamberlyne_io::throw_exception_aborted(abort);
            // Progress counts handles, not files: with 8 handles and a group starting at index 4,
            // it reports half of progress_max. An empty job never enters the loop, so n is not
            // zero here.
            status.report_progress(static_cast<uint32_t>(first * threaded_process_status::progress_max / n));
            status.show_item_path(path);
            handle_exceptions([&] { process_file(path, first, end, abort); },
                              [&](const char* message) {
                                  if (file_error_handled(path, message)) return;
                                  // A failed file counts against each of its handles: a file with
                                  // 3 subsongs in the job adds 3 errors with the same message.
                                  for (std::size_t i = first; i < end; ++i)
                                      m_errors.push_back({m_handles[i], message});
                              });
            first = end;
        }
        after_all(abort);
    }

    void on_finish(platform::window_handle, bool aborted) override {
        // Hints go in before the completion call, so the stored records are handed over by the
        // time the caller hears of the result.
        commit_hints(std::move(m_hints));
        // A moved-from vector may hold anything; clearing it keeps the destructor from committing
        // again.
        m_hints.clear();
        // The flag silences only the message. The result below still says that there were errors.
        if (!m_errors.empty() && !(m_op_flags & metadb_io::op_flag_no_errors)) {
            const std::string text = error_report_text(m_errors, error_head(), error_connector());
            popup_message_show(text.c_str(), "Information", popup_icon::information);
        }
        // An abort outranks errors: a job stopped after 2 failures reports result_aborted, though
        // the message still lists both. Errors taken over by file_error_handled are not in
        // m_errors and so leave the result at done.
        result = aborted ? metadb_io::result_aborted
                         : (m_errors.empty() ? metadb_io::result_done : metadb_io::result_errors);
        if (m_notify.is_valid()) m_notify->on_completion(result);
        m_notify.release();
        finished();
        unregister();
    }

protected:
    // Handles one file, whose handles are m_handles[first] up to but not including end. Throwing
    // marks the whole group as failed.
    virtual void process_file(const char* path, std::size_t first, std::size_t end,
                              tamberlyne_io::abort_callback& abort) = 0;
    // Returning true means the error has been dealt with, and run then leaves it out of the report
    // and the result.
    virtual bool file_error_handled(const char*, const char*) { return false; }
    // Runs on the worker after the last file, even when some files failed, but not after an abort
    // between files.
    virtual void after_all(tamberlyne_io::abort_callback&) {}
    virtual void finished() {}
    virtual const char* error_head() const = 0;
    virtual const char* error_connector() const = 0;

    // Only collects: the hints reach the database when on_finish or the destructor commits them.
    // The snapshot is null when the job has no before-and-after infos to offer, as in tag removal.
    void add_hints(const char* path, input_info_reader& reader, const edit_snapshot* snapshot, bool forced,
                   tamberlyne_io::abort_callback& abort) {
        input_reader_hints(m_hints, snapshot, path, reader, abort, forced);
    }
    // Re-reads the file after its times went back, so that the stored
    // statistics carry them.
    service_ptr_t<input_info_reader> reread(const char* path, const edit_snapshot* snapshot,
                                            tamberlyne_io::abort_callback& abort) {
        service_ptr_t<input_info_reader> reader;
        input_entry::g_open_for_info_read(reader, nullptr, path, abort);
        add_hints(path, *reader, snapshot, true, abort);
        return reader;
    }
    // Callers keep the returned pointer in a local of process_file, so the lock also covers
    // restoring the times and reading the file again.
    tamberlyne_io::file_lock::ptr lock_for_writing(const char* path, tamberlyne_io::abort_callback& abort) {
        return tamberlyne_io::file_lock_manager::get()->acquire(
            path, tamberlyne_io::file_lock_manager::lock_write, abort);
    }

    // Worker thread while running, then the main thread.
    std::vector<metadb_handle_ptr> m_handles;
    const uint32_t m_op_flags;
    const bool m_preserve;

private:
    void get_description(zcl::string_base& out) override { out.set_bounded(m_task_name); }
    void unregister() {
        if (m_blockers.is_empty()) return;
        if (core_api::is_main_thread()) {
            m_blockers->unregister_blocker(this);
        } else {
            // The registry only compares the address once the job is gone.
            tlyn::postToMainThread([registry = m_blockers, self = static_cast<quit_blocker*>(this)] {
                registry->unregister_blocker(self);
            });
        }
        m_blockers.release();
    }

    completion_notify::ptr m_notify;
    const char* m_task_name;
    service_ptr_t<quit_blocker_registry> m_blockers;
    std::vector<hint_record> m_hints;
    std::vector<job_error> m_errors;
};

// Writes tags through a filter, with one writer and at most one commit per file. The filter must
// not be null. When it also offers the second interface, its hooks run before and after each file,
// on errors and after the last file.
class threaded_process_callback_update_info : public tag_job_base {
public:
    threaded_process_callback_update_info(const metadb_handle_list_t& handles,
                                          service_ptr_t<file_info_filter> filter, uint32_t op_flags,
                                          completion_notify::ptr notify)
        : tag_job_base(handles, op_flags, std::move(notify), "Tag update"), m_filter(std::move(filter)) {
        // Leaves m_filter_v2 empty for a filter without the newer interface, which is why each use
        // checks it first.
        m_filter->service_query_t(m_filter_v2);
    }

protected:
    const char* error_head() const override { return update_error_head; }
    const char* error_connector() const override { return update_error_connector; }

    bool file_error_handled(const char* path, const char* message) override {
        return m_filter_v2.is_valid() && m_filter_v2->on_update_error(path, message);
    }
    void after_all(tamberlyne_io::abort_callback& abort) override {
        if (m_filter_v2.is_valid()) m_filter_v2->after_all_tag_updates(abort);
    }

    void process_file(const char* path, std::size_t first, std::size_t end,
                      tamberlyne_io::abort_callback& abort) override {
        tamberlyne_io::file_lock::ptr lock = lock_for_writing(path, abort);
        // Taken before the hook and the writer, since either may change the file and with it the
        // modification time.
        const captured_times times = m_preserve ? capture_times(path, abort) : captured_times{};
        // A filter without hooks gets the plain route: open, filter, write.
        int answer = file_info_filter_v2::before_update_write;
        if (m_filter_v2.is_valid()) {
            tamberlyne_io::file_ptr unused;
            answer = m_filter_v2->before_tag_update(path, unused, abort);
        }
        edit_snapshot snapshot;
        if (answer == file_info_filter_v2::before_update_write) {
            // The writer lives only inside this block, so it is closed before the times are
            // restored and the file is opened again below.
            service_ptr_t<input_info_writer> writer;
            input_entry_open_info_write_retry(writer, nullptr, path, abort);
            tamberlyne_io::t_filestats2 stats;
            // Read once, before any change, so the filter sees the same size and timestamp for
            // each subsong of the file.
            input_info_reader_get_stats2(*writer, stats, path,
                                         tamberlyne_io::stats2_size | tamberlyne_io::stats2_timestamp, abort);
            for (std::size_t i = first; i < end; ++i) {
                const metadb_handle_ptr& handle = m_handles[i];
                // Taken before the write, so the snapshot can tell what the database held from
                // what the file itself held.
                metadb_info_container::ptr stored = handle->info_or_empty();
                const uint32_t subsong = handle->get_location().get_subsong();
                file_info_impl info = read_subsong(*writer, subsong);
                // The filter edits info in place, so the file's earlier state has to be copied
                // first.
                file_info_impl before(info);
                // A refused subsong is neither written nor entered in the snapshot.
                if (!m_filter->apply_filter(handle, stats.as_legacy(), info)) continue;
                writer->update_info(subsong, info, tamberlyne_io::g_abort_dummy);
                edit_snapshot_entry& entry = snapshot[subsong];
                entry.before = before;
                entry.stored_before = stored;
            }
            // Entries are added only after update_info, so a non-empty snapshot means there is
            // something to commit. With 3 subsongs of which the filter refuses 1, the snapshot
            // holds 2 and one commit covers both; if it refuses all 3, no commit happens and the
            // hint is not forced.
            const bool written = !snapshot.empty();
            if (written) writer->commit(tamberlyne_io::g_abort_dummy);
            // With captured times the hint waits for the reread below; statistics taken now would
            // carry the time of the write instead of the restored one.
            if (!times.captured) add_hints(path, *writer, &snapshot, written, abort);
            if (m_filter_v2.is_valid()) m_filter_v2->after_tag_update(path, writer.get_ptr(), abort);
        } else if (answer != file_info_filter_v2::before_update_reread) {
            return;
        }
        if (times.captured) restore_times(path, times, abort);
        // For a reread answer the snapshot is empty, because this job wrote nothing itself; the
        // hints then rest on the file as it now stands.
        if (answer == file_info_filter_v2::before_update_reread || times.captured) {
            service_ptr_t<input_info_reader> reader = reread(path, &snapshot, abort);
            if (m_filter_v2.is_valid()) m_filter_v2->after_tag_update(path, reader.get_ptr(), abort);
        }
    }

private:
    service_ptr_t<file_info_filter> m_filter;
    service_ptr_t<file_info_filter_v2> m_filter_v2;
};

// Removes tags by the writer's own removal where possible, otherwise by clearing fields. Hints are
// always forced and carry no snapshot.
class threaded_process_callback_remove_tags : public tag_job_base {
public:
    threaded_process_callback_remove_tags(const metadb_handle_list_t& handles, uint32_t op_flags,
                                          completion_notify::ptr notify)
        : tag_job_base(handles, op_flags, std::move(notify), "Tag removal") {}

protected:
    const char* error_head() const override { return remove_error_head; }
    const char* error_connector() const override { return remove_error_connector; }

    void process_file(const char* path, std::size_t first, std::size_t end,
                      tamberlyne_io::abort_callback& abort) override {
        tamberlyne_io::file_lock::ptr lock = lock_for_writing(path, abort);
        const captured_times times = m_preserve ? capture_times(path, abort) : captured_times{};
        service_ptr_t<input_info_writer> writer;
        input_entry::g_open_for_info_write(writer, nullptr, path, abort);
        // strip works on the whole file, while clear touches only the subsongs whose handles are
        // in the job.
        if (!strip(path, *writer)) clear(*writer, first, end);
        if (times.captured) {
            restore_times(path, times, abort);
            // Closes the writer before reread opens the same file.
            writer.release();
            reread(path, nullptr, abort);
        } else {
            add_hints(path, *writer, nullptr, true, abort);
        }
    }

    // Called from on_finish, after the completion call. Without a playlist manager the collected
    // handles are simply dropped.
    void finished() override {
        service_ptr_t<playlist_manager> manager;
        if (m_changed.empty() || !std_api_try_get(manager)) return;
        for (const auto& [path, handles] : m_changed)
            playlist_refresh_subsongs(*manager, handles);
    }

private:
    // Through the writer's own tag removal, when it has one. A file whose
    // subsongs changed gets its playlist entries replaced when the job ends.
    bool strip(const char* path, input_info_writer& writer) {
        service_ptr_t<input_info_writer_v2> remover;
        if (!writer.service_query_t(remover)) return false;
        // Must be read before stripping, as it is the only record of how many subsongs there were.
        const uint32_t before = writer.get_subsong_count();
        try {
            remover->strip_tags(tamberlyne_io::g_abort_dummy);
        } catch (const zcl::exception_not_implemented&) {
            // A writer may offer the interface and still not support removal; false sends the file
            // to clear. Other exceptions pass on and count as an error for the file.
            return false;
        }
        const uint32_t count = writer.get_subsong_count();
        // Only the count is compared. A file going from 12 subsongs to 1 gets a list with one new
        // handle; one that stays at 12 keeps its playlist entries.
        if (count == before) return true;
        metadb_handle_list_t handles;
        service_ptr_t<metadb> db = metadb::get();
        for (uint32_t k = 0; k < count; ++k)
            handles.add_item(db->handle_create(path, writer.get_subsong(k)));
        m_changed.emplace_back(path, handles);
        return true;
    }

    // Empties each subsong's info field by field; subsongs with nothing to
    // clear are not written.
    void clear(input_info_writer& writer, std::size_t first, std::size_t end) {
        bool written = false;
        for (std::size_t i = first; i < end; ++i) {
            const uint32_t subsong = m_handles[i]->get_location().get_subsong();
            file_info_impl info = read_subsong(writer, subsong);
            const replaygain_record gains = info.load_replaygain();
            // Both must be empty to skip: a subsong without tag fields but with a gain value is
            // still written.
            if (info.count_meta_fields() == 0 && gains == replaygain_record{}) continue;
            info.store_replaygain(replaygain_record{});
            info.remove_meta_fields(zcl::bit_array_true());
            writer.update_info(subsong, info, tamberlyne_io::g_abort_dummy);
            written = true;
        }
        // One commit for all subsongs changed above; a file with nothing to clear is not
        // rewritten.
        if (written) writer.commit(tamberlyne_io::g_abort_dummy);
    }

    std::vector<std::pair<std::string, metadb_handle_list_t>> m_changed;
};

// Gives each handle the info listed at the same position. The infos are copied, so the caller's
// objects are needed only during construction, but none of the pointers may be null.
class list_filter : public file_info_filter {
public:
    list_filter(const metadb_handle_list_t& handles, const std::vector<const file_info*>& infos) {
        // Positions pair the two lists, so differing counts would attach infos to the wrong
        // handles or read past the end.
        if (handles.get_count() != infos.size()) tlyn_bug_check("metadb_io: handle and info counts differ");
        m_entries.reserve(infos.size());
        for (std::size_t i = 0; i < infos.size(); ++i)
            m_entries.push_back({handles[i], file_info_impl(*infos[i])});
        // Sorted by handle address for the binary search in apply_filter. Being stable, it keeps
        // duplicates in the given order, so if a handle is listed twice the first info wins.
        std::stable_sort(m_entries.begin(), m_entries.end(), [](const entry& a, const entry& b) {
            return a.handle.get_ptr() < b.handle.get_ptr();
        });
    }
    bool apply_filter(const metadb_handle_ptr& handle, const tamberlyne_io::t_filestats&,
                      file_info& info) override {
        auto it =
            std::lower_bound(m_entries.begin(), m_entries.end(), handle.get_ptr(),
                             [](const entry& e, const metadb_handle* h) { return e.handle.get_ptr() < h; });
        // lower_bound returns the first entry not below the address, which can be the end or
        // another handle. A handle outside the list gets false and its subsong stays unwritten.
        if (it == m_entries.end() || it->handle.get_ptr() != handle.get_ptr()) return false;
        info.copy_from(it->info);
        return true;
    }

private:
    struct entry {
        // Holding a reference keeps the handle alive, so its address cannot be reused by another
        // one while the filter searches by it.
        metadb_handle_ptr handle;
        file_info_impl info;
    };
    std::vector<entry> m_entries;
};

// Replaces the info read from the file with the handle's own, so that the tags are written out
// again from it. When copy_info answers false, the subsong is left alone.
class rewrite_filter : public file_info_filter {
public:
    bool apply_filter(const metadb_handle_ptr& handle, const tamberlyne_io::t_filestats&,
                      file_info& info) override {
        return handle->copy_info(info);
    }
};

} // namespace

bool preserve_file_times() {
    return g_preserve_file_time.get_static_instance().get_state();
}

// Creating the job on the main thread matters: only there does it register as a quit blocker. The
// same holds for make_remove_tags_job.
service_ptr_t<tag_job> make_update_job(const metadb_handle_list_t& handles,
                                       service_ptr_t<file_info_filter> filter, uint32_t op_flags,
                                       completion_notify::ptr notify) {
    return new service_impl_t<threaded_process_callback_update_info>(handles, std::move(filter), op_flags,
                                                                     std::move(notify));
}

service_ptr_t<tag_job> make_remove_tags_job(const metadb_handle_list_t& handles, uint32_t op_flags,
                                            completion_notify::ptr notify) {
    return new service_impl_t<threaded_process_callback_remove_tags>(handles, op_flags, std::move(notify));
}

// The handles must be the same objects the job later runs on, since matching goes by address and
// not by path.
service_ptr_t<file_info_filter> make_list_filter(const metadb_handle_list_t& handles,
                                                 const std::vector<const file_info*>& infos) {
    return new service_impl_t<list_filter>(handles, infos);
}

service_ptr_t<file_info_filter> make_rewrite_filter() {
    return new service_impl_t<rewrite_filter>();
}

} // namespace metadb2
