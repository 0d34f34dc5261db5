// Playlists in memory for the feed tests: named playlists of plain tracks
// told apart by their paths, their byte properties and runtime objects, an
// active playlist, and listeners told of added and removed items the way the
// player's manager tells them. Main thread (the test's). Header only.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "foundation/zcl/containers/bit_array.h"
#include "foundation/zcl/guid.h"
#include "foundation/zcl/stringLite.h"
#include "sdk/metadb/metadb_handle.h"
#include "sdk/playlist/playlist.h"

namespace feed_test {

// A track that only needs to be handed on, told apart by its path; its
// title is the text after the last "#" of the path, when there is one.
class PlainHandle : public metadb_handle {
public:
    explicit PlainHandle(std::string path) : location(path.c_str(), 0) {}
    const playable_location& get_location() const override { return location; }
    bool format_title(titleformat_hook*, zcl::string_base&, titleformat_object*,
                      titleformat_output_filter*) override {
        return false;
    }
    void lock_info_scope() override {}
    void unlock_info_scope() override {}
    tamberlyne_io::t_filestats get_file_stats() override { return {}; }
    bool has_info() override { return true; }
    bool copy_info(file_info&) override { return false; }
    bool peek_info(const file_info*&) override { return false; }
    bool is_info_loaded() override { return true; }
    bool get_info(file_info&) override { return false; }
    bool get_info_locked(const file_info*&) override { return false; }
    bool format_title_from_info(const file_info&, titleformat_hook*, zcl::string_base&, titleformat_object*,
                                titleformat_output_filter*) override {
        return false;
    }
    bool format_title_nonlocking(titleformat_hook*, zcl::string_base&, titleformat_object*,
                                 titleformat_output_filter*) override {
        return false;
    }
    bool format_title_from_external_info_nonlocking(const file_info&, titleformat_hook*, zcl::string_base&,
                                                    titleformat_object*,
                                                    titleformat_output_filter*) override {
        return false;
    }
    bool copy_browse_info(file_info&, tamberlyne_io::t_filetimestamp&) override { return false; }
    bool peek_browse_info(const file_info*&, tamberlyne_io::t_filetimestamp&) override { return false; }
    metadb_info_container::ptr info_or_empty() override { return {}; }
    bool info_record(metadb_info_container::ptr&) override { return false; }
    metadb_info_container::ptr get_full_info_ref() override { return {}; }
    bool get_info_ref(metadb_info_container::ptr&) override { return false; }
    void info_and_browse_records(metadb_info_container::ptr&, metadb_info_container::ptr&) override {}
    metadb_v2_rec_t get_record() override { return {}; }

    playable_location location;
};

inline metadb_handle_ptr Track(const std::string& path) {
    return new service_impl_t<PlainHandle>(path);
}

inline std::string PathOf(const metadb_handle_ptr& track) {
    return track.is_valid() ? track->get_location().get_path() : "";
}

class FakePlaylists : public playlist_manager_v3 {
public:
    struct List {
        std::string name;
        std::vector<metadb_handle_ptr> items;
        std::map<GUID, std::string, zcl::guid_less> properties;
        std::map<GUID, service_ptr, zcl::guid_less> objects;
        bool locked = false;
        int undoBackups = 0;
    };
    std::vector<List> lists;
    std::size_t active = SIZE_MAX;
    std::size_t playing = SIZE_MAX;
    std::vector<playlist_callback*> callbacks;
    // The default actions run, as (playlist, item).
    std::vector<std::pair<std::size_t, std::size_t>> executed;

    // Test helpers: the paths of playlist p, and items added at the end.
    std::vector<std::string> Paths(std::size_t p) const {
        std::vector<std::string> out;
        for (const auto& h : lists[p].items)
            out.push_back(PathOf(h));
        return out;
    }
    void Add(std::size_t p, const std::vector<std::string>& paths) {
        metadb_handle_list_t handles;
        for (const auto& path : paths)
            handles.add_item(Track(path));
        zcl::bit_array_range none(0, 0);
        playlist_insert_items(p, SIZE_MAX, handles, none);
    }
    // Removes the items whose path is path.
    void RemovePath(std::size_t p, const std::string& path) {
        zcl::bit_array_bytes mask(lists[p].items.size());
        for (std::size_t i = 0; i < lists[p].items.size(); ++i)
            mask.set(i, PathOf(lists[p].items[i]) == path);
        playlist_remove_items(p, mask);
    }

    std::size_t get_playlist_count() override { return lists.size(); }
    std::size_t get_active_playlist() override { return active; }
    std::size_t get_playing_playlist() override { return playing; }
    void set_active_playlist(std::size_t p) override { active = p; }
    bool remove_playlists(const zcl::bit_array& mask) override {
        std::vector<List> kept;
        for (std::size_t i = 0; i < lists.size(); ++i)
            if (!mask.get(i)) kept.push_back(std::move(lists[i]));
        lists = std::move(kept);
        return true;
    }
    std::size_t create_playlist(const char* name, std::size_t length, std::size_t index) override {
        const std::string text = length == SIZE_MAX ? std::string(name) : std::string(name, length);
        if (index > lists.size()) index = lists.size();
        lists.insert(lists.begin() + std::ptrdiff_t(index), List{text, {}, {}, {}, false, 0});
        for (auto* c : callbacks)
            c->on_playlist_created(index, text.c_str(), text.size());
        return index;
    }
    bool reorder_playlists(const std::size_t* order, std::size_t count) override {
        std::vector<List> moved;
        for (std::size_t i = 0; i < count; ++i)
            moved.push_back(lists[order[i]]);
        lists = std::move(moved);
        return true;
    }
    std::size_t playlist_get_item_count(std::size_t p) override {
        return p < lists.size() ? lists[p].items.size() : 0;
    }
    void playlist_enum_items(std::size_t p, playlist_enum_callback& callback,
                             const zcl::bit_array& mask) override {
        if (p >= lists.size()) return;
        for (std::size_t i = 0; i < lists[p].items.size(); ++i)
            if (mask.get(i) && !callback.on_item(i, lists[p].items[i], false)) return;
    }
    bool playlist_get_name(std::size_t p, zcl::string_base& out) override {
        if (p >= lists.size()) return false;
        out.set_bounded(lists[p].name.c_str());
        return true;
    }
    bool playlist_reorder_items(std::size_t p, const std::size_t* order, std::size_t count) override {
        std::vector<metadb_handle_ptr> moved;
        for (std::size_t i = 0; i < count; ++i)
            moved.push_back(lists[p].items[order[i]]);
        lists[p].items = std::move(moved);
        return true;
    }
    bool playlist_remove_items(std::size_t p, const zcl::bit_array& mask) override {
        if (p >= lists.size()) return false;
        const std::size_t old = lists[p].items.size();
        std::vector<metadb_handle_ptr> kept;
        for (std::size_t i = 0; i < old; ++i)
            if (!mask.get(i)) kept.push_back(lists[p].items[i]);
        lists[p].items = std::move(kept);
        for (auto* c : callbacks)
            c->on_items_removed(p, mask, old, lists[p].items.size());
        return true;
    }
    std::size_t playlist_insert_items(std::size_t p, std::size_t base, const metadb_handle_list_t& handles,
                                      const zcl::bit_array& selection) override {
        if (p >= lists.size()) return SIZE_MAX;
        auto& items = lists[p].items;
        if (base > items.size()) base = items.size();
        for (std::size_t i = 0; i < handles.get_count(); ++i)
            items.insert(items.begin() + std::ptrdiff_t(base + i), handles[i]);
        for (auto* c : callbacks)
            c->on_items_added(p, base, handles, selection);
        return base;
    }
    bool playlist_lock_is_present(std::size_t p) override { return p < lists.size() && lists[p].locked; }
    void playlist_undo_backup(std::size_t p) override { ++lists.at(p).undoBackups; }
    bool playlist_execute_default_action(std::size_t p, std::size_t item) override {
        executed.emplace_back(p, item);
        return true;
    }
    void register_callback(playlist_callback* callback, uint32_t) override { callbacks.push_back(callback); }
    void unregister_callback(playlist_callback* callback) override {
        callbacks.erase(std::remove(callbacks.begin(), callbacks.end(), callback), callbacks.end());
    }

    void playlist_set_property(std::size_t p, const GUID& key, tamberlyne_io::stream_reader* stream,
                               std::size_t size, tamberlyne_io::abort_callback& abort) override {
        std::string bytes(size, '\0');
        if (size) stream->read_object(bytes.data(), size, abort);
        lists.at(p).properties[key] = bytes;
    }
    bool playlist_get_property(std::size_t p, const GUID& key, tamberlyne_io::stream_writer* stream,
                               tamberlyne_io::abort_callback& abort) override {
        if (p >= lists.size()) return false;
        auto it = lists[p].properties.find(key);
        if (it == lists[p].properties.end()) return false;
        stream->write(it->second.data(), it->second.size(), abort);
        return true;
    }
    bool playlist_have_property(std::size_t p, const GUID& key) override {
        return p < lists.size() && lists[p].properties.count(key) != 0;
    }
    bool playlist_remove_property(std::size_t p, const GUID& key) override {
        return p < lists.size() && lists[p].properties.erase(key) != 0;
    }
    void playlist_set_runtime_object(std::size_t p, const GUID& key, service_ptr object) override {
        lists.at(p).objects[key] = object;
    }
    bool playlist_get_runtime_object(std::size_t p, const GUID& key, service_ptr& out) override {
        if (p >= lists.size()) return false;
        auto it = lists[p].objects.find(key);
        if (it == lists[p].objects.end()) return false;
        out = it->second;
        return true;
    }
    bool playlist_have_runtime_object(std::size_t p, const GUID& key) override {
        return p < lists.size() && lists[p].objects.count(key) != 0;
    }
    bool playlist_remove_runtime_object(std::size_t p, const GUID& key) override {
        return p < lists.size() && lists[p].objects.erase(key) != 0;
    }
    std::size_t recycler_get_count() override { return 0; }
    void recycler_get_content(std::size_t, metadb_handle_list_t&) override {}
    void recycler_get_name(std::size_t, zcl::string_base&) override {}
    uint32_t recycler_get_id(std::size_t) override { return 0; }
    void recycler_purge(const zcl::bit_array&) override {}
    void recycler_restore(std::size_t) override {}
    void playlist_save_properties(std::size_t, tamberlyne_io::stream_writer*,
                                  tamberlyne_io::abort_callback&) override {}

    std::size_t set_playing_playlist(std::size_t) override { return SIZE_MAX; }
    std::size_t playlist_get_focus_item(std::size_t) override { return SIZE_MAX; }
    void playlist_set_selection(std::size_t, const zcl::bit_array&, const zcl::bit_array&) override {}
    bool playlist_replace_item(std::size_t, std::size_t, const metadb_handle_ptr&) override { return false; }
    void playlist_set_focus_item(std::size_t, std::size_t) override {}
    void playlist_ensure_visible(std::size_t, std::size_t) override {}
    bool playlist_rename(std::size_t, const char*, std::size_t) override { return false; }
    bool playlist_undo_restore(std::size_t) override { return false; }
    bool playlist_redo_restore(std::size_t) override { return false; }
    bool playlist_is_undo_available(std::size_t) override { return false; }
    bool playlist_is_redo_available(std::size_t) override { return false; }
    void playlist_item_format_title(std::size_t, std::size_t, zcl::string_base&,
                                    service_ptr_t<titleformat_object>&, titleformat_hook*,
                                    titleformat_output_filter*, uint32_t) override {}
    bool get_playing_item_location(std::size_t*, std::size_t*) override { return false; }
    bool playlist_sort_by_format(std::size_t, const char*, bool) override { return false; }
    void remove_deleted_files(const zcl::list_base_const_t<const char*>&) override {}
    void relocate_moved_files(const zcl::list_base_const_t<const char*>&,
                              const zcl::list_base_const_t<const char*>&) override {}
    bool playlist_lock_install(std::size_t, const service_ptr_t<playlist_lock>&) override { return false; }
    bool playlist_lock_uninstall(std::size_t, const service_ptr_t<playlist_lock>&) override { return false; }
    bool playlist_lock_query_name(std::size_t, zcl::string_base&) override { return false; }
    bool playlist_lock_show_ui(std::size_t) override { return false; }
    uint32_t playlist_lock_get_filter_mask(std::size_t) override { return UINT32_MAX; }
    std::size_t playback_order_get_count() override { return 0; }
    const char* playback_order_get_name(std::size_t) override { return nullptr; }
    GUID playback_order_get_guid(std::size_t) override { return zcl::guid_null; }
    std::size_t playback_order_get_active() override { return SIZE_MAX; }
    void playback_order_set_active(std::size_t) override {}
    void queue_remove_by_mask(const zcl::bit_array&) override {}
    void queue_add_playlist_item(std::size_t, std::size_t) override {}
    void queue_add_handle(const metadb_handle_ptr&) override {}
    std::size_t queue_count() override { return 0; }
    void queue_get_items(zcl::list_base_t<playlist_queue_entry>&) override {}
    std::size_t queue_find(const playlist_queue_entry&) override { return SIZE_MAX; }
    void register_active_playlist_callback(active_playlist_callback*, uint32_t) override {}
    void unregister_active_playlist_callback(active_playlist_callback*) override {}
    void modify_active_playlist_callback_flags(active_playlist_callback*, uint32_t) override {}
    void modify_callback_flags(playlist_callback*, uint32_t) override {}
};

} // namespace feed_test
