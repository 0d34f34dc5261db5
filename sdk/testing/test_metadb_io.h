// A stand-in for the track database's I/O service in tests of code that
// hands opened readers to it: it records each hint_from_reader call and may
// throw a chosen failure from it. Every other operation throws
// exception_not_implemented. Header only.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/zcl/exceptions.h"
#include "sdk/metadb/metadb_io.h"

namespace tam_testing {

// Hints may come from several threads, since the list has its own lock; on_hint has none, so set
// it before the first hint arrives. The three status queries answer false and show_running_process
// does nothing, so code that asks whether the database is busy can go on to its hint.
class test_metadb_io : public metadb_io_v5 {
public:
    // The record holds a reference to the reader, so the reader stays alive as long as the record
    // or a copy of it does. The path is copied, so the caller's characters need to last only for
    // the call.
    struct hint_call {
        service_ptr_t<input_info_reader> reader;
        std::string path;
    };

    // Runs inside hint_from_reader after the call is recorded; may throw.
    std::function<void(input_info_reader&, const char* path)> on_hint;

    // Returns a copy made under the lock, so a test can walk it while other threads go on hinting;
    // later hints do not show in it.
    std::vector<hint_call> calls() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_calls;
    }

    // path must not be null, as it becomes a std::string.
    void hint_from_reader(service_ptr_t<input_info_reader> reader, const char* path,
                          tamberlyne_io::abort_callback&) override {
        {
            // The inner block ends the lock before on_hint runs. The hook may then use calls() or
            // hint again; with the non-recursive mutex still held, that would deadlock.
            std::lock_guard<std::mutex> guard(m_lock);
            m_calls.push_back({reader, path});
        }
        // What the hook throws goes on to the caller, and the record made above stays in the list.
        // The hook takes a reference, so the reader must not be null when a hook is set.
        if (on_hint) on_hint(*reader, path);
    }

    bool query_busy() override { return false; }
    bool query_update_disabled() override { return false; }
    bool query_file_update_blocked() override { return false; }
    void show_running_process() override {}
    uint32_t load_info_blocking(const metadb_handle_list_t&, uint32_t, platform::window_handle,
                                bool) override {
        no();
    }
    uint32_t update_info_blocking(const metadb_handle_list_t&, const zcl::list_base_const_t<file_info*>&,
                                  platform::window_handle, bool) override {
        no();
    }
    uint32_t rewrite_info_blocking(const metadb_handle_list_t&, platform::window_handle, bool) override {
        no();
    }
    uint32_t remove_tags_blocking(const metadb_handle_list_t&, platform::window_handle, bool) override {
        no();
    }
    void hint_multiple(const metadb_handle_list_t&, const zcl::list_base_const_t<const file_info*>&,
                       const zcl::list_base_const_t<tamberlyne_io::t_filestats>&,
                       const zcl::bit_array&) override {
        no();
    }
    void hint_multiple_async(const metadb_handle_list_t&, const zcl::list_base_const_t<const file_info*>&,
                             const zcl::list_base_const_t<tamberlyne_io::t_filestats>&,
                             const zcl::bit_array&) override {
        no();
    }
    void path_to_handles(const char*, metadb_handle_list_t&) override { no(); }
    void refresh_handles(const metadb_handle_list_t&) override { no(); }
    void load_info_async(const metadb_handle_list_t&, uint32_t, platform::window_handle, uint32_t,
                         completion_notify::ptr) override {
        no();
    }
    void update_info_async(const metadb_handle_list_t&, service_ptr_t<file_info_filter>,
                           platform::window_handle, uint32_t, completion_notify::ptr) override {
        no();
    }
    void rewrite_info_async(const metadb_handle_list_t&, platform::window_handle, uint32_t,
                            completion_notify::ptr) override {
        no();
    }
    void remove_tags_async(const metadb_handle_list_t&, platform::window_handle, uint32_t,
                           completion_notify::ptr) override {
        no();
    }
    service_ptr_t<metadb_hint_list> create_hint_list() override { no(); }
    void add_callback(metadb_io_callback_dynamic*) override { no(); }
    void remove_callback(metadb_io_callback_dynamic*) override { no(); }
    service_ptr_t<threaded_process_callback> make_update_task(const metadb_handle_list_t&,
                                                              service_ptr_t<file_info_filter>, uint32_t,
                                                              completion_notify::ptr) override {
        no();
    }
    service_ptr_t<threaded_process_callback> make_remove_tags_task(const metadb_handle_list_t&, uint32_t,
                                                                   completion_notify::ptr) override {
        no();
    }
    service_ptr_t<threaded_process_callback> make_load_info_task(const metadb_handle_list_t&, uint32_t,
                                                                 uint32_t, completion_notify::ptr) override {
        no();
    }
    void add_callback_v2(metadb_io_callback_v2_dynamic*) override { no(); }
    void remove_callback_v2(metadb_io_callback_v2_dynamic*) override { no(); }

private:
    // Being [[noreturn]], it lets the functions with a result end without a return statement; it
    // must throw on every path for that to hold.
    [[noreturn]] static void no() { throw zcl::exception_not_implemented(); }

    std::mutex m_lock;
    std::vector<hint_call> m_calls; // guarded by m_lock
};

} // namespace tam_testing
