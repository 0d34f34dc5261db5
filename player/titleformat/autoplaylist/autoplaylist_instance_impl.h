// The live side of one autoplaylist. It follows the media library: each
// change becomes a job that runs on the main thread in arrival order; a job
// snapshots the playlist, hands the provider's work (which tracks belong,
// in which order) to the "autoplaylist worker" thread when the provider
// allows it, and applies the result on the main thread with as few playlist
// calls as it can. At most one computation per instance is in flight; jobs
// that arrive meanwhile wait for it. Main thread, except compute.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "player/titleformat/autoplaylist/autoplaylist_lock.h"
#include "sdk/service/abort_callback.h"
#include "sdk/metadb/autoplaylist.h"
#include "sdk/metadb/library_manager.h"
#include "sdk/playlist/playlist.h"

namespace autoplaylist {

// What started a computation.
enum action_type { action_added = 0, action_removed = 1, action_modified = 2, action_refresh = 3 };

using handle_vector = std::vector<metadb_handle_ptr>;
// Playlist position of each track when the instance was made.
using startup_order = std::map<const metadb_handle*, std::size_t>;

// The records of a change notification, copied for a later job.
class copied_change_data : public metadb_io_callback_v2_data {
public:
    copied_change_data(std::size_t count, metadb_io_callback_v2_data& data);
    metadb_v2_rec_t get(std::size_t index) override { return m_records[index]; }

private:
    std::vector<metadb_v2_rec_t> m_records;
};

// One computation: filled on the main thread, computed on the worker, read
// back on the main thread.
struct computation {
    autoplaylist_client::ptr client;
    action_type type = action_refresh;
    handle_vector candidates;
    bool keep_sorted = false;
    handle_vector snapshot; // playlist order
    std::shared_ptr<copied_change_data> data;
    bool use_provider_search = false;
    std::shared_ptr<const startup_order> startup;
    std::shared_ptr<tamberlyne_io::abort_callback_impl> cancel;

    handle_vector to_add;
    handle_vector to_remove; // by address
    std::vector<std::size_t> order;
};

// Decides what the playlist must become. Throws exception_aborted when the
// token is set while the provider orders; what the provider throws.
void compute(computation& state);

class autoplaylist_instance_impl : public autoplaylist_instance, public library_callback_dynamic_v2 {
public:
    // Registers with the library, installs the lock (throws
    // exception_autoplaylist_lock_failure, undoing the rest) and queues the
    // first full refresh.
    autoplaylist_instance_impl(autoplaylist_client::ptr client, std::size_t playlist, uint32_t flags);
    ~autoplaylist_instance_impl();

    autoplaylist_client::ptr get_client() override { return m_client; }
    uint32_t get_flags() override { return m_flags; }
    void set_flags(uint32_t flags) override;
    void detach() override;
    void end_startup_order() override { m_startup.reset(); }

    void on_items_added(const metadb_handle_list_t& items) override;
    void on_items_removed(const metadb_handle_list_t& items) override;
    void on_items_modified(const metadb_handle_list_t& items, metadb_io_callback_v2_data& data) override;
    void on_library_initialized() override {}

    bool has_startup_order() const { return m_startup != nullptr; }
    // Nothing waits to run and nothing is on the worker.
    bool is_idle() const { return !m_busy && m_pending.empty(); }

private:
    void install_lock(std::size_t playlist);
    void delay_action(action_type type, const metadb_handle_list_t& tracks, metadb_io_callback_v2_data* data);
    void defer(std::function<void()> job);
    void run_pending();
    void on_delayed_action(action_type type, const std::shared_ptr<handle_vector>& tracks,
                           const std::shared_ptr<copied_change_data>& data);
    void run_async(const std::shared_ptr<computation>& state);
    void apply(const computation& state);
    void remove_entries(const handle_vector& by_address);
    std::size_t playlist() const { return m_lock.is_valid() ? m_lock->playlist() : SIZE_MAX; }

    std::deque<std::function<void()>> m_pending;
    bool m_busy = false;
    service_ptr_t<autoplaylist_lock> m_lock;
    autoplaylist_client::ptr m_client;
    service_ptr_t<autoplaylist_client_v3> m_v3;
    uint32_t m_flags;
    service_ptr_t<playlist_manager_v7> m_playlists;
    service_ptr_t<library_manager> m_library;
    bool m_async = false;
    bool m_own_items = false;
    // Set before the instance goes; posted calls and worker results that
    // find it set do nothing. Shared with the worker.
    std::shared_ptr<tamberlyne_io::abort_callback_impl> m_cancel;
    std::shared_ptr<const startup_order> m_startup;
};

// The worker's name, as the thread carries it.
inline constexpr const char* worker_thread_name = "autoplaylist worker";

} // namespace autoplaylist
