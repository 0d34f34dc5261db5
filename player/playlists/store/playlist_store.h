// The playlist store: every playlist of the manager kept in the profile's
// "playlists-v2.0" folder and given back on the next start.
//
//   index.txt                     "<ID>:<name>" CR LF per playlist, in order
//   playlist-<ID>.kblite          the playlist's items
//   playlist-<ID>-props.sqlite    its properties and markers
//
// The index is read on first use and rewritten at every playlist-level
// change; a playlist's items and properties are read when the manager first
// touches it. Item, property and marker changes are gathered for five seconds
// and then written as one batch; all writing runs as jobs on an ordered
// background queue, and a job that fails hands its work back to be tried at
// the next save. At quit the store saves what is pending and deletes the
// files of playlists that are gone.
//
// Main thread only; the background jobs work on copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "player/playlists/playlist_store_index.h"
#include "player/playlists/store/playlist_property_db.h"
#include "sdk/playlist/playlist.h"

namespace tlyn {
class serializer;
}

class playlist_store : public playlist_store_index {
public:
    struct options {
        // The store's folder; empty: "playlists-v2.0" in the profile folder.
        std::string folder;
        // Where the jobs run; null: the program's "shared serializer".
        tlyn::serializer* queue = nullptr;
    };

    // The latest store made is the one the playlist callback and the quit
    // hook serve, until it goes (the program makes one).
    playlist_store();
    explicit playlist_store(options settings);
    ~playlist_store() override;
    playlist_store(const playlist_store&) = delete;
    playlist_store& operator=(const playlist_store&) = delete;

    // The store the registered callback and quit hook serve, or null.
    static playlist_store* current();

    // Reading. count and name read the index on their first call; failing to
    // create the folder or to read an existing index throws the file
    // system's exception. load_items and load_properties never throw.
    std::size_t count() override;
    std::string name(std::size_t playlist) override;
    void load_items(std::size_t playlist, metadb_handle_list_t& out) override;
    void load_properties(std::size_t playlist, playlist_property_map& properties,
                         playlist_marker_map& markers) override;
    // The playlist's identifier, all zero out of range; the first playlist
    // with the identifier, or SIZE_MAX.
    GUID guid(std::size_t playlist) override;
    std::size_t find(const GUID& id) override;

    // Playlist-level changes, told by the manager before its listeners hear
    // of them. A count that disagrees with the index is the fatal check.
    void on_created(std::size_t playlist, const std::string& name) override;
    void on_removed(const zcl::bit_array& mask, std::size_t old_count) override;
    void on_reordered(const std::size_t* order, std::size_t count) override;
    void on_renamed(std::size_t playlist, const std::string& name) override;

    // Changes queued for the playlist's next save.
    void property_changed(std::size_t playlist, const GUID& key, const std::vector<uint8_t>& data) override;
    void property_removed(std::size_t playlist, const GUID& key) override;
    void properties_changed(std::size_t playlist, const playlist_property_map& properties) override;
    // All bits set removes the marker.
    void set_marker(std::size_t playlist, const char* key, uint64_t value);
    // Dropped for a playlist out of range.
    void queue_operation(std::size_t playlist, playlist_loadsave::operation operation);
    void set_items_dirty(std::size_t playlist);

    // Arms the five-second save (once shut-down has begun: saves at once).
    void request_save();
    // Hands everything pending to the background queue.
    void save_now();
    // Rewrites index.txt in the background.
    void save_index();
    // The quit hook: saves, then deletes the files no playlist owns. Does
    // nothing in quiet mode.
    void cleanup();

    // The file of the playlist's items and of its property database.
    std::string items_path(const GUID& id);
    std::string properties_path(const GUID& id);
    const std::string& folder();

private:
    struct entry {
        GUID id;
        std::string name;
        std::vector<playlist_loadsave::operation> pending;
        bool items_dirty = false;
    };
    struct shared;
    enum class job_kind { items, operations, index };

    void get_index();
    // get_index for the loads that never throw: a failure is a console line.
    bool index_loaded_quietly();
    tlyn::serializer& queue();
    entry make_entry(const std::string& name);
    bool add_job(const GUID& id, job_kind kind, std::function<void()> body,
                 std::vector<playlist_loadsave::operation> operations = {});
    // A job's failure, back on the main thread.
    void job_failed(const GUID& id, job_kind kind, std::vector<playlist_loadsave::operation> operations);

    std::string m_folder;
    tlyn::serializer* m_queue;
    std::vector<entry> m_index;
    bool m_loaded = false;
    // The index came back empty beside item files: the quit keeps every file.
    bool m_keep_orphans = false;
    service_ptr m_timer;
    // What the jobs share with the store; outlives it while jobs hold it.
    std::shared_ptr<shared> m_shared;
};

// The listener through which the store hears of item, focus and activation
// changes; registered with the program's services.
class playlist_loadsave_callback : public playlist_callback_static, public metadb_service_priority {
public:
    using t_service_interfaces = service_interface_list<playlist_callback_static, metadb_service_priority>;

    uint32_t get_flags() override;
    // Ahead of the other listeners, so that they find the store up to date.
    double get_priority() override { return 2000.0; }

    void on_items_added(std::size_t playlist, std::size_t, const metadb_handle_list_t&,
                        const zcl::bit_array&) override;
    void on_items_reordered(std::size_t playlist, const std::size_t*, std::size_t) override;
    void on_items_removing(std::size_t, const zcl::bit_array&, std::size_t, std::size_t) override {}
    void on_items_removed(std::size_t playlist, const zcl::bit_array&, std::size_t, std::size_t) override;
    void on_items_selection_change(std::size_t, const zcl::bit_array&, const zcl::bit_array&) override {}
    void on_item_focus_change(std::size_t playlist, std::size_t, std::size_t to) override;
    void on_items_modified(std::size_t, const zcl::bit_array&) override {}
    void on_items_modified_fromplayback(std::size_t, const zcl::bit_array&, uint32_t) override {}
    void on_items_replaced(std::size_t playlist, const zcl::bit_array&,
                           const zcl::list_base_const_t<playlist_item_replacement>&) override;
    void on_item_ensure_visible(std::size_t, std::size_t) override {}
    void on_playlist_activate(std::size_t, std::size_t to) override;
    void on_playlist_created(std::size_t, const char*, std::size_t) override {}
    void on_playlists_reorder(const std::size_t*, std::size_t) override;
    void on_playlists_removing(const zcl::bit_array&, std::size_t, std::size_t) override {}
    void on_playlists_removed(const zcl::bit_array&, std::size_t, std::size_t) override {}
    void on_playlist_renamed(std::size_t, const char*, std::size_t) override {}
    void on_default_format_changed() override {}
    void on_playback_order_changed(std::size_t) override {}
    void on_playlist_locked(std::size_t, bool) override {}
};
