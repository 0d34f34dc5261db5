// What the playlist manager reads of the stored playlists when it starts and
// when it first touches a playlist, and what it tells the store of every
// playlist-level change and property change, so that the two always count
// the same playlists. The program keeps them on disc (store/playlist_store.h);
// the in-memory index here serves tests: one playlist named "Default" unless
// given others, nothing saved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "player/playlists/store/playlist_properties.h"
#include "sdk/metadb/metadb.h"

namespace zcl {
class bit_array;
}

// A fresh version-4 identifier from the system's randomness; std::bad_alloc
// when there is none to be had.
GUID playlist_new_id();

class playlist_store_index {
public:
    virtual ~playlist_store_index() = default;

    virtual std::size_t count() = 0;
    virtual std::string name(std::size_t playlist) = 0;
    virtual void load_items(std::size_t playlist, metadb_handle_list_t& out) = 0;
    // The playlist's stored properties and markers ("focus" among them).
    virtual void load_properties(std::size_t playlist, playlist_property_map& properties,
                                 playlist_marker_map& markers) = 0;
    // A property stored, a property removed, the whole set replaced.
    virtual void property_changed(std::size_t playlist, const GUID& key,
                                  const std::vector<uint8_t>& data) = 0;
    virtual void property_removed(std::size_t playlist, const GUID& key) = 0;
    virtual void properties_changed(std::size_t playlist, const playlist_property_map& properties) = 0;
    // The playlist's identifier, all zero out of range; the first playlist
    // with the identifier, or SIZE_MAX.
    virtual GUID guid(std::size_t playlist) = 0;
    virtual std::size_t find(const GUID& id) = 0;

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
        playlist_property_map properties = {};
        GUID id = playlist_new_id();
    };

    // One playlist named "Default".
    memory_playlist_store();
    explicit memory_playlist_store(std::vector<stored> playlists) : m_playlists(std::move(playlists)) {}

    std::size_t count() override { return m_playlists.size(); }
    std::string name(std::size_t playlist) override;
    void load_items(std::size_t playlist, metadb_handle_list_t& out) override;
    void load_properties(std::size_t playlist, playlist_property_map& properties,
                         playlist_marker_map& markers) override;
    void property_changed(std::size_t playlist, const GUID& key, const std::vector<uint8_t>& data) override;
    void property_removed(std::size_t playlist, const GUID& key) override;
    void properties_changed(std::size_t playlist, const playlist_property_map& properties) override;
    GUID guid(std::size_t playlist) override;
    std::size_t find(const GUID& id) override;
    void on_created(std::size_t playlist, const std::string& name) override;
    void on_removed(const zcl::bit_array& mask, std::size_t old_count) override;
    void on_reordered(const std::size_t* order, std::size_t count) override;
    void on_renamed(std::size_t playlist, const std::string& name) override;

private:
    std::vector<stored> m_playlists;
};
