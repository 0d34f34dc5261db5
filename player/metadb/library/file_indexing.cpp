// Indexing of one file of a watched folder: its tracks from the decoder that
// opens it (or from the members of an archive), their tags handed to the
// track database as hints, the tracks and decoder stored in the content
// store, and the failures written to the library error log.
#include <atomic>
#include <memory>
#include <thread>

#include "foundation/kv/timer_thread.h"

#include "platform/shared/crash_info.h"
#include "platform/shared/panic_handler.h"
#include "player/metadb/library/folder_tree.h"
#include "player/metadb/library/library_error_log.h"
#include "player/metadb/metadb_info_record.h"
#include "sdk/filesystem/archive/archive.h"
#include "sdk/filesystem/file_lock.h"
#include "sdk/input/input_manager_v3.h"
#include "sdk/metadb/file_info.h"
#include "sdk/metadb/metadb_io.h"
#include "sdk/net/location_key.h"
#include "sdk/service/exceptions.h"

namespace tlyn_library {

using namespace tamberlyne_io;

namespace {

// A file on disk may hold an archive that holds tracks; one level deeper is
// not looked into.
constexpr int file_depth = 2;

// How long one file may take before it is logged as taking too long.
constexpr double slow_file_seconds = 10.0;

// The timers of slow files: the general timer service unless a test gives its
// own.
std::atomic<KV::timerService*> g_slow_file_timers{nullptr};

// Writes the "takes too long" entry once when the decode step outlives the
// limit, from the timer thread while the decode goes on; ending the step
// cancels it.
class slow_file_watch {
public:
    explicit slow_file_watch(const std::string& path) {
        KV::timerService* timers = g_slow_file_timers.load();
        // The timer is periodic; only its first firing counts.
        auto fired = std::make_shared<std::atomic<bool>>(false);
        m_timer =
            (timers ? *timers : KV::globalTimerService()).registerTimer(slow_file_seconds, [path, fired] {
                if (fired->exchange(true)) return;
                tlyn::libraryLog::logLibraryError(path.c_str(), "Processing this file takes too long");
            });
    }

private:
    std::shared_ptr<KV::onLeaving> m_timer;
};

bool same_stats(const t_filestats& a, const t_filestats& b) {
    return a.m_size == b.m_size && a.m_timestamp == b.m_timestamp;
}

} // namespace

void set_slow_file_timers_for_tests(KV::timerService* timers) {
    g_slow_file_timers = timers;
}

bool reads_in_parallel() {
    return g_slow_file_timers.load() == nullptr;
}

std::vector<GUID> installed_decoder_guids() {
    input_entry_list entries;
    service_ptr_t<input_manager_v3> manager;
    service_ptr found;
    if (std_api_try_get(found, input_manager::class_guid) && found->service_query_t(manager)) {
        manager->enum_inputs(entries);
    } else {
        // An older manager cannot list the inputs it uses: every registered
        // input counts.
        service_enum_t<input_entry> all;
        for (service_ptr_t<input_entry> entry; all.next(entry);)
            entries.push_back(entry);
    }
    std::vector<GUID> out;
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
            file_tracks_read read = TakeFileRead();
            file_time = read.file_time;
            for (file_tracks_read::hint& hint : read.hints) {
                if (m_hints.is_empty()) {
                    m_hints = metadb_io::get()->create_hint_list();
                    m_hints->service_query_t(m_record_hints);
                }
                if (m_record_hints.is_valid())
                    m_record_hints->add_hint_record(hint.handle, hint.record, true);
                else
                    m_hints->add_hint(hint.handle, hint.record->info(), t_filestats2::from_legacy(hint.stats),
                                      true);
                ++hint_count;
            }
            if (read.error) std::rethrow_exception(read.error);
            entries = std::move(read.entries);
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

file_tracks_read file_tracks_reader::read(const std::string& path) const {
    file_tracks_read out;
    try {
        throw_exception_aborted(*m_abort);
        if (is_never_indexed_name(filesystem::g_get_file_name(path.c_str()).c_str())) return out;
        // Should reading the file bring the program down, the crash log names
        // it. The line waits in memory (a write for every file would cost
        // more than reading a small one); the crash handler writes it.
        const std::string event = "Media library index: " + path;
        uPrintCrashInfo_OnEventDeferred(event.c_str(), static_cast<std::ptrdiff_t>(event.size()));
        file_lock::ptr lock;
        service_ptr found;
        if (std_api_try_get(found, file_lock_manager::class_guid))
            lock = static_cast<file_lock_manager*>(found.get_ptr())
                       ->acquire(path.c_str(), file_lock_manager::lock_read, *m_abort);
        file_ptr file;
        m_fs->open(file, path.c_str(), open_mode_read, *m_abort);
        out.file_time = file->get_timestamp(*m_abort);
        if (out.file_time == filetimestamp_invalid) out.file_time = 0;
        out.entries = listMediaEntries(path, file, file_depth, out);
    } catch (...) {
        out.entries.clear();
        out.error = std::current_exception();
    }
    return out;
}

std::vector<stored_track> file_tracks_reader::listMediaEntries(const std::string& path, const file_ptr& file,
                                                               int depth, file_tracks_read& out) const {
    if (depth <= 0) return {};
    throw_exception_aborted(*m_abort);
    if (!m_client->accepts_path(path.c_str())) return {};
    if (depth > 1) {
        bool claimed = false;
        std::vector<stored_track> members = listArchiveEntries(path, file, depth, claimed, out);
        if (claimed) return members;
    }
    return decodeEntries(path, file, out);
}

std::vector<stored_track> file_tracks_reader::listArchiveEntries(const std::string& path, const file_ptr& file,
                                                                 int depth, bool& claimed,
                                                                 file_tracks_read& out) const {
    service_enum_t<filesystem> services;
    service_ptr_t<filesystem> fs;
    while (services.next(fs)) {
        service_ptr_t<archive_v2> format;
        if (!fs->service_query_t(format) || !format->is_our_archive(path.c_str())) continue;
        claimed = true;
        std::vector<stored_track> collected;
        try {
            if (file.is_valid()) file->reopen(*m_abort);
            format->archive_list(
                path.c_str(), file,
                [&](const char* member, const t_filestats&, const file_ptr& reader) {
                    throw_exception_aborted(*m_abort);
                    try {
                        file_ptr item = reader;
                        if (item.is_empty()) format->open(item, member, open_mode_read, *m_abort);
                        std::vector<stored_track> found = listMediaEntries(member, item, depth - 1, out);
                        collected.insert(collected.end(), found.begin(), found.end());
                    } catch (const exception_io_unsupported_format&) {
                    } catch (const exception_aborted&) {
                        throw;
                    } catch (const std::exception& e) {
                        throw_exception_aborted(*m_abort);
                        tlyn::libraryLog::logLibraryError(member, e.what());
                    }
                    return true;
                },
                true, *m_abort);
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
// Several files are read at once on different threads; the crash handler
// runs on the thread that crashed, whose file alone is named.
class decode_panic_note : public PanicHandler {
public:
    explicit decode_panic_note(const std::string& path) : m_path(path) {}
    void OnPanic() override {
        if (std::this_thread::get_id() != m_thread) return;
        tlyn::libraryLog::logLibraryErrorInternal(
            m_path.c_str(), "The application closed abnormally while processing this file", true);
    }

private:
    const std::string& m_path;
    const std::thread::id m_thread = std::this_thread::get_id();
};

} // namespace

std::vector<stored_track> file_tracks_reader::decodeEntries(const std::string& path, const file_ptr& file,
                                                            file_tracks_read& read) const {
    decode_panic_note panic_note(path);
    uPanicHandlerScope panic_scope(panic_note);
    slow_file_watch watch(path);
    service_ptr_t<input_manager> manager = service_get_checked<input_manager>();
    GUID decoder{};
    service_ptr object =
        manager->open(input_info_reader::class_guid, file, path.c_str(), *m_abort, &decoder);
    service_ptr_t<input_info_reader> reader;
    service_query_forced(reader, object);
    if (reader.is_empty()) throw exception_io_unsupported_format();
    const uint32_t count = reader->get_subsong_count();
    const t_filestats stats = reader->get_file_stats(*m_abort);
    std::vector<stored_track> out;
    service_ptr_t<metadb> db = metadb::get();
    for (uint32_t at = 0; at < count; ++at) {
        throw_exception_aborted(*m_abort);
        const uint32_t subsong = reader->get_subsong(at);
        metadb_handle_ptr handle = db->handle_create(path.c_str(), subsong);
        if (!handle->has_info() || !same_stats(handle->get_file_stats(), stats)) {
            read.hints.push_back(
                {handle,
                 metadb_info_record_fill([&](file_info& info) { reader->get_info(subsong, info, *m_abort); },
                                         t_filestats2::from_legacy(stats)),
                 stats});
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
