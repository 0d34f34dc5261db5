// The media library's search access and activity scopes: the library's
// search index from any thread, and a counted marker that work on the
// library is under way, with listeners told when the first scope opens and
// the last one closes.
#pragma once

#include "sdk/metadb/search_index.h"

// Searches the library's index from any thread.
class library_search_access : public service_base {
    TAM_SERVICE_INTERFACE(library_search_access, service_base,
                          {0x4CA8EEFF, 0x162C, 0x4071, {0x80, 0xA2, 0xF3, 0x46, 0x19, 0xB2, 0xE8, 0x14}})
public:
    // Position 3. The index's test: one bool per track in out. Throws
    // exception_aborted (also while waiting for the main thread).
    virtual void search_first(const search_filter::ptr& filter, const metadb_handle_list_t& tracks, bool* out,
                              tamberlyne_io::abort_callback& abort) = 0;
    // Position 4. The index's search over every library track.
    virtual tlyn::array::ptr search_second(const search_filter::ptr& filter, uint32_t flags,
                                           tamberlyne_io::abort_callback& abort) = 0;

    static service_ptr_t<library_search_access> get() { return service_get_checked<library_search_access>(); }
};

// The library's search index. On the main thread (or before one is known)
// fetched directly; elsewhere fetched on the main thread while the caller
// waits. Throws exception_aborted when abort is set during the wait.
search_index::ptr library_get_search_index(tamberlyne_io::abort_callback& abort);

// Counts open activity scopes. One static instance.
class library_activity_scope : public service_base {
    TAM_SERVICE_INTERFACE(library_activity_scope, service_base,
                          {0xC4CD4818, 0xE3F8, 0x4061, {0x99, 0xF1, 0x18, 0x66, 0x4E, 0x6C, 0x28, 0x57}})
public:
    // Position 3. A new scope; the first open scope tells every listener
    // true. The scope's last release, which must happen on the main thread,
    // closes it; closing the last tells them false. Main thread.
    virtual service_ptr open_scope() = 0;
    // Position 4. Whether any scope is open. Main thread.
    virtual bool is_active() = 0;

    static service_ptr_t<library_activity_scope> get() {
        return service_get_checked<library_activity_scope>();
    }
};

// Components that want to know when library activity begins and ends.
class library_activity_notify : public service_base {
    TAM_SERVICE_INTERFACE(library_activity_notify, service_base,
                          {0xD8AE7613, 0x7577, 0x4192, {0x8F, 0xA4, 0x2D, 0x8F, 0x7E, 0xC6, 0x06, 0x38}})
public:
    // Position 3. true when the first scope opened, false when the last
    // closed. Main thread.
    virtual void on_library_activity(bool active) = 0;
};
