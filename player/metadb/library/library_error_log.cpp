// The library error log's files, de-duplication, rotation, listeners and
// entry list.
#include "player/metadb/library/library_error_log.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "foundation/zcl/digests/md5.h"
#include "sdk/filesystem/file.h"
#include "sdk/filesystem/file_lock.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/service/abort_callback.h"
#include "sdk/service/console.h"
#include "sdk/service/core_api.h"
#include "sdk/service/exceptions.h"
#include "sdk/threads/main_thread_calls.h"

namespace {

constexpr uint64_t rotate_above = 524288;
const char* const current_name = "library-error-log.txt";
const char* const previous_name = "library-error-log-previous.txt";

std::mutex g_seen_lock; // guards g_seen and g_run_counter
std::set<uint64_t> g_seen;
uint32_t g_run_counter = 0;
// The open error log window's intake of new lines. Main thread.
std::function<void(const std::string&, uint32_t)> g_line_sink;

// Main thread only.
bool g_known = false;
bool g_has_entries = false;
uint32_t g_next_listener = 0;
std::map<uint32_t, std::function<void()>> g_listeners;

// The log files' "file://" paths in the profile folder, which the local file
// system claims.
std::string log_path(const char* name) {
    std::string profile = core_api::get_profile_path();
    if (profile.compare(0, 7, "file://") == 0) profile.erase(0, 7);
    if (!profile.empty() && profile.back() != '/') profile += '/';
    return "file://" + profile + name;
}

std::string sanitized(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 32) c = '_';
    return out;
}

uint64_t key_of(const std::string& path, const std::string& reason) {
    const std::string bytes = path + '\t' + reason;
    const zcl::md5_digest digest = zcl::md5_of(bytes.data(), bytes.size());
    uint64_t first = 0, last = 0;
    std::memcpy(&first, digest.data(), 8);
    std::memcpy(&last, digest.data() + 8, 8);
    return first ^ last;
}

uint64_t file_time_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    return tamberlyne_io::filetime_from_unix(ns / 1000000000, static_cast<long>(ns % 1000000000));
}

// The file lock of the current log when the lock manager is there.
tamberlyne_io::file_lock::ptr lock_log(unsigned type) {
    service_ptr found;
    if (!std_api_try_get(found, tamberlyne_io::file_lock_manager::class_guid)) return {};
    return static_cast<tamberlyne_io::file_lock_manager*>(found.get_ptr())
        ->acquire(log_path(current_name).c_str(), type, tamberlyne_io::g_abort_dummy);
}

void notify_listeners() {
    const auto copy = g_listeners;
    for (const auto& [id, listener] : copy)
        if (g_listeners.count(id)) listener();
}

// Appends the entries of one log file; a missing file adds nothing, other
// failures are thrown.
void read_file(const std::string& path, std::vector<tlyn_library::library_error_entry>& out) {
    zcl::stringLite content;
    try {
        tamberlyne_io::file_ptr f =
            tamberlyne_io::filesystem::g_open_read(path.c_str(), tamberlyne_io::g_abort_dummy);
        f->read_till_eof(content, SIZE_MAX, tamberlyne_io::g_abort_dummy);
    } catch (const tamberlyne_io::exception_io_not_found&) {
        return;
    }
    const std::string text(content.c_str(), content.length());
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        while (!line.empty() && line.back() == '\r')
            line.pop_back();
        tlyn_library::library_error_entry entry;
        if (tlyn_library::library_error_log_parse_line(line, entry)) out.push_back(std::move(entry));
        at = end + 1;
    }
}

// Appends one line to the current log through the local file system. A log
// that another program holds is not waited for: the entry is lost. Outside a
// crash, a log above the limit first becomes the previous one.
void append_line(const std::string& line, bool in_panic) {
    using namespace tamberlyne_io;
    abort_callback& abort = g_abort_dummy;
    const std::string current = log_path(current_name);
    filesystem::ptr fs = filesystem::g_get_interface_checked(current.c_str());
    file_ptr f;
    try {
        // The first entry of a profile makes the log.
        f = fs->openEx(current.c_str(),
                       filesystem::g_local_path_absent(current.c_str()) ? open_mode_write_new
                                                                        : open_mode_write_existing,
                       abort, 0);
    } catch (const exception_io_not_found&) {
        f = fs->openEx(current.c_str(), open_mode_write_new, abort, 0);
    }
    if (!in_panic && f->get_size(abort) > rotate_above) {
        f = file_ptr();
        fs->move_overwrite_(current.c_str(), log_path(previous_name).c_str(), abort);
        f = fs->openEx(current.c_str(), open_mode_write_new, abort, 0);
    }
    f->seek_ex(0, seek_from_eof, abort);
    f->write(line.data(), line.size(), abort);
}

} // namespace

namespace tlyn {
namespace libraryLog {

void logLibraryErrorInternal(const char* path_text, const char* reason_text, bool in_panic) {
    const uint64_t time = file_time_now();
    const std::string path = path_text ? path_text : "";
    const std::string reason = reason_text ? reason_text : "<null>";
    if (!in_panic) {
        {
            std::lock_guard<std::mutex> guard(g_seen_lock);
            if (!g_seen.insert(key_of(path, reason)).second) return;
        }
        zcl::stringLite display;
        try {
            tamberlyne_io::filesystem::g_get_display_path(path.c_str(), display);
        } catch (const std::exception&) {
            display = path.c_str();
        }
        console_line() << "Media library scan problem: \"" << display.c_str()
                       << "\", reason: " << reason.c_str();
    }
    const std::string line = sanitized(path) + '\t' + sanitized(reason) + '\t' + std::to_string(time) + '\n';
    // The run counter after this entry; 0 when it was lost, so that an open
    // window does not take the line for one in the file.
    uint32_t counter = 0;
    try {
        tamberlyne_io::file_lock::ptr lock;
        if (!in_panic) lock = lock_log(tamberlyne_io::file_lock_manager::lock_write);
        append_line(line, in_panic);
        if (!in_panic) {
            std::lock_guard<std::mutex> guard(g_seen_lock);
            counter = ++g_run_counter;
        }
    } catch (const std::exception&) {
        // The entry is lost; the log is still marked as holding entries.
    }
    if (in_panic) return;
    try {
        tlyn::postToMainThread([line, counter] {
            const bool was_empty = g_known && !g_has_entries;
            g_known = true;
            g_has_entries = true;
            if (was_empty) notify_listeners();
            if (g_line_sink) g_line_sink(line, counter);
        });
    } catch (const std::exception&) {
        // No main-thread queue (shutting down): the flags are read from the
        // file at the next question.
    }
}

} // namespace libraryLog
} // namespace tlyn

namespace tlyn_library {

bool library_error_log_has_entries() {
    if (!g_known) {
        try {
            g_has_entries = tamberlyne_io::filesystem::g_exists(log_path(current_name).c_str(),
                                                                tamberlyne_io::g_abort_dummy);
        } catch (const std::exception&) {
            g_has_entries = false;
        }
        g_known = true;
    }
    return g_has_entries;
}

void library_error_log_clear() {
    const bool had_entries = g_known && g_has_entries;
    try {
        tamberlyne_io::file_lock::ptr lock = lock_log(tamberlyne_io::file_lock_manager::lock_write);
        for (const char* name : {current_name, previous_name}) {
            const std::string path = log_path(name);
            try {
                tamberlyne_io::filesystem::g_remove(path.c_str(), tamberlyne_io::g_abort_dummy);
            } catch (const tamberlyne_io::exception_io_not_found&) {
                // Nothing to remove.
            }
        }
    } catch (const std::exception& e) {
        console_line() << "Could not clear the library error log: " << e.what();
    }
    g_known = true;
    g_has_entries = false;
    if (had_entries) notify_listeners();
}

void library_error_log_load(std::vector<library_error_entry>& out, uint32_t& run_counter) {
    tamberlyne_io::file_lock::ptr lock = lock_log(tamberlyne_io::file_lock_manager::lock_read);
    out.clear();
    read_file(log_path(previous_name), out);
    read_file(log_path(current_name), out);
    std::lock_guard<std::mutex> guard(g_seen_lock);
    run_counter = g_run_counter;
}

bool library_error_log_parse_line(const std::string& line, library_error_entry& out) {
    const std::size_t first = line.find('\t');
    if (first == std::string::npos) return false;
    const std::size_t second = line.find('\t', first + 1);
    if (second == std::string::npos) return false;
    out.path = line.substr(0, first);
    out.reason = line.substr(first + 1, second - first - 1);
    out.time = std::strtoull(line.c_str() + second + 1, nullptr, 10);
    return true;
}

uint32_t library_error_log_register(std::function<void()> listener) {
    const uint32_t id = ++g_next_listener;
    g_listeners[id] = std::move(listener);
    return id;
}

void library_error_log_release(uint32_t id) {
    g_listeners.erase(id);
}

void library_error_log_set_line_sink(std::function<void(const std::string&, uint32_t)> sink) {
    g_line_sink = std::move(sink);
}

void library_error_log_reset_for_tests() {
    std::lock_guard<std::mutex> guard(g_seen_lock);
    g_seen.clear();
    g_run_counter = 0;
    g_known = false;
    g_has_entries = false;
}

} // namespace tlyn_library
