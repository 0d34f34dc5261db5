// A playlist manager without playlists for tests: every operation answers as
// an empty manager would and changes nothing. Tests derive from it and
// override what they exercise. Header only.
#pragma once

#include <cstdint>

#include "foundation/zcl/containers/bit_array.h"
#include "foundation/zcl/guid.h"
#include "sdk/playlist/playlist.h"

namespace tam_testing {

class empty_playlist_manager : public playlist_manager {
public:
    std::size_t get_playlist_count() override { return 0; }
    std::size_t get_active_playlist() override { return SIZE_MAX; }
    void set_active_playlist(std::size_t) override {}
    std::size_t get_playing_playlist() override { return SIZE_MAX; }
    std::size_t set_playing_playlist(std::size_t) override { return SIZE_MAX; }
    bool remove_playlists(const zcl::bit_array&) override { return false; }
    std::size_t create_playlist(const char*, std::size_t, std::size_t) override { return SIZE_MAX; }
    bool reorder_playlists(const std::size_t*, std::size_t) override { return false; }
    std::size_t playlist_get_item_count(std::size_t) override { return 0; }
    void playlist_enum_items(std::size_t, playlist_enum_callback&, const zcl::bit_array&) override {}
    std::size_t playlist_get_focus_item(std::size_t) override { return SIZE_MAX; }
    bool playlist_get_name(std::size_t, zcl::string_base&) override { return false; }
    bool playlist_reorder_items(std::size_t, const std::size_t*, std::size_t) override { return false; }
    void playlist_set_selection(std::size_t, const zcl::bit_array&, const zcl::bit_array&) override {}
    bool playlist_remove_items(std::size_t, const zcl::bit_array&) override { return false; }
    bool playlist_replace_item(std::size_t, std::size_t, const metadb_handle_ptr&) override { return false; }
    void playlist_set_focus_item(std::size_t, std::size_t) override {}
    std::size_t playlist_insert_items(std::size_t, std::size_t, const metadb_handle_list_t&,
                                      const zcl::bit_array&) override {
        return SIZE_MAX;
    }
    void playlist_ensure_visible(std::size_t, std::size_t) override {}
    bool playlist_rename(std::size_t, const char*, std::size_t) override { return false; }
    void playlist_undo_backup(std::size_t) override {}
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
    bool playlist_lock_is_present(std::size_t) override { return false; }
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
    void register_callback(playlist_callback*, uint32_t) override {}
    void unregister_active_playlist_callback(active_playlist_callback*) override {}
    void unregister_callback(playlist_callback*) override {}
    void modify_active_playlist_callback_flags(active_playlist_callback*, uint32_t) override {}
    void modify_callback_flags(playlist_callback*, uint32_t) override {}
};

} // namespace tam_testing
