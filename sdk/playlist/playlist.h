// Playlists as components see them: the notifications of playlist changes
// (`playlist_callback` for every playlist, `active_playlist_callback` for the
// active one), the playlist manager service as far as its slots up to the
// callback registrations, and `playlist_callback_impl_base`, the base of
// objects that listen for as long as they live.
//
// Everything here is main-thread only: the manager ends the program through
// the fatal check when a listener registers or unregisters from another
// thread or during a notification.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sdk/metadb/metadb.h"
#include "sdk/service/service.h"

namespace zcl {
class bit_array;
class string_base;
} // namespace zcl
namespace tamberlyne_io {
class abort_callback;
class stream_reader;
class stream_writer;
} // namespace tamberlyne_io
class titleformat_hook;
class titleformat_object;
class titleformat_output_filter;
class playlist_lock;

// One replaced playlist entry: where, and the handles before and after.
struct playlist_item_replacement {
    std::size_t item;
    metadb_handle_ptr old_handle;
    metadb_handle_ptr new_handle;
};

// Flags of playlist_callback: bit n asks for the event of slot n.
enum : uint32_t {
    playlist_flag_items_added = 1u << 0,
    playlist_flag_items_reordered = 1u << 1,
    playlist_flag_items_removing = 1u << 2,
    playlist_flag_items_removed = 1u << 3,
    playlist_flag_items_selection_change = 1u << 4,
    playlist_flag_item_focus_change = 1u << 5,
    playlist_flag_items_modified = 1u << 6,
    playlist_flag_items_modified_fromplayback = 1u << 7,
    playlist_flag_items_replaced = 1u << 8,
    playlist_flag_item_ensure_visible = 1u << 9,
    playlist_flag_playlist_activate = 1u << 10,
    playlist_flag_playlist_created = 1u << 11,
    playlist_flag_playlists_reorder = 1u << 12,
    playlist_flag_playlists_removing = 1u << 13,
    playlist_flag_playlists_removed = 1u << 14,
    playlist_flag_playlist_renamed = 1u << 15,
    playlist_flag_default_format_changed = 1u << 16,
    playlist_flag_playback_order_changed = 1u << 17,
    playlist_flag_playlist_locked = 1u << 18,
    playlist_flag_all = (1u << 19) - 1,
};

// Told of changes to every playlist, after the change; indexes read back from
// the manager during a call are already updated. Not a service: registered by
// pointer. Slots 0 to 18, in this order.
class playlist_callback {
public:
    virtual void on_items_added(std::size_t playlist, std::size_t base, const metadb_handle_list_t& handles,
                                const zcl::bit_array& selection) = 0;
    virtual void on_items_reordered(std::size_t playlist, const std::size_t* order, std::size_t count) = 0;
    virtual void on_items_removing(std::size_t playlist, const zcl::bit_array& mask, std::size_t old_count,
                                   std::size_t new_count) = 0;
    virtual void on_items_removed(std::size_t playlist, const zcl::bit_array& mask, std::size_t old_count,
                                  std::size_t new_count) = 0;
    virtual void on_items_selection_change(std::size_t playlist, const zcl::bit_array& affected,
                                           const zcl::bit_array& state) = 0;
    virtual void on_item_focus_change(std::size_t playlist, std::size_t from, std::size_t to) = 0;
    virtual void on_items_modified(std::size_t playlist, const zcl::bit_array& mask) = 0;
    virtual void on_items_modified_fromplayback(std::size_t playlist, const zcl::bit_array& mask,
                                                uint32_t reason) = 0;
    virtual void on_items_replaced(std::size_t playlist, const zcl::bit_array& mask,
                                   const zcl::list_base_const_t<playlist_item_replacement>& data) = 0;
    virtual void on_item_ensure_visible(std::size_t playlist, std::size_t item) = 0;
    virtual void on_playlist_activate(std::size_t old_index, std::size_t new_index) = 0;
    virtual void on_playlist_created(std::size_t index, const char* name, std::size_t name_length) = 0;
    virtual void on_playlists_reorder(const std::size_t* order, std::size_t count) = 0;
    virtual void on_playlists_removing(const zcl::bit_array& mask, std::size_t old_count,
                                       std::size_t new_count) = 0;
    virtual void on_playlists_removed(const zcl::bit_array& mask, std::size_t old_count,
                                      std::size_t new_count) = 0;
    virtual void on_playlist_renamed(std::size_t index, const char* name, std::size_t name_length) = 0;
    virtual void on_default_format_changed() = 0;
    virtual void on_playback_order_changed(std::size_t new_index) = 0;
    virtual void on_playlist_locked(std::size_t playlist, bool locked) = 0;

protected:
    ~playlist_callback() = default;
};

// Told of changes to the active playlist only: the item events without the
// playlist index. Slots 0 to 14, in this order.
class active_playlist_callback {
public:
    virtual void on_items_added(std::size_t base, const metadb_handle_list_t& handles,
                                const zcl::bit_array& selection) = 0;
    virtual void on_items_reordered(const std::size_t* order, std::size_t count) = 0;
    virtual void on_items_removing(const zcl::bit_array& mask, std::size_t old_count,
                                   std::size_t new_count) = 0;
    virtual void on_items_removed(const zcl::bit_array& mask, std::size_t old_count,
                                  std::size_t new_count) = 0;
    virtual void on_items_selection_change(const zcl::bit_array& affected, const zcl::bit_array& state) = 0;
    virtual void on_item_focus_change(std::size_t from, std::size_t to) = 0;
    virtual void on_items_modified(const zcl::bit_array& mask) = 0;
    virtual void on_items_modified_fromplayback(const zcl::bit_array& mask, uint32_t reason) = 0;
    virtual void on_items_replaced(const zcl::bit_array& mask,
                                   const zcl::list_base_const_t<playlist_item_replacement>& data) = 0;
    virtual void on_item_ensure_visible(std::size_t item) = 0;
    virtual void on_playlist_switch() = 0;
    virtual void on_playlist_renamed(const char* name, std::size_t name_length) = 0;
    virtual void on_playlist_locked(bool locked) = 0;
    virtual void on_default_format_changed() = 0;
    virtual void on_playback_order_changed(std::size_t new_index) = 0;

protected:
    ~active_playlist_callback() = default;
};

// One entry of the playback queue: the track and, when it was queued from a
// playlist, where it sits there (SIZE_MAX for none).
struct playlist_queue_entry {
    metadb_handle_ptr handle;
    std::size_t playlist = SIZE_MAX;
    std::size_t item = SIZE_MAX;
};

// Told of each item of a playlist in turn; false stops the walk.
class playlist_enum_callback {
public:
    virtual bool on_item(std::size_t position, const metadb_handle_ptr& handle, bool selected) = 0;

protected:
    ~playlist_enum_callback() = default;
};

// The playlist manager: every playlist of the running program. Indexes are
// SIZE_MAX for none; an invalid index is ignored or answered with SIZE_MAX or
// false. While a notification runs, changing operations are refused. Main
// thread only. Slots beyond the callback registrations follow in the
// manager's own interface generations.
class playlist_manager : public service_base {
    TAM_SERVICE_INTERFACE(playlist_manager, service_base,
                          {0xD8D51855, 0xD79D, 0x49B8, {0x97, 0xA8, 0x06, 0x57, 0x85, 0xFA, 0x24, 0x26}})
public:
    using ptr = service_ptr_t<playlist_manager>;

    virtual std::size_t get_playlist_count() = 0;                       // 3
    virtual std::size_t get_active_playlist() = 0;                      // 4
    virtual void set_active_playlist(std::size_t playlist) = 0;         // 5
    virtual std::size_t get_playing_playlist() = 0;                     // 6
    virtual std::size_t set_playing_playlist(std::size_t playlist) = 0; // 7
    virtual bool remove_playlists(const zcl::bit_array& mask) = 0;      // 8
    virtual std::size_t create_playlist(const char* name, std::size_t name_length,
                                        std::size_t index) = 0;                      // 9
    virtual bool reorder_playlists(const std::size_t* order, std::size_t count) = 0; // 10
    virtual std::size_t playlist_get_item_count(std::size_t playlist) = 0;           // 11
    virtual void playlist_enum_items(std::size_t playlist, playlist_enum_callback& callback,
                                     const zcl::bit_array& mask) = 0;                // 12
    virtual std::size_t playlist_get_focus_item(std::size_t playlist) = 0;           // 13
    virtual bool playlist_get_name(std::size_t playlist, zcl::string_base& out) = 0; // 14
    virtual bool playlist_reorder_items(std::size_t playlist, const std::size_t* order,
                                        std::size_t count) = 0; // 15
    virtual void playlist_set_selection(std::size_t playlist, const zcl::bit_array& affected,
                                        const zcl::bit_array& state) = 0;                     // 16
    virtual bool playlist_remove_items(std::size_t playlist, const zcl::bit_array& mask) = 0; // 17
    virtual bool playlist_replace_item(std::size_t playlist, std::size_t item,
                                       const metadb_handle_ptr& handle) = 0;          // 18
    virtual void playlist_set_focus_item(std::size_t playlist, std::size_t item) = 0; // 19
    virtual std::size_t playlist_insert_items(std::size_t playlist, std::size_t base,
                                              const metadb_handle_list_t& handles,
                                              const zcl::bit_array& selection) = 0;                    // 20
    virtual void playlist_ensure_visible(std::size_t playlist, std::size_t item) = 0;                  // 21
    virtual bool playlist_rename(std::size_t playlist, const char* name, std::size_t name_length) = 0; // 22
    virtual void playlist_undo_backup(std::size_t playlist) = 0;                                       // 23
    virtual bool playlist_undo_restore(std::size_t playlist) = 0;                                      // 24
    virtual bool playlist_redo_restore(std::size_t playlist) = 0;                                      // 25
    virtual bool playlist_is_undo_available(std::size_t playlist) = 0;                                 // 26
    virtual bool playlist_is_redo_available(std::size_t playlist) = 0;                                 // 27
    // 28. level: how much live playback information the playing entry shows.
    virtual void playlist_item_format_title(std::size_t playlist, std::size_t item, zcl::string_base& out,
                                            service_ptr_t<titleformat_object>& script, titleformat_hook* hook,
                                            titleformat_output_filter* filter, uint32_t level) = 0;
    virtual bool get_playing_item_location(std::size_t* playlist, std::size_t* item) = 0; // 29
    virtual bool playlist_sort_by_format(std::size_t playlist, const char* pattern,
                                         bool selection_only) = 0; // 30
    // 31, 32. Paths sorted byte by byte.
    virtual void remove_deleted_files(const zcl::list_base_const_t<const char*>& paths) = 0;
    virtual void relocate_moved_files(const zcl::list_base_const_t<const char*>& old_paths,
                                      const zcl::list_base_const_t<const char*>& new_paths) = 0;
    virtual bool playlist_lock_install(std::size_t playlist,
                                       const service_ptr_t<playlist_lock>& lock) = 0; // 33
    virtual bool playlist_lock_uninstall(std::size_t playlist,
                                         const service_ptr_t<playlist_lock>& lock) = 0;     // 34
    virtual bool playlist_lock_is_present(std::size_t playlist) = 0;                        // 35
    virtual bool playlist_lock_query_name(std::size_t playlist, zcl::string_base& out) = 0; // 36
    virtual bool playlist_lock_show_ui(std::size_t playlist) = 0;                           // 37
    // 38. All bits set for an invalid playlist, 0 when unlocked.
    virtual uint32_t playlist_lock_get_filter_mask(std::size_t playlist) = 0;
    virtual std::size_t playback_order_get_count() = 0;                               // 39
    virtual const char* playback_order_get_name(std::size_t index) = 0;               // 40
    virtual GUID playback_order_get_guid(std::size_t index) = 0;                      // 41
    virtual std::size_t playback_order_get_active() = 0;                              // 42
    virtual void playback_order_set_active(std::size_t index) = 0;                    // 43
    virtual void queue_remove_by_mask(const zcl::bit_array& mask) = 0;                // 44
    virtual void queue_add_playlist_item(std::size_t playlist, std::size_t item) = 0; // 45
    virtual void queue_add_handle(const metadb_handle_ptr& handle) = 0;               // 46
    virtual std::size_t queue_count() = 0;                                            // 47
    virtual void queue_get_items(zcl::list_base_t<playlist_queue_entry>& out) = 0;    // 48
    virtual std::size_t queue_find(const playlist_queue_entry& entry) = 0;            // 49
    virtual void register_active_playlist_callback(active_playlist_callback* callback,
                                                   uint32_t flags) = 0;                       // 50
    virtual void register_callback(playlist_callback* callback, uint32_t flags) = 0;          // 51
    virtual void unregister_active_playlist_callback(active_playlist_callback* callback) = 0; // 52
    virtual void unregister_callback(playlist_callback* callback) = 0;                        // 53
    virtual void modify_active_playlist_callback_flags(active_playlist_callback* callback,
                                                       uint32_t flags) = 0;              // 54
    virtual void modify_callback_flags(playlist_callback* callback, uint32_t flags) = 0; // 55

    static ptr get() { return service_get_checked<playlist_manager>(); }
};

// The manager's later generations: each adds operations after its parent's
// and answers its own GUID. The one manager of the program implements them all.
class playlist_manager_v2 : public playlist_manager {
    TAM_SERVICE_INTERFACE(playlist_manager_v2, playlist_manager,
                          {0x3B6575C8, 0x021A, 0x4474, {0xBB, 0x60, 0x6C, 0xFC, 0xFE, 0x33, 0xC3, 0x4F}})
public:
    // 56. Item SIZE_MAX means the focus. The playlist's lock may take the
    // action over; otherwise playback plays the item. False for an invalid
    // playlist or item.
    virtual bool playlist_execute_default_action(std::size_t playlist, std::size_t item) = 0;
    // 57-60. Byte blobs by GUID, kept with the playlist.
    virtual void playlist_set_property(std::size_t playlist, const GUID& key, tamberlyne_io::stream_reader* stream,
                                       std::size_t size, tamberlyne_io::abort_callback& abort) = 0;
    virtual bool playlist_get_property(std::size_t playlist, const GUID& key, tamberlyne_io::stream_writer* stream,
                                       tamberlyne_io::abort_callback& abort) = 0;
    virtual bool playlist_have_property(std::size_t playlist, const GUID& key) = 0;
    virtual bool playlist_remove_property(std::size_t playlist, const GUID& key) = 0;
    // 61-64. Objects by GUID for the life of the program only.
    virtual void playlist_set_runtime_object(std::size_t playlist, const GUID& key, service_ptr object) = 0;
    virtual bool playlist_get_runtime_object(std::size_t playlist, const GUID& key, service_ptr& out) = 0;
    virtual bool playlist_have_runtime_object(std::size_t playlist, const GUID& key) = 0;
    virtual bool playlist_remove_runtime_object(std::size_t playlist, const GUID& key) = 0;
};

// Removed playlists kept for restoring, newest at index 0. An index at or
// above the count throws zcl::exception_invalid_params.
class playlist_manager_v3 : public playlist_manager_v2 {
    TAM_SERVICE_INTERFACE(playlist_manager_v3, playlist_manager_v2,
                          {0x7FE9052A, 0x8EC2, 0x4054, {0xA8, 0xCF, 0x77, 0xEF, 0xB5, 0x2F, 0xE4, 0x08}})
public:
    virtual std::size_t recycler_get_count() = 0;                                         // 65
    virtual void recycler_get_content(std::size_t index, metadb_handle_list_t& out) = 0;  // 66
    virtual void recycler_get_name(std::size_t index, zcl::string_base& out) = 0;         // 67
    virtual uint32_t recycler_get_id(std::size_t index) = 0;                              // 68
    virtual void recycler_purge(const zcl::bit_array& mask) = 0;                          // 69
    virtual void recycler_restore(std::size_t index) = 0;                                 // 70
    // 71. The same as playlist_store_properties.
    virtual void playlist_save_properties(std::size_t playlist, tamberlyne_io::stream_writer* stream,
                                          tamberlyne_io::abort_callback& abort) = 0;
};

class playlist_manager_v4 : public playlist_manager_v3 {
    TAM_SERVICE_INTERFACE(playlist_manager_v4, playlist_manager_v3,
                          {0xB1E55754, 0x54F5, 0x4001, {0x93, 0x34, 0x88, 0x78, 0xF7, 0xB5, 0xDD, 0x01}})
public:
    // 72. A playlist with items (nothing selected) and the properties of a
    // property block (none when the stream is null or damaged); SIZE_MAX when
    // refused.
    virtual std::size_t create_playlist_ex(const char* name, std::size_t name_length, std::size_t index,
                                           const metadb_handle_list_t& handles,
                                           tamberlyne_io::stream_reader* properties,
                                           tamberlyne_io::abort_callback& abort) = 0;
    // 73. The store's identifier of the playlist; all zero when out of range.
    virtual GUID playlist_get_guid(std::size_t playlist) = 0;
    // 74. SIZE_MAX when no playlist has it.
    virtual std::size_t find_playlist_by_guid(const GUID& guid) = 0;
};

class playlist_manager_v5 : public playlist_manager_v4 {
    TAM_SERVICE_INTERFACE(playlist_manager_v5, playlist_manager_v4,
                          {0xCEA7B49E, 0xACF2, 0x4EA2, {0x99, 0x86, 0x95, 0x0A, 0x56, 0xA2, 0xC0, 0xEF}})
public:
    // 75, 76. Listeners of higher priority hear first; run-time listeners
    // start at 0.
    virtual void set_active_playlist_callback_priority(active_playlist_callback* callback, double priority) = 0;
    virtual void set_callback_priority(playlist_callback* callback, double priority) = 0;
    // 77. SIZE_MAX when the playback cursor does not stand on an item.
    virtual std::size_t playlist_get_cursor(std::size_t playlist) = 0;
    // 78. An item out of range clears the cursor.
    virtual void playlist_set_cursor(std::size_t playlist, std::size_t item) = 0;
};

// What playback asks of and tells the playlists.
class playlist_manager_v6 : public playlist_manager_v5 {
    TAM_SERVICE_INTERFACE(playlist_manager_v6, playlist_manager_v5,
                          {0x9C2F91D8, 0xAAAF, 0x4E0B, {0xB5, 0xD5, 0x4C, 0xD4, 0x97, 0xDB, 0xE4, 0xE4}})
public:
    // Commands of get_next_item.
    enum : int {
        command_default = 0,  // the track ended
        command_play = 1,     // start playback
        command_next = 2,     // next
        command_previous = 3, // previous
        command_settrack = 4, // the active playlist's focused item
        command_random = 5,   // any item
        command_cursor = 6,   // the cursor as it stands
    };
    // 79. The track to play for the command: the queue first, then the active
    // playback order over the playing playlist. With peek nothing moves.
    // order receives the active order's identifier. Playlist and item are
    // SIZE_MAX for a track that plays without a playlist row.
    virtual bool get_next_item(metadb_handle_ptr& handle, int command, std::size_t& playlist, std::size_t& item,
                               bool peek, GUID& order) = 0;
    // 80. Playback started this track from this place.
    virtual void set_playing_item(const metadb_handle_ptr& handle, std::size_t playlist, std::size_t item,
                                  bool set_focus, bool select) = 0;
    virtual void reserved_81() = 0;                            // 81, does nothing
    virtual void notify_playback_stop(uint32_t reason) = 0;    // 82
    virtual void notify_playback_seek() = 0;                   // 83
    virtual void notify_playback_pause() = 0;                  // 84
    virtual void notify_playback_dynamic_info() = 0;           // 85
    virtual void notify_playback_dynamic_info_track() = 0;     // 86
    virtual void notify_playback_time() = 0;                   // 87
};

class playlist_manager_v7 : public playlist_manager_v6 {
    TAM_SERVICE_INTERFACE(playlist_manager_v7, playlist_manager_v6,
                          {0x8FD46228, 0x9BA3, 0x4BB1, {0xA0, 0x9C, 0xE8, 0x5B, 0x9E, 0x45, 0x8A, 0x58}})
public:
    // 88. remove_playlists without asking the playlists' locks.
    virtual bool remove_playlists_forced(const zcl::bit_array& mask) = 0;
    // 89, 90. The playlist's properties as one property block.
    virtual void playlist_store_properties(std::size_t playlist, tamberlyne_io::stream_writer& stream,
                                           tamberlyne_io::abort_callback& abort) = 0;
    virtual void playlist_load_properties(std::size_t playlist, tamberlyne_io::stream_reader& stream,
                                          tamberlyne_io::abort_callback& abort) = 0;
    virtual void reserved_91() = 0; // 91, does nothing
    // 92. Finds the playback cursor again after the items changed under it.
    virtual void playlist_sync_cursor(std::size_t playlist) = 0;

    using ptr = service_ptr_t<playlist_manager_v7>;
    // The manager with every generation; the fatal check when it lacks one.
    static ptr get();
};

// The owner of a playlist's contents: the manager asks it before every
// change of the items or the name and lets it refuse. Slots 3 to 14.
class playlist_lock : public service_base {
    TAM_SERVICE_INTERFACE(playlist_lock, service_base,
                          {0x88D7EDB1, 0xA850, 0x42A4, {0xBB, 0xAB, 0x49, 0xE9, 0x55, 0xF4, 0xB8, 0x1F}})
public:
    // Bits of get_filter_mask: what the lock refuses.
    enum : uint32_t { filter_add = 1, filter_remove = 2, filter_reorder = 4, filter_replace = 8 };

    virtual bool query_items_add(std::size_t base, const metadb_handle_list_t& handles,
                                 const zcl::bit_array& selection) = 0;
    virtual bool query_items_reorder(const std::size_t* order, std::size_t count) = 0;
    // With forced set the answer is ignored.
    virtual bool query_items_remove(const zcl::bit_array& mask, bool forced) = 0;
    virtual bool query_item_replace(std::size_t item, const metadb_handle_ptr& old_handle,
                                    const metadb_handle_ptr& new_handle) = 0;
    virtual bool query_playlist_rename(const char* name, std::size_t name_length) = 0;
    virtual bool query_playlist_remove() = 0;
    // True when the lock handled the action itself.
    virtual bool execute_default_action(std::size_t item) = 0;
    virtual void on_playlist_index_change(std::size_t index) = 0;
    // The playlist is gone; the manager releases the lock next.
    virtual void on_playlist_remove() = 0;
    virtual void get_lock_name(zcl::string_base& out) = 0;
    virtual void show_ui() = 0;
    virtual uint32_t get_filter_mask() = 0;
};

// Flags of active_playlist_callback beyond the item events, which use the
// bits of playlist_callback.
enum : uint32_t {
    active_playlist_flag_playlist_switch = 1u << 10,
    active_playlist_flag_playlist_renamed = 1u << 11,
    active_playlist_flag_playlist_locked = 1u << 12,
    active_playlist_flag_default_format_changed = 1u << 13,
    active_playlist_flag_playback_order_changed = 1u << 14,
    active_playlist_flag_all = (1u << 15) - 1,
};

// Listeners registered at load time: the manager creates each once, asks its
// flags and its priority (metadb_get_service_priority; higher first) and keeps
// it for the life of the program.
class playlist_callback_static : public service_base, public playlist_callback {
    TAM_SERVICE_INTERFACE(playlist_callback_static, service_base,
                          {0x242D9341, 0x211A, 0x4637, {0xA6, 0x9F, 0xF6, 0x68, 0x4B, 0x52, 0xF9, 0xD6}})
public:
    virtual uint32_t get_flags() = 0; // 3
};

class active_playlist_callback_static : public service_base, public active_playlist_callback {
    TAM_SERVICE_INTERFACE(active_playlist_callback_static, service_base,
                          {0x95E9F11B, 0x4C99, 0x4D0A, {0xAB, 0x9F, 0x36, 0x71, 0x96, 0xB1, 0x09, 0x25}})
public:
    virtual uint32_t get_flags() = 0; // 3
};

// Told of every change of the playback queue, after the change, on the main
// thread.
class playback_queue_callback : public service_base {
    TAM_SERVICE_INTERFACE(playback_queue_callback, service_base,
                          {0xA49E087E, 0xD064, 0x4B2E, {0xA0, 0x8D, 0x11, 0x26, 0x4F, 0x69, 0x1F, 0xFE}})
public:
    enum : uint32_t { changed_user_added = 0, changed_user_removed = 1, changed_playback_advance = 2 };
    virtual void on_queue_changed(uint32_t reason) = 0; // 3
};

// Every playlist event as an empty operation over Base (playlist_callback or
// playlist_callback_static): a listener overrides only those it asked for.
template <typename Base> class playlist_callback_empty : public Base {
public:
    void on_items_added(std::size_t, std::size_t, const metadb_handle_list_t&,
                        const zcl::bit_array&) override {}
    void on_items_reordered(std::size_t, const std::size_t*, std::size_t) override {}
    void on_items_removing(std::size_t, const zcl::bit_array&, std::size_t, std::size_t) override {}
    void on_items_removed(std::size_t, const zcl::bit_array&, std::size_t, std::size_t) override {}
    void on_items_selection_change(std::size_t, const zcl::bit_array&, const zcl::bit_array&) override {}
    void on_item_focus_change(std::size_t, std::size_t, std::size_t) override {}
    void on_items_modified(std::size_t, const zcl::bit_array&) override {}
    void on_items_modified_fromplayback(std::size_t, const zcl::bit_array&, uint32_t) override {}
    void on_items_replaced(std::size_t, const zcl::bit_array&,
                           const zcl::list_base_const_t<playlist_item_replacement>&) override {}
    void on_item_ensure_visible(std::size_t, std::size_t) override {}
    void on_playlist_activate(std::size_t, std::size_t) override {}
    void on_playlist_created(std::size_t, const char*, std::size_t) override {}
    void on_playlists_reorder(const std::size_t*, std::size_t) override {}
    void on_playlists_removing(const zcl::bit_array&, std::size_t, std::size_t) override {}
    void on_playlists_removed(const zcl::bit_array&, std::size_t, std::size_t) override {}
    void on_playlist_renamed(std::size_t, const char*, std::size_t) override {}
    void on_default_format_changed() override {}
    void on_playback_order_changed(std::size_t) override {}
    void on_playlist_locked(std::size_t, bool) override {}
};

// A playlist_callback that registers itself with the manager for the events
// of its flags when made and unregisters when destroyed. Every event does
// nothing here; a derived class overrides those it asked for. An event that
// arrives while the object is being destroyed reaches these empty
// operations, never the derived class, which is gone by then. Main thread;
// the manager must exist (the fatal check otherwise).
class playlist_callback_impl_base : public playlist_callback_empty<playlist_callback> {
public:
    explicit playlist_callback_impl_base(uint32_t flags = 0);
    virtual ~playlist_callback_impl_base();
    playlist_callback_impl_base(const playlist_callback_impl_base&) = delete;
    playlist_callback_impl_base& operator=(const playlist_callback_impl_base&) = delete;


private:
    playlist_manager::ptr m_manager;
};

