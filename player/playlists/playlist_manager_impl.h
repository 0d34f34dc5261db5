// The playlist manager: every playlist of the running program with its
// items, selection, focus and playback cursor; the active and the playing
// playlist; the listeners told of every change; the flow control that picks
// the next track from the playback queue and then from the playback order.
// Main thread only, except the queue's count and find.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "player/playlists/order/playback_order.h"
#include "player/playlists/order/playback_queue.h"
#include "player/playlists/playlist_store_index.h"
#include "player/playlists/order/shuffle_orders.h"
#include "sdk/playlist/playlist.h"

class playlist_manager_impl : public playlist_manager_v7 {
public:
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

    bool playlist_execute_default_action(std::size_t playlist, std::size_t item) override;
    // Properties (kept by the store, and by the recycler with a removed
    // playlist) and runtime objects (gone with the playlist or the program),
    // keyed by GUID. An invalid playlist gives false or nothing, except for
    // storing and loading the property block, where it is the fatal check; a
    // null stream with bytes to move throws zcl::exception_invalid_params.
    // Setting reads all size bytes first: a failing read passes on and leaves
    // the old value.
    void playlist_set_property(std::size_t playlist, const GUID& key, tamberlyne_io::stream_reader* stream,
                               std::size_t size, tamberlyne_io::abort_callback& abort) override;
    bool playlist_get_property(std::size_t playlist, const GUID& key, tamberlyne_io::stream_writer* stream,
                               tamberlyne_io::abort_callback& abort) override;
    bool playlist_have_property(std::size_t playlist, const GUID& key) override;
    bool playlist_remove_property(std::size_t playlist, const GUID& key) override;
    void playlist_set_runtime_object(std::size_t playlist, const GUID& key, service_ptr object) override;
    bool playlist_get_runtime_object(std::size_t playlist, const GUID& key, service_ptr& out) override;
    bool playlist_have_runtime_object(std::size_t playlist, const GUID& key) override;
    bool playlist_remove_runtime_object(std::size_t playlist, const GUID& key) override;
    std::size_t recycler_get_count() override;
    void recycler_get_content(std::size_t index, metadb_handle_list_t& out) override;
    void recycler_get_name(std::size_t index, zcl::string_base& out) override;
    uint32_t recycler_get_id(std::size_t index) override;
    void recycler_purge(const zcl::bit_array& mask) override;
    void recycler_restore(std::size_t index) override;
    void playlist_save_properties(std::size_t playlist, tamberlyne_io::stream_writer* stream,
                                  tamberlyne_io::abort_callback& abort) override;
    std::size_t create_playlist_ex(const char* name, std::size_t name_length, std::size_t index,
                                   const metadb_handle_list_t& handles, tamberlyne_io::stream_reader* properties,
                                   tamberlyne_io::abort_callback& abort) override;
    GUID playlist_get_guid(std::size_t playlist) override;
    std::size_t find_playlist_by_guid(const GUID& guid) override;
    void set_active_playlist_callback_priority(active_playlist_callback* callback, double priority) override;
    void set_callback_priority(playlist_callback* callback, double priority) override;
    std::size_t playlist_get_cursor(std::size_t playlist) override;
    void playlist_set_cursor(std::size_t playlist, std::size_t item) override;
    bool get_next_item(metadb_handle_ptr& handle, int command, std::size_t& playlist, std::size_t& item,
                       bool peek, GUID& order) override;
    void set_playing_item(const metadb_handle_ptr& handle, std::size_t playlist, std::size_t item,
                          bool set_focus, bool select) override;
    void reserved_81() override {}
    void notify_playback_stop(uint32_t reason) override;
    void notify_playback_seek() override;
    void notify_playback_pause() override;
    void notify_playback_dynamic_info() override;
    void notify_playback_dynamic_info_track() override;
    void notify_playback_time() override;
    bool remove_playlists_forced(const zcl::bit_array& mask) override;
    void playlist_store_properties(std::size_t playlist, tamberlyne_io::stream_writer& stream,
                                   tamberlyne_io::abort_callback& abort) override;
    // Replaces the properties by a block's; a damaged block gives none. The
    // store is not told.
    void playlist_load_properties(std::size_t playlist, tamberlyne_io::stream_reader& stream,
                                  tamberlyne_io::abort_callback& abort) override;
    void reserved_91() override {}
    void playlist_sync_cursor(std::size_t playlist) override;

    // The queue as the menu commands see it. The selection caller stands for
    // the selected rows of the active playlist; any other caller for the
    // tracks as a plain list.
    static const GUID caller_active_playlist_selection;
    bool queue_is_all_queued(const metadb_handle_list_t& handles, const GUID& caller);
    void queue_add_tracks(const metadb_handle_list_t& handles, const GUID& caller);
    void queue_remove_tracks(const metadb_handle_list_t& handles, const GUID& caller);
    // The one-based queue positions of the entry, joined by ","; false when
    // it is not queued. Any thread.
    bool queue_positions_text(const playlist_queue_entry& entry, zcl::string_base& out);

    // The program is up: the active order hears of the active playlist.
    void on_init();
    // Track information changed for these handles: playlists holding them
    // are told their rows changed.
    void on_tracks_changed(const metadb_handle_list_t& handles);
    // A setting changed: when it is the default display format, every
    // listener that asked for it hears so. Main thread only; elsewhere only
    // a console line is written.
    void on_setting_changed(const GUID& setting);

    // Snapshots kept per playlist for undo and for redo.
    static constexpr std::size_t undo_depth = 21;

    // Seeds the generators of the random order and of the shuffles.
    void seed_random(uint32_t value);
    // Every playlist's shuffled sequence is made anew at its next step.
    void reshuffle() { m_shuffle.reshuffle_all(); }
    shuffle_table& shuffle_states() { return m_shuffle; }

private:
    struct record;
    struct snapshot;
    struct recycled;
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
    void send_items_modified(std::size_t playlist, const zcl::bit_array& mask);
    void send_items_replaced(std::size_t playlist, const zcl::bit_array& mask,
                             const zcl::list_base_const_t<playlist_item_replacement>& data);

    bool remove_items(std::size_t playlist, const zcl::bit_array& mask, bool forced);
    std::size_t insert_items(std::size_t playlist, std::size_t base, const metadb_handle_list_t& handles,
                             const zcl::bit_array& selection, bool ask_lock);
    // create_playlist with the new playlist's properties, which the store
    // receives after the creation is announced.
    std::size_t create_with_properties(const char* name, std::size_t name_length, std::size_t index,
                                       playlist_property_map properties);
    bool remove_playlists_asking(const zcl::bit_array& mask, bool forced);
    void tell_locks_from(std::size_t first);
    void send_locked(std::size_t playlist, bool locked);

    snapshot take_snapshot(record& r) const;
    static void push_snapshot(std::deque<snapshot>& list, snapshot s);
    bool restore_snapshot(std::size_t playlist, const snapshot& s);
    bool undo_redo(std::size_t playlist, bool redo);
    void follow_playing_after_restore(std::size_t playlist);
    void set_now_playing_item(std::size_t item);
    void queue_add(const std::vector<playlist_queue_entry>& entries);
    void queue_redraw(const std::vector<playlist_queue_entry>& entries);
    void queue_notify(uint32_t reason);

    std::size_t active_order();
    // Tells the active order which playlist the user looks at.
    void order_playlist_activated(std::size_t playlist);
    // Tells the active order that the user started this item.
    void order_item_chosen(std::size_t playlist, std::size_t item);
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
    std::vector<recycled> m_recycler; // newest first
    playback_queue m_queue;
    GUID m_order_cache{};
    mersenne_twister_state m_order_random;
    mersenne_twister_state m_shuffle_random;
    shuffle_table m_shuffle;
};
