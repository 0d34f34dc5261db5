// What a watched folder's watcher and the library manager say to each other:
// the client interface the watcher reports to (one per folder, made by the
// manager), the watcher's own interface, and the factory through which the
// manager makes watchers.
#pragma once

#include <cstdint>
#include <functional>

#include "sdk/metadb/metadb.h"
#include "sdk/service/service.h"

namespace zcl {
class string_base;
}

namespace tlyn_library {

// The library's side of one watched folder. accepts_path and get_filter_text
// may be called from the watcher's thread (they read only the filter copies,
// which the manager changes only while the watcher is stopped); the four
// reports come on the main thread.
class library_folder_client : public service_base {
    TAM_SERVICE_INTERFACE(library_folder_client, service_base,
                          {0xACE72EE5, 0x7740, 0x4B92, {0x81, 0xC5, 0xD1, 0x7C, 0xE0, 0x36, 0x40, 0x49}})
public:
    // Position 3. The filter test on the folder's own filter copies.
    virtual bool accepts_path(const char* path) = 0;
    // Position 4.
    virtual void on_items_added(const metadb_handle_list_t& items) = 0;
    // Position 5.
    virtual void on_items_removed(const metadb_handle_list_t& items) = 0;
    // Position 6.
    virtual void on_all_items_removed() = 0;
    // Position 7. The watcher's first pass is done.
    virtual void on_ready() = 0;
    // Position 8. The restrict text, a line feed and the exclude text.
    virtual void get_filter_text(zcl::string_base& out) = 0;
};

// Watcher states as get_state reports them.
enum library_watcher_state : int32_t {
    watcher_initializing = 0,
    watcher_indexing_files = 1,
    watcher_reading_tags = 2,
    watcher_monitoring = 3,
    watcher_error = 4,
    watcher_idle = 5,
};

// One watched folder's watcher. Main thread.
class media_folder_watcher : public service_base {
    TAM_SERVICE_INTERFACE(media_folder_watcher, service_base,
                          {0x10A62E42, 0x0ABC, 0x4E1B, {0x86, 0x1D, 0xC0, 0x41, 0x84, 0x13, 0xDA, 0x2D}})
public:
    // Position 3. Begins watching root_path, keeping the content store in
    // data_folder (empty: none). Throws when the watcher cannot start.
    virtual void start(const char* root_path, const char* data_folder, uint32_t flags) = 0;
    // Position 4. One of library_watcher_state. Any thread.
    virtual int32_t get_state() = 0;
    // Position 5. Stops a running pass and starts again with flags.
    virtual void restart(uint32_t flags) = 0;
    // Position 6. Stops a running pass.
    virtual void stop() = 0;
};

// Makes the (not yet started) watcher that reports to client; may throw.
using library_watcher_factory =
    std::function<service_ptr_t<media_folder_watcher>(const service_ptr_t<library_folder_client>& client)>;

// Replaces the factory the manager uses; an empty one restores the default,
// the folder watcher. Main thread.
void set_library_watcher_factory(library_watcher_factory factory);
// Makes a watcher through the current factory. Main thread.
service_ptr_t<media_folder_watcher>
library_watcher_create(const service_ptr_t<library_folder_client>& client);

} // namespace tlyn_library
