// The library manager: running folders, folder entries, membership and scope
// questions, status texts and the reset.
#include "player/metadb/library/library_manager_impl.h"

#include <cstring>

#include "foundation/zcl/stringLite.h"
#include "player/core/components/component_manager.h"
#include "sdk/ui_control.h"
#include "player/core/startup/startup_state.h"
#include "player/metadb/library/library_callbacks.h"
#include "sdk/service/abort_callback.h"
#include "sdk/service/console.h"
#include "sdk/service/exceptions.h"
#include "sdk/filesystem/filesystem.h"

using namespace tamberlyne_io;

namespace tlyn_library {

namespace {

// The media library page of the preferences.
constexpr GUID library_preferences_page = {
    0x2D269FA9, 0x6F78, 0x4CEC, {0x9F, 0x1F, 0x0A, 0x17, 0x6E, 0xFC, 0xE7, 0x7A}};

// Only these two bits survive in a folder's stored state. The watcher's first start, and the
// restarts made by init, still receive the configured flags unmasked.
constexpr uint32_t kept_flags = folder_flag_no_rescan_at_start | folder_flag_no_monitoring;
// With the 0.01 s wait after each failure, 100 attempts add up to about one second of waiting
// before reset gives up.
constexpr int reset_attempts = 100;

// Copies the set into a list, in address order rather than path order. The copy lets callers empty
// the set before the callbacks run.
metadb_handle_list_t list_of(const std::set<metadb_handle_ptr, handle_address_less>& items) {
    metadb_handle_list_t out;
    for (const metadb_handle_ptr& item : items)
        out.add_item(item);
    return out;
}

// A watched folder is watched without its trailing separator, unless that
// would change what it names: the root, "//" and "x:/" keep it.
std::string without_trailing_separator(const std::string& path) {
    filesystem::ptr fs = filesystem::g_get_interface(path.c_str());
    // A path that no file system claims is returned unchanged. The size test also protects the
    // size() - 2 index further down, which needs at least two characters.
    if (fs.is_empty() || path.size() <= 1) return path;
    const char separator = fs->get_separator_();
    if (path.back() != separator) return path;
    const char before = path[path.size() - 2];
    if (before == separator || before == ':') return path;
    return path.substr(0, path.size() - 1);
}

filesystem::ptr local_filesystem_for(const std::string& folder) {
    return filesystem::g_get_interface_checked(folder.c_str());
}

} // namespace

// ---- Folder entries ----

library_folder_entry::library_folder_entry(std::string restrict_text_, std::string exclude_text_)
    : restrict_text(std::move(restrict_text_)), exclude_text(std::move(exclude_text_)) {}

bool library_folder_entry::accepts_path(const char* path) {
    return library_path_filter(path, restrict_text, exclude_text);
}

void library_folder_entry::set_filters(std::string restrict_text_, std::string exclude_text_) {
    restrict_text = std::move(restrict_text_);
    exclude_text = std::move(exclude_text_);
}

void library_folder_entry::get_filter_text(zcl::string_base& out) {
    const std::string text = restrict_text + "\n" + exclude_text;
    out.set_bounded(text.c_str(), text.size());
}

// Inserting into the set tells new tracks from known ones. If the folder holds A and the list is
// [A, B], only [B] is announced; a list naming B twice also announces it once. When every insert
// succeeded, the caller's list is passed on as it is.
void library_folder_entry::on_items_added(const metadb_handle_list_t& list) {
    if (removed || !services_available) return;
    metadb_handle_list_t added;
    bool any_present = false;
    for (std::size_t i = 0; i < list.get_count(); ++i) {
        if (items.insert(list[i]).second) {
            added.add_item(list[i]);
        } else {
            any_present = true;
        }
    }
    callbacks_items_added(any_present ? added : list);
}

void library_folder_entry::on_items_removed(const metadb_handle_list_t& list) {
    if (removed || !services_available) return;
    for (std::size_t i = 0; i < list.get_count(); ++i)
        items.erase(list[i]);
    // The watcher knows the files are gone even when this folder never held
    // them, so the removal goes out for the whole list.
    callbacks_items_removed(list);
}

void library_folder_entry::on_all_items_removed() {
    // The copy must be taken before the clear. Listeners are called afterwards, when this folder
    // no longer holds the items.
    const metadb_handle_list_t all = list_of(items);
    items.clear();
    callbacks_items_removed(all);
}

// Each folder that becomes ready asks the manager to start. The manager returns early until the
// last entry is ready, so the final report is the one that triggers the announcement.
void library_folder_entry::on_ready() {
    ready = true;
    library_manager_impl::get_impl().start();
}

// ---- The service object ----

library_manager* library_manager_impl::instance() {
    static library_manager_impl* object = new library_manager_impl();
    return object;
}

library_manager_impl& library_manager_impl::get_impl() {
    return *static_cast<library_manager_impl*>(instance());
}

// One object answers for the class GUID and for each GUID in library_manager_revisions, so a GUID
// added to that table is accepted here without further change.
bool library_manager_impl::service_query(service_ptr& out, const GUID& guid) {
    bool ours = guid == library_manager::class_guid;
    for (const GUID& revision : library_manager_revisions)
        ours = ours || guid == revision;
    if (!ours) return false;
    out = static_cast<service_base*>(this);
    return true;
}

// Does one set lookup per folder and compares handles by object address, not by path. It answers
// what the folders hold now, whereas is_item_addable asks whether the path is in scope and never
// looks at the items.
bool library_manager_impl::is_item_in_library(const metadb_handle_ptr& item) {
    core_api::ensure_main_thread();
    for (library_folder_entry* entry : entries) {
        if (entry->items.count(item) != 0) return true;
    }
    return false;
}

bool library_manager_impl::is_item_addable(const metadb_handle_ptr& item) {
    return library_path_in_scope(item->get_location().get_path());
}

bool library_manager_impl::is_path_addable(const char* path) {
    return library_path_in_scope(path);
}

bool library_manager_impl::get_relative_path(const metadb_handle_ptr& item, zcl::string_base& out) {
    return library_relative_path(item->get_location().get_path(), out);
}

// A track held by two folders is reported once for each. The callback runs while the live sets are
// being walked, so it must not remove items or entries.
void library_manager_impl::enum_items(enum_callback& callback) {
    core_api::ensure_main_thread();
    for (library_folder_entry* entry : entries) {
        for (const metadb_handle_ptr& item : entry->items)
            callback.on_item(item);
    }
}

void library_manager_impl::get_all_items(metadb_handle_list_t& out) {
    core_api::ensure_main_thread();
    // Collected in a local list first, so the caller's list is emptied only once everything has
    // been gathered. As in enum_items, a track held by two folders appears twice.
    metadb_handle_list_t all;
    for (library_folder_entry* entry : entries) {
        for (const metadb_handle_ptr& item : entry->items)
            all.add_item(item);
    }
    out.remove_all();
    zcl::list_append_list(out, all);
}

// Says only that at least one folder is configured, not that a watcher is running for it.
bool library_manager_impl::is_library_enabled() {
    std::shared_lock lock(library_config_lock());
    return !library_config().folders.empty();
}

void library_manager_impl::show_preferences() {
    if (tlyn_core::g_startup_state().safe_mode) return;
    service_ptr_t<ui_control> ui;
    if (!std_api_try_get(ui)) {
        console_broadcast("Media library: no preferences are available.");
        return;
    }
    ui->show_preferences(library_preferences_page);
}

void library_manager_impl::rescan() {
    for (auto& [path, state] : folders) {
        // Clearing the no-rescan bit makes this restart scan even for folders set to skip the scan
        // at start. The stored flags are not changed, so the setting itself survives.
        if (state.watcher.is_valid()) state.watcher->restart(state.flags & ~folder_flag_no_rescan_at_start);
    }
}

void library_manager_impl::rescan_async(const core_window_handle&, completion_notify::ptr notify) {
    completion_notify::g_signal_completion_async(notify, 1);
}

void library_manager_impl::check_dead_items_async(const core_window_handle&, completion_notify::ptr notify) {
    completion_notify::g_signal_completion_async(notify, 1);
}

void library_manager_impl::register_callback(library_callback_dynamic* callback) {
    callbacks_register(callback);
}

void library_manager_impl::unregister_callback(library_callback_dynamic* callback) {
    callbacks_unregister(callback);
}

void library_manager_impl::register_callback_v2(library_callback_dynamic_v2* callback) {
    callbacks_register_v2(callback);
}

void library_manager_impl::unregister_callback_v2(library_callback_dynamic_v2* callback) {
    callbacks_unregister_v2(callback);
}

bool library_manager_impl::test_state(const GUID& state) {
    return state == library_state_modifying && modification_flag;
}

void library_manager_impl::set_callback_priority(library_callback_dynamic_v2* callback, double priority) {
    callbacks_set_priority(callback, priority);
}

// ---- Running folders ----

void library_manager_impl::close_folder(library_folder_state& state) {
    library_folder_entry* entry = state.entry.get_ptr();
    // An entry already marked as removed is skipped, so closing a folder twice announces its
    // removal once.
    if (entry == nullptr || entry->removed) return;
    // Set before the callbacks run, so that additions and removals reported from here on are
    // dropped by the entry.
    entry->removed = true;
    const metadb_handle_list_t all = list_of(entry->items);
    callbacks_items_removed(all);
    // The set holds raw pointers, so the entry has to leave it before the caller erases the folder
    // state, whose service pointer may be the last reference.
    entries.erase(entry);
}

void library_manager_impl::create_watcher(library_folder_state& state, const std::string& path,
                                          uint32_t flags, const std::string& data_folder) {
    const t_ML_config config = library_config_copy();
    service_ptr_t<library_folder_entry> entry =
        new service_impl_t<library_folder_entry>(config.restrict_text, config.exclude_text);
    // Registered before the watcher starts, so that start() already counts this folder among those
    // it must wait for.
    entries.insert(entry.get_ptr());
    state.entry = entry;
    state.flags = flags & kept_flags;
    state.filter_text = config.filter_text();

    // The watcher is stored only after its start has returned. A start that throws leaves
    // state.watcher empty, and init recognises the failure by that.
    auto attempt = [&](const std::string& folder) {
        service_ptr_t<media_folder_watcher> watcher = library_watcher_create(entry);
        watcher->start(path.c_str(), folder.c_str(), flags);
        state.watcher = watcher;
    };
    try {
        try {
            attempt(data_folder);
        } catch (const exception_io&) {
            // With no data folder there is nothing left to fall back to, so the error goes on to
            // the outer handler, as does one thrown by the second attempt.
            if (data_folder.empty()) throw;
            // Without its content store the folder can still be watched.
            attempt(std::string());
        }
    } catch (const std::exception& e) {
        // The failure ends here as text and is not thrown on, so one folder that cannot be watched
        // does not keep init from handling the rest.
        state.error_text = e.what();
    }
}

// Works in two passes: first it drops running folders that the configuration no longer lists, then
// it goes through the configured ones, adjusting those that already run and creating the others.
// Working from a copy of the configuration means no lock is held while watchers start.
void library_manager_impl::init() {
    core_api::ensure_main_thread();
    const std::string profile_library = library_profile_folder();
    filesystem::ptr local = local_filesystem_for(profile_library);
    const t_ML_config config = library_config_copy();

    for (auto it = folders.begin(); it != folders.end();) {
        bool listed = false;
        for (const library_folder_setting& setting : config.folders)
            listed = listed || setting.path == it->first;
        if (listed) {
            ++it;
            continue;
        }
        // Must come before the erase: it announces the removals and takes the raw pointer out of
        // the entry set while the state still exists.
        close_folder(it->second);
        it = folders.erase(it);
    }

    local->make_directory_(profile_library.c_str(), g_abort_dummy);

    const std::string filter_text = config.filter_text();
    std::set<std::string> handled;
    for (const library_folder_setting& setting : config.folders) {
        auto [it, inserted] = folders.try_emplace(setting.path);
        library_folder_state& state = it->second;
        if (!inserted) {
            // A path listed twice is handled by its first occurrence.
            if (handled.count(setting.path) != 0) continue;
            const bool filters_changed = filter_text != state.filter_text;
            if (filters_changed) {
                // The watcher's thread reads the entry's filter texts without a lock, so it has to
                // be stopped before set_filters replaces them.
                if (state.watcher.is_valid()) state.watcher->stop();
                state.filter_text = filter_text;
                state.entry->set_filters(config.restrict_text, config.exclude_text);
            }
            // The previous flags are needed below to tell whether the monitoring bit changed.
            const uint32_t old_flags = state.flags;
            state.flags = setting.flags & kept_flags;
            if (state.watcher.is_empty()) continue;
            if (filters_changed) {
                // New filters can change which files belong to the folder, so this restart uses
                // the configured flags without forcing the no-rescan bit.
                state.watcher->restart(setting.flags);
            } else if (((old_flags ^ setting.flags) & folder_flag_no_monitoring) != 0) {
                // The XOR leaves the monitoring bit set only when the old and new settings differ
                // in it. Switching monitoring needs no new scan, so the no-rescan bit is added. A
                // change to the no-rescan bit alone restarts nothing and is merely stored.
                state.watcher->restart(setting.flags | folder_flag_no_rescan_at_start);
            }
            continue;
        }

        handled.insert(setting.path);
        // Only the watcher sees the shortened path. The folder map, the failure map and the
        // content store name keep the configured spelling, so folder_status must be asked with
        // that spelling.
        const std::string watched = without_trailing_separator(setting.path);
        const std::string data_folder =
            profile_library + "/" + library_content_store_name(setting.path.c_str());
        local->make_directory_(data_folder.c_str(), g_abort_dummy);
        create_watcher(state, watched, setting.flags, data_folder);
        if (state.watcher.is_empty()) {
            if (!state.error_text.empty()) failed_folders[setting.path] = state.error_text;
            // Undoes what create_watcher registered. The raw pointer goes first, because erasing
            // the map element destroys state and may free the entry. Since the folder is then
            // absent from the map, the next init tries it again.
            entries.erase(state.entry.get_ptr());
            folders.erase(it);
        } else {
            failed_folders.erase(setting.path);
        }
    }
}

// Goes through at most once per run. With no entries the loop has nothing to wait for and the
// announcement follows at once.
void library_manager_impl::start() {
    if (core_api::is_shutting_down() || started) return;
    for (library_folder_entry* entry : entries) {
        if (!entry->ready) return;
    }
    // Set before the callbacks, so that listeners asking is_initialized get true and a nested call
    // to start returns without announcing again.
    started = true;
    callbacks_ensure_built();
    callbacks_library_initialized();
    component_manager::init_stage_dispatch(40);
}

// Only the watchers stop. Folders, entries and items stay in place, so membership questions can
// still be answered afterwards.
void library_manager_impl::shutdown() {
    for (auto& [path, state] : folders) {
        if (state.watcher.is_valid()) state.watcher->stop();
    }
}

// Monitoring, idle and error states do not count as busy, nor does a folder without a watcher.
bool library_manager_impl::is_busy() {
    for (auto& [path, state] : folders) {
        service_ptr_t<media_folder_watcher> watcher = state.watcher;
        if (watcher.is_empty()) continue;
        const int32_t value = watcher->get_state();
        if (value == watcher_initializing || value == watcher_indexing_files || value == watcher_reading_tags)
            return true;
    }
    return false;
}

std::string library_manager_impl::folder_status(const std::string& path) {
    if (auto it = folders.find(path); it != folders.end()) {
        service_ptr_t<media_folder_watcher> watcher = it->second.watcher;
        // A running folder without a watcher is treated as being in the error state, and a state
        // value not listed here also ends in "Error!".
        switch (watcher.is_valid() ? watcher->get_state() : watcher_error) {
        case watcher_initializing:
            return "Initializing...";
        case watcher_indexing_files:
            return "Indexing files...";
        case watcher_reading_tags:
            return "Reading tags...";
        case watcher_monitoring:
            return "Monitoring";
        case watcher_idle:
            return "Idle";
        default:
            return "Error!";
        }
    }
    // Reached only for paths that are not running. A stored text of "Access denied" gives "Init
    // error: Access denied"; a path in neither map is still waiting for init.
    if (auto it = failed_folders.find(path); it != failed_folders.end()) return "Init error: " + it->second;
    return "Waiting";
}

void library_manager_impl::reset(filesystem& fs, abort_callback& abort) {
    core_api::ensure_main_thread();
    for (auto& [path, state] : folders)
        close_folder(state);
    folders.clear();
    library_config_install(library_config_defaults());

    const std::string folder = library_profile_folder();
    std::string last_error;
    for (int attempt = 0; attempt < reset_attempts; ++attempt) {
        try {
            fs.remove_object_recur(folder.c_str(), abort);
            return;
        } catch (const exception_io_not_found&) {
            // A folder that is already gone is the wanted result, so it counts as success.
            return;
        } catch (const exception_aborted&) {
            // This handler has to stand before the general one, which would otherwise record the
            // abort as a failed attempt and retry.
            throw;
        } catch (const std::exception& e) {
            // Only the most recent error is kept, and it is the one the console message shows.
            last_error = e.what();
        }
        abort_sleep(abort, 0.01);
    }
    // Giving up quietly would look like a reset that worked, and the next
    // start would reuse the old content stores.
    console_broadcast(("Media library reset: could not remove " + folder + ": " + last_error).c_str());
}

// Clears the containers directly: no removal is announced to listeners and no watcher is told to
// stop.
void library_manager_impl::reset_for_tests() {
    folders.clear();
    failed_folders.clear();
    entries.clear();
    started = false;
    modification_flag = false;
}

} // namespace tlyn_library
