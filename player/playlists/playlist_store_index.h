// What the playlist manager reads of the stored playlists when it starts,
// and what it tells the store of every playlist-level change so that the two
// always count the same playlists. The in-memory index stands in until the
// playlists are kept on disc: one playlist named "Default", nothing saved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sdk/metadb.h"

namespace zcl {
class bit_array;
}

class playlist_store_index {
public:
    virtual ~playlist_store_index() = default;

    virtual std::size_t count() = 0;
    virtual std::string name(std::size_t playlist) = 0;
    virtual void load_items(std::size_t playlist, metadb_handle_list_t& out) = 0;
    // The stored "focus" marker of the playlist, when there is one.
    virtual std::optional<int64_t> focus_marker(std::size_t playlist) = 0;

    virtual void on_created(std::size_t playlist, const std::string& name) = 0;
    virtual void on_removed(const zcl::bit_array& mask, std::size_t old_count) = 0;
    // order[i] is the old index of the playlist that now stands at i.
    virtual void on_reordered(const std::size_t* order, std::size_t count) = 0;
    virtual void on_renamed(std::size_t playlist, const std::string& name) = 0;
};

class memory_playlist_store : public playlist_store_index {
public:
    struct stored {
        std::string name;
        std::vector<metadb_handle_ptr> items;
        std::optional<int64_t> focus;
    };

    // One playlist named "Default".
    memory_playlist_store();
    explicit memory_playlist_store(std::vector<stored> playlists) : m_playlists(std::move(playlists)) {}

    std::size_t count() override { return m_playlists.size(); }
    std::string name(std::size_t playlist) override;
    void load_items(std::size_t playlist, metadb_handle_list_t& out) override;
    std::optional<int64_t> focus_marker(std::size_t playlist) override;
    void on_created(std::size_t playlist, const std::string& name) override;
    void on_removed(const zcl::bit_array& mask, std::size_t old_count) override;
    void on_reordered(const std::size_t* order, std::size_t count) override;
    void on_renamed(std::size_t playlist, const std::string& name) override;

private:
    std::vector<stored> m_playlists;
};
