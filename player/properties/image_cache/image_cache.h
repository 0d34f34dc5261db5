// The image cache folder, "ImageCache" in the profile: the raw bytes of
// pictures the loader fetched as memory blocks, PNG copies scaled for
// display, and empty files for sources that had no picture. Files are named
// by the MD5 of the location text, the picture's stamp and the size asked
// for; they are written through temporary files that are moved into place
// without replacing anything, and the folder is cleaned once per run.
//
// Every check, read, write, copy, delete and decode of cache files, and the
// whole clean-up, runs under imageCacheLock().
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "sdk/service/abort_callback.h"
#include "sdk/service/service_values.h"
#include "sdk/ui/image.h"

namespace imaging {

// The cache version the "ver" file holds; another value empties the folder.
inline constexpr uint32_t imageCacheVersion = 12;
// Files whose modification time is older than this are removed: 56 days in
// 100-ns units.
inline constexpr uint64_t imageCacheMaxAge = 48384000000000ULL;

// One lock for the whole process.
std::mutex& imageCacheLock();

// "<profile>/ImageCache" in file:// form.
std::string imageCacheFolder();
// The file name alone: 32 lowercase hexadecimal digits of the MD5 of the
// location text; "-" and the stamp in 16 hexadecimal digits when the stamp
// is not 0; "-<width>x<height>" (each rounded) when both are above 0.
std::string imageCacheName(const char* location, uint64_t stamp, double width, double height);
// The folder, "/" and the name.
std::string imageCachePath(const char* location, uint64_t stamp, double width, double height);

// The next temporary path for target: target + "." + a process-wide count
// (the first is 1) + ".temp". Any thread.
std::string imageCacheTempPath(const std::string& target);

// Writes block to path through a temporary file; an existing path raises
// exception_io_already_exists and keeps its bytes. A failure removes the
// temporary file and passes the error on. Caller holds the lock.
void writeCacheFile(const std::string& path, const tlyn::memBlock::ptr& block,
                    tamberlyne_io::abort_callback& abort);
// Copies source to target through a temporary file, on the same terms;
// exception_io_not_found when source is missing. Caller holds the lock.
void copyCacheFile(const std::string& source, const std::string& target,
                   tamberlyne_io::abort_callback& abort);
// Writes image as PNG straight to path; a failure removes path and passes
// the error on. Caller holds the lock.
void saveImageToCache(tlyn::image& image, const std::string& path, tamberlyne_io::abort_callback& abort);
// Whether the cache file exists, and its size. Caller holds the lock.
bool cacheFileExists(const std::string& path, uint64_t* size = nullptr);
// Deletes the file, ignoring every error.
void removeQuietly(const std::string& path);

// The once-per-run clean-up: takes the lock; on its first call creates the
// folder, reads "ver", removes every file (sub-folders are left alone) when
// the version is not 12 and every file older than 56 days otherwise,
// rewrites "ver" when needed and prints one console line. A failure to list
// or delete ends it there and reaches the caller; it is not tried again.
void image_cache_cleanup();

// The system clock as a Windows file time (100-ns units since 1601).
uint64_t imageCacheNow();
// Tests: the clock the clean-up reads (an empty function restores the
// system clock), and a clean-up that may run again.
void setImageCacheClockForTests(std::function<uint64_t()> clock);
void resetImageCacheCleanupForTests();

} // namespace imaging
