// The image cache folder: names, safe writes and the once-per-run clean-up.
#include "player/properties/image_cache/image_cache.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/zcl/format.h"
#include "foundation/zcl/digests/md5.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/filesystem/win32_errors.h"
#include "sdk/service/console.h"
#include "sdk/service/core_api.h"
#include "sdk/service/exceptions.h"

namespace imaging {

namespace fs = tamberlyne_io;

namespace {

// Keeps image files in a folder under the profile, named by a hash of their location plus an
// optional stamp and size. writeCacheFile and copyCacheFile build the file under a temporary name
// and then move it into place, so a half-written file never carries the final name.
// image_cache_cleanup does its work once per run, removing files that are too old, or all listed
// files when the stored version differs. It holds g_lock, which imageCacheLock also hands to
// callers; the clock has a separate lock because the clean-up reads the time while holding g_lock.
std::mutex g_lock;
// Atomic, so threads that build temporary names at the same time get different numbers without
// taking g_lock.
std::atomic<uint64_t> g_tempCounter{0};

// Guarded by g_lock: set when a clean-up starts.
bool g_cleanupDone = false;
// Guarded by g_clockLock: the test's clock, empty for the system's.
std::mutex g_clockLock;
std::function<uint64_t()> g_clock;

// The result points into path's own buffer and is valid only while path lives unchanged.
const char* nativeOf(const std::string& path) {
    const char* p = path.c_str();
    fs::filesystem::strip_file_scheme(p);
    return p;
}

bool isLocalPath(const std::string& path) {
    return path.rfind("file://", 0) == 0 || (!path.empty() && path[0] == '/');
}

// Moves a finished temporary file into place. On the local disk the kernel
// refuses to replace an existing target; elsewhere the file system's own
// move, which raises already-exists as well.
void moveIntoPlace(const std::string& from, const std::string& to, fs::abort_callback& abort) {
    if (isLocalPath(from) && isLocalPath(to)) {
        if (::renameat2(AT_FDCWD, nativeOf(from), AT_FDCWD, nativeOf(to), RENAME_NOREPLACE) != 0)
            fs::exception_io_from_errno(errno);
        return;
    }
    if (fs::filesystem::g_exists(to.c_str(), abort)) throw fs::exception_io_already_exists();
    fs::filesystem::g_move(from.c_str(), to.c_str(), abort);
}

void writeAll(const std::string& path, const void* data, std::size_t size, fs::abort_callback& abort) {
    fs::file_ptr file;
    // The file object is local, so it is released on return, before the caller moves the file.
    fs::filesystem::g_open_timed(file, path.c_str(), fs::open_mode_write_new, 0, abort);
    if (size) file->write(data, size, abort);
}

uint32_t readVersion(const std::string& folder) {
    try {
        fs::file_ptr file;
        fs::filesystem::g_open_timed(file, (folder + "/ver").c_str(), fs::open_mode_read, 0,
                                     fs::g_abort_dummy);
        uint8_t bytes[4];
        file->read_object(bytes, 4, fs::g_abort_dummy);
        // Least significant byte first, as the clean-up writes it: 2, 0, 0, 0 reads as 2. The
        // casts come before the shifts because a byte would otherwise be promoted to signed int,
        // which a shift by 24 can overflow.
        return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
               uint32_t(bytes[3]) << 24;
    } catch (const std::exception&) {
        // A missing or unreadable version empties the folder.
        return 0;
    }
}

std::string fileNameOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

} // namespace

std::mutex& imageCacheLock() {
    return g_lock;
}

std::string imageCacheFolder() {
    std::string profile = core_api::get_profile_path();
    while (profile.size() > 1 && profile.back() == '/')
        profile.pop_back();
    if (profile.find("://") == std::string::npos) profile = "file://" + profile;
    return profile + "/ImageCache";
}

std::string imageCacheName(const char* location, uint64_t stamp, double width, double height) {
    zcl::md5_hash hash;
    hash.update(location, std::strlen(location));
    const zcl::md5_digest digest = hash.finish();
    // The longest name fits: 32 hex digits, 17 characters for the stamp, at most 42 for the size
    // and the terminator make 92.
    char text[96];
    int n = 0;
    for (uint8_t byte : digest)
        n += std::snprintf(text + n, sizeof text - n, "%02x", byte);
    // A zero stamp is left out, and so is the size unless both sides are positive. Stamp 31 with
    // 300.4 by 299.6 appends "-000000000000001f-300x300".
    if (stamp != 0) n += std::snprintf(text + n, sizeof text - n, "-%016llx", (unsigned long long)stamp);
    if (width > 0 && height > 0)
        n +=
            std::snprintf(text + n, sizeof text - n, "-%lldx%lld", std::llround(width), std::llround(height));
    return std::string(text, std::size_t(n));
}

std::string imageCachePath(const char* location, uint64_t stamp, double width, double height) {
    return imageCacheFolder() + "/" + imageCacheName(location, stamp, width, height);
}

std::string imageCacheTempPath(const std::string& target) {
    // The temporary file lies beside its target because a rename cannot cross file systems. One
    // left behind by a crash is an ordinary file in the folder, which the clean-up removes once it
    // is old enough.
    return target + "." + std::to_string(++g_tempCounter) + ".temp";
}

// Fails with the already-exists error when another writer was first; that writer's file stays and
// only the temporary one is removed.
void writeCacheFile(const std::string& path, const tlyn::memBlock::ptr& block, fs::abort_callback& abort) {
    const std::string temp = imageCacheTempPath(path);
    try {
        writeAll(temp, block->data(), block->size(), abort);
        moveIntoPlace(temp, path, abort);
    } catch (...) {
        // removeQuietly swallows its own I/O errors, so the throw below passes on the original
        // one.
        removeQuietly(temp);
        throw;
    }
}

void copyCacheFile(const std::string& source, const std::string& target, fs::abort_callback& abort) {
    const std::string temp = imageCacheTempPath(target);
    try {
        fs::filesystem::g_copy(source.c_str(), temp.c_str(), abort);
        moveIntoPlace(temp, target, abort);
    } catch (...) {
        removeQuietly(temp);
        throw;
    }
}

// Writes directly to path, without a temporary name, and does not consult the abort callback.
// After a failure whatever stands at path is removed, so no partial PNG remains.
void saveImageToCache(tlyn::image& image, const std::string& path, fs::abort_callback&) {
    try {
        image.saveAsPNG(path.c_str());
    } catch (...) {
        removeQuietly(path);
        throw;
    }
}

bool cacheFileExists(const std::string& path, uint64_t* size) {
    struct stat st;
    // stat needs a native path, hence the stripped scheme. A directory counts as missing, and size
    // is written only when the result is true.
    if (::stat(nativeOf(path), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (size) *size = uint64_t(st.st_size);
    return true;
}

void removeQuietly(const std::string& path) {
    try {
        // Uses the dummy abort so that the removal still runs when the caller's own operation was
        // aborted.
        fs::filesystem::g_remove(path.c_str(), fs::g_abort_dummy);
    } catch (const std::exception&) {
        // Nothing to do: the file was not there or stays for the clean-up.
    }
}

uint64_t imageCacheNow() {
    {
        std::lock_guard<std::mutex> guard(g_clockLock);
        // The test clock runs with g_clockLock held, so it must not call
        // setImageCacheClockForTests, which would deadlock.
        if (g_clock) return g_clock();
    }
    const auto since1970 = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    // Counts in units of 100 ns, so one second is 10,000,000. The clean-up compares this with file
    // timestamps, and both must use the same unit and starting point.
    return uint64_t(since1970.count() / 100) + 116444736000000000ULL;
}

void setImageCacheClockForTests(std::function<uint64_t()> clock) {
    std::lock_guard<std::mutex> guard(g_clockLock);
    g_clock = std::move(clock);
}

void resetImageCacheCleanupForTests() {
    std::lock_guard<std::mutex> guard(g_lock);
    g_cleanupDone = false;
}

void image_cache_cleanup() {
    // Declared outside the locked block so that the console is called after g_lock is released.
    std::string line;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (g_cleanupDone) return;
        // Set before the work starts, so a clean-up that ends with an exception is not tried again
        // in this run.
        g_cleanupDone = true;
        const std::string folder = imageCacheFolder();
        // An existing folder is the usual case; any other failure shows in
        // the listing below.
        ::mkdir(nativeOf(folder), 0755);
        const uint32_t version = readVersion(folder);
        const uint64_t now = imageCacheNow();
        // Unsigned subtraction would wrap around for a clock below the maximum age; a limit of 0
        // instead makes no file too old.
        const uint64_t limit = now > imageCacheMaxAge ? now - imageCacheMaxAge : 0;

        fs::filesystem::ptr owner = fs::filesystem::g_get_interface_checked(folder.c_str());
        struct listed {
            std::string path;
            uint64_t size;
            uint64_t modified;
        };
        // Paths are collected first and removed afterwards, so the folder does not change while it
        // is being listed.
        std::vector<listed> files;
        fs::filesystem::g_list(
            owner.get_ptr(), folder.c_str(),
            [&](const char* path, const fs::t_filestats2& stats) {
                // The version file is neither counted nor removed as a cached image.
                if (fileNameOf(path) == "ver") return;
                files.push_back({path, stats.m_size == fs::filesize_invalid ? 0 : uint64_t(stats.m_size),
                                 uint64_t(stats.m_timestamp)});
            },
            fs::listMode_files | fs::listMode_hidden, fs::g_abort_dummy);
        uint64_t kept = 0, removed = 0, total = 0;
        for (const listed& file : files) {
            // A file exactly at the limit is kept, since only strictly older ones go.
            if (version != imageCacheVersion || file.modified < limit) {
                fs::filesystem::g_remove(file.path.c_str(), fs::g_abort_dummy);
                ++removed;
            } else {
                ++kept;
                total += file.size;
            }
        }

        line = "Image cache: " + std::to_string(kept) + " files, " + zcl::format_file_size(total).c_str();
        if (removed) line += ", removed " + std::to_string(removed) + " old items";

        // Written only after all removals, so an emptying cut short by an error starts again on
        // the next run.
        if (version != imageCacheVersion) {
            try {
                // Only the low byte is stored, so a version above 255 would never read back as
                // equal and would empty the folder on every run.
                const uint8_t bytes[4] = {uint8_t(imageCacheVersion), 0, 0, 0};
                writeAll(folder + "/ver", bytes, 4, fs::g_abort_dummy);
            } catch (const std::exception&) {
                // The next run empties the folder again; nothing is lost.
            }
        }
    }
    console_broadcast(line.c_str());
}

} // namespace imaging
