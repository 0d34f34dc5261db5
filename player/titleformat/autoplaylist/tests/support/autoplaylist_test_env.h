// Shared set-up of the autoplaylist tests: the real media library over one
// scripted watcher, the track database in a temporary folder, the search
// services, a playlist manager over an in-memory store, timers the test
// fires, a console that keeps its lines, and a scripted provider.
#pragma once

#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/kv/worker_thread.h"
#include "foundation/zcl/containers/bit_array.h"
#include "player/core/config/config_store.h"
#include "player/core/tests/support/sqlite_test_support.h"
#include "player/metadb/metadb_hint_list_impl.h"
#include "player/metadb/tests/support/search_library_env.h"
#include "player/playlists/playlist_manager_impl.h"
#include "player/titleformat/autoplaylist/autoplaylist_instance_impl.h"
#include "player/titleformat/autoplaylist/autoplaylist_manager_impl.h"
#include "player/titleformat/autoplaylist/autoplaylist_stored_form.h"
#include "player/titleformat/search/search_index_manager.h"
#include "sdk/config/config_object.h"
#include "sdk/playlist/playlist_helpers.h"
#include "sdk/testing/main_thread_fakes.h"

namespace autoplaylist_test {

using search_test::list_of;
using search_test::track;

inline std::string name_of(const metadb_handle_ptr& h) {
    const std::string path = h->get_location().get_path();
    return path.substr(path.rfind('/') + 1);
}

// The library's answer to "busy", set by the test.
class busy_switch : public library_manager_status {
public:
    bool is_busy() override { return busy; }
    bool busy = false;
};

// A provider whose choice and order the test scripts: it selects the tracks
// whose file name is in `wanted` and orders by file name. It can hold the
// worker at a gate, throw once, and leave out the third interface.
class scripted_provider : public autoplaylist_client_v3 {
public:
    GUID provider_guid() override { return {0x1234, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}}; }
    void filter(const metadb_handle_list_t& items, bool* out) override {
        {
            std::lock_guard<std::mutex> guard(lock);
            threads.insert(std::this_thread::get_id());
        }
        for (std::size_t k = 0; k < items.get_count(); ++k)
            out[k] = wants(name_of(items[k]));
    }
    bool sort(const metadb_handle_list_t& items, std::size_t* order) override {
        std::vector<std::string> names;
        for (std::size_t k = 0; k < items.get_count(); ++k)
            names.push_back(name_of(items[k]));
        for (std::size_t k = 0; k < names.size(); ++k)
            order[k] = k;
        std::stable_sort(order, order + names.size(),
                         [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });
        ++sort_calls;
        return true;
    }
    void write_config(tamberlyne_io::stream_writer&, tamberlyne_io::abort_callback&) override {}
    void show_editor(std::size_t) override {}
    void set_refresh_notify(const completion_notify::ptr& n) override { notify = n; }
    bool reserved_9() override { return true; }
    void display_name(zcl::string_base& out) override { out.set_bounded("Scripted"); }
    bool supports_async() override { return async; }
    void filter_ex(const metadb_handle_list_t& items, metadb_io_callback_v2_data*, bool* out,
                   tamberlyne_io::abort_callback&) override {
        {
            std::unique_lock<std::mutex> guard(lock);
            thread_names.insert(KV::currentThreadName());
            ++computations;
            changed.notify_all();
            changed.wait(guard, [&] { return !hold; });
            char kernel_name[16] = {};
            pthread_getname_np(pthread_self(), kernel_name, sizeof(kernel_name));
            kernel_names.insert(kernel_name);
            priorities.insert(KV::currentThreadPriority());
            if (throw_once) {
                throw_once = false;
                ++finished;
                changed.notify_all();
                throw std::runtime_error("scripted failure");
            }
        }
        filter(items, out);
        std::lock_guard<std::mutex> guard(lock);
        ++finished;
        changed.notify_all();
    }
    bool sort_ex(const metadb_handle_list_t& items, std::size_t* order,
                 tamberlyne_io::abort_callback&) override {
        return sort(items, order);
    }
    bool supplies_items() override { return false; }
    void search_items(metadb_handle_list_t&, tamberlyne_io::abort_callback&) override {}

    bool wants(const std::string& name) {
        std::lock_guard<std::mutex> guard(lock);
        return wanted.count(name) != 0;
    }
    void want(std::set<std::string> names) {
        std::lock_guard<std::mutex> guard(lock);
        wanted = std::move(names);
    }
    void set_hold(bool value) {
        std::lock_guard<std::mutex> guard(lock);
        hold = value;
        changed.notify_all();
    }
    // Waits until the worker sits at the gate with its n-th computation.
    void wait_for_computation(int n) {
        std::unique_lock<std::mutex> guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(60), [&] { return computations >= n; }));
    }

    // Waits until n computations have left filter_ex.
    void wait_for_finished(int n) {
        std::unique_lock<std::mutex> guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(60), [&] { return finished >= n; }));
    }

    bool async = true;
    bool throw_once = false;
    std::atomic<int> sort_calls{0};
    completion_notify::ptr notify;
    std::mutex lock; // guards what follows
    std::condition_variable changed;
    std::set<std::string> wanted;
    bool hold = false;
    int computations = 0;
    int finished = 0;
    std::set<std::string> kernel_names;
    std::set<int> priorities;
    std::set<std::thread::id> threads;
    std::set<std::string> thread_names;
};

// The same provider without the third interface: it runs on the main thread.
class main_thread_provider : public autoplaylist_client_v2 {
public:
    explicit main_thread_provider(scripted_provider& inner) : m_inner(inner) {}
    GUID provider_guid() override { return m_inner.provider_guid(); }
    void filter(const metadb_handle_list_t& items, bool* out) override { m_inner.filter(items, out); }
    bool sort(const metadb_handle_list_t& items, std::size_t* order) override {
        return m_inner.sort(items, order);
    }
    void write_config(tamberlyne_io::stream_writer&, tamberlyne_io::abort_callback&) override {}
    void show_editor(std::size_t) override {}
    void set_refresh_notify(const completion_notify::ptr&) override {}
    bool reserved_9() override { return true; }
    void display_name(zcl::string_base& out) override { out.set_bounded("Main"); }

private:
    scripted_provider& m_inner;
};

inline const GUID follows_cursor = {
    0x5497FAA9, 0x690C, 0x4FB4, {0x8B, 0xC0, 0x67, 0x8C, 0xEB, 0xCB, 0xBD, 0xC4}};
inline const GUID stop_after_current = {
    0xB572C86F, 0x4206, 0x40A0, {0x84, 0x76, 0xC7, 0xB2, 0x7E, 0x74, 0xDB, 0x2D}};

class env : public ::testing::Test {
protected:
    using stored = memory_playlist_store::stored;

    env() {
        api().pin_main_thread();
        config_store_impl::options opts;
        opts.folder = folder.path();
        opts.poster = [](std::function<void()>) {};
        opts.writeDelaySeconds = 60;
        store = std::make_unique<service_impl_single_t<config_store_impl>>(opts);
        api().clear_class(tlyn::configStore::class_guid);
        api().add<tlyn::configStore>(store.get());
        for (const GUID& g : {follows_cursor, stop_after_current})
            api().add(config_object::class_guid, new service_impl_t<config_object_impl>(g, "\0", 1));
        api().clear_class(main_thread_timer_service::class_guid);
        api().add<main_thread_timer_service>(timers);
        api().clear_class(console_sink::class_guid);
        api().add<console_sink>(console);
        api().clear_class(library_manager_status::class_guid);
        api().add<library_manager_status>(busy);
        provider = new service_impl_t<scripted_provider>();
    }
    ~env() override {
        if (playlists.is_valid()) {
            for (std::size_t p = 0; p < playlists->get_playlist_count(); ++p) {
                service_ptr object;
                if (playlists->playlist_get_runtime_object(p, autoplaylist_key, object)) {
                    instance(p).detach();
                    playlists->playlist_remove_runtime_object(p, autoplaylist_key);
                }
            }
        }
        provider->set_hold(false);
        library.env.queue().run_all();
        autoplaylist::settle_reset_for_tests();
        api().clear_class(playlist_manager::class_guid);
        playlists.release();
        library.env.queue().run_all();
        search_tools::library_index_reset_for_tests();
        // The registry outlives the objects below; it must not hold them.
        for (const GUID& g : {tlyn::configStore::class_guid, config_object::class_guid})
            api().clear_class(g);
    }

    tam_testing::scoped_test_core_api& api() { return library.env.api; }

    // The playlists, with their item names and stored properties.
    void make(std::vector<stored> all) {
        playlists = new service_impl_t<playlist_manager_impl>(
            std::make_unique<memory_playlist_store>(std::move(all)));
        api().clear_class(playlist_manager::class_guid);
        api().add<playlist_manager>(playlists.get_ptr());
    }
    static stored playlist(const std::string& name, std::vector<metadb_handle_ptr> items = {}) {
        return stored{name, std::move(items), std::nullopt};
    }

    // The library announces that it has started.
    void start_library() {
        library.watcher->client->on_ready();
        library.env.manager().start();
    }

    std::vector<std::string> items(std::size_t p) {
        metadb_handle_list_t list;
        playlist_helpers::items_in_mask(*playlists, p, list, zcl::bit_array_true());
        std::vector<std::string> out;
        for (std::size_t k = 0; k < list.get_count(); ++k)
            out.push_back(name_of(list[k]));
        return out;
    }

    autoplaylist::autoplaylist_instance_impl& instance(std::size_t p) {
        service_ptr object;
        EXPECT_TRUE(playlists->playlist_get_runtime_object(p, autoplaylist_key, object));
        return dynamic_cast<autoplaylist::autoplaylist_instance_impl&>(*object);
    }

    // Runs the main thread's queue until the autoplaylist of p has no work
    // left (pending, on the worker, or posted). False after 60 s.
    bool settle(std::size_t p) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            library.env.queue().run_all();
            service_ptr object;
            const bool bound = playlists->playlist_get_runtime_object(p, autoplaylist_key, object);
            if ((!bound || instance(p).is_idle()) && library.env.queue().size() == 0) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::vector<uint8_t> property(std::size_t p) {
        autoplaylist::memory_writer out;
        if (!playlists->playlist_get_property(p, autoplaylist_key, &out, tamberlyne_io::g_abort_dummy))
            return {};
        return out.bytes;
    }
    void retag(const metadb_handle_ptr& h, const search_test::fields& meta) {
        auto hints = metadb2::create_hint_list();
        hints->add_hint_record(h, search_test::record_of(meta).info, true);
        hints->on_done();
    }

    search_test::library_with_tracks library;
    sqltest::tempFolder folder;
    std::unique_ptr<service_impl_single_t<config_store_impl>> store;
    service_ptr_t<tam_testing::manual_timers> timers = new service_impl_t<tam_testing::manual_timers>();
    service_ptr_t<library_test::console_capture> console =
        new service_impl_t<library_test::console_capture>();
    service_ptr_t<busy_switch> busy = new service_impl_t<busy_switch>();
    service_ptr_t<playlist_manager_impl> playlists;
    service_ptr_t<scripted_provider> provider;
};

inline autoplaylist_manager_v2& manager() {
    static service_ptr_t<autoplaylist_manager_v2> m;
    m = autoplaylist_manager_v2::get();
    return *m;
}

} // namespace autoplaylist_test
