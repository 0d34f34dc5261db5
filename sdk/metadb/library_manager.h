// The media library as components see it: the library manager service (which
// tracks are in the library, scope and relative-path questions, enumeration,
// rescans) and the callbacks through which the library reports tracks that
// enter it, leave it or change.
#pragma once

#include <cstdint>

#include "sdk/service/core_api.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/metadb/metadb.h"
#include "sdk/service/service.h"

namespace zcl {
class string_base;
}

// Run-time library callbacks, owned by whoever registers them; they must be
// unregistered before they are destroyed. Called on the main thread; the lists
// are valid only during the call. A callback must not register or unregister
// callbacks while it is being called.
class library_callback_dynamic {
public:
    virtual void on_items_added(const metadb_handle_list_t& items) = 0;
    virtual void on_items_removed(const metadb_handle_list_t& items) = 0;
    virtual void on_items_modified(const metadb_handle_list_t& items) = 0;

protected:
    ~library_callback_dynamic() = default;
};

// The second form also receives the cached records of modified tracks and the
// end of the library's first pass after start-up; it may be given a priority.
class library_callback_dynamic_v2 {
public:
    virtual void on_items_added(const metadb_handle_list_t& items) = 0;
    virtual void on_items_removed(const metadb_handle_list_t& items) = 0;
    virtual void on_items_modified(const metadb_handle_list_t& items, metadb_io_callback_v2_data& data) = 0;
    virtual void on_library_initialized() = 0;

protected:
    ~library_callback_dynamic_v2() = default;
};

// Library callbacks that components register as services; found through the
// registry when the library first needs them and kept until the program ends.
// The order among them follows their priority (metadb_get_service_priority).
// Main thread.
class library_callback : public service_base {
    TAM_SERVICE_INTERFACE(library_callback, service_base,
                          {0x9A08B50F, 0xE8C6, 0x40C0, {0x88, 0xC3, 0x75, 0x30, 0xCF, 0x2C, 0x31, 0x15}})
public:
    // Position 3.
    virtual void on_items_added(const metadb_handle_list_t& items) = 0;
    // Position 4.
    virtual void on_items_removed(const metadb_handle_list_t& items) = 0;
    // Position 5.
    virtual void on_items_modified(const metadb_handle_list_t& items) = 0;
};

class library_callback_v2 : public library_callback {
    TAM_SERVICE_INTERFACE(library_callback_v2, library_callback,
                          {0x301D64FB, 0xA353, 0x4652, {0x8E, 0x33, 0xC7, 0xD7, 0xC0, 0x60, 0x25, 0x29}})
public:
    // Position 6. In place of on_items_modified, with the tracks' records.
    virtual void on_items_modified_v2(const metadb_handle_list_t& items,
                                      metadb_io_callback_v2_data& data) = 0;
    // Position 7. Once per run, when every watched folder finished its first
    // pass.
    virtual void on_library_initialized() = 0;
};

// The library manager: one static object, counting does nothing. The query
// also answers each revision GUID in library_manager_revisions with the same
// object. Operations marked "main thread" end the program through the fatal
// check "core_api::ensure_main_thread" when called from another thread.
class library_manager : public service_base {
    TAM_SERVICE_INTERFACE(library_manager, service_base,
                          {0xFEBD85B5, 0xC12D, 0x45B5, {0xB5, 0x5D, 0x0D, 0x3F, 0x43, 0x2B, 0x0C, 0x6B}})
public:
    // Receives the tracks of enum_items.
    class enum_callback {
    public:
        // The result is not looked at: every track is passed.
        virtual bool on_item(const metadb_handle_ptr& item) = 0;

    protected:
        ~enum_callback() = default;
    };

    // Position 3. Main thread.
    virtual bool is_item_in_library(const metadb_handle_ptr& item) = 0;
    // Position 4. Whether the track's path lies in a watched folder and passes
    // the file-name filters. Any thread.
    virtual bool is_item_addable(const metadb_handle_ptr& item) = 0;
    // Position 5. The same for a path. Any thread.
    virtual bool is_path_addable(const char* path) = 0;
    // Position 6. The track's path relative to the first watched folder that
    // holds it; false (out untouched) when none does. Any thread.
    virtual bool get_relative_path(const metadb_handle_ptr& item, zcl::string_base& out) = 0;
    // Position 7. Every track of the library. Main thread.
    virtual void enum_items(enum_callback& callback) = 0;
    // Positions 8 to 11: reserved; they accept their arguments and do nothing.
    virtual void reserved_8(const metadb_handle_list_t& items) = 0;
    virtual void reserved_9(const metadb_handle_list_t& items) = 0;
    virtual void reserved_10(const metadb_handle_list_t& items) = 0;
    virtual void reserved_11(const metadb_handle_list_t& items) = 0;
    // Position 12. Replaces out with every track of the library, in the
    // enum_items order. Main thread.
    virtual void get_all_items(metadb_handle_list_t& out) = 0;
    // Position 13. At least one folder is configured. Any thread.
    virtual bool is_library_enabled() = 0;
    // Position 14. Opens the media library page of the preferences (nothing in
    // safe mode, or while no preferences exist). Main thread.
    virtual void show_preferences() = 0;
    // Position 15. Rescans every watched folder. Main thread.
    virtual void rescan() = 0;
    // Position 16: reserved, does nothing.
    virtual void reserved_16() = 0;
    // Position 17: reserved, returns false.
    virtual bool reserved_17() = 0;
    // Position 18. Calls notify with code 1 later, through the main-thread
    // queue; never before it returns. Main thread.
    virtual void rescan_async(const core_window_handle& parent, completion_notify::ptr notify) = 0;
    // Position 19. The same.
    virtual void check_dead_items_async(const core_window_handle& parent, completion_notify::ptr notify) = 0;
    // Positions 20 and 21: reserved, return false.
    virtual bool reserved_20() = 0;
    virtual bool reserved_21() = 0;
    // Position 22. Appends the callback after every registered one. Main
    // thread.
    virtual void register_callback(library_callback_dynamic* callback) = 0;
    // Position 23. Main thread.
    virtual void unregister_callback(library_callback_dynamic* callback) = 0;
    // Position 24. Main thread.
    virtual void register_callback_v2(library_callback_dynamic_v2* callback) = 0;
    // Position 25. Main thread.
    virtual void unregister_callback_v2(library_callback_dynamic_v2* callback) = 0;
    // Position 26. The library was announced as initialised this run.
    virtual bool is_initialized() = 0;
    // Position 27. True only for library_state_modifying while a track-database
    // change with its flag set is being forwarded. Main thread.
    virtual bool test_state(const GUID& state) = 0;
    // Position 28. Higher runs first; re-sorts every callback. Main thread.
    virtual void set_callback_priority(library_callback_dynamic_v2* callback, double priority) = 0;

    static service_ptr_t<library_manager> get() { return service_get_checked<library_manager>(); }
};

// The revisions of the library manager interface, each served by the one
// object.
inline constexpr GUID library_manager_revisions[] = {
    {0x92EEA180, 0x93D0, 0x44EF, {0xBC, 0x43, 0xB6, 0x88, 0xAE, 0x41, 0xB7, 0xAD}},
    {0xA2A830AE, 0xE881, 0x448D, {0xBC, 0x58, 0x37, 0x7F, 0x04, 0xD4, 0x4A, 0x4C}},
    {0xEDF09B11, 0x7ACF, 0x4229, {0x97, 0x96, 0xAD, 0x2E, 0xC1, 0x4C, 0x4B, 0x83}},
    {0x33DC0F1F, 0x16F0, 0x4E27, {0xA7, 0x03, 0x63, 0x57, 0x72, 0x35, 0xB0, 0x1C}},
    {0x900EAE79, 0x68D0, 0x4900, {0xA4, 0xD8, 0x18, 0x20, 0x05, 0xAE, 0x33, 0x7E}},
};

// The state test_state answers for.
inline constexpr GUID library_state_modifying = {
    0x43CA7276, 0x9ACF, 0x4880, {0xB2, 0xB3, 0x6C, 0xA2, 0x3E, 0x03, 0x62, 0x48}};

// The library's start-up and shut-down as the program's start-up drives them.
// The library registers the one service; start-up reaches it by lookup. Main
// thread.
class library_manager_lifetime : public service_base {
    TAM_SERVICE_INTERFACE(library_manager_lifetime, service_base,
                          {0xD5B1958D, 0x8B71, 0x4455, {0x97, 0x87, 0x45, 0xB2, 0xEB, 0x5C, 0x22, 0xB1}})
public:
    // Position 3. Loads the configuration from the profile (or the defaults);
    // true when the library may start.
    virtual bool config_load() = 0;
    // Position 4. Creates a watcher for every configured folder. Throws the
    // file system's I/O error when the profile's library folder cannot be
    // made.
    virtual void init() = 0;
    // Position 5. Announces the library as initialised once every folder is
    // ready.
    virtual void start() = 0;
    // Position 6. Stops every watcher.
    virtual void shutdown() = 0;
};

// Whether the library is at work: a folder is starting, indexing files or
// reading tags. The library registers the one service. Main thread.
class library_manager_status : public service_base {
    TAM_SERVICE_INTERFACE(library_manager_status, service_base,
                          {0x6C2E0F7A, 0x41B3, 0x4D8E, {0xA6, 0x5F, 0x12, 0x9B, 0x3D, 0x70, 0xC4, 0x2E}})
public:
    // Position 3.
    virtual bool is_busy() = 0;
};
