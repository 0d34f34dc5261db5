// Playlists held as plain lists for the track database tests: the
// operations the subsong refresh and the garbage collection use work,
// everything else answers as an empty manager would. Header only.
#pragma once

#include <vector>

#include "sdk/testing/empty_playlist_manager.h"

namespace metadb_test {

class list_playlist_manager : public tam_testing::empty_playlist_manager {
public:
    std::vector<std::vector<metadb_handle_ptr>> playlists;

    std::size_t get_playlist_count() override { return playlists.size(); }
    std::size_t playlist_get_item_count(std::size_t p) override {
        return p < playlists.size() ? playlists[p].size() : 0;
    }
    void playlist_enum_items(std::size_t p, playlist_enum_callback& callback,
                             const zcl::bit_array& mask) override {
        for (std::size_t i = 0; p < playlists.size() && i < playlists[p].size(); ++i)
            if (mask.get(i) && !callback.on_item(i, playlists[p][i], false)) return;
    }
    bool playlist_remove_items(std::size_t p, const zcl::bit_array& mask) override {
        std::vector<metadb_handle_ptr> kept;
        for (std::size_t i = 0; i < playlists[p].size(); ++i)
            if (!mask.get(i)) kept.push_back(playlists[p][i]);
        playlists[p] = kept;
        return true;
    }
    std::size_t playlist_insert_items(std::size_t p, std::size_t base, const metadb_handle_list_t& handles,
                                      const zcl::bit_array&) override {
        for (std::size_t i = 0; i < handles.get_count(); ++i)
            playlists[p].insert(playlists[p].begin() + static_cast<std::ptrdiff_t>(base + i), handles[i]);
        return base;
    }
};

} // namespace metadb_test
