// The metadb_io service and the load job, and the job machinery the
// tag-writing jobs share with it (sorting, per-file error isolation, the
// error report).
#include "player/metadb/metadb_io_impl.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "foundation/zcl/exceptions.h"
#include "platform/shared/crash_info.h"
#include "player/metadb/metadb_hint_list_impl.h"
#include "player/metadb/metadb_info_record.h"
#include "player/metadb/metadb_io_dispatch.h"
#include "player/metadb/metadb_tag_jobs.h"
#include "sdk/config/advconfig_impl.h"
#include "sdk/service/console.h"
#include "sdk/service/core_api.h"
#include "sdk/service/exceptions.h"
#include "sdk/filesystem/file_lock.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/input/input.h"
#include "sdk/input/input_helpers.h"
#include "sdk/playlist/playlist.h"
#include "sdk/playlist/playlist_loader.h"
#include "sdk/playlist/playlist_refresh.h"
#include "sdk/ui/popup_message.h"

namespace metadb2 {

namespace {

// Off by default. handle_exceptions asks for the value at each call, so a change made while a job
// runs takes hold from the next file or track.
advconfig_checkbox_runtime_factory
    g_crash_on_tag_errors("Crash on tag read/write error",
                          {0x96957D51, 0x0822, 0x4DB1, {0xBF, 0x8E, 0x1E, 0x88, 0xD0, 0xEC, 0x3B, 0x55}},
                          advconfig_branch_debugging, false);

// Common base of the progress windows: the blocking calls pass it as it stands, and
// async_progress_flags adds to it.
constexpr uint32_t blocking_progress_flags = threaded_process::flag_allow_abort |
                                             threaded_process::flag_progress_bar |
                                             threaded_process::flag_item_line;
constexpr const char* load_title = "Processing Files";
constexpr const char* load_error_head = "Could not load info";
constexpr const char* load_error_connector = "from";

// The playlists get the new handles of re-scanned files, when the program
// has a playlist manager.
void refresh_playlists(const metadb_handle_list_t& handles) {
    // Without a manager the new handles are dropped here; on_finish has committed the info by
    // then, so nothing that was read is lost.
    service_ptr_t<playlist_manager> manager;
    if (std_api_try_get(manager)) playlist_refresh_subsongs(*manager, handles);
}

// The file a load job has open: its reader and the read lock on its path.
// An open that failed is remembered too, so the other tracks of a damaged
// file fail with the same message without opening it again. Worker thread.
class reader_cache {
public:
    // Returns the reader for path, opening the file only when the path differs from the last one
    // or the last try left neither a reader nor a failure text. For tracks 0 and 1 of one file and
    // track 0 of another there are two opens: the second call finds m_path equal and goes straight
    // to the return. The reference is good until a call with another path.
    input_info_reader& open(const std::string& path, tamberlyne_io::abort_callback& abort) {
        if (path != m_path || (m_reader.is_empty() && m_failure.empty())) {
            // The reader goes before the lock, so the old file is let go of while its read lock
            // still holds. Both go before the new lock is requested, so the cache does not sit on
            // one file's lock while it waits for another's.
            m_reader.release();
            m_lock.release();
            m_failure.clear();
            m_path = path;
            try {
                m_lock = service_get_checked<tamberlyne_io::file_lock_manager>()->acquire(
                    path.c_str(), tamberlyne_io::file_lock_manager::lock_read, abort);
                input_entry::g_open_for_info_read(m_reader, nullptr, path.c_str(), abort);
                // An open that comes back without a reader is turned into an exception, so it is
                // remembered like any other failed open.
                if (m_reader.is_empty()) throw tamberlyne_io::exception_io_unsupported_format();
            } catch (const tamberlyne_io::exception_aborted&) {
                // An abort says nothing about the file, so it is not stored as a failure; with the
                // path forgotten, a later call starts over.
                m_path.clear();
                throw;
            } catch (const std::exception& e) {
                // Only the text of the failure is kept. The lock is given up, so the file is free
                // for others while its remaining tracks are failed from memory.
                m_reader.release();
                m_lock.release();
                m_failure = e.what();
            }
        }
        // The first failure and its repeats both leave here as a std::runtime_error: callers get
        // the message, not the original exception type.
        if (!m_failure.empty()) throw std::runtime_error(m_failure);
        return *m_reader;
    }

private:
    std::string m_path;
    service_ptr_t<input_info_reader> m_reader;
    tamberlyne_io::file_lock::ptr m_lock;
    std::string m_failure;
};

// Asks for size and time stamp alone, the two values that process compares. The tracker leaves the
// name of the reader call for a crash report.
tamberlyne_io::t_filestats2 read_stats(input_info_reader& reader, const char* path,
                                       tamberlyne_io::abort_callback& abort) {
    uCallStackTracker tracker("input_info_reader::get_file_stats");
    tamberlyne_io::t_filestats2 stats;
    input_info_reader_get_stats2(reader, stats, path,
                                 tamberlyne_io::stats2_size | tamberlyne_io::stats2_timestamp, abort);
    return stats;
}

void read_info(input_info_reader& reader, uint32_t subsong, file_info& out,
               tamberlyne_io::abort_callback& abort) {
    uCallStackTracker tracker("input_info_reader::get_info");
    reader.get_info(subsong, out, abort);
}

// The load job. The handles are sorted by path, so the tracks of one file
// are adjacent and the file is opened once. Hints are collected on the worker
// and committed in one batch when the job ends.
class load_info_job : public threaded_process_callback {
public:
    // Copies the handles, so the caller's list may change once the job exists. The sort is stable:
    // files are worked through in path order, but the tracks of one file stay in the order the
    // caller gave them.
    load_info_job(const metadb_handle_list_t& handles, uint32_t mode, uint32_t op_flags)
        : m_mode(mode), m_op_flags(op_flags) {
        m_handles.reserve(handles.get_count());
        for (std::size_t i = 0; i < handles.get_count(); ++i)
            m_handles.push_back(handles[i]);
        std::stable_sort(m_handles.begin(), m_handles.end(), path_less);
    }

    ~load_info_job() {
        // A job dropped without finishing still hands over what it read.
        if (!m_hints.empty()) commit_hints(std::move(m_hints));
    }

    // Decides per handle, from the mode, whether to read at all, then lets process do the reading
    // inside handle_exceptions. A failing track is noted in m_errors and the loop goes on; an
    // abort leaves the loop, and the hints gathered so far wait in m_hints for on_finish.
    void run(threaded_process_status& status, tamberlyne_io::abort_callback& abort) override {
        const std::size_t n = m_handles.size();
        for (std::size_t i = 0; i < n; ++i) {
            tamberlyne_io::throw_exception_aborted(abort);
            const metadb_handle_ptr& handle = m_handles[i];
            const char* path = handle->get_location().get_path();
            // Shows the share finished before this item: with four handles the third one reports
            // 2/4 of progress_max. A single handle could only report 0, so it reports nothing.
            if (n > 1)
                status.report_progress(static_cast<uint32_t>(i * threaded_process_status::progress_max / n));
            status.show_item_path(path);
            // Remote items are passed over silently: they leave neither a hint nor an error, and a
            // list of nothing else ends as result_done.
            if (is_remote(path)) continue;

            bool forced = false;
            bool compare = false;
            if (m_mode == metadb_io::load_mode_missing) {
                // Has to be decided per handle as well, because needs_loading lets the whole list
                // through as soon as one handle lacks info.
                if (handle->has_info()) continue;
            } else if (m_mode == metadb_io::load_mode_force) {
                forced = true;
            } else {
                // Without info in memory there is nothing to compare with, so such a file is read
                // outright.
                compare = handle->has_info();
            }
            tamberlyne_io::throw_exception_aborted(abort);
            handle_exceptions([&] { process(handle, forced, compare, abort); },
                              [&](const char* message) {
                                  m_errors.push_back({handle, message});
                              });
        }
    }

    // The commit comes first, so that whoever is told of the result by set_result comes after the
    // new info was handed over. It also happens for an aborted job: files read before the abort
    // are not wasted.
    void on_finish(platform::window_handle, bool aborted) override {
        commit_hints(std::move(m_hints));
        // Emptied explicitly, so that the destructor finds nothing left and does not commit the
        // batch a second time.
        m_hints.clear();
        // The flag silences the window only; the result code below still says result_errors.
        if (!m_errors.empty() && !(m_op_flags & metadb_io::op_flag_no_errors)) {
            const std::string text = error_report_text(m_errors, load_error_head, load_error_connector);
            popup_message_show(text.c_str(), "Information", popup_icon::information);
        }
        // An abort outranks errors: a job stopped after two failed files reports result_aborted,
        // although the window above has listed both.
        set_result(aborted ? metadb_io::result_aborted
                           : (m_errors.empty() ? metadb_io::result_done : metadb_io::result_errors));
        // Runs after set_result, so a completion notify is called before the playlists have the
        // new handles.
        if (!m_new_handles.empty()) {
            metadb_handle_list_t list;
            for (const auto& h : m_new_handles)
                list.add_item(h);
            refresh_playlists(list);
        }
    }

protected:
    // Hands over the job's result code.
    virtual void set_result(uint32_t code) = 0;

private:
    static bool is_remote(const char* path) {
        try {
            return tamberlyne_io::filesystem::g_is_remote(path);
        } catch (const tamberlyne_io::exception_io&) {
            // No file system knows the path; the open reports that properly.
            return false;
        }
    }

    void add_hint(const metadb_handle_ptr& handle, const file_info& info,
                  const tamberlyne_io::t_filestats2& stats, bool forced) {
        hint_record hint;
        hint.handle = handle;
        hint.record = metadb_info_record_create(info, stats);
        hint.forced = forced;
        // Taken when the info is read and not at the commit, since the batch may wait for many
        // more files.
        hint.captured = hint_clock_now();
        m_hints.push_back(std::move(hint));
    }

    // Reads one track and leaves a hint, or returns without one when the file is unchanged or
    // rescan has dealt with the handle. Failures leave as exceptions for handle_exceptions to sort
    // out.
    void process(const metadb_handle_ptr& handle, bool forced, bool compare,
                 tamberlyne_io::abort_callback& abort) {
        const std::string path = handle->get_location().get_path();
        const uint32_t subsong = handle->get_location().get_subsong();
        // Has to come before get_info: the handle's subsong may no longer exist in the file, and
        // the reader would be asked for a track it does not have.
        if ((m_op_flags & metadb_io::op_flag_rescan_subsongs) && rescan(handle, path, forced, abort)) return;

        input_info_reader& reader = m_cache.open(path, abort);
        const tamberlyne_io::t_filestats2 stats = read_stats(reader, path.c_str(), abort);
        // Returning here leaves the present record alone. Size 1000 and stamp 5 on both sides skip
        // the read; size 1001, or stamp 6, leads to a new hint.
        if (compare) {
            const tamberlyne_io::t_filestats old = handle->get_file_stats();
            // A file system without time stamps gives 0: always re-read then.
            if (stats.m_timestamp != 0 && stats.m_size == old.m_size && stats.m_timestamp == old.m_timestamp)
                return;
        }
        file_info_impl info;
        read_info(reader, subsong, info, abort);
        add_hint(handle, info, stats, forced);
    }

    // True when the handle is done with: its file was re-scanned (now or
    // earlier) because the handle's subsong has gone from it.
    bool rescan(const metadb_handle_ptr& handle, const std::string& path, bool forced,
                tamberlyne_io::abort_callback& abort) {
        // A re-scan covers the whole file, so later handles of it need nothing more. If subsong 5
        // is gone and its handle comes first, the re-scan reads the remaining 0 and 1, and their
        // own handles, coming next, return here.
        if (m_rescanned.count(path)) return true;
        if (path != m_listed_path) {
            m_listed_path = path;
            m_listed.clear();
            input_info_reader& reader = m_cache.open(path, abort);
            const uint32_t count = reader.get_subsong_count();
            for (uint32_t i = 0; i < count; ++i)
                m_listed.insert(reader.get_subsong(i));
        }
        // The subsong is still in the file: false sends the handle back to process for the
        // ordinary read.
        if (m_listed.count(handle->get_location().get_subsong())) return false;

        // Marked before the tracks are read, so that a track failing below does not set off a
        // second re-scan of the same file.
        m_rescanned.insert(path);
        service_ptr_t<metadb> db = metadb::get();
        std::vector<metadb_handle_ptr> found;
        for (uint32_t subsong : m_listed)
            found.push_back(db->handle_create(path.c_str(), subsong));
        // The new handles count for the playlists even if reading their info fails below;
        // on_finish passes on the whole list.
        m_new_handles.insert(m_new_handles.end(), found.begin(), found.end());
        for (const metadb_handle_ptr& track : found) {
            // Nested inside the handle_exceptions of run, so that one unreadable subsong is
            // reported under its own handle and the others are still read. An abort passes through
            // both levels.
            handle_exceptions(
                [&] {
                    // The path is the one opened last, so this returns the cached reader rather
                    // than opening the file per track.
                    input_info_reader& reader = m_cache.open(path, abort);
                    const tamberlyne_io::t_filestats2 stats = read_stats(reader, path.c_str(), abort);
                    file_info_impl info;
                    read_info(reader, track->get_location().get_subsong(), info, abort);
                    add_hint(track, info, stats, forced);
                },
                [&](const char* message) {
                    m_errors.push_back({track, message});
                });
        }
        return true;
    }

    const uint32_t m_mode;
    const uint32_t m_op_flags;
    // Worker thread while running, then the main thread.
    std::vector<metadb_handle_ptr> m_handles;
    // Grows on the worker and is emptied by on_finish; whatever is left when the job is destroyed
    // is committed there.
    std::vector<hint_record> m_hints;
    std::vector<job_error> m_errors;
    std::vector<metadb_handle_ptr> m_new_handles;
    // Keeps the last file's reader and read lock until another path is opened or the job is
    // destroyed.
    reader_cache m_cache;
    std::set<std::string> m_rescanned;
    // The path that m_listed belongs to. One slot is enough because the handles are sorted by
    // path.
    std::string m_listed_path;
    std::set<uint32_t> m_listed;
};

class load_info_job_blocking : public load_info_job {
public:
    using load_info_job::load_info_job;
    // Stays at -1 when the window ended without completing the job.
    uint32_t result = UINT32_MAX;

protected:
    void set_result(uint32_t code) override { result = code; }
};

class load_info_job_async : public load_info_job {
public:
    load_info_job_async(const metadb_handle_list_t& handles, uint32_t mode, uint32_t op_flags,
                        completion_notify::ptr notify)
        : load_info_job(handles, mode, op_flags), m_notify(std::move(notify)) {}

protected:
    // Reached only through on_finish, so a job destroyed without finishing signals nothing. The
    // reference is dropped right after the call, so the notify is not kept for the rest of the
    // job's life and cannot be signalled twice.
    void set_result(uint32_t code) override {
        if (m_notify.is_valid()) m_notify->on_completion(code);
        m_notify.release();
    }

private:
    completion_notify::ptr m_notify;
};

constexpr const char* update_title = "Updating Files";
constexpr const char* remove_title = "Removing Tags";

// Runs a tag job modally; its result code, or UINT32_MAX when the window
// ended without completing it.
uint32_t run_blocking(const service_ptr_t<tag_job>& job, platform::window_handle parent, const char* title) {
    // The caller's reference keeps the job alive past the end of the window, so its result can
    // still be read.
    threaded_process::get()->run_modal(job, blocking_progress_flags, parent, title);
    return job->result;
}

uint32_t errors_flag(bool show_errors) {
    return show_errors ? 0u : uint32_t(metadb_io::op_flag_no_errors);
}

// Front of the load and tag jobs. Calls that open a window, build a job, refresh or change the
// callback registries insist on the main thread; the hint calls, path_to_handles and
// create_hint_list make no such check. The class adds no fields: the state of an operation lives
// in its job.
class metadb_io_impl : public metadb_io_v5 {
public:
    // Fixed answers: running jobs are not tracked here, so a caller that asks first is not held
    // back, and there is no window to bring up.
    bool query_busy() override { return false; }
    bool query_update_disabled() override { return false; }
    bool query_file_update_blocked() override { return false; }
    void show_running_process() override {}

    uint32_t load_info_blocking(const metadb_handle_list_t& handles, uint32_t mode,
                                platform::window_handle parent, bool show_errors) override {
        core_api::ensure_main_thread();
        // Skips the window altogether when the mode leaves nothing to read; an unknown mode is
        // fatal even for an empty list.
        if (!needs_loading(handles, mode)) return result_done;
        service_ptr_t<load_info_job_blocking> job = new service_impl_t<load_info_job_blocking>(
            handles, mode, show_errors ? 0u : uint32_t(op_flag_no_errors));
        threaded_process::get()->run_modal(job, blocking_progress_flags, parent, load_title);
        return job->result;
    }
    uint32_t update_info_blocking(const metadb_handle_list_t& handles,
                                  const zcl::list_base_const_t<file_info*>& infos,
                                  platform::window_handle parent, bool show_errors) override {
        core_api::ensure_main_thread();
        // The same infos in two forms: the filter takes them as const, while targets keeps the
        // writable pointers for the copy back at the end.
        std::vector<const file_info*> list;
        std::vector<file_info*> targets(infos.get_count());
        for (std::size_t i = 0; i < targets.size(); ++i) {
            infos.get_item(targets[i], i);
            list.push_back(targets[i]);
        }
        service_ptr_t<file_info_filter> filter = make_list_filter(handles, list);
        if (handles.get_count() == 0) return result_done;
        const uint32_t code = run_blocking(make_update_job(handles, filter, errors_flag(show_errors), {}),
                                           parent, update_title);
        // The caller's infos now say what the files hold.
        for (std::size_t i = 0; i < handles.get_count(); ++i) {
            // Done whatever the result code is, also after errors or an abort. An info whose
            // handle has no record keeps what the caller put in.
            metadb_info_container::ptr record;
            if (handles[i]->info_record(record)) targets[i]->copy_from(record->info());
        }
        return code;
    }
    uint32_t rewrite_info_blocking(const metadb_handle_list_t& handles, platform::window_handle parent,
                                   bool show_errors) override {
        core_api::ensure_main_thread();
        if (handles.get_count() == 0) return result_done;
        return run_blocking(make_update_job(handles, make_rewrite_filter(), errors_flag(show_errors), {}),
                            parent, update_title);
    }
    uint32_t remove_tags_blocking(const metadb_handle_list_t& handles, platform::window_handle parent,
                                  bool show_errors) override {
        core_api::ensure_main_thread();
        if (handles.get_count() == 0) return result_done;
        return run_blocking(make_remove_tags_job(handles, errors_flag(show_errors), {}), parent,
                            remove_title);
    }

    void hint_multiple(const metadb_handle_list_t& handles,
                       const zcl::list_base_const_t<const file_info*>& infos,
                       const zcl::list_base_const_t<tamberlyne_io::t_filestats>& stats,
                       const zcl::bit_array& fresh) override {
        const std::size_t n = handles.get_count();
        // The lists run in parallel, entry i of each describing handle i. On a mismatch nothing is
        // hinted, since infos could land on the wrong tracks.
        if (infos.get_count() != n || stats.get_count() != n) return;
        service_ptr_t<metadb_hint_list> list = metadb2::create_hint_list();
        for (std::size_t i = 0; i < n; ++i) {
            tamberlyne_io::t_filestats s;
            stats.get_item(s, i);
            const file_info* info = nullptr;
            infos.get_item(info, i);
            // The caller's stats carry a size and a time stamp only; the other fields of s2 keep
            // their defaults.
            tamberlyne_io::t_filestats2 s2;
            s2.m_size = s.m_size;
            s2.m_timestamp = s.m_timestamp;
            list->add_hint(handles[i], *info, s2, fresh.get(i));
        }
        list->on_done();
    }
    void hint_multiple_async(const metadb_handle_list_t& handles,
                             const zcl::list_base_const_t<const file_info*>& infos,
                             const zcl::list_base_const_t<tamberlyne_io::t_filestats>& stats,
                             const zcl::bit_array& fresh) override {
        // Does the work before returning, so the caller's lists need not outlive the call.
        hint_multiple(handles, infos, stats, fresh);
    }
    void hint_from_reader(service_ptr_t<input_info_reader> reader, const char* path,
                          tamberlyne_io::abort_callback& abort) override {
        service_ptr_t<metadb_hint_list> list = metadb2::create_hint_list();
        list->add_hint_reader(path, reader.get_ptr(), abort);
        list->on_done();
    }
    void path_to_handles(const char* path, metadb_handle_list_t& out) override {
        service_ptr_t<playlist_loader_handle_collector> collector =
            new service_impl_t<playlist_loader_handle_collector>(metadb::get(), metadb2::create_hint_list());
        // This abort callback is never triggered, so the call cannot be cancelled and blocks until
        // the path has been worked through.
        tamberlyne_io::abort_callback_dummy never;
        playlist_loader::g_process_path(path, *collector, never,
                                        playlist_loader_callback::entry_user_requested);
        out = collector->handles();
        // Releasing the collector commits the info it gathered.
    }
    void refresh_handles(const metadb_handle_list_t& handles) override {
        core_api::ensure_main_thread();
        // Nothing is read or stored here: the callbacks are told about the handles with
        // refresh_only set.
        dispatch_changes(handles, true);
    }

    void load_info_async(const metadb_handle_list_t& handles, uint32_t mode, platform::window_handle parent,
                         uint32_t op_flags, completion_notify::ptr notify) override {
        core_api::ensure_main_thread();
        if (!needs_loading(handles, mode)) {
            // The notify still gets its result_done when no job is needed, so a caller waiting for
            // it is not left hanging.
            completion_notify::g_signal_completion_async(notify, result_done);
            return;
        }
        service_ptr_t<load_info_job_async> job =
            new service_impl_t<load_info_job_async>(handles, mode, op_flags, std::move(notify));
        threaded_process::get()->run_modeless(job, async_progress_flags(op_flags), parent, load_title);
    }
    void update_info_async(const metadb_handle_list_t& handles, service_ptr_t<file_info_filter> filter,
                           platform::window_handle parent, uint32_t op_flags,
                           completion_notify::ptr notify) override {
        core_api::ensure_main_thread();
        threaded_process::get()->run_modeless(
            make_update_job(handles, std::move(filter), op_flags, std::move(notify)),
            async_progress_flags(op_flags), parent, update_title);
    }
    void rewrite_info_async(const metadb_handle_list_t& handles, platform::window_handle parent,
                            uint32_t op_flags, completion_notify::ptr notify) override {
        // Only the flags inside op_flag_passthrough reach the update job; others are dropped. The
        // main-thread check is made by update_info_async.
        update_info_async(handles, make_rewrite_filter(), parent, op_flags & op_flag_passthrough,
                          std::move(notify));
    }
    void remove_tags_async(const metadb_handle_list_t& handles, platform::window_handle parent,
                           uint32_t op_flags, completion_notify::ptr notify) override {
        core_api::ensure_main_thread();
        threaded_process::get()->run_modeless(make_remove_tags_job(handles, op_flags, std::move(notify)),
                                              async_progress_flags(op_flags), parent, remove_title);
    }

    service_ptr_t<metadb_hint_list> create_hint_list() override { return metadb2::create_hint_list(); }

    void add_callback(metadb_io_callback_dynamic* callback) override {
        core_api::ensure_main_thread();
        metadb2::add_callback(callback);
    }
    void remove_callback(metadb_io_callback_dynamic* callback) override {
        core_api::ensure_main_thread();
        metadb2::remove_callback(callback);
    }

    service_ptr_t<threaded_process_callback> make_update_task(const metadb_handle_list_t& handles,
                                                              service_ptr_t<file_info_filter> filter,
                                                              uint32_t op_flags,
                                                              completion_notify::ptr notify) override {
        core_api::ensure_main_thread();
        // Builds the job without starting it: the caller runs it, and the notify stays with the
        // job.
        return make_update_job(handles, std::move(filter), op_flags, std::move(notify));
    }
    service_ptr_t<threaded_process_callback> make_remove_tags_task(const metadb_handle_list_t& handles,
                                                                   uint32_t op_flags,
                                                                   completion_notify::ptr notify) override {
        core_api::ensure_main_thread();
        return make_remove_tags_job(handles, op_flags, std::move(notify));
    }
    service_ptr_t<threaded_process_callback> make_load_info_task(const metadb_handle_list_t& handles,
                                                                 uint32_t mode, uint32_t op_flags,
                                                                 completion_notify::ptr notify) override {
        core_api::ensure_main_thread();
        // An empty pointer means there is nothing to load. No job takes the notify then and it is
        // not signalled, so callers have to test the result.
        if (!needs_loading(handles, mode)) return {};
        return new service_impl_t<load_info_job_async>(handles, mode, op_flags, std::move(notify));
    }

    void add_callback_v2(metadb_io_callback_v2_dynamic* callback) override {
        core_api::ensure_main_thread();
        metadb2::add_callback_v2(callback);
    }
    void remove_callback_v2(metadb_io_callback_v2_dynamic* callback) override {
        core_api::ensure_main_thread();
        metadb2::remove_callback_v2(callback);
    }
};

service_factory_single_t<metadb_io_impl, metadb_io> g_metadb_io_factory;

} // namespace

// Without the debugging checkbox, failures of the body end here as one on_error call and the
// caller's loop goes on. With it, on_error is not used at all: a failure goes to tlyn_bug_check
// from inside the handler, while its message is still at hand.
void handle_exceptions(const std::function<void()>& body, const std::function<void(const char*)>& on_error) {
    if (!g_crash_on_tag_errors.get()) {
        try {
            body();
        } catch (const tamberlyne_io::exception_aborted&) {
            // This clause has to stay ahead of the general ones: caught by them, an abort would be
            // booked as a failure of the file and the job would carry on.
            throw;
        } catch (const std::exception& e) {
            on_error(e.what());
        } catch (...) {
            on_error("Faulty component");
        }
        return;
    }
    uCallStackTracker tracker("Crash-on-error");
    const bool completed = [&] {
        try {
            body();
            return true;
        } catch (const tamberlyne_io::exception_aborted&) {
            return false;
        } catch (const std::exception& e) {
            tlyn_bug_check(std::string("Crash-on-error: ") + e.what());
        } catch (...) {
            tlyn_bug_check("Crash-on-error: faulty component");
        }
    }();
    // The lambda turned the abort into false; it is thrown anew here, so callers see the same
    // exception type in both modes.
    if (!completed) throw tamberlyne_io::exception_aborted();
}

bool path_less(const metadb_handle_ptr& a, const metadb_handle_ptr& b) {
    // strcmp compares as unsigned characters.
    return std::strcmp(a->get_location().get_path(), b->get_location().get_path()) < 0;
}

// Example: op_flag_no_focus alone gives the base plus flag_no_focus. Hidden wins over delayed:
// with op_flag_no_ui and op_flag_delay_ui both set, the second branch is not reached.
uint32_t async_progress_flags(uint32_t op_flags) {
    uint32_t flags = blocking_progress_flags;
    if (op_flags & metadb_io::op_flag_no_focus) flags |= threaded_process::flag_no_focus;
    if (op_flags & metadb_io::op_flag_no_ui)
        flags |= threaded_process::flag_hidden;
    else if (op_flags & metadb_io::op_flag_delay_ui)
        flags =
            blocking_progress_flags | threaded_process::flag_delayed_show | threaded_process::flag_no_focus;
    return flags;
}

bool needs_loading(const metadb_handle_list_t& handles, uint32_t mode) {
    // Checked ahead of the empty-list test, so a wrong mode shows up at once and not only when
    // there are tracks.
    if (mode > metadb_io::load_mode_if_changed)
        tlyn_bug_check(TLYN_BugCheck_message("metadb_io: unknown load mode " + std::to_string(mode)));
    if (handles.get_count() == 0) return false;
    if (mode != metadb_io::load_mode_missing) return true;
    // One handle without info is enough; the job gets the full list and passes over the others
    // itself.
    for (std::size_t i = 0; i < handles.get_count(); ++i)
        if (!handles[i]->has_info()) return true;
    return false;
}

// An empty vector gives an empty text, so callers test for errors before showing a window. The
// entries keep the order in which the job met the failures.
std::string error_report_text(const std::vector<job_error>& errors, const char* head, const char* connector) {
    std::string text;
    for (const job_error& e : errors) {
        text += head;
        text += " (";
        text += e.message;
        text += ") ";
        text += connector;
        text += ":\n";
        // An entry may carry a message without a handle, and its location must not be touched
        // then.
        if (e.handle.is_valid()) {
            const playable_location& where = e.handle->get_location();
            text += console_location_text(where.get_path(), where.get_subsong()).c_str();
        } else {
            text += "invalid location";
        }
        text += "\n";
    }
    return text;
}

} // namespace metadb2
