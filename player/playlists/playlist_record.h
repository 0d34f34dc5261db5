// What the playlist manager keeps per playlist, shared by the source files
// of the manager: the record, the undo snapshots, the recycler's entries,
// and small helpers. Main thread, like the manager.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "foundation/zcl/containers/list.h"
#include "player/playlists/playlist_manager_impl.h"

// One state of a playlist that undo and redo bring back.
struct playlist_manager_impl::snapshot {
    playlist_cursor cursor;
    std::size_t focus = SIZE_MAX;
    std::vector<metadb_handle_ptr> items;
    std::vector<uint8_t> selection;
};

struct playlist_manager_impl::record {
    bool items_pending = false;
    bool properties_pending = false;
    playlist_cursor cursor;
    std::string name;
    std::vector<metadb_handle_ptr> items;
    std::vector<uint8_t> selection;
    std::size_t focus = SIZE_MAX;
    bool focus_moved = true;
    playlist_property_map properties;
    playlist_runtime_object_map runtime_objects;
    service_ptr_t<playlist_lock> lock;
    // Newest first, at most undo_depth each.
    std::deque<snapshot> undo, redo;

    ~record() {
        if (lock.is_valid()) lock->on_playlist_remove();
    }
};

struct playlist_manager_impl::recycled {
    std::vector<metadb_handle_ptr> items;
    std::string name;
    uint32_t id;
    // Runtime objects are not kept.
    playlist_property_map properties;
};

struct playlist_manager_impl::registration {
    playlist_callback* all;
    active_playlist_callback* active;
    uint32_t flags;
    double priority;
    service_ptr keep; // static listeners only
};

namespace playlist_internal {

// Reasons of on_items_modified_fromplayback.
enum : uint32_t { fromplayback_playing = 1, fromplayback_track_info = 2, fromplayback_progress = 3 };

inline std::vector<std::string> path_list(const zcl::list_base_const_t<const char*>& paths) {
    std::vector<std::string> out;
    out.reserve(paths.get_count());
    for (std::size_t k = 0; k < paths.get_count(); ++k) {
        const char* path = nullptr;
        paths.get_item(path, k);
        out.emplace_back(path ? path : "");
    }
    return out;
}

inline metadb_handle_list_t handle_list(const std::vector<metadb_handle_ptr>& items) {
    metadb_handle_list_t out;
    for (const metadb_handle_ptr& h : items)
        out.add_item(h);
    return out;
}

} // namespace playlist_internal
