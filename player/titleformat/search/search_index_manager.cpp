// The search index kinds and the service that hands them out.
#include "player/titleformat/search/search_index_manager.h"

#include <algorithm>
#include <shared_mutex>

#include "foundation/zcl/containers/bit_array.h"
#include "sdk/config/config_cache.h"
#include "sdk/service/core_api.h"
#include "sdk/metadb/library_manager.h"
#include "sdk/playlist/playlist.h"

namespace search_tools {

namespace {

// An index of a caller's list: its tracks change only through add_tracks and
// remove_tracks, their records through the track database's notifications.
class search_index_list_impl : public search_index_impl {
public:
    explicit search_index_list_impl(bool low_memory) : search_index_impl(low_memory) { follow_database(); }
};

// The media library's index: fed by the library's notifications, which also
// carry the records of changed tracks.
class search_index_library_impl : public search_index_impl, private library_callback_dynamic_v2 {
public:
    search_index_library_impl() : search_index_impl(config_lowMemMode()) {}
    ~search_index_library_impl() { library_manager::get()->unregister_callback_v2(this); }

    // After construction, once a reference holds the index: the fill job
    // keeps one of its own.
    void start() {
        service_ptr_t<library_manager> library = library_manager::get();
        library->register_callback_v2(this);
        library->set_callback_priority(this, 1000.0);
        metadb_handle_list_t all;
        library->get_all_items(all);
        add(all, nullptr);
    }

    void add_tracks(const metadb_handle_list_t&, metadb_io_callback_v2_data*) override {
        tlyn_bug_check("search_index_library_impl::add_tracks");
    }
    void remove_tracks(const metadb_handle_list_t&) override {
        tlyn_bug_check("search_index_library_impl::remove_tracks");
    }

private:
    void on_items_added(const metadb_handle_list_t& items) override { add(items, nullptr); }
    void on_items_removed(const metadb_handle_list_t& items) override { remove(items); }
    void on_items_modified(const metadb_handle_list_t& items, metadb_io_callback_v2_data& data) override {
        change(items, data);
    }
    void on_library_initialized() override {}
};

metadb_handle_list_t playlist_items(playlist_manager& manager, std::size_t playlist) {
    class collect final : public playlist_enum_callback {
    public:
        bool on_item(std::size_t, const metadb_handle_ptr& handle, bool) override {
            items.add_item(handle);
            return true;
        }
        metadb_handle_list_t items;
    } c;
    if (playlist != SIZE_MAX) manager.playlist_enum_items(playlist, c, zcl::bit_array_true());
    return std::move(c.items);
}

// An index of one playlist, chosen by identifier or being the active one. A
// snapshot of the playlist's items keeps searches over every indexed track
// from returning tracks the playlist no longer holds.
class search_index_playlist_impl : public search_index_impl, private playlist_callback_impl_base {
public:
    search_index_playlist_impl(const GUID& id, bool active)
        : search_index_impl(config_lowMemMode()),
          playlist_callback_impl_base(playlist_flag_items_added | playlist_flag_items_removed |
                                      playlist_flag_items_replaced |
                                      (active ? playlist_flag_playlist_activate : 0u)),
          m_id(id), m_active(active) {
        follow_database();
    }

    // After construction, as for the library index.
    void start() { reload(true); }

    void add_tracks(const metadb_handle_list_t&, metadb_io_callback_v2_data*) override {
        tlyn_bug_check(m_active ? "search_index_current_playlist_impl::add_tracks"
                                : "search_index_playlist_impl::add_tracks");
    }
    void remove_tracks(const metadb_handle_list_t&) override {
        tlyn_bug_check(m_active ? "search_index_current_playlist_impl::remove_tracks"
                                : "search_index_playlist_impl::remove_tracks");
    }

private:
    std::size_t mine() {
        service_ptr_t<playlist_manager> manager = playlist_manager::get();
        if (m_active) return manager->get_active_playlist();
        service_ptr_t<playlist_manager_v4> v4;
        if (!manager->service_query_t(v4)) return SIZE_MAX;
        return v4->find_playlist_by_guid(m_id);
    }

    // Takes the playlist's items again: drops what left, adds what came.
    void reload(bool add_items) {
        const metadb_handle_list_t items = playlist_items(*playlist_manager::get(), mine());
        reset_to(items);
        if (add_items) add(items, nullptr);
        std::unique_lock<std::shared_mutex> guard(m_snapshot_lock);
        set_snapshot(items);
    }

    void set_snapshot(const metadb_handle_list_t& items) {
        m_snapshot.clear();
        for (std::size_t i = 0; i < items.get_count(); ++i)
            m_snapshot.push_back(items[i].get_ptr());
        std::sort(m_snapshot.begin(), m_snapshot.end());
    }

    void on_items_added(std::size_t playlist, std::size_t, const metadb_handle_list_t& handles,
                        const zcl::bit_array&) override {
        if (playlist != mine()) return;
        add(handles, nullptr);
        std::unique_lock<std::shared_mutex> guard(m_snapshot_lock);
        for (std::size_t i = 0; i < handles.get_count(); ++i)
            m_snapshot.insert(std::upper_bound(m_snapshot.begin(), m_snapshot.end(), handles[i].get_ptr()),
                              handles[i].get_ptr());
    }
    void on_items_removed(std::size_t playlist, const zcl::bit_array&, std::size_t, std::size_t) override {
        if (playlist == mine()) reload(false);
    }
    void on_items_replaced(std::size_t playlist, const zcl::bit_array&,
                           const zcl::list_base_const_t<playlist_item_replacement>&) override {
        if (playlist == mine()) reload(true);
    }
    void on_playlist_activate(std::size_t, std::size_t) override {
        if (m_active) reload(true);
    }

    tlyn::array::ptr narrow_result(const tlyn::array::ptr& result) override {
        std::shared_lock<std::shared_mutex> guard(m_snapshot_lock);
        std::vector<service_ptr> kept;
        for (std::size_t i = 0; i < result->count(); ++i) {
            service_ptr item = result->item(i);
            const metadb_handle* handle = static_cast<const metadb_handle*>(item.get_ptr());
            if (std::binary_search(m_snapshot.begin(), m_snapshot.end(), handle))
                kept.push_back(std::move(item));
        }
        return tlyn::makeArrayFixed(std::move(kept));
    }

    const GUID m_id;
    const bool m_active;
    // The playlist's tracks sorted by identity; written on the main thread,
    // read by searches on any thread.
    std::shared_mutex m_snapshot_lock;
    std::vector<const metadb_handle*> m_snapshot;
};

// The library's index and the lock that serialises its creation.
std::mutex g_library_lock;
search_index_library_impl* g_library = nullptr;

class search_index_manager_impl : public search_index_manager {
public:
    search_index::ptr create_index(const metadb_handle_list_t& tracks,
                                   metadb_io_callback_v2_data* data) override {
        return make_list_index(tracks, data, config_lowMemMode());
    }

    search_index::ptr get_playlist_index(const GUID& playlist) override {
        const bool active = playlist == GUID{};
        service_ptr_t<search_index_playlist_impl> index =
            new service_impl_main_thread_t<search_index_playlist_impl>(playlist, active);
        index->start();
        return search_index::ptr(index.get_ptr());
    }

    search_index::ptr get_library_index() override {
        std::lock_guard<std::mutex> guard(g_library_lock);
        if (!g_library) {
            // Kept for the rest of the process: the reference taken here is
            // given back only by the tests' reset.
            service_ptr_t<search_index_library_impl> index =
                new service_impl_main_thread_t<search_index_library_impl>();
            index->start();
            g_library = index.detach();
        }
        return search_index::ptr(g_library);
    }
};

service_factory_single_t<search_index_manager_impl, search_index_manager> g_search_index_manager;

} // namespace

void library_index_reset_for_tests() {
    search_index_library_impl* index = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_library_lock);
        std::swap(index, g_library);
    }
    if (index) static_cast<search_index*>(index)->release();
}

search_index::ptr make_list_index(const metadb_handle_list_t& tracks, metadb_io_callback_v2_data* data,
                                  bool low_memory) {
    service_ptr_t<search_index_list_impl> index =
        new service_impl_main_thread_t<search_index_list_impl>(low_memory);
    index->add_tracks(tracks, data);
    return search_index::ptr(index.get_ptr());
}

} // namespace search_tools
