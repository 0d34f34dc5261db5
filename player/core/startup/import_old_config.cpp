/*
 * Migrates an older profile once, guarded by a version number in the config store.
 * import_old_config looks for old folders and passes run_import to run_import_job, which runs it
 * behind a modal progress window and reports whether it reached its end. The job imports
 * playlists, repairs their MP4 references and then imports the index data, going back to the main
 * thread for playlist access. Only after success, or when there was nothing to import, is the
 * version written and the removal of the old playlist folders queued.
 */
#include "player/core/startup/import_old_config.h"

#include <filesystem>
#include <istream>
#include <ostream>
#include <set>
#include <string>

#include "foundation/zcl/stringLite.h"
#include "foundation/zcl/utf8.h"
#include "platform/shared/terminal_streams.h"
#include "platform/ui/core/input.h"
#include "player/core/services/main_thread_callback.h"
#include "player/core/services/serializer.h"
#include "player/core/startup/app_exceptions.h"
#include "player/core/startup/startup_state.h"
#include "player/core/ui/startup_dialogs.h"
#include "sdk/config/config_store.h"
#include "sdk/config/old_profile_import.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/input/input.h"
#include "sdk/metadb/metadb.h"
#include "sdk/metadb/metadb_io.h"
#include "sdk/playlist/playlist.h"
#include "sdk/playlist/playlist_helpers.h"
#include "sdk/playlist/playlist_refresh.h"
#include "sdk/service/exceptions.h"
#include "sdk/threads/main_thread_calls.h"

namespace tlyn {

using namespace tamberlyne_io;

namespace {

// The old playlist folders, newest layout first.
constexpr const char* kOldPlaylistFolders[] = {"playlists-v1.4", "playlists-v1.3", "playlists"};

// The error code overload keeps a missing or unreadable path from throwing; it simply counts as no
// folder.
bool folder_exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

// Runs the job on the worker and notes whether it ran to its end.
class import_job_callback : public threaded_process_callback {
public:
    import_job_callback(const import_job& job, bool& completed) : m_job(job), m_completed(completed) {}
    void run(threaded_process_status& status, abort_callback& abort) override {
        m_job(status, abort);
        // Reached only when the job returns normally. If it throws, the flag stays false, which is
        // how run_import_job tells a failed job from a finished one.
        m_completed = true;
    }

private:
    // Both are references to objects of run_import_job and its caller, so they must outlive the
    // modal run.
    const import_job& m_job;
    bool& m_completed;
};

// Info of re-read files, committed in batches on the main thread.
class rechapter_batch {
public:
    void add(const char* path, input_info_reader& reader, abort_callback& abort) {
        // Created with the first file of a batch; commit releases it, so the next batch starts
        // with a new list.
        if (m_hints.is_empty()) m_hints = metadb_io::get()->create_hint_list();
        const service_ptr_t<metadb> database = metadb::get();
        // Takes a handle for every subsong the file has now, not just those the playlists name,
        // because the refresh puts the current tracks in place of the old entries.
        for (uint32_t i = 0, count = reader.get_subsong_count(); i < count; ++i)
            m_handles.add_item(database->handle_create(playable_location(path, reader.get_subsong(i))));
        m_hints->add_hint_reader(path, &reader, abort);
    }
    void commit(abort_callback& abort) {
        // Makes the final commit harmless when nothing was gathered since the last one, for
        // example after exactly 2000 readable files.
        if (m_hints.is_empty() && m_handles.get_count() == 0) return;
        inMainThreadSynchronous(
            [this] {
                // The hints are finished before the playlists are refreshed, so the info of the
                // new tracks is handed over first.
                if (m_hints.is_valid()) m_hints->on_done();
                playlist_refresh_subsongs(*playlist_manager::get(), m_handles);
            },
            abort);
        m_handles.remove_all();
        m_hints.release();
    }

private:
    metadb_handle_list_t m_handles;
    service_ptr_t<metadb_hint_list> m_hints;
};

void run_import(const std::string& profile, threaded_process_status& status, abort_callback& abort) {
    const service_ptr_t<old_profile_import> importer = old_profile_import::get();
    status.show_item("Playlists...");
    for (const char* name : kOldPlaylistFolders) {
        const std::string folder = profile + "/" + name;
        if (!folder_exists(folder)) continue;
        // Compares pointers, not text: name is a copy of the array's own element, so this is true
        // only for the first entry, "playlists-v1.4". The break leaves older folders unread once a
        // newer one is found.
        importer->import_playlists(folder.c_str(), name == kOldPlaylistFolders[0], abort);
        break;
    }
    // Must follow the playlist import, since it works on whatever the playlists hold at this
    // point.
    rechapter_mp4_fix(abort, status);
    status.show_item("Media library...");
    importer->import_index_data(profile.c_str(), abort);
}

// Removes the old playlist folders, in the background.
void remove_old_playlist_folders(const std::string& profile) {
    // The profile path is captured by value because the task may run after the caller has
    // returned. The "index-data" folder is not among those removed.
    sharedSerializer().addTask([profile] {
        for (const char* name : {"playlists", "playlists-v1.3", "playlists-v1.4"}) {
            std::error_code ignored; // a folder that is gone is skipped
            std::filesystem::remove_all(profile + "/" + name, ignored);
        }
    });
}

} // namespace

bool run_import_job(const import_job& job) {
    bool completed = false;
    service_ptr_t<threaded_process_callback> callback = new service_impl_t<import_job_callback>(job, completed);
    const bool ended = threaded_process::get()->run_modal(
        callback, threaded_process::flag_allow_abort | threaded_process::flag_item_line, {}, "Importing old data");
    // Comes before the check below, so the queued callbacks run even when the job was aborted and
    // start-up is about to end.
    tlyn_core::run_main_thread_callbacks(false);
    if (!ended) throw exception_shutdownrequest();
    return completed;
}

void rechapter_mp4_fix(abort_callback& abort, threaded_process_status& status) {
    metadb_handle_list_t items;
    inMainThreadSynchronous([&] { playlist_helpers::all_playlists_items(*playlist_manager::get(), items); },
                            abort);
    // A set, so a file with twelve chapters in several playlists is opened and read once.
    std::set<std::string> paths;
    for (const metadb_handle_ptr& item : items) {
        const playable_location& location = item->get_location();
        // Subsong 0 alone does not mark a file as chaptered, so such items are passed over.
        if (location.get_subsong() == 0) continue;
        const char* path = location.get_path();
        const zcl::stringLite extension = filesystem::g_get_extension(path);
        if ((zcl::stricmp_ascii_equal(extension.c_str(), "mp4") || zcl::stricmp_ascii_equal(extension.c_str(), "m4a")) &&
            !filesystem::g_is_remote(path))
            paths.insert(path);
    }

    rechapter_batch batch;
    std::size_t i = 0;
    for (const std::string& path : paths) {
        ++i;
        if (i % 100 == 0)
            status.show_item(("Fixing MP4 playlist references: " + std::to_string(i) + " of " +
                              std::to_string(paths.size()))
                                 .c_str());
        try {
            service_ptr_t<input_info_reader> reader;
            input_entry::g_open_for_info_read(reader, file_ptr(), path.c_str(), abort);
            if (reader.is_valid()) batch.add(path.c_str(), *reader, abort);
        } catch (const exception_io&) {
            // A file that is gone or unreadable keeps its entries.
        }
        // Limits how much is held between commits: 2500 files are committed after 1000 and 2000,
        // and the last 500 by the call after the loop. Files that could not be read count too.
        if (i % 1000 == 0) batch.commit(abort);
    }
    batch.commit(abort);
}

void import_old_config() {
    const service_ptr_t<configStore> config = configStore::get();
    // A missing key reads as 0, which is below 2000, so a profile without the setting goes on to
    // the check for old data.
    if (config->getConfigInt(config_version_key, 0) >= config_version_current) return;
    const std::string profile = tlyn_core::g_startup_state().profile_path;

    bool has_old_data = folder_exists(profile + "/index-data");
    for (const char* name : kOldPlaylistFolders)
        has_old_data = has_old_data || folder_exists(profile + "/" + name);
    // With no old data the job is skipped and the version is recorded straight away. When the job
    // fails or throws, the lines below are not reached.
    if (has_old_data &&
        !run_import_job([&](threaded_process_status& status, abort_callback& abort) { run_import(profile, status, abort); }))
        return; // tried again at the next start; the old folders stay

    // Recorded before the removal is queued; the folders are given up only once the import is
    // known to have finished.
    config->setConfigInt(config_version_key, config_version_current);
    remove_old_playlist_folders(profile);
}

bool first_run_import_question() {
    // Checked before either form of the question, so quiet mode shows neither the dialog nor the
    // terminal text.
    if (tlyn_core::g_startup_state().quiet_mode) throw exception_shutdownrequest();
    if (tlyn_core::display_available()) return tlyn_core::first_run_dialog(ui::GetActiveWindow());
    platform::terminal_err()
        << "tamberlyne\n"
           "Welcome to tamberlyne 2.0\n"
           "  i - Import the old settings, playlists and media library. Importing large playlists may "
           "take a few minutes.\n"
           "  f - Start with a fresh configuration.\n"
           "The old configuration files will not be changed; the old version can be used again at any "
           "time.\n";
    for (;;) {
        platform::terminal_err() << "Your choice: " << std::flush;
        std::string line;
        // End of input counts as closing the question; without this the loop would ask forever.
        if (!std::getline(platform::terminal_in(), line)) throw exception_shutdownrequest();
        // Strips trailing spaces and carriage returns only: "i \r" becomes "i" and is accepted,
        // while " i" or an empty line is asked again.
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
            line.pop_back();
        if (line == "i" || line == "I") return true;
        if (line == "f" || line == "F") return false;
        platform::terminal_err() << "Please answer i or f.\n";
    }
}

} // namespace tlyn
