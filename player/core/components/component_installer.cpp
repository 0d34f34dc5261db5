/*
 * Stages component changes on disk and carries them out at a later start. An install checks a
 * library or archive and builds a folder in pending named after the component, while a removal
 * leaves an empty file of that name, so the kind of entry is the whole instruction.
 * apply_pending_components reads those entries back, deletes or replaces the installed folders and
 * clears pending; run_component_maintenance repeats it or gives up as the user chooses. The
 * staging and applying calls share no state in memory. Failures travel as exceptions, and the
 * retry code tells a busy file from other errors by the exception's type.
 */
#include "player/core/components/component_installer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <istream>
#include <map>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "foundation/zcl/stringLite.h"
#include "foundation/zcl/utf8.h"
#include "platform/shared/crash_info.h"
#include "platform/shared/terminal_streams.h"
#include "player/core/components/component_loader.h"
#include "player/core/startup/app_exceptions.h"
#include "player/core/startup/startup_state.h"
#include "sdk/filesystem/archive/zip_reader.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/filesystem/win32_errors.h"
#include "sdk/service/exceptions.h"

namespace tlyn {

using namespace tamberlyne_io;

namespace {

// Licence files this size or larger are not shown.
constexpr uint64_t kMaxLicenseSize = 0x40000;
// How long a busy component file is waited for, per component.
constexpr uint64_t kBusyRetryMs = 5000;

// Changes A to Z alone, whatever the locale, so the bytes of UTF-8 characters pass through
// unaltered.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ci(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal takes its length from a and would otherwise
    // read past the end of a shorter b.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

std::string_view file_name_of(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}
// "x64/sub/a.so" gives "x64"; a path without a slash lies in no folder and gives an empty view.
// The view points into the caller's string and must not outlive a change to it.
std::string_view first_folder_of(std::string_view path) {
    const std::size_t slash = path.find('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

bool is_component_library_name(std::string_view name) {
    return zcl::wildcard_match(std::string(name).c_str(), "tam_*.so", false);
}
std::string without_extension(std::string_view name) {
    // Cuts at the last dot, so "tam_a.b.so" becomes "tam_a.b".
    const std::size_t dot = name.find_last_of('.');
    return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

// A component name taken from outside: one plain folder name.
void check_component_name(const std::string& name) {
    // The name is appended to the pending path and handed to remove_tree. An empty name would
    // address the pending folder itself, and ".." the user components folder above it.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        throw exception_io_data();
}

void make_folder(const std::string& path) {
    // mkdir creates one level, so callers make parents before children. A path that already exists
    // counts as success.
    if (::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return;
    exception_io_from_errno_with_path(errno, path.c_str());
}

// Fails with a sharing violation when another holder has the file locked, by
// the rule every file of the program follows (an advisory lock stands for
// the sharing mode).
void check_not_held(const std::string& path) {
    // O_NONBLOCK keeps the open from hanging on a pipe, and O_NOFOLLOW refuses a link in the last
    // part of the path.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return; // gone, or not ours to read: the removal tells
    // LOCK_NB makes a held lock fail at once instead of waiting for it; waiting is the job of
    // retry_while_busy. A lock won here goes away with the close, so the answer holds for this
    // moment alone.
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    if (held) throw exception_io_sharing_violation();
}

// Removes path and everything below it; a missing path is fine. Nothing is
// removed while a file below it is held.
void remove_tree(const std::string& path) {
    struct stat st;
    // lstat looks at a link itself, so a link is unlinked below and its target stays.
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return;
        exception_io_from_errno_with_path(errno, path.c_str());
    }
    if (S_ISDIR(st.st_mode)) {
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(path, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            // The whole tree is walked before the first deletion. Checking and deleting file by
            // file would leave half a component behind when a later file turns out to be held.
            if (it->is_regular_file(error) && !it->is_symlink(error)) check_not_held(it->path().string());
        }
        if (error && error.value() != ENOENT) exception_io_from_errno_with_path(error.value(), path.c_str());
        std::filesystem::remove_all(path, error);
        if (error && error.value() != ENOENT) exception_io_from_errno_with_path(error.value(), path.c_str());
        return;
    }
    if (S_ISREG(st.st_mode)) check_not_held(path);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) exception_io_from_errno_with_path(errno, path.c_str());
}

// Runs op again every millisecond while it fails with a busy file or a
// refused access (and, with also_exists, a target that still exists), for
// up to five seconds since the first attempt; then the failure passes on.
void retry_while_busy(const lock_retry_clock& clock, bool also_exists, const std::function<void()>& op) {
    // The limit is checked after a failed attempt, so op runs at least once. With a first attempt
    // at 1000 ms, a failure at 5999 ms is tried again and one at 6000 ms is passed on. op may run
    // many times and has to cope with work that an earlier attempt already did.
    const uint64_t first = clock.now_ms();
    for (;;) {
        try {
            op();
            return;
        } catch (const exception_io_denied&) {
            if (clock.now_ms() - first >= kBusyRetryMs) throw;
        } catch (const exception_io_sharing_violation&) {
            if (clock.now_ms() - first >= kBusyRetryMs) throw;
        } catch (const exception_io_already_exists&) {
            if (!also_exists || clock.now_ms() - first >= kBusyRetryMs) throw;
        } catch (const exception_io_directory_not_empty&) {
            if (!also_exists || clock.now_ms() - first >= kBusyRetryMs) throw;
        }
        clock.sleep(0.001);
    }
}

// Runs op; an I/O failure becomes "<what>: <error>".
void with_failure_text(const char* what, const std::function<void()>& op) {
    // Goes outside retry_while_busy, not inside it: the runtime_error made here no longer has the
    // type by which the retry recognises a busy file.
    try {
        op();
    } catch (const exception_io& e) {
        throw std::runtime_error(std::string(what) + ": " + e.what());
    }
}

void crash_event(const std::string& text) {
    uPrintCrashInfo_OnEvent(text.c_str(), static_cast<std::ptrdiff_t>(text.size()));
}

// ---- Archives ----

struct archive_entry {
    // The reader's index of the entry. It links the listing pass to the later extraction pass,
    // which opens the archive anew.
    uint64_t index = 0;
    // '/'-separated, relative, "components/" cut
    std::string path;
    uint64_t size = 0;
};

// An entry name as a relative path below the staging folder. Names that
// would write anywhere else (absolute paths, drive letters, "..", NUL
// bytes) are refused.
std::string relative_entry_path(const std::string& stored, bool has_nul) {
    if (has_nul) throw exception_io_data();
    std::string path = stored;
    // Backslashes are turned first so that the checks below see one separator; "..\x" would
    // otherwise pass as a single harmless-looking name.
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.empty() || path.front() == '/') throw exception_io_data();
    std::size_t start = 0;
    bool first = true;
    // Checks the path part by part: "a/../b" is refused at its second part, while "a..b" is an
    // ordinary name. A drive letter counts in the first part alone, so "C:\x" is refused there.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string_view part(path.data() + start, end - start);
        if (part == "..") throw exception_io_data();
        if (first && part.size() >= 2 && part[1] == ':' &&
            ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z')))
            throw exception_io_data();
        first = false;
        start = end + 1;
    }
    return path;
}

bool is_link_entry(const zip_entry_info& entry) {
    constexpr uint32_t kMadeOnUnix = 3;
    // Archives made on Unix keep the file mode in the upper 16 bits of the external attributes.
    // For example 0xA1FF0000 gives 0xA1FF, octal 120777, which is a symbolic link.
    return (entry.version_made_by >> 8) == kMadeOnUnix && S_ISLNK((entry.external_attributes >> 16) & 0xFFFF);
}

// Up to size bytes from the start of the reader's current entry.
std::string read_entry_head(zip_reader& reader, std::size_t size) {
    std::string out(size, '\0');
    std::size_t have = 0;
    reader.open_entry();
    // A read may return less than asked, so it is repeated until the buffer is full or the entry
    // ends. A short entry gives a short string, and the caller passes that length on to the image
    // check.
    while (have < size) {
        const std::size_t got = reader.read(out.data() + have, size - have);
        if (got == 0) break;
        have += got;
    }
    reader.close_entry();
    out.resize(have);
    return out;
}

std::string read_entry_whole(zip_reader& reader) {
    std::string out;
    reader.open_entry();
    reader.extract([&](const void* data, std::size_t size) { out.append(static_cast<const char*>(data), size); });
    reader.close_entry();
    return out;
}

struct license_file {
    std::string text;
    bool rich = false;
};

struct archive_listing {
    std::vector<archive_entry> entries;
    std::string name;
    // These two flags explain a missing name. They are consulted when the listing ends without
    // one, so a foreign library beside a usable one does no harm.
    bool foreign_machine = false;
    bool other_system = false;
    std::vector<license_file> licenses;
};

// Lists every file of the archive, checks every name, and finds the
// component's name: the first "tam_*.so" for this machine.
archive_listing list_archive(const file_ptr& archive, bool want_licenses, abort_callback& abort) {
    archive_listing out;
    zip_reader reader(archive, abort);
    zcl::stringLite stored;
    reader.load_entry(&stored);
    // Stays at or below component_max_unpacked_size, so the subtraction in the check cannot wrap,
    // whereas adding a huge recorded size could. With 500 MB counted, 12 MB are left and an entry
    // of 13 MB is refused.
    uint64_t unpacked = 0;
    do {
        throw_exception_aborted(abort);
        const zip_entry_info& info = reader.entry();
        // The reader hands out no more than an entry's recorded size, so the
        // recorded sizes bound what extracting writes.
        if (info.uncompressed_size > component_max_unpacked_size - unpacked)
            throw std::runtime_error(component_install_messages::too_large);
        unpacked += info.uncompressed_size;
        std::string path = relative_entry_path(stored.c_str(), info.name_has_nul);
        if (is_link_entry(info)) throw exception_io_data();
        // continue in a do-while loop goes to the condition, so next_entry still moves on to the
        // next entry.
        if (path.back() == '/') continue; // a folder
        if (zcl::utf8_prefix_nocase(path.c_str(), "components/")) path.erase(0, std::strlen("components/"));
        if (path.empty()) continue;

        const std::string_view file_name = file_name_of(path);
        if (out.name.empty()) {
            if (is_component_library_name(file_name)) {
                // The name alone does not tell the machine, so the start of the file is read and
                // tested. The search goes on after a foreign library, and ends for good with the
                // first one that fits.
                const std::string head = read_entry_head(reader, component_image_header_size);
                if (is_x64_image(reinterpret_cast<const unsigned char*>(head.data()), head.size()))
                    out.name = without_extension(file_name);
                else
                    out.foreign_machine = true;
            }
            if (out.name.empty() && path.compare(0, 8, "mac/tam_") == 0) out.other_system = true;
        }
        // Licences are read into memory whole, which is why the size is limited here, and they are
        // skipped entirely when there is no window to show them.
        if (want_licenses && (equals_ci(file_name, "license.txt") || equals_ci(file_name, "license.rtf")) &&
            info.uncompressed_size < kMaxLicenseSize)
            out.licenses.push_back({read_entry_whole(reader), zcl::contains_rtf_extension(path.c_str())});

        out.entries.push_back({reader.entry_index(), std::move(path), info.uncompressed_size});
    } while (reader.next_entry(&stored));
    return out;
}

// The entries to extract and where they go: a common top folder named
// "components" is cut, builds for other systems are dropped, and the files
// of "x64" replace those of the same path outside it.
std::map<uint64_t, std::string> normalise_entries(std::vector<archive_entry> entries) {
    if (!entries.empty()) {
        // top is a view into the first entry's path, which the loop below shortens. The length to
        // cut is therefore taken before any path changes.
        const std::string_view top = first_folder_of(entries.front().path);
        const bool common = !top.empty() && std::all_of(entries.begin(), entries.end(), [&](const archive_entry& e) {
            return equals_ci(first_folder_of(e.path), top);
        });
        if (common && top == "components") {
            const std::size_t cut = top.size() + 1;
            for (archive_entry& e : entries)
                e.path.erase(0, cut);
        }
    }
    std::vector<archive_entry> kept;
    std::vector<archive_entry> x64;
    for (archive_entry& e : entries) {
        const std::string_view top = first_folder_of(e.path);
        // Builds for other systems go before the x64 files are merged in, so that they cannot take
        // part in the path comparison.
        if (equals_ci(top, "mac") || equals_ci(top, "arm64ec") || equals_ci(top, "arm64")) continue;
        if (equals_ci(top, "x64")) {
            e.path.erase(0, top.size() + 1);
            x64.push_back(std::move(e));
        } else {
            kept.push_back(std::move(e));
        }
    }
    // With "tam_a.so" as entry 4 and "x64/tam_a.so" as entry 9, entry 9 takes over the slot and
    // entry 4 is dropped. Keeping both would give two entries the same target file. An x64 file
    // without a counterpart is simply added.
    for (archive_entry& e : x64) {
        auto same = std::find_if(kept.begin(), kept.end(), [&](const archive_entry& k) { return equals_ci(k.path, e.path); });
        if (same != kept.end())
            *same = std::move(e);
        else
            kept.push_back(std::move(e));
    }
    // Keyed by entry index, because extraction walks the archive in its own order and looks up
    // each entry as it comes.
    std::map<uint64_t, std::string> out;
    for (archive_entry& e : kept)
        if (!e.path.empty() && e.path.back() != '/') out[e.index] = std::move(e.path);
    return out;
}

void set_file_time(int fd, t_filetimestamp time) {
    // Without a valid time the file keeps the one it got from being written.
    if (time == filetimestamp_invalid) return;
    int64_t seconds = 0;
    long nanoseconds = 0;
    filetime_to_unix(time, seconds, nanoseconds);
    const struct timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds},
                                      {static_cast<time_t>(seconds), nanoseconds}};
    ::futimens(fd, times); // file times are kept where the file system can
}

void extract_entries(const file_ptr& archive, const std::map<uint64_t, std::string>& targets,
                     const std::string& folder, abort_callback& abort) {
    zip_reader reader(archive, abort);
    reader.load_entry();
    do {
        throw_exception_aborted(abort);
        // Entries the listing or normalise_entries left out, folders among them, have no target
        // and are passed over. A folder thus comes into being through the files below it.
        auto target = targets.find(reader.entry_index());
        if (target == targets.end()) continue;
        std::string path = folder;
        const std::string& relative = target->second;
        // Creates the parents from the top down: for "a/b/c.txt" first "a", then "a/b". Folders
        // made for an earlier file are accepted by make_folder.
        for (std::size_t slash = relative.find('/'); slash != std::string::npos;
             slash = relative.find('/', slash + 1))
            make_folder(folder + "/" + relative.substr(0, slash));
        path += "/" + relative;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) exception_io_from_errno_with_path(errno, path.c_str());
        try {
            reader.open_entry();
            reader.extract([&](const void* data, std::size_t size) {
                const char* p = static_cast<const char*>(data);
                // write may take part of the data or be interrupted by a signal, so the loop
                // continues with the rest until the block is written.
                while (size > 0) {
                    const ssize_t written = ::write(fd, p, size);
                    if (written < 0) {
                        if (errno == EINTR) continue;
                        exception_io_from_errno_with_path(errno, path.c_str());
                    }
                    p += written;
                    size -= static_cast<std::size_t>(written);
                }
            });
            reader.close_entry();
            // Set after the last write, since writing would move the modification time again.
            set_file_time(fd, reader.entry_timestamp());
        } catch (...) {
            ::close(fd);
            throw;
        }
        // Stands outside the try block, so the handler cannot close the descriptor a second time.
        // A write error may show up first at close, and then counts as a failed extraction.
        if (::close(fd) != 0) exception_io_from_errno_with_path(errno, path.c_str());
    } while (reader.next_entry());
}

std::string install_library(const std::string& pending, const char* source, std::string_view file_name,
                            abort_callback& abort) {
    {
        // The library is opened and checked in a block of its own, so a file for another machine
        // is refused before anything staged under the name is replaced, and this reader is let go
        // before the copy.
        const file_ptr library = filesystem::g_open_read(source, abort);
        unsigned char header[component_image_header_size] = {};
        const std::size_t got = library->read(header, sizeof header, abort);
        if (!is_x64_image(header, got)) throw std::runtime_error(component_messages::wrong_machine);
    }
    const std::string name = without_extension(file_name);
    const std::string folder = pending + "/" + name;
    remove_tree(folder);
    make_folder(folder);
    const std::string target = folder + "/" + std::string(file_name);
    zcl::stringLite native;
    // A source with a native path is copied by the system's file functions; others go through the
    // program's own file systems.
    if (filesystem::g_get_native_path(source, native, abort)) {
        std::error_code error;
        std::filesystem::copy_file(native.c_str(), target, std::filesystem::copy_options::overwrite_existing,
                                   error);
        if (error) exception_io_from_errno_with_path(error.value(), target.c_str());
    } else {
        filesystem::g_copy(source, target.c_str(), abort);
    }
    return name;
}

std::string install_archive(const std::string& pending, const char* source, license_owner* owner,
                            abort_callback& abort) {
    const file_ptr archive = filesystem::g_open_read(source, abort);
    // The first of two passes over the archive. Names, links and recorded sizes are checked to the
    // end and the licences are accepted before the second pass writes an entry, so a bad last
    // entry does not surface halfway through extraction.
    archive_listing listing = list_archive(archive, owner != nullptr, abort);
    if (listing.name.empty()) {
        // A library for another machine is reported ahead of a build for another system; an
        // archive with neither is treated as bad data.
        if (listing.foreign_machine) throw std::runtime_error(component_messages::wrong_machine);
        if (listing.other_system) throw std::runtime_error(component_install_messages::not_supported);
        throw exception_io_data();
    }
    // Without an owner no licences were collected, so the loop is empty and the null pointer is
    // not used.
    for (const license_file& license : listing.licenses)
        if (owner->show_license(license.text, license.rich) != license_accepted) throw exception_aborted();

    const std::map<uint64_t, std::string> targets = normalise_entries(std::move(listing.entries));
    const std::string folder = pending + "/" + listing.name;
    // Whatever was staged under the name goes first, whether a folder or a removal marker. Files
    // of an older staged version would otherwise mix with the new ones.
    remove_tree(folder);
    make_folder(folder);
    try {
        extract_entries(archive, targets, folder, abort);
    } catch (...) {
        // A half-extracted folder would look like a complete update at the next start, so it is
        // removed. An error during that removal is swallowed so that the rethrow below reports the
        // original failure.
        try {
            remove_tree(folder);
        } catch (...) {
        }
        throw;
    }
    return listing.name;
}

std::string running_user_components() { return user_components_folder(tlyn_core::g_startup_state().profile_path); }

} // namespace

std::string pending_components_folder(const std::string& user_components) { return user_components + "/pending"; }

std::string install_components(const std::string& user_components, const char* source_path, license_owner* owner,
                               abort_callback& abort) {
    // A native path becomes the address the file systems serve.
    zcl::stringLite canonical;
    // The canonical string owns the characters source points to, so it has to live until the
    // install is done.
    filesystem::g_get_canonical_path(source_path, canonical);
    const char* source = canonical.c_str();
    const std::string pending = pending_components_folder(user_components);
    make_folder(user_components);
    make_folder(pending);
    const zcl::stringLite file_name_text = filesystem::g_get_file_name(source);
    const std::string file_name = file_name_text.c_str();
    // The file name alone decides the route. Bare libraries come first, then the "tam_*.component"
    // names that are refused with their own message, then the archive types; other names are bad
    // data.
    if (is_component_library_name(file_name)) return install_library(pending, source, file_name, abort);
    if (zcl::wildcard_match(file_name.c_str(), "tam_*.component", false))
        throw std::runtime_error(component_install_messages::not_supported);
    if (!zcl::wildcard_match_any(file_name.c_str(), "*.zip;*.tlyn-component", true)) throw exception_io_data();
    return install_archive(pending, source, owner, abort);
}

std::string install_components(const char* source, license_owner* owner) {
    return install_components(running_user_components(), source, owner);
}

void queue_component_removal(const std::string& user_components, const std::string& name) {
    check_component_name(name);
    const std::string pending = pending_components_folder(user_components);
    make_folder(user_components);
    make_folder(pending);
    const std::string marker = pending + "/" + name;
    // A staged install is a folder of the same name, and opening a folder for writing would fail.
    // Clearing the name first lets the marker take its place.
    remove_tree(marker);
    // Nothing is written to the file: that it exists and is not a folder is what asks for the
    // removal.
    const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) exception_io_from_errno_with_path(errno, marker.c_str());
    ::close(fd);
}

void queue_component_removal(const std::string& name) { queue_component_removal(running_user_components(), name); }

void unstage_component(const std::string& user_components, const std::string& name) {
    // Checked before the path is built, because the deletion below is recursive.
    check_component_name(name);
    remove_tree(pending_components_folder(user_components) + "/" + name);
}

void unstage_component(const std::string& name) { unstage_component(running_user_components(), name); }

void clear_pending_components(const std::string& user_components) {
    remove_tree(pending_components_folder(user_components));
}

void clear_pending_components() { clear_pending_components(running_user_components()); }

void apply_pending_components(const std::string& user_components, const lock_retry_clock& clock) {
    const std::string pending = pending_components_folder(user_components);
    // The names are collected before anything is changed, since the steps below delete and move
    // entries of the very folder being listed.
    std::vector<std::string> updates;
    std::vector<std::string> removals;
    {
        std::error_code error;
        std::filesystem::directory_iterator it(pending, error);
        if (error) {
            // No pending folder means nothing is staged, which is the usual start.
            if (error.value() == ENOENT) return;
            crash_event("Cannot list the pending components folder");
            exception_io_from_errno_with_path(error.value(), pending.c_str());
        }
        for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
            const std::string name = it->path().filename().string();
            // Entries with other names are not applied, but they do go when the whole pending
            // folder is cleared at the end.
            if (!zcl::wildcard_match(name.c_str(), "tam_*", false)) continue;
            // symlink_status does not follow links, so a real folder alone counts as an update. A
            // link to a folder lands among the removals.
            std::error_code kind_error;
            (it->symlink_status(kind_error).type() == std::filesystem::file_type::directory ? updates : removals)
                .push_back(name);
        }
        if (error) {
            crash_event("Cannot list the pending components folder");
            exception_io_from_errno_with_path(error.value(), pending.c_str());
        }
        // Directory order is unspecified; sorting makes the changes run in the same order each
        // time.
        std::sort(updates.begin(), updates.end());
        std::sort(removals.begin(), removals.end());
    }

    for (const std::string& name : removals) {
        with_failure_text(component_install_messages::cannot_uninstall, [&] {
            retry_while_busy(clock, false, [&] {
                // The marker goes last. If deleting the installed folder fails or the program
                // stops in between, the marker is still there and the removal is tried again.
                remove_tree(user_components + "/" + name);
                remove_tree(pending + "/" + name);
            });
        });
    }
    for (const std::string& name : updates) {
        // An update replaces the installed folder as a whole, so files the new version no longer
        // has do not linger. A fresh install takes the same path, as remove_tree accepts a missing
        // folder.
        const std::string installed = user_components + "/" + name;
        with_failure_text(component_install_messages::cannot_update,
                          [&] { retry_while_busy(clock, false, [&] { remove_tree(installed); }); });
        with_failure_text(component_install_messages::cannot_install, [&] {
            retry_while_busy(clock, true, [&] {
                // pending lies inside the user components folder, so the staged folder can be
                // moved by a rename instead of a copy. Its contents appear under the final name
                // together, and the staged entry is gone once that has happened.
                if (::rename((pending + "/" + name).c_str(), installed.c_str()) != 0)
                    exception_io_from_errno_with_path(errno, installed.c_str());
            });
        });
    }

    try {
        // Reached when each change has been applied, so leftovers here cost nothing but space. A
        // refused or busy deletion is therefore let pass, while other I/O errors are reported.
        remove_tree(pending);
    } catch (const exception_io_denied&) {
        // left for the next start
    } catch (const exception_io_sharing_violation&) {
    } catch (const exception_io& e) {
        throw std::runtime_error(std::string(component_install_messages::cannot_clear) + ": " + e.what());
    }
}

maintenance_choice console_maintenance_question(const std::string& text) {
    platform::terminal_err()
        << component_install_messages::maintenance_caption << "\n"
        << text << "\n"
        << "  a - Abort: stop tamberlyne.\n"
           "  r - Retry applying the component changes.\n"
           "  i - Ignore: start with the changes not applied; they are tried again at the next start.\n";
    for (;;) {
        platform::terminal_err() << "Your choice: " << std::flush;
        std::string line;
        // End of input aborts; asking again would loop forever, as no answer can come.
        if (!std::getline(platform::terminal_in(), line)) return maintenance_choice::abort;
        // Trailing blanks and a carriage return are dropped, so "r " and a line ended in the
        // Windows way still count as "r".
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
            line.pop_back();
        if (line == "a" || line == "A") return maintenance_choice::abort;
        if (line == "r" || line == "R") return maintenance_choice::retry;
        if (line == "i" || line == "I") return maintenance_choice::ignore;
        platform::terminal_err() << "Please answer a, r or i.\n";
    }
}

void run_component_maintenance(const std::string& user_components, const maintenance_question& ask,
                               const lock_retry_clock& clock) {
    for (;;) {
        try {
            // Changes already applied have lost their staged entries, so another round goes on
            // with what is left instead of starting over.
            apply_pending_components(user_components, clock);
            return;
        } catch (const std::exception& e) {
            // An empty ask falls back to the terminal question.
            switch (ask ? ask(e.what()) : console_maintenance_question(e.what())) {
            case maintenance_choice::retry:
                // Inside the switch, continue belongs to the for loop and starts the next attempt.
                continue;
            case maintenance_choice::ignore:
                return;
            case maintenance_choice::abort:
            default:
                // Thrown from within the handler, so the catch above does not see it and it leaves
                // the loop. A value outside the enumeration ends up here as well.
                throw exception_shutdownrequest();
            }
        }
    }
}

} // namespace tlyn
