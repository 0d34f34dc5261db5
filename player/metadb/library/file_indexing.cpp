// Indexing of one file of a watched folder: its tracks from the decoder that
// opens it (or from the members of an archive), their tags handed to the
// track database as hints, the tracks and decoder stored in the content
// store, and the failures written to the library error log.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/shared/crash_info.h"
#include "platform/shared/panic_handler.h"
#include "player/metadb/library/folder_tree.h"
#include "player/metadb/library/library_error_log.h"
#include "sdk/exceptions.h"
#include "sdk/file_info.h"
#include "sdk/filesystem/archive.h"
#include "sdk/filesystem/file_lock.h"
#include "sdk/input_manager_v3.h"
#include "sdk/location_key.h"
#include "sdk/metadb_io.h"

namespace tlyn_library {

using namespace tamberlyne_io;

namespace {

// A file on disk may hold an archive that holds tracks; one level deeper is
// not looked into.
constexpr int file_depth = 2;

std::atomic<int64_t> g_slow_file_ms{10000};

// Writes the "takes too long" entry when the decode step outlives the limit.
// The wait runs on its own thread and only writes to the error log.
class slow_file_watch {
public:
    explicit slow_file_watch(std::string path) : m_path(std::move(path)) {
        const auto limit = std::chrono::milliseconds(g_slow_file_ms.load());
        m_thread = std::thread([this, limit] {
            std::unique_lock<std::mutex> lock(m_lock);
            if (m_wake.wait_for(lock, limit, [this] { return m_done; })) return;
            lock.unlock();
            tlyn::libraryLog::logLibraryError(m_path.c_str(), "Processing this file takes too long");
        });
    }
    ~slow_file_watch() {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    slow_file_watch(const slow_file_watch&) = delete;
    slow_file_watch& operator=(const slow_file_watch&) = delete;

private:
    std::string m_path;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_thread;
};

bool same_stats(const t_filestats& a, const t_filestats& b) {
    return a.m_size == b.m_size && a.m_timestamp == b.m_timestamp;
}

} // namespace

void set_slow_file_limit_for_tests(int64_t milliseconds) {
    g_slow_file_ms = milliseconds;
}

std::vector<GUID> installed_decoder_guids() {
    std::vector<GUID> out;
    service_ptr_t<input_manager_v3> manager;
    service_ptr found;
    if (!std_api_try_get(found, input_manager::class_guid) || !found->service_query_t(manager)) return out;
    input_entry_list entries;
    manager->enum_inputs(entries);
    for (const auto& entry : entries) {
        const GUID guid = input_entry_get_input_guid(entry);
        if (guid != zcl::guid_null) out.push_back(guid);
    }
    return out;
}

bool TreeOpState::UpdateFile() {
    std::vector<stored_track> entries;
    uint64_t file_time = 0;
    if (!is_hidden_and_skipped(m_owner.store.get_attribs(m_current_id))) {
        try {
            entries = ReadFileTracks(file_time);
        } catch (const exception_aborted&) {
            throw;
        } catch (const exception_io_sharing_violation&) {
            return false;
        } catch (const exception_io_unsupported_format&) {
            entries.clear();
        } catch (const exception_io_data& e) {
            entries.clear();
            tlyn::libraryLog::logLibraryError(m_path.c_str(), e.what());
        } catch (const exception_io_not_found&) {
            entries.clear();
            file_time = 0;
        } catch (const std::exception& e) {
            entries.clear();
            file_time = 0;
            ThrowIfAborted();
            tlyn::libraryLog::logLibraryError(m_path.c_str(), e.what());
        }
    }
    ThrowIfAborted();
    try {
        ReplaceFileTracks(entries);
    } catch (const sqliteError&) {
        throw;
    } catch (const exception_aborted&) {
        throw;
    } catch (const std::exception& e) {
        tlyn::libraryLog::logLibraryError(m_path.c_str(), e.what());
    }
    m_owner.store.set_timestamp(m_current_id, file_time);
    return true;
}

std::vector<stored_track> TreeOpState::ReadFileTracks(uint64_t& file_time) {
    file_time = 0;
    ThrowIfAborted();
    if (is_never_indexed_name(filesystem::g_get_file_name(m_path.c_str()).c_str())) return {};
    // Should reading the file bring the program down, the crash log names it.
    const std::string event = "Media library index: " + m_path;
    uPrintCrashInfo_OnEvent(event.c_str(), static_cast<std::ptrdiff_t>(event.size()));
    file_lock::ptr lock;
    service_ptr found;
    if (std_api_try_get(found, file_lock_manager::class_guid))
        lock = static_cast<file_lock_manager*>(found.get_ptr())
                   ->acquire(m_path.c_str(), file_lock_manager::lock_read, *m_owner.abort);
    file_ptr file;
    m_owner.filesystem->open(file, m_path.c_str(), open_mode_read, *m_owner.abort);
    file_time = file->get_timestamp(*m_owner.abort);
    if (file_time == filetimestamp_invalid) file_time = 0;
    return listMediaEntries(m_path, file, file_depth);
}

std::vector<stored_track> TreeOpState::listMediaEntries(const std::string& path, const file_ptr& file,
                                                        int depth) {
    if (depth <= 0) return {};
    ThrowIfAborted();
    if (!m_owner.IsPathWanted(path.c_str())) return {};
    if (depth > 1) {
        bool claimed = false;
        std::vector<stored_track> members = listArchiveEntries(path, file, depth, claimed);
        if (claimed) return members;
    }
    return decodeEntries(path, file);
}

std::vector<stored_track> TreeOpState::listArchiveEntries(const std::string& path, const file_ptr& file,
                                                          int depth, bool& claimed) {
    service_enum_t<filesystem> services;
    service_ptr_t<filesystem> fs;
    while (services.next(fs)) {
        service_ptr_t<archive_v2> format;
        if (!fs->service_query_t(format) || !format->is_our_archive(path.c_str())) continue;
        claimed = true;
        std::vector<stored_track> collected;
        try {
            if (file.is_valid()) file->reopen(*m_owner.abort);
            format->archive_list(
                path.c_str(), file,
                [&](const char* member, const t_filestats&, const file_ptr& reader) {
                    ThrowIfAborted();
                    try {
                        file_ptr item = reader;
                        if (item.is_empty()) format->open(item, member, open_mode_read, *m_owner.abort);
                        std::vector<stored_track> found = listMediaEntries(member, item, depth - 1);
                        collected.insert(collected.end(), found.begin(), found.end());
                    } catch (const exception_io_unsupported_format&) {
                    } catch (const exception_aborted&) {
                        throw;
                    } catch (const std::exception& e) {
                        ThrowIfAborted();
                        tlyn::libraryLog::logLibraryError(member, e.what());
                    }
                    return true;
                },
                true, *m_owner.abort);
            return collected;
        } catch (const exception_io_data&) {
            // Not this format after all: the next archive service may know it.
        }
    }
    return {};
}

namespace {

// Should a decoder bring the program down, the library error log names the
// file, so that the next run's user learns which file to remove.
class decode_panic_note : public PanicHandler {
public:
    explicit decode_panic_note(const std::string& path) : m_path(path) {}
    void OnPanic() override {
        tlyn::libraryLog::logLibraryErrorInternal(
            m_path.c_str(), "The application closed abnormally while processing this file", true);
    }

private:
    const std::string& m_path;
};

} // namespace

std::vector<stored_track> TreeOpState::decodeEntries(const std::string& path, const file_ptr& file) {
    decode_panic_note panic_note(path);
    uPanicHandlerScope panic_scope(panic_note);
    slow_file_watch watch(path);
    service_ptr_t<input_manager> manager = service_get_checked<input_manager>();
    GUID decoder{};
    service_ptr object =
        manager->open(input_info_reader::class_guid, file, path.c_str(), *m_owner.abort, &decoder);
    service_ptr_t<input_info_reader> reader;
    service_query_forced(reader, object);
    if (reader.is_empty()) throw exception_io_unsupported_format();
    const uint32_t count = reader->get_subsong_count();
    const t_filestats stats = reader->get_file_stats(*m_owner.abort);
    std::vector<stored_track> out;
    service_ptr_t<metadb> db = metadb::get();
    for (uint32_t at = 0; at < count; ++at) {
        ThrowIfAborted();
        const uint32_t subsong = reader->get_subsong(at);
        metadb_handle_ptr handle = db->handle_create(path.c_str(), subsong);
        if (!handle->has_info() || !same_stats(handle->get_file_stats(), stats)) {
            file_info_impl info;
            reader->get_info(subsong, info, *m_owner.abort);
            if (m_hints.is_empty()) m_hints = metadb_io::get()->create_hint_list();
            m_hints->add_hint(handle, info, t_filestats2::from_legacy(stats), true);
            ++hint_count;
        }
        out.push_back({handle, decoder});
    }
    return out;
}

void TreeOpState::ReplaceFileTracks(const std::vector<stored_track>& entries) {
    content_store& store = m_owner.store;
    const handle_set before = HandlesOfNames(store.list_file_track_names(m_current_id));
    store.replace_file_tracks(m_current_id, entries);
    handle_set now;
    for (const stored_track& entry : entries)
        now.insert(entry.handle);
    for (const metadb_handle_ptr& handle : now)
        if (!before.count(handle)) {
            removed.erase(handle);
            added.insert(handle);
        }
    for (const metadb_handle_ptr& handle : before)
        if (!now.count(handle)) {
            added.erase(handle);
            removed.insert(handle);
        }
}

} // namespace tlyn_library
