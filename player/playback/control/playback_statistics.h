// Decides when a track counts as played and tells the play-statistics
// collectors: once per track, after a minute of it was heard, or at an
// automatic change to the next track when more than a third of it was heard
// (any track of unknown or zero length then). Seeking skips time without
// counting it. Across an exit with resumed playback the track keeps its
// counted seconds through three integers in the configuration store.
// Main thread.
#pragma once

#include <cstdint>

#include "sdk/metadb/metadb_handle.h"

namespace tlyn {

// The track's key in the resume record: MD5 over the path's UTF-8 bytes and
// the subsong as a 32-bit little-endian number; the first eight digest bytes
// XOR the last eight, both read little-endian.
int64_t playback_statistics_key(const playable_location& location);

class playback_statistics {
public:
    // The events the trigger wants: starting, new track, stop, seek and
    // time; none without a collector.
    static uint32_t wanted_flags();

    void on_starting(int command);
    void on_new_track(const metadb_handle_ptr& track);
    void on_time(double seconds);
    void on_seek(double seconds);
    void on_stop(int reason);

    static constexpr const char* key_playing = "core.playbackStatistics.playing";
    static constexpr const char* key_bumped = "core.playbackStatistics.bumped";
    static constexpr const char* key_position = "core.playbackStatistics.position";

private:
    void count();
    void apply_third_rule();

    bool m_resumed_start = false;
    bool m_counted = false;
    double m_played = 0;
    double m_last_time = 0;
    metadb_handle_ptr m_track;
};

} // namespace tlyn
