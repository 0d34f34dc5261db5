// Keeps the disk of the playing file awake: at most once a minute during
// playback a hidden marker file is made and at once removed on it. A "disk"
// is a file system: a track on the file system of the temporary folder is
// served through that folder; any other local track through the mount point
// of its file system, else through its own folder. Only file:// tracks are
// touched. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tlyn_core {

inline constexpr const char* disk_wakeup_marker = ".{A53AE67A-5343-4E7C-9C19-63BC430EA8C7}";

class disk_wakeup {
public:
    struct hooks {
        // Milliseconds of a monotonic clock.
        std::function<uint64_t()> now;
        // Whether the user asked for it.
        std::function<bool()> enabled;
        // The playing track's path; false when nothing plays.
        std::function<bool(std::string&)> now_playing;
        // The temporary folder; asked once, on first need.
        std::function<std::string()> temp_folder;
    };
    explicit disk_wakeup(hooks h) : m_hooks(std::move(h)) {}

    // Once per second of playback.
    void on_playback_time();
    // Wakes the file system holding path (a native path). True when a marker
    // could be made.
    bool wake_disk_of(const std::string& path);
    // Makes and removes the marker in folder, telling the console. False
    // when it cannot be made, for instance when one is already there.
    bool touch_marker_in(const std::string& folder);

    // $TMPDIR when set, else the system default.
    static std::string system_temp_folder();

private:
    hooks m_hooks;
    uint64_t m_last_wake_up = 0;
    bool m_have_woken = false;
    std::string m_temp_folder;
};

} // namespace tlyn_core
