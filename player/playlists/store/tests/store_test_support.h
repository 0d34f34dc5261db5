// Helpers of the playlist store tests: a temporary profile, a test core with
// a configuration store, a console that keeps its lines, a main-thread queue
// and a timer service the test runs by hand, a background queue the test
// waits for, and a manager over a real store that the test restarts.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/zcl/containers/bit_array.h"
#include "foundation/zcl/format.h"
#include "player/core/config/config_store.h"
#include "player/core/services/serializer.h"
#include "player/core/tests/support/sqlite_test_support.h"
#include "player/metadb/metadb_handle_impl.h"
#include "player/playlists/playlist_manager_impl.h"
#include "player/playlists/store/playlist_store.h"
#include "sdk/config/config_object.h"
#include "sdk/service/console.h"
#include "sdk/threads/main_thread_callback.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/threads/main_thread_timer.h"
#include "sdk/testing/main_thread_fakes.h"
#include "sdk/testing/test_core_api.h"

namespace store_test {

namespace fs = std::filesystem;

inline std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Keeps every console line; jobs print from the background thread.
class recording_console : public console_sink {
public:
    void print(const char* text, std::ptrdiff_t length) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_lines.push_back(length < 0 ? std::string(text) : std::string(text, std::size_t(length)));
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_lines;
    }
    // Lines holding the text.
    std::size_t count(const std::string& text) {
        std::size_t n = 0;
        for (const std::string& line : lines())
            if (line.find(text) != std::string::npos) ++n;
        return n;
    }

private:
    std::mutex m_lock; // guards m_lines
    std::vector<std::string> m_lines;
};

using tam_testing::held_queue;
using tam_testing::manual_timers;

using tam_testing::counted_object;

inline metadb_handle_ptr track(const std::string& path, uint32_t subsong = 0) {
    return metadb_handle_create(playable_location(path.c_str(), subsong));
}

inline metadb_handle_list_t tracks(const std::vector<std::string>& paths) {
    metadb_handle_list_t out;
    for (const std::string& p : paths)
        out.add_item(track(p));
    return out;
}

// A temporary profile and the test core; the manager and store are made by
// start() and dropped by stop(), so that a test can restart them.
class fixture : public ::testing::Test {
protected:
    fixture() {
        core.pin_main_thread();
        core.profile_path = profile.path();
        config_store_impl::options opts;
        opts.folder = profile.path();
        opts.poster = [](std::function<void()>) {};
        opts.writeDelaySeconds = 60;
        config = std::make_unique<service_impl_single_t<config_store_impl>>(opts);
        core.add<tlyn::configStore>(config.get());
        console = new service_impl_t<recording_console>();
        core.add<console_sink>(console);
        queue = new service_impl_t<held_queue>();
        core.add<main_thread_queue>(queue);
        timers = new service_impl_t<manual_timers>();
        core.add<main_thread_timer_service>(timers);
        core.add<playlist_callback_static>(new service_impl_t<playlist_loadsave_callback>());
        saved_available = services_available.load();
        services_available = true;
    }
    ~fixture() override {
        stop();
        serializer.flush();
        services_available = saved_available;
        core.clear();
    }

    std::string folder() const { return profile.path() + "/playlists-v2.0"; }

    // A manager over a fresh store on the profile.
    playlist_manager_impl& start() {
        stop();
        playlist_store::options opts;
        opts.queue = &serializer;
        auto made = std::make_unique<playlist_store>(opts);
        store = made.get();
        manager = new service_impl_t<playlist_manager_impl>(std::move(made));
        core.add<playlist_manager>(manager.get_ptr());
        return *manager;
    }
    // Drops the manager and its store, as the program's end would, after
    // waiting for the jobs queued so far.
    void stop() {
        if (manager.is_empty()) return;
        serializer.flush();
        core.clear_class(playlist_manager::class_guid);
        manager.release();
        store = nullptr;
    }
    // Waits for the background jobs, then runs what they handed back.
    void settle() {
        serializer.flush();
        queue->run_all();
    }
    // Runs the armed save and waits for what it wrote.
    void save_pending() {
        timers->fire();
        settle();
    }
    // The quit as the program runs it: shutting down, the quit hook, the jobs.
    void quit() {
        core.shutting_down = true;
        store->cleanup();
        serializer.flush();
        core.shutting_down = false;
    }

    std::vector<std::string> items(std::size_t playlist) {
        struct grab : playlist_enum_callback {
            std::vector<std::string> paths;
            bool on_item(std::size_t, const metadb_handle_ptr& h, bool) override {
                paths.push_back(h->get_location().get_path());
                return true;
            }
        } g;
        manager->playlist_enum_items(playlist, g, zcl::bit_array_true());
        return g.paths;
    }
    std::string id(std::size_t playlist) { return zcl::guid_to_text(store->guid(playlist)).c_str(); }

    sqltest::tempFolder profile;
    tam_testing::scoped_test_core_api core;
    std::unique_ptr<service_impl_single_t<config_store_impl>> config;
    service_ptr_t<recording_console> console;
    service_ptr_t<held_queue> queue;
    service_ptr_t<manual_timers> timers;
    tlyn::serializer serializer{"test store queue", [] { return service_ptr(new counted_object()); }};
    service_ptr_t<playlist_manager_impl> manager;
    playlist_store* store = nullptr;
    bool saved_available = false;
};

} // namespace store_test
