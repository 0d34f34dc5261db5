// Helpers of the playlist tests: a test core with a configuration store on a
// temporary folder, the playback settings, a manager over an in-memory store,
// track handles, and a listener that writes down every event it hears.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/zcl/containers/bit_array.h"
#include "player/core/config/config_store.h"
#include "player/core/tests/support/sqlite_test_support.h"
#include "player/metadb/metadb_handle_impl.h"
#include "player/playlists/playlist_manager_impl.h"
#include "sdk/config/config_object.h"
#include "sdk/testing/test_core_api.h"

namespace playlist_test {

inline const GUID follows_cursor = {
    0x5497FAA9, 0x690C, 0x4FB4, {0x8B, 0xC0, 0x67, 0x8C, 0xEB, 0xCB, 0xBD, 0xC4}};
inline const GUID stop_after_current = {
    0xB572C86F, 0x4206, 0x40A0, {0x84, 0x76, 0xC7, 0xB2, 0x7E, 0x74, 0xDB, 0x2D}};

inline metadb_handle_ptr track(const std::string& name) {
    return metadb_handle_create(playable_location(("/music/" + name + ".flac").c_str(), 0));
}

inline std::string text(const zcl::bit_array& mask, std::size_t n) {
    std::string out;
    for (std::size_t k = 0; k < n; ++k)
        out += mask.get(k) ? '1' : '0';
    return out;
}

inline std::string index_text(std::size_t i) {
    return i == SIZE_MAX ? "-1" : std::to_string(i);
}

// Writes down the events of every playlist as short lines.
class recorder : public playlist_callback_impl_base {
public:
    explicit recorder(uint32_t flags = playlist_flag_all) : playlist_callback_impl_base(flags) {}
    std::vector<std::string> log;

    void on_items_added(std::size_t p, std::size_t base, const metadb_handle_list_t& handles,
                        const zcl::bit_array&) override {
        log.push_back("added " + std::to_string(p) + " " + std::to_string(base) + " " +
                      std::to_string(handles.get_count()));
    }
    void on_items_reordered(std::size_t p, const std::size_t*, std::size_t count) override {
        log.push_back("reordered " + std::to_string(p) + " " + std::to_string(count));
    }
    void on_items_removing(std::size_t p, const zcl::bit_array& mask, std::size_t old_count,
                           std::size_t new_count) override {
        log.push_back("removing " + std::to_string(p) + " " + text(mask, old_count) + " " +
                      std::to_string(new_count));
    }
    void on_items_removed(std::size_t p, const zcl::bit_array& mask, std::size_t old_count,
                          std::size_t new_count) override {
        log.push_back("removed " + std::to_string(p) + " " + text(mask, old_count) + " " +
                      std::to_string(new_count));
    }
    void on_items_selection_change(std::size_t p, const zcl::bit_array& affected,
                                   const zcl::bit_array&) override {
        log.push_back("selection " + std::to_string(p) + " " + text(affected, 6));
    }
    void on_item_focus_change(std::size_t p, std::size_t from, std::size_t to) override {
        log.push_back("focus " + std::to_string(p) + " " + index_text(from) + " " + index_text(to));
    }
    void on_items_modified_fromplayback(std::size_t p, const zcl::bit_array& mask, uint32_t reason) override {
        log.push_back("playback " + std::to_string(p) + " " + text(mask, 6) + " " + std::to_string(reason));
    }
    void on_item_ensure_visible(std::size_t p, std::size_t item) override {
        log.push_back("visible " + std::to_string(p) + " " + index_text(item));
    }
    void on_playlist_activate(std::size_t from, std::size_t to) override {
        log.push_back("activate " + index_text(from) + " " + index_text(to));
    }
    void on_playlist_created(std::size_t index, const char* name, std::size_t length) override {
        log.push_back("created " + std::to_string(index) + " " + std::string(name, length));
    }
    void on_playlists_removed(const zcl::bit_array& mask, std::size_t old_count, std::size_t) override {
        log.push_back("playlists removed " + text(mask, old_count));
    }
    void on_playlist_locked(std::size_t p, bool locked) override {
        log.push_back("locked " + std::to_string(p) + (locked ? " 1" : " 0"));
    }
};

// Writes down the reason of every queue change.
class queue_counter : public playback_queue_callback {
public:
    std::vector<uint32_t> reasons;
    void on_queue_changed(uint32_t reason) override { reasons.push_back(reason); }
};

// A test core with a configuration store and the two playback settings, and
// a manager over the given playlists, registered as the program's manager.
class fixture : public ::testing::Test {
protected:
    using stored = memory_playlist_store::stored;

    fixture() {
        core.pin_main_thread();
        config_store_impl::options opts;
        opts.folder = folder.path();
        opts.poster = [](std::function<void()>) {};
        opts.writeDelaySeconds = 60;
        store = std::make_unique<service_impl_single_t<config_store_impl>>(opts);
        core.add<tlyn::configStore>(store.get());
        for (const GUID& g : {follows_cursor, stop_after_current})
            core.add(config_object::class_guid, new service_impl_t<config_object_impl>(g, "\0", 1));
    }
    ~fixture() override {
        core.clear();
        manager.release();
    }

    // Makes the manager over these playlists (names and item names).
    playlist_manager_impl& make(std::vector<std::pair<std::string, std::vector<std::string>>> playlists) {
        std::vector<stored> all;
        for (auto& [name, items] : playlists) {
            stored s{name, {}, std::nullopt};
            for (const std::string& item : items)
                s.items.push_back(track(item));
            all.push_back(std::move(s));
        }
        return make_over(std::make_unique<memory_playlist_store>(std::move(all)));
    }
    playlist_manager_impl& make_over(std::unique_ptr<playlist_store_index> index) {
        manager = new service_impl_t<playlist_manager_impl>(std::move(index));
        core.add<playlist_manager>(manager.get_ptr());
        manager->seed_random(12345);
        return *manager;
    }

    // What one request answered: "-" for false, else "playlist:item:track".
    std::string next(int command, bool peek = false) {
        metadb_handle_ptr handle;
        std::size_t playlist = 7, item = 7;
        GUID order;
        if (!manager->get_next_item(handle, command, playlist, item, peek, order)) return "-";
        return answer(handle, playlist, item);
    }
    // Starts what the request gives, as playback does.
    std::string play(int command) {
        metadb_handle_ptr handle;
        std::size_t playlist, item;
        GUID order;
        if (!manager->get_next_item(handle, command, playlist, item, false, order)) return "-";
        manager->set_playing_item(handle, playlist, item, true, false);
        return answer(handle, playlist, item);
    }
    static std::string answer(const metadb_handle_ptr& handle, std::size_t playlist, std::size_t item) {
        const std::string path = handle->get_location().get_path();
        return index_text(playlist) + ":" + index_text(item) + ":" + path.substr(7, path.size() - 12);
    }

    std::vector<std::string> items(std::size_t playlist) {
        std::vector<std::string> out;
        for (std::size_t k = 0; k < manager->playlist_get_item_count(playlist); ++k) {
            struct grab : playlist_enum_callback {
                std::string path;
                bool on_item(std::size_t, const metadb_handle_ptr& h, bool) override {
                    path = h->get_location().get_path();
                    return false;
                }
            } g;
            manager->playlist_enum_items(playlist, g, zcl::bit_array_one(k));
            out.push_back(g.path.substr(7, g.path.size() - 12));
        }
        return out;
    }

    tam_testing::scoped_test_core_api core;
    sqltest::tempFolder folder;
    std::unique_ptr<service_impl_single_t<config_store_impl>> store;
    service_ptr_t<playlist_manager_impl> manager;
};

} // namespace playlist_test
