/*
 * Creates and at once removes a marker file on the disk of the playing track, with more than a
 * minute between attempts. on_playback_time decides through the hooks whether an attempt is due,
 * wake_disk_of picks the folder, and touch_marker_in does the file work. The time of the last
 * attempt and the temporary folder are kept between calls.
 */
#include "player/core/system/disk_wakeup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "sdk/service/console.h"

namespace tlyn_core {

namespace {

constexpr uint64_t wake_interval_ms = 60000;

// "/a.flac" gives "/", "/m/a.flac" gives "/m", and a bare name gives ".".
std::string parent_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool device_of(const std::string& path, dev_t& out) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    out = st.st_dev;
    return true;
}

// The top folder of the file system that holds folder.
std::string mount_point_of(std::string folder, dev_t device) {
    while (folder != "/") {
        const std::string up = parent_of(folder);
        dev_t d;
        // For "/mnt/music/a" on a disk mounted at "/mnt/music", the parent "/mnt" has another
        // device, so the walk stops at "/mnt/music".
        if (!device_of(up, d) || d != device) break;
        folder = up;
    }
    return folder;
}

} // namespace

std::string disk_wakeup::system_temp_folder() {
    const char* tmpdir = std::getenv("TMPDIR");
    return tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : P_tmpdir;
}

void disk_wakeup::on_playback_time() {
    if (!m_hooks.enabled()) return;
    const uint64_t now = m_hooks.now();
    // A wake at 10000 blocks calls up to 70000; 70001 passes.
    if (m_have_woken && (now - m_last_wake_up) <= wake_interval_ms) return;
    // Cleared first, so that when nothing is playing the next call asks again instead of waiting
    // out the interval.
    m_have_woken = false;
    std::string path;
    if (!m_hooks.now_playing(path)) return;
    static constexpr char scheme[] = "file://";
    if (path.compare(0, sizeof(scheme) - 1, scheme) == 0) wake_disk_of(path.substr(sizeof(scheme) - 1));
    m_last_wake_up = now;
    m_have_woken = true;
}

bool disk_wakeup::wake_disk_of(const std::string& path) {
    if (m_temp_folder.empty()) m_temp_folder = m_hooks.temp_folder();
    const std::string folder = parent_of(path);
    dev_t track_device, temp_device;
    // The folder stands in when the track itself cannot be examined.
    if (device_of(path, track_device) || device_of(folder, track_device)) {
        if (device_of(m_temp_folder, temp_device) && temp_device == track_device)
            return touch_marker_in(m_temp_folder);
        const std::string top = mount_point_of(folder, track_device);
        if (touch_marker_in(top)) return true;
        // The top folder was just tried, so a second attempt there would be pointless.
        if (top == folder) return false;
    }
    return touch_marker_in(folder);
}

bool disk_wakeup::touch_marker_in(const std::string& folder) {
    const std::string path = folder + (folder.empty() || folder.back() != '/' ? "/" : "") + disk_wakeup_marker;
    console_broadcast(("Waking up the disk by reading the marker file: " + path).c_str());
    // O_EXCL makes an existing file of that name a failure, so the unlink below removes only what
    // this call created.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    // Removed while still open, so that it never outlives this call.
    ::unlink(path.c_str());
    ::close(fd);
    console_broadcast(("Read the marker file: " + path).c_str());
    return true;
}

} // namespace tlyn_core
