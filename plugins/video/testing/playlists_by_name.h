// The player's side of the hosts and test programs that stand in for it:
// playlists kept in memory by name, with their entries (paths) and the
// playback queue, and a track database of paths. Header only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "sdk/metadb/metadb.h"
#include "sdk/testing/empty_playlist_manager.h"
#include "sdk/testing/info_track.h"

namespace video_testing {

// Playlists by name, with their entries and the playback queue.
class playlists_by_name : public tam_testing::empty_playlist_manager {
public:
    // Runs parallel to entries: index p means the same playlist in both, so anything that adds to
    // one must add to the other, as create_playlist does.
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> entries;
    std::vector<std::string> queue;
    // SIZE_MAX stands for no active playlist; set_active_playlist stores its argument without
    // checking it against the count.
    std::size_t active = SIZE_MAX;

    std::size_t get_playlist_count() override { return names.size(); }
    std::size_t get_active_playlist() override { return active; }
    void set_active_playlist(std::size_t p) override { active = p; }
    bool playlist_get_name(std::size_t p, zcl::string_base& out) override {
        if (p >= names.size()) return false;
        out.set_bounded(names[p].c_str());
        return true;
    }
    // A length of SIZE_MAX means the name ends at its null; otherwise exactly that many characters
    // are taken. The requested position is ignored: the playlist goes last, so indices handed out
    // earlier stay valid.
    std::size_t create_playlist(const char* name, std::size_t length, std::size_t) override {
        names.emplace_back(name, length == SIZE_MAX ? std::strlen(name) : length);
        entries.emplace_back();
        return names.size() - 1;
    }
    std::size_t playlist_get_item_count(std::size_t p) override { return p < entries.size() ? entries[p].size() : 0; }
    // Appends whatever position is asked for and returns the index of the first new entry: two
    // tracks added to three entries return 3. Only paths are kept, so a track's subsong is lost.
    std::size_t playlist_insert_items(std::size_t p, std::size_t, const metadb_handle_list_t& tracks,
                                      const zcl::bit_array&) override {
        if (p >= entries.size()) return SIZE_MAX;
        const std::size_t at = entries[p].size();
        for (std::size_t i = 0; i < tracks.get_count(); ++i)
            entries[p].emplace_back(tracks[i]->get_location().get_path());
        return at;
    }
    // The mask is not read: the whole playlist is emptied, and an index out of range still returns
    // true.
    bool playlist_remove_items(std::size_t p, const zcl::bit_array&) override {
        if (p < entries.size()) entries[p].clear();
        return true;
    }
    void queue_add_handle(const metadb_handle_ptr& track) override {
        queue.emplace_back(track->get_location().get_path());
    }
    void queue_remove_by_mask(const zcl::bit_array&) override { queue.clear(); }
};

class path_database : public metadb {
public:
    void lock_info_scope() override {}
    void unlock_info_scope() override {}
    // Makes a new handle on every call, so two requests for one location give distinct objects;
    // compare paths, not pointers.
    void handle_create(metadb_handle_ptr& out, const playable_location& location) override {
        out = new service_impl_t<tam_testing::info_track>(location.get_path(), location.get_subsong());
    }
    void query_location(metadb_v2_rec_t&, const playable_location&) override {}
};

} // namespace video_testing
