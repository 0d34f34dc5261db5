// The library manager: one entry and one watcher per watched folder, the
// membership, scope and status questions, and the hand-over of every change
// to the library callbacks.
//
// The folder map, the failed-folder map, the entry set and the flags belong
// to the main thread and take no lock; the configuration questions only read
// the configuration under its shared lock and may be asked from any thread.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "player/metadb/library/library_config.h"
#include "player/metadb/library/library_folder_client.h"
#include "sdk/metadb/library_manager.h"

namespace tamberlyne_io {
class abort_callback;
class filesystem;
} // namespace tamberlyne_io

namespace tlyn_library {

// Orders handles by the address of their object.
struct handle_address_less {
    bool operator()(const metadb_handle_ptr& a, const metadb_handle_ptr& b) const noexcept {
        return a.get_ptr() < b.get_ptr();
    }
};

// One watched folder's client: its tracks and its own copy of the filters.
class library_folder_entry : public library_folder_client {
public:
    library_folder_entry(std::string restrict_text, std::string exclude_text);

    bool accepts_path(const char* path) override;
    void on_items_added(const metadb_handle_list_t& items) override;
    void on_items_removed(const metadb_handle_list_t& items) override;
    void on_all_items_removed() override;
    void on_ready() override;
    void get_filter_text(zcl::string_base& out) override;

    // Changed only while the folder's watcher is stopped.
    void set_filters(std::string restrict_text, std::string exclude_text);

    std::set<metadb_handle_ptr, handle_address_less> items;
    std::string restrict_text;
    std::string exclude_text;
    // Set once the folder is dropped; later reports are ignored.
    bool removed = false;
    // Set when the watcher finished its first pass.
    bool ready = false;
};

struct library_folder_state {
    service_ptr_t<media_folder_watcher> watcher;
    service_ptr_t<library_folder_entry> entry;
    // The configured flags masked with 6.
    uint32_t flags = 0;
    std::string filter_text;
    // Why the watcher could not be made.
    std::string error_text;
};

class library_manager_impl final : public library_manager {
public:
    // The one object; never destroyed.
    static library_manager* instance();
    static library_manager_impl& get_impl();

    int release() noexcept override { return 1; }
    int add_ref() noexcept override { return 1; }
    bool service_query(service_ptr& out, const GUID& guid) override;

    bool is_item_in_library(const metadb_handle_ptr& item) override;
    bool is_item_addable(const metadb_handle_ptr& item) override;
    bool is_path_addable(const char* path) override;
    bool get_relative_path(const metadb_handle_ptr& item, zcl::string_base& out) override;
    void enum_items(enum_callback& callback) override;
    void reserved_8(const metadb_handle_list_t&) override {}
    void reserved_9(const metadb_handle_list_t&) override {}
    void reserved_10(const metadb_handle_list_t&) override {}
    void reserved_11(const metadb_handle_list_t&) override {}
    void get_all_items(metadb_handle_list_t& out) override;
    bool is_library_enabled() override;
    void show_preferences() override;
    void rescan() override;
    void reserved_16() override {}
    bool reserved_17() override { return false; }
    void rescan_async(const core_window_handle& parent, completion_notify::ptr notify) override;
    void check_dead_items_async(const core_window_handle& parent, completion_notify::ptr notify) override;
    bool reserved_20() override { return false; }
    bool reserved_21() override { return false; }
    void register_callback(library_callback_dynamic* callback) override;
    void unregister_callback(library_callback_dynamic* callback) override;
    void register_callback_v2(library_callback_dynamic_v2* callback) override;
    void unregister_callback_v2(library_callback_dynamic_v2* callback) override;
    bool is_initialized() override { return started; }
    bool test_state(const GUID& state) override;
    void set_callback_priority(library_callback_dynamic_v2* callback, double priority) override;

    // Brings the running folders in line with the configuration. Throws the
    // file system's I/O error when the library folder or a content-store
    // folder cannot be made. Main thread.
    void init();
    // Announces the library as initialised once every folder is ready. Main
    // thread.
    void start();
    // Stops every watcher. Main thread.
    void shutdown();
    // Whether a watcher is initialising, indexing files or reading tags.
    // Main thread.
    bool is_busy();
    // The status text of one folder. Main thread.
    std::string folder_status(const std::string& path);

    // Drops every folder, installs the default configuration and removes the
    // profile's library-v2.0 folder through fs (up to 100 attempts, waiting
    // 0.01 s on abort between them). Throws exception_aborted when abort is
    // set while retrying. Main thread.
    void reset(tamberlyne_io::filesystem& fs, tamberlyne_io::abort_callback& abort);

    // Forgets every folder and flag, for tests that start over.
    void reset_for_tests();

    bool started = false;
    bool modification_flag = false;
    std::map<std::string, library_folder_state> folders;
    std::map<std::string, std::string> failed_folders;
    std::set<library_folder_entry*> entries;

private:
    library_manager_impl() = default;
    void close_folder(library_folder_state& state);
    void create_watcher(library_folder_state& state, const std::string& path, uint32_t flags,
                        const std::string& data_folder);
};

} // namespace tlyn_library
