// The radio directory's answer cache on the local disk, and its clean-up.
#include "player/filesystems/radio/radio_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <utility>
#include <vector>

#include "player/filesystems/radio/radio_browser.h"
#include "sdk/service/abort_callback.h"
#include "sdk/threads/async_task_manager.h"
#include "sdk/service/core_api.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/service/md5_hasher.h"

namespace radioBrowser {
namespace {

// Held around every read of a cache file, every move into place and every
// removal, so that a reader never sees a file half replaced.
std::mutex g_file_lock;
// One state serves the whole process, so callers on several threads start one clean-up between
// them.
cache_cleanup_state g_cleanup;

// The steady clock does not jump when the system time is set. is_stale uses the system time
// instead, because it compares with file times.
uint64_t now_ms() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// A file exactly 3600 seconds old is still fresh; at 3601 it is stale. Reading and clean-up share
// this test, so both draw the line at the same age.
bool is_stale(time_t modified) {
    return modified == 0 || modified < std::time(nullptr) - cache_lifetime_seconds;
}

class descriptor {
public:
    explicit descriptor(int fd) : m_fd(fd) {}
    ~descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    descriptor(const descriptor&) = delete;
    descriptor& operator=(const descriptor&) = delete;
    int get() const { return m_fd; }
    // Gives up ownership, so the destructor does not close a number that may by then belong to
    // another file.
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// write may take fewer bytes than asked, so the loop goes on from done. A call interrupted by a
// signal is repeated; another error, or no progress, ends in false.
bool write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

// A caller that gets true must call finish later: until then m_running turns every other caller
// away.
bool cache_cleanup_state::begin(uint64_t now) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_running) return false;
    // m_ran is needed because m_last_run starts at 0 and the steady clock may be small as well:
    // without it, a clock below 3600000 ms would hold back the first clean-up.
    if (m_ran && now - m_last_run < static_cast<uint64_t>(cache_lifetime_seconds) * 1000) return false;
    m_running = true;
    return true;
}

void cache_cleanup_state::finish(uint64_t now) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_running = false;
    m_last_run = now;
    m_ran = true;
}

std::string cacheFolder() {
    // The static is initialised once even with several threads calling, so mkdir runs once per
    // process, while the clean-up check below runs on every call.
    static const std::string folder = [] {
        std::string path = std::string(core_api::get_profile_path()) + "/radio-browser-cache";
        ::mkdir(path.c_str(), 0700); // an existing folder is fine; other failures leave the cache unused
        return path;
    }();
    cacheCleanupCheck(folder);
    return folder;
}

void cacheCleanupCheck(const std::string& folder) {
    if (!g_cleanup.begin(now_ms())) return;
    try {
        // The folder is captured by value because the task may outlive this call. cacheCleanupRun
        // swallows standard exceptions, so finish is reached after such a failure too.
        tlyn::splitTask([folder] {
            cacheCleanupRun(folder, async_task_manager::get()->get_shutdown_abort());
            g_cleanup.finish(now_ms());
        });
    } catch (const std::exception&) {
        // shutting down: no clean-up this time
        g_cleanup.finish(now_ms());
    }
}

// Hashing turns a path with slashes and of any length into one file name of fixed length. Each
// byte gives two digits, the high half first: 0x4F becomes "4F".
std::string cacheFileName(const std::string& path) {
    static const char digits[] = "0123456789ABCDEF";
    const md5_hasher_result digest = service_get_checked<md5_hasher>()->process_single(path.data(), path.size());
    std::string name;
    for (uint8_t byte : digest) {
        name += digits[byte >> 4];
        name += digits[byte & 15];
    }
    return name;
}

std::string cacheFileFor(const std::string& path) {
    return cacheFolder() + "/" + cacheFileName(path);
}

bool cacheRead(const std::string& file, std::string& text) {
    std::lock_guard<std::mutex> guard(g_file_lock);
    descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return false;
    struct stat info{};
    // fstat asks about the open file, not its name, so the age and size belong to the very file
    // that is read.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || is_stale(info.st_mtime)) return false;
    if (static_cast<uint64_t>(info.st_size) >= answer_limit) return false;
    std::string out(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::read(fd.get(), out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // An end of file before the expected size is a miss too. The caller's text is assigned
        // after the loop, so a failed read leaves it unchanged.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    text = std::move(out);
    return true;
}

void cacheWrite(const std::string& file, const std::string& text) {
    try {
        // The temporary file is made in the target's own folder, because rename replaces a file in
        // one step within a single file system.
        const std::string folder = file.substr(0, file.rfind('/'));
        std::string temporary = folder + "/tmp-XXXXXX";
        descriptor fd(::mkstemp(temporary.data()));
        if (fd.get() < 0) return;
        const bool written = write_all(fd.get(), text);
        // close comes first in the condition so that it runs even after a failed write. An error
        // reported on closing also discards the file.
        if (::close(fd.release()) != 0 || !written) {
            ::unlink(temporary.c_str());
            return;
        }
        std::lock_guard<std::mutex> guard(g_file_lock);
        if (::rename(temporary.c_str(), file.c_str()) != 0) ::unlink(temporary.c_str());
    } catch (const std::exception&) {
        // left uncached
    }
}

void cacheCleanupRun(const std::string& folder, tamberlyne_io::abort_callback& abort) {
    try {
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) return;
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(dir))
            names.emplace_back(entry->d_name);
        ::closedir(dir);
        for (const std::string& name : names) {
            if (abort.is_aborting()) return;
            const std::string path = folder + "/" + name;
            struct stat info{};
            // lstat does not follow links, so symbolic links are skipped along with directories.
            // Temporary files left by an interrupted write are regular files and go once they are
            // stale.
            if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
            if (!is_stale(info.st_mtime)) continue;
            std::lock_guard<std::mutex> guard(g_file_lock);
            ::unlink(path.c_str());
        }
    } catch (const std::exception&) {
        // the next clean-up tries again
    }
}

} // namespace radioBrowser
