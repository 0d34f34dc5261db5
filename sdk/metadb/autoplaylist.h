// Autoplaylists: playlists whose contents a provider keeps equal to the media
// library tracks it selects. Providers (`autoplaylist_client`) decide which
// tracks belong and in which order; factories rebuild them from the binding
// stored with the playlist; the manager binds, unbinds and restores. Every
// operation of the manager runs on the main thread.
#pragma once

#include <cstdint>

#include "sdk/service/exceptions.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/metadb/metadb.h"
#include "sdk/service/service.h"

namespace tamberlyne_io {
class abort_callback;
class stream_reader;
class stream_writer;
} // namespace tamberlyne_io
namespace zcl {
class string_base;
}

// The key of the playlist property that stores a binding and of the playlist
// run-time object that holds the live instance.
inline constexpr GUID autoplaylist_key = {
    0x82F16555, 0x7ACB, 0x438C, {0x9C, 0x4B, 0x55, 0xE1, 0xD8, 0x4D, 0x15, 0x64}};

// Bit 0 of a binding's flags; the other bits are kept as given.
enum : uint32_t { autoplaylist_flag_keep_sorted = 1 };

TLYN_DECLARE_EXCEPTION(exception_autoplaylist, tamberlyne_io::detail::exception_with_text,
                       "Autoplaylist error");
TLYN_DECLARE_EXCEPTION(exception_autoplaylist_already_owned, exception_autoplaylist,
                       "This playlist is already an autoplaylist");
TLYN_DECLARE_EXCEPTION(exception_autoplaylist_not_owned, exception_autoplaylist,
                       "This playlist is not an autoplaylist");
TLYN_DECLARE_EXCEPTION(exception_autoplaylist_lock_failure, exception_autoplaylist,
                       "This playlist cannot be locked");

// A provider. filter and sort may block; the manager's instance calls them on
// the main thread unless the provider answers autoplaylist_client_v3 with
// supports_async true.
class autoplaylist_client : public service_base {
    TAM_SERVICE_INTERFACE(autoplaylist_client, service_base,
                          {0x7C90BDA0, 0xF93D, 0x4A73, {0x98, 0x51, 0xA0, 0x33, 0x06, 0x07, 0xCB, 0x28}})
public:
    using ptr = service_ptr_t<autoplaylist_client>;
    // Position 3. The kind of provider, written into the stored binding.
    virtual GUID provider_guid() = 0;
    // Position 4. One bool per item: whether it belongs in the playlist.
    virtual void filter(const metadb_handle_list_t& items, bool* out) = 0;
    // Position 5. order[k] = index in items of the k-th item; false when the
    // provider does not order.
    virtual bool sort(const metadb_handle_list_t& items, std::size_t* order) = 0;
    // Position 6. The provider's own configuration, the tail of the binding.
    virtual void write_config(tamberlyne_io::stream_writer& writer, tamberlyne_io::abort_callback& abort) = 0;
    // Position 7. Opens the provider's editor for the playlist. Main thread.
    virtual void show_editor(std::size_t playlist) = 0;
};

class autoplaylist_client_v2 : public autoplaylist_client {
    TAM_SERVICE_INTERFACE(autoplaylist_client_v2, autoplaylist_client,
                          {0xFAA716F7, 0xEBB1, 0x473C, {0xBC, 0xF1, 0xB0, 0x1B, 0x8C, 0x9F, 0x1B, 0x95}})
public:
    // Position 8. The provider calls notify on the main thread with 0 when
    // its results must be recomputed, 1 when its configuration changed.
    virtual void set_refresh_notify(const completion_notify::ptr& notify) = 0;
    // Position 9. Not called by the program.
    virtual bool reserved_9() = 0;
    // Position 10. The name shown for the playlist's lock.
    virtual void display_name(zcl::string_base& out) = 0;
};

class autoplaylist_client_v3 : public autoplaylist_client_v2 {
    TAM_SERVICE_INTERFACE(autoplaylist_client_v3, autoplaylist_client_v2,
                          {0x6F5AD0B2, 0xE490, 0x4EAA, {0x90, 0x73, 0x36, 0x11, 0x6E, 0xB4, 0x0D, 0x07}})
public:
    // Position 11. Whether filter_ex and sort_ex may run on the worker thread.
    virtual bool supports_async() = 0;
    // Position 12. filter with the records of a change notification (or
    // null) and cancellation: throws exception_aborted.
    virtual void filter_ex(const metadb_handle_list_t& items, metadb_io_callback_v2_data* data, bool* out,
                           tamberlyne_io::abort_callback& abort) = 0;
    // Position 13. sort with cancellation.
    virtual bool sort_ex(const metadb_handle_list_t& items, std::size_t* order,
                         tamberlyne_io::abort_callback& abort) = 0;
    // Position 14. Whether a full refresh asks search_items instead of
    // filtering every library track.
    virtual bool supplies_items() = 0;
    // Position 15. The tracks that belong in the playlist.
    virtual void search_items(metadb_handle_list_t& out, tamberlyne_io::abort_callback& abort) = 0;
};

// Makes providers of one kind from their stored configuration.
class autoplaylist_client_factory : public service_base {
    TAM_SERVICE_INTERFACE(autoplaylist_client_factory, service_base,
                          {0x764200CB, 0xE283, 0x4EFD, {0x88, 0xA5, 0x80, 0x38, 0xDD, 0xEE, 0x77, 0xDB}})
public:
    // Position 3.
    virtual GUID provider_guid() = 0;
    // Position 4. Reads the configuration (size bytes remain in reader) and
    // returns a ready provider in out. Throws what reading or compiling
    // throws.
    virtual void make(autoplaylist_client::ptr& out, tamberlyne_io::stream_reader& reader, std::size_t size,
                      tamberlyne_io::abort_callback& abort) = 0;
};

// The live side of a binding: the run-time object under autoplaylist_key.
// Main thread.
class autoplaylist_instance : public service_base {
    TAM_SERVICE_INTERFACE(autoplaylist_instance, service_base,
                          {0x5CFADB97, 0x8470, 0x4393, {0xBF, 0x2A, 0x49, 0x24, 0x56, 0xC1, 0x93, 0x57}})
public:
    virtual autoplaylist_client::ptr get_client() = 0; // 3
    virtual uint32_t get_flags() = 0;                  // 4
    // 5. Stores the binding again, reinstalls the lock and refreshes.
    virtual void set_flags(uint32_t flags) = 0;
    // 6. Uninstalls the lock; work under way is no longer applied.
    virtual void detach() = 0;
    // 7. Tracks that arrive later are put in the provider's place from now.
    virtual void end_startup_order() = 0;
};

// The one manager. Main thread. Index errors are zcl::exception_invalid_params.
class autoplaylist_manager : public service_base {
    TAM_SERVICE_INTERFACE(autoplaylist_manager, service_base,
                          {0x01571D0D, 0xC1E1, 0x44BF, {0xB5, 0x29, 0x7A, 0x0E, 0x4E, 0x89, 0x15, 0xBC}})
public:
    // 3. Throws exception_autoplaylist_already_owned or _lock_failure.
    virtual void bind_client(const autoplaylist_client::ptr& client, std::size_t playlist,
                             uint32_t flags) = 0;
    virtual bool is_bound(std::size_t playlist) = 0; // 4
    // 5. Throws exception_autoplaylist_not_owned.
    virtual autoplaylist_client::ptr get_client(std::size_t playlist) = 0;
    // 6. Keeps the entries; an ordinary playlist is left alone.
    virtual void unbind(std::size_t playlist) = 0;
    // 7. sort may be null. Throws the query language's parse errors.
    virtual void bind_query(const char* query, const char* sort, std::size_t playlist, uint32_t flags) = 0;

    static service_ptr_t<autoplaylist_manager> get() { return service_get_checked<autoplaylist_manager>(); }
};

class autoplaylist_manager_v2 : public autoplaylist_manager {
    TAM_SERVICE_INTERFACE(autoplaylist_manager_v2, autoplaylist_manager,
                          {0x67882220, 0xEEA5, 0x4DBC, {0x9A, 0xA3, 0x63, 0xDE, 0x8C, 0xDD, 0x40, 0x82}})
public:
    // 8. The flags of the playlist this very provider object is bound to;
    // zcl::exception_invalid_params when it is bound nowhere.
    virtual uint32_t get_flags(const autoplaylist_client::ptr& client) = 0;
    // 9. exception_autoplaylist_not_owned when unbound.
    virtual uint32_t get_flags_at(std::size_t playlist) = 0;
    virtual void set_flags(const autoplaylist_client::ptr& client, uint32_t flags) = 0; // 10
    virtual void set_flags_at(std::size_t playlist, uint32_t flags) = 0;                // 11

    static service_ptr_t<autoplaylist_manager_v2> get() {
        service_ptr_t<autoplaylist_manager_v2> out;
        if (!autoplaylist_manager::get()->service_query_t(out)) throw exception_service_extension_not_found();
        return out;
    }
};

// What the playlist manager calls when it creates a playlist together with
// stored properties. The autoplaylist manager's object answers it too.
class autoplaylist_restore : public service_base {
    TAM_SERVICE_INTERFACE(autoplaylist_restore, service_base,
                          {0x3E1A5C42, 0x7B0D, 0x4F63, {0x9A, 0x1E, 0x55, 0x2C, 0x80, 0x4B, 0xD7, 0x19}})
public:
    // 3. Re-attaches the binding stored in the playlist's property; false
    // when nothing was attached (none stored, already bound, or the library
    // has not started yet: its start restores every playlist). Failures go
    // to the console; the property stays. Main thread.
    virtual bool restore_from_property(std::size_t playlist) = 0;
};
