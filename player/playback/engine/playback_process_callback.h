// What the playback engine calls back, in the order of its slots: the ends
// of a run, track errors, wake-ups for playback control, and the output
// stage's notifications for the visualisation capture. The engine calls
// from its own thread; the object lives for the whole process (not counted).
#pragma once

#include <cstdint>
#include <exception>

#include "sdk/playback/audio_chunk.h"
#include "sdk/metadb/metadb_handle.h"

namespace tlyn {

class playback_process_callback {
public:
    // 1. The run ended with an error.
    virtual void on_exiting_unrecoverable_error(const std::exception& error) = 0;
    // 2. The run ended by stop.
    virtual void on_exiting_aborted() = 0;
    // 3. A track failed; true asks the engine to skip to the next one.
    virtual bool on_error(int kind, const metadb_handle_ptr& track, double position,
                          const std::exception& error) = 0;
    // 4 to 7. Wake-ups for playback control.
    virtual void on_request_tracks() = 0;
    virtual void on_track_changed(int32_t id) = 0;
    virtual void on_finished() = 0;
    virtual void on_dynamic_info() = 0;
    // 8. Audio the output took, at its position on the output's timeline
    // (seconds written before it).
    virtual void on_output_data(const audio_chunk& chunk, double position) = 0;
    // 9. The output was flushed.
    virtual void on_output_flush() = 0;
    // 10. The output was paused or resumed.
    virtual void on_output_paused(bool paused) = 0;
    // 11. The position being heard on the output's timeline and the latency
    // the output holds while it plays (0 otherwise).
    virtual void on_output_timing(double position, double latency) = 0;

protected:
    ~playback_process_callback() = default;
};

} // namespace tlyn
