// Playback control's entry points for the rest of the program: start-up and
// exit, the playlist manager's default action, the main menu's Stop. Main
// thread. The same operations reach player/core through the SDK's
// playback_control_internal service.
#pragma once

#include <cstddef>

#include "sdk/metadb/metadb_handle.h"

namespace tlyn {

class output_clock;

// Creates the engine, playing at the pace of clock (the system's when null).
// Throws exception_service_extension_not_found when the playlist manager
// lacks its playback interface.
void playback_control_init(output_clock* clock = nullptr);
// Gives the engine up; it was stopped before (reason shutting down).
void playback_control_shutdown();
// Plays again what played at the last exit, when allowed, and puts the
// stopped cursor back.
void playback_control_resume(bool allowed);
// Writes what plays for the next resume.
void playback_control_save_state();
// Plays the track now. playlist SIZE_MAX is the active playlist; item
// SIZE_MAX is the track's row there (its first selected row, else its first).
// A track outside the active playlist goes to the head of the playback queue.
void playback_play_now(const metadb_handle_ptr& track, std::size_t playlist, std::size_t item);
// The Stop command, stopping after the current track first when
// "playback.smartStop" is on.
void playback_smart_stop();
// Stops with the reason (playback_control::stop_reason); nothing when
// nothing plays.
void playback_stop_internal(int reason);

} // namespace tlyn
