// The playlist manager: every playlist of the running program with its
// items, selection, focus and playback cursor; the active and the playing
// playlist; the listeners told of every change; the flow control that picks
// the next track from the playback queue and then from the playback order.
// Main thread only, except the queue's count and find.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "player/playlists/playback_order.h"
#include "player/playlists/playback_queue.h"
#include "player/playlists/playlist_store_index.h"
#include "sdk/playlist.h"

class playlist_manager_impl : public playlist_manager {
public:
    // Commands of get_next_item.
    enum : int {
        command_default = 0,
        command_play = 1,
        command_next = 2,
        command_previous = 3,
        command_settrack = 4,
        command_random = 5,
        command_cursor = 6,
    };

    explicit playlist_manager_impl(std::unique_ptr<playlist_store_index> store = nullptr);
    ~playlist_manager_impl();

    std::size_t get_playlist_count() override;
    std::size_t get_active_playlist() override;
    void set_active_playlist(std::size_t playlist) override;
    std::size_t get_playing_playlist() override;
    std::size_t set_playing_playlist(std::size_t playlist) override;
    bool remove_playlists(const zcl::bit_array& mask) override;
    std::size_t create_playlist(const char* name, std::size_t name_length, std::size_t index) override;
    bool reorder_playlists(const std::size_t* order, std::size_t count) override;
    std::size_t playlist_get_item_count(std::size_t playlist) override;
    void playlist_enum_items(std::size_t playlist, playlist_enum_callback& callback,
                             const zcl::bit_array& mask) override;
    std::size_t playlist_get_focus_item(std::size_t playlist) override;
    bool playlist_get_name(std::size_t playlist, zcl::string_base& out) override;
    bool playlist_reorder_items(std::size_t playlist, const std::size_t* order, std::size_t count) override;
    void playlist_set_selection(std::size_t playlist, const zcl::bit_array& affected,
                                const zcl::bit_array& state) override;
    bool playlist_remove_items(std::size_t playlist, const zcl::bit_array& mask) override;
    bool playlist_replace_item(std::size_t playlist, std::size_t item,
                               const metadb_handle_ptr& handle) override;
    void playlist_set_focus_item(std::size_t playlist, std::size_t item) override;
    std::size_t playlist_insert_items(std::size_t playlist, std::size_t base,
                                      const metadb_handle_list_t& handles,
                                      const zcl::bit_array& selection) override;
    void playlist_ensure_visible(std::size_t playlist, std::size_t item) override;
    bool playlist_rename(std::size_t playlist, const char* name, std::size_t name_length) override;
    void playlist_undo_backup(std::size_t playlist) override;
    bool playlist_undo_restore(std::size_t playlist) override;
    bool playlist_redo_restore(std::size_t playlist) override;
    bool playlist_is_undo_available(std::size_t playlist) override;
    bool playlist_is_redo_available(std::size_t playlist) override;
    void playlist_item_format_title(std::size_t playlist, std::size_t item, zcl::string_base& out,
                                    service_ptr_t<titleformat_object>& script, titleformat_hook* hook,
                                    titleformat_output_filter* filter, uint32_t level) override;
    bool get_playing_item_location(std::size_t* playlist, std::size_t* item) override;
    bool playlist_sort_by_format(std::size_t playlist, const char* pattern, bool selection_only) override;
    void remove_deleted_files(const zcl::list_base_const_t<const char*>& paths) override;
    void relocate_moved_files(const zcl::list_base_const_t<const char*>& old_paths,
                              const zcl::list_base_const_t<const char*>& new_paths) override;
    bool playlist_lock_install(std::size_t playlist, const service_ptr_t<playlist_lock>& lock) override;
    bool playlist_lock_uninstall(std::size_t playlist, const service_ptr_t<playlist_lock>& lock) override;
    bool playlist_lock_is_present(std::size_t playlist) override;
    bool playlist_lock_query_name(std::size_t playlist, zcl::string_base& out) override;
    bool playlist_lock_show_ui(std::size_t playlist) override;
    uint32_t playlist_lock_get_filter_mask(std::size_t playlist) override;
    std::size_t playback_order_get_count() override;
    const char* playback_order_get_name(std::size_t index) override;
    GUID playback_order_get_guid(std::size_t index) override;
    std::size_t playback_order_get_active() override;
    void playback_order_set_active(std::size_t index) override;
    void queue_remove_by_mask(const zcl::bit_array& mask) override;
    void queue_add_playlist_item(std::size_t playlist, std::size_t item) override;
    void queue_add_handle(const metadb_handle_ptr& handle) override;
    std::size_t queue_count() override;
    void queue_get_items(zcl::list_base_t<playlist_queue_entry>& out) override;
    std::size_t queue_find(const playlist_queue_entry& entry) override;
    void register_active_playlist_callback(active_playlist_callback* callback, uint32_t flags) override;
    void register_callback(playlist_callback* callback, uint32_t flags) override;
    void unregister_active_playlist_callback(active_playlist_callback* callback) override;
    void unregister_callback(playlist_callback* callback) override;
    void modify_active_playlist_callback_flags(active_playlist_callback* callback, uint32_t flags) override;
    void modify_callback_flags(playlist_callback* callback, uint32_t flags) override;

    // Operations beyond the callback registrations.
    void set_active_playlist_callback_priority(active_playlist_callback* callback, double priority);
    void set_callback_priority(playlist_callback* callback, double priority);
    // SIZE_MAX when the cursor is not valid.
    std::size_t playlist_get_cursor(std::size_t playlist);
    void playlist_set_cursor(std::size_t playlist, std::size_t item);
    bool get_next_item(metadb_handle_ptr& handle, int command, std::size_t& playlist, std::size_t& item,
                       bool peek, GUID& order);
    void set_playing_item(const metadb_handle_ptr& handle, std::size_t playlist, std::size_t item,
                          bool set_focus, bool select);
    void notify_playback_stop(uint32_t reason);
    void notify_playback_seek();
    void notify_playback_pause();
    void notify_playback_dynamic_info();
    void notify_playback_dynamic_info_track();
    void notify_playback_time();

    // Seeds the generators of the random order and of the shuffle.
    void seed_random(uint32_t value);

    // Properties (kept by the store) and runtime objects (gone with the
    // playlist or the program) of a playlist, keyed by GUID. An invalid
    // playlist gives false or nothing, except for storing and loading the
    // property block, where it is the fatal check.
    // Replaces the property by size bytes read from the stream; a failing
    // read passes on and leaves the old value.
    void playlist_set_property(std::size_t playlist, const GUID& key, tamberlyne_io::stream_reader& in,
                               std::size_t size, tamberlyne_io::abort_callback& abort);
    bool playlist_get_property(std::size_t playlist, const GUID& key, tamberlyne_io::stream_writer& out,
                               tamberlyne_io::abort_callback& abort);
    bool playlist_have_property(std::size_t playlist, const GUID& key);
    bool playlist_remove_property(std::size_t playlist, const GUID& key);
    void playlist_set_runtime_object(std::size_t playlist, const GUID& key, const service_ptr& object);
    bool playlist_get_runtime_object(std::size_t playlist, const GUID& key, service_ptr& out);
    bool playlist_have_runtime_object(std::size_t playlist, const GUID& key);
    bool playlist_remove_runtime_object(std::size_t playlist, const GUID& key);
    // The property block of the playlist.
    void playlist_store_properties(std::size_t playlist, tamberlyne_io::stream_writer& out,
                                   tamberlyne_io::abort_callback& abort);
    // Replaces the properties by a block's; a damaged block gives none. The
    // store is not told.
    void playlist_load_properties(std::size_t playlist, tamberlyne_io::stream_reader& in,
                                  tamberlyne_io::abort_callback& abort);

private:
    struct record;
    struct registration;
    class dispatch_scope;

    bool refused() const { return m_in_callback; }
    bool valid_playlist(std::size_t playlist);
    record& access(std::size_t playlist);
    // Loads the properties and the focus marker only.
    record& access_properties(std::size_t playlist);
    void start();
    void refresh_callback_active();
    void enumerate_static_callbacks();
    void sort_registry();

    template <typename F> void notify_all(uint32_t flag, F&& call);
    template <typename F> void notify_active(uint32_t flag, F&& call);
    template <typename F, typename G>
    void notify_item(std::size_t playlist, uint32_t flag, F&& call, G&& active_call);
    void send_focus_change(std::size_t playlist, std::size_t from, std::size_t to);
    void send_ensure_visible(std::size_t playlist, std::size_t item);
    void send_modified_fromplayback(std::size_t playlist, std::size_t item, uint32_t reason);

    bool remove_items(std::size_t playlist, const zcl::bit_array& mask);
    void queue_add(const std::vector<playlist_queue_entry>& entries);
    void queue_redraw(const std::vector<playlist_queue_entry>& entries);
    void queue_notify(uint32_t reason);

    std::size_t active_order();
    // With peeked set, the order's answer goes there and the cursor stays.
    bool call_flow_control(int direction, bool user, bool random, std::optional<playlist_cursor>& peeked);

    std::unique_ptr<playlist_store_index> m_store;
    std::vector<std::unique_ptr<record>> m_playlists;
    std::size_t m_active = SIZE_MAX;
    std::size_t m_playing = SIZE_MAX;
    std::size_t m_callback_active = SIZE_MAX;
    std::size_t m_now_playing_playlist = SIZE_MAX;
    std::size_t m_now_playing_item = SIZE_MAX;
    metadb_handle_ptr m_now_playing;
    bool m_started = false;
    bool m_in_callback = false;
    bool m_dispatching = false;
    std::vector<registration> m_registry;
    playback_queue m_queue;
    GUID m_order_cache{};
    mersenne_twister_state m_order_random;
    mersenne_twister_state m_shuffle_random;
};
