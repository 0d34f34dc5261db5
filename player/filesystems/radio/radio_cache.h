// The radio directory's answer cache: one file per request path in
// "radio-browser-cache" of the profile folder, named by the upper-case hex
// MD5 of the path, fresh for an hour after it was written, with a clean-up
// of stale files in the background at most once an hour. Nothing here ever
// fails a request: failures count as a miss or leave the answer uncached.
// Any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace tamberlyne_io {
class abort_callback;
}

namespace radioBrowser {

inline constexpr int64_t cache_lifetime_seconds = 3600;

// The cache folder, made on first use; each call may start the clean-up.
std::string cacheFolder();
// Starts the background clean-up of the folder when it is due.
void cacheCleanupCheck(const std::string& folder);
// The file of a request path ("/json/tags?limit=1000000").
std::string cacheFileFor(const std::string& path);
// The 32 upper-case hex digits of the path's MD5.
std::string cacheFileName(const std::string& path);
// True with the text when the file exists, is fresh and could be read whole
// (shorter than the answer limit).
bool cacheRead(const std::string& file, std::string& text);
// Stores the text through a temporary file moved into place. Never throws.
void cacheWrite(const std::string& file, const std::string& text);

// The clean-up job: removes every file of the folder whose last-write time
// is 0 or more than an hour old, testing the token before each file.
// Failures are swallowed.
void cacheCleanupRun(const std::string& folder, tamberlyne_io::abort_callback& abort);

// Whether a clean-up may start: none queued or running, and none finished
// within the last hour (by a monotonic millisecond clock).
class cache_cleanup_state {
public:
    // True (and the state turns running) when a clean-up should start now.
    bool begin(uint64_t now_ms);
    void finish(uint64_t now_ms);

private:
    std::mutex m_lock;
    bool m_running = false;
    bool m_ran = false;
    uint64_t m_last_run = 0;
};

} // namespace radioBrowser
