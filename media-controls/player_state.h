// What the desktop's media controls show of the player: the playback status
// and the playing track. The core's main thread changes it through the
// bridge; the bus thread reads it to answer property reads and takes the
// changes it has to announce.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace KV::UVC {

struct metadata_t;

enum class playback_status { stopped, playing, paused };

// The track as shown. Empty texts and 0 numbers are not shown.
struct track_display {
    // 0 until the first record arrives (nothing shown); a new number for
    // every change of title, so that clients see a new track.
    uint64_t track_id = 0;
    std::string title;
    std::string artist;
    std::string album_artist;
    std::string album;
    uint32_t track_number = 0;
    // Kept for the record; the bus has no field for it.
    uint32_t track_count = 0;
    // A file:// URL, or empty for no picture.
    std::string art_url;
};

// What the bus thread has to announce since it last asked.
struct state_changes {
    bool status = false;
    bool metadata = false;
    // The bridge is going: announce, then leave the bus.
    bool closing = false;
};

// Safe to call from any thread; nothing blocks beyond the lock.
class player_state {
public:
    playback_status status() const;
    track_display track() const;

    // True when the status changed, so the bus thread has it to announce.
    bool set_status(playback_status status);
    // Applies one record: null texts and 0 numbers leave what an earlier
    // record set; the picture is always replaced (art_url empty: none).
    // The texts are UTF-16 and stored as UTF-8.
    void apply(const metadata_t& record, const std::string& art_url);

    // Status Stopped, nothing shown, and the bus thread told to finish.
    void close();

    state_changes take_changes();

private:
    // Between the caller's thread, which changes the state, and the bus
    // thread, which reads it and announces what changed.
    mutable std::mutex m_lock;
    playback_status m_status = playback_status::stopped;
    track_display m_track;
    state_changes m_pending;
};

} // namespace KV::UVC
