// The track database's I/O service: the one way info goes from files into
// the track database (load jobs behind a progress window, or hints from a
// reader a caller already holds) and tag changes go back into files.
#pragma once

#include <cstdint>

#include "foundation/zcl/containers/bit_array.h"
#include "sdk/filesystem/file.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/metadb/metadb.h"
#include "sdk/threads/threaded_process.h"

class input_info_reader;

// Decides, per track, the info a tag-writing job writes.
class file_info_filter : public service_base {
    TAM_SERVICE_INTERFACE(file_info_filter, service_base,
                          {0xA7B1C3D2, 0x6E4F, 0x4B8A, {0x9C, 0x1D, 0x2E, 0x3F, 0x40, 0x51, 0x62, 0x73}})
public:
    // Position 3. Changes info (the file's current info) into what should
    // be written; false leaves the track untouched. Worker thread.
    virtual bool apply_filter(const metadb_handle_ptr& handle, const tamberlyne_io::t_filestats& stats,
                              file_info& info) = 0;
};

// A filter that also hears about each file of an update, in this order.
// Found by querying the filter. Worker thread.
class file_info_filter_v2 : public file_info_filter {
    TAM_SERVICE_INTERFACE(file_info_filter_v2, file_info_filter,
                          {0x9BB4DA92, 0xD334, 0x4F18, {0x91, 0xC1, 0x91, 0x9F, 0xB2, 0xF4, 0x4F, 0x30}})
public:
    enum : int {
        before_update_write = 1,  // write the file
        before_update_reread = 2, // write nothing, read the file again
        // any other answer leaves the file alone
    };
    // Position 4. Asked before the file is opened; out is cleared first and
    // not used afterwards.
    virtual int before_tag_update(const char* path, tamberlyne_io::file_ptr& out,
                                  tamberlyne_io::abort_callback& abort) = 0;
    // Position 5. After the file was written or read again, with what reads
    // it now.
    virtual void after_tag_update(const char* path, input_info_reader* reader,
                                  tamberlyne_io::abort_callback& abort) = 0;
    // Position 6. After the last file.
    virtual void after_all_tag_updates(tamberlyne_io::abort_callback& abort) = 0;
    // Position 7. A file failed; true keeps the failure out of the report.
    virtual bool on_update_error(const char* path, const char* message) = 0;
};

// Operations after the three service operations, in slot order. Those marked
// "main" are the fatal check off the main thread.
class metadb_io : public service_base {
    TAM_SERVICE_INTERFACE(metadb_io, service_base,
                          {0x64D18B80, 0x5E97, 0x40E4, {0xA3, 0x0C, 0xA4, 0x64, 0x0C, 0x60, 0xBC, 0xE5}})
public:
    // Load modes.
    enum : uint32_t {
        load_mode_missing = 0,    // only tracks without info
        load_mode_force = 1,      // every track; the hints are committed as forced
        load_mode_if_changed = 2, // also tracks whose file's size or time changed
    };
    // Result codes of a job.
    enum : uint32_t {
        result_done = 0, // also: nothing to do
        result_aborted = 1,
        result_errors = 2,
    };
    // Operation flags of the asynchronous operations and the task makers.
    enum : uint32_t {
        op_flag_no_errors = 0x01,       // no error report at the end
        op_flag_no_focus = 0x02,        // the window takes no focus
        op_flag_delay_ui = 0x04,        // the window shows only after a delay
        op_flag_passthrough = 0x08,     // handed on, not read by the jobs
        op_flag_no_ui = 0x10,           // no window at all
        op_flag_rescan_subsongs = 0x20, // load: re-scan files whose subsong vanished
    };

    // 3. Always false.
    virtual bool query_busy() = 0;
    // 4. Always false.
    virtual bool query_update_disabled() = 0;
    // 5. Always false.
    virtual bool query_file_update_blocked() = 0;
    // 6. Does nothing.
    virtual void show_running_process() = 0;
    // 7. Main. Reads the info of the tracks that need it (see the load
    // modes) behind a modal progress window; returns a result code, 0 at
    // once when nothing needs loading.
    virtual uint32_t load_info_blocking(const metadb_handle_list_t& handles, uint32_t mode,
                                        platform::window_handle parent, bool show_errors) = 0;
    // 8. Main. Writes infos (one per handle) into the files.
    virtual uint32_t update_info_blocking(const metadb_handle_list_t& handles,
                                          const zcl::list_base_const_t<file_info*>& infos,
                                          platform::window_handle parent, bool show_errors) = 0;
    // 9. Main. Writes back what the track database holds.
    virtual uint32_t rewrite_info_blocking(const metadb_handle_list_t& handles,
                                           platform::window_handle parent, bool show_errors) = 0;
    // 10. Main. Removes the files' tags.
    virtual uint32_t remove_tags_blocking(const metadb_handle_list_t& handles, platform::window_handle parent,
                                          bool show_errors) = 0;
    // 11. Hints infos and statistics (one each per handle); nothing when the
    // counts differ. Any thread.
    virtual void hint_multiple(const metadb_handle_list_t& handles,
                               const zcl::list_base_const_t<const file_info*>& infos,
                               const zcl::list_base_const_t<tamberlyne_io::t_filestats>& stats,
                               const zcl::bit_array& fresh_mask) = 0;
    // 12. As 11.
    virtual void hint_multiple_async(const metadb_handle_list_t& handles,
                                     const zcl::list_base_const_t<const file_info*>& infos,
                                     const zcl::list_base_const_t<tamberlyne_io::t_filestats>& stats,
                                     const zcl::bit_array& fresh_mask) = 0;
    // 13. Takes what an opened reader (a decoder, say) reports for the path.
    // Any thread; throws what the reader throws.
    virtual void hint_from_reader(service_ptr_t<input_info_reader> reader, const char* path,
                                  tamberlyne_io::abort_callback& abort) = 0;
    // 14. Replaces out by the handles of the tracks of path (a file, folder,
    // archive or playlist).
    virtual void path_to_handles(const char* path, metadb_handle_list_t& out) = 0;
    // 15. Main. Tells the change callbacks to refresh the handles.
    virtual void refresh_handles(const metadb_handle_list_t& handles) = 0;
    // 16. Main. As 7 behind a modeless window; notify (may be empty) gets
    // the result code on the main thread.
    virtual void load_info_async(const metadb_handle_list_t& handles, uint32_t mode,
                                 platform::window_handle parent, uint32_t op_flags,
                                 completion_notify::ptr notify) = 0;
    // 17. Main.
    virtual void update_info_async(const metadb_handle_list_t& handles,
                                   service_ptr_t<file_info_filter> filter, platform::window_handle parent,
                                   uint32_t op_flags, completion_notify::ptr notify) = 0;
    // 18.
    virtual void rewrite_info_async(const metadb_handle_list_t& handles, platform::window_handle parent,
                                    uint32_t op_flags, completion_notify::ptr notify) = 0;
    // 19. Main.
    virtual void remove_tags_async(const metadb_handle_list_t& handles, platform::window_handle parent,
                                   uint32_t op_flags, completion_notify::ptr notify) = 0;
    // 20. A new, empty hint list.
    virtual service_ptr_t<metadb_hint_list> create_hint_list() = 0;
    // 21, 22. Main.
    virtual void add_callback(metadb_io_callback_dynamic* callback) = 0;
    virtual void remove_callback(metadb_io_callback_dynamic* callback) = 0;
    // 23, 24, 25. Main. The jobs of 17, 19 and 16 not started, for callers
    // that run them in a progress window of their own; 25 answers null when
    // nothing needs loading.
    virtual service_ptr_t<threaded_process_callback> make_update_task(const metadb_handle_list_t& handles,
                                                                      service_ptr_t<file_info_filter> filter,
                                                                      uint32_t op_flags,
                                                                      completion_notify::ptr notify) = 0;
    virtual service_ptr_t<threaded_process_callback>
    make_remove_tags_task(const metadb_handle_list_t& handles, uint32_t op_flags,
                          completion_notify::ptr notify) = 0;
    virtual service_ptr_t<threaded_process_callback> make_load_info_task(const metadb_handle_list_t& handles,
                                                                         uint32_t mode, uint32_t op_flags,
                                                                         completion_notify::ptr notify) = 0;
    // 26, 27. Main.
    virtual void add_callback_v2(metadb_io_callback_v2_dynamic* callback) = 0;
    virtual void remove_callback_v2(metadb_io_callback_v2_dynamic* callback) = 0;

    static service_ptr_t<metadb_io> get() { return service_get_checked<metadb_io>(); }
};

// Later forms of the service add no operations here; the service answers
// every one of them with the same object.
class metadb_io_v2 : public metadb_io {
    TAM_SERVICE_INTERFACE(metadb_io_v2, metadb_io,
                          {0x265C4ECE, 0xFFB2, 0x4299, {0x91, 0xB5, 0x6C, 0xA6, 0x60, 0x3D, 0xA1, 0x53}})
};
class metadb_io_v3 : public metadb_io_v2 {
    TAM_SERVICE_INTERFACE(metadb_io_v3, metadb_io_v2,
                          {0x10E80560, 0xB1EF, 0x4E5E, {0xB4, 0x0C, 0x5D, 0xFC, 0x2E, 0x9A, 0xF1, 0x11}})
};
class metadb_io_v4 : public metadb_io_v3 {
    TAM_SERVICE_INTERFACE(metadb_io_v4, metadb_io_v3,
                          {0x6EC07034, 0xD5C2, 0x4FB5, {0xB7, 0x59, 0x7D, 0x12, 0x4F, 0xA7, 0x27, 0xF4}})
};
class metadb_io_v5 : public metadb_io_v4 {
    TAM_SERVICE_INTERFACE(metadb_io_v5, metadb_io_v4,
                          {0x73E6DBC1, 0x2E33, 0x4BB7, {0xB2, 0x3B, 0x0E, 0x42, 0x3A, 0x53, 0xB1, 0x06}})
};
