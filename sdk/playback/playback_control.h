// Playback control: the one place where the program and its components ask
// for playback to start, stop, pause, seek or change volume.
#pragma once

#include <cstdint>

#include "sdk/metadb/metadb_handle.h"
#include "sdk/service/service.h"

namespace zcl {
class string_base;
}
class titleformat_hook;
class titleformat_object;
class titleformat_output_filter;

// One process-wide instance. Operations marked "guarded" end the program
// through the fatal check when called off the main thread (after the console
// line "Error: this function can be called only from main thread.") or from
// inside a play callback; the others end it the core's way off the main
// thread (core_api::ensure_main_thread), unless they say "any thread".
class playback_control : public service_base {
    TAM_SERVICE_INTERFACE(playback_control, service_base,
                          {0xBF803668, 0x2977, 0x4C71, {0xB9, 0xAB, 0x5C, 0x77, 0xC3, 0x38, 0xC9, 0x70}})
public:
    // Commands of start(), passed on to on_playback_starting and to the
    // playlist manager's get_next_item. Previous, focused, random and resume
    // count as manual track changes.
    enum track_command : int {
        track_command_default = 0, // automatic: the track before ended
        track_command_play = 1,    // the head of the playback queue
        track_command_next = 2,
        track_command_prev = 3,
        track_command_settrack = 4, // the active playlist's focused item
        track_command_rand = 5,
        track_command_resume = 6, // the playlist cursor as it stands
    };
    // Reasons of on_playback_stop and the manager's notify_playback_stop.
    enum stop_reason : int {
        stop_reason_user = 0,
        stop_reason_eof = 1,
        stop_reason_starting_another = 2,
        stop_reason_shutting_down = 3,
    };

    // Position 3: the playing track; false when nothing plays.
    virtual bool get_now_playing(metadb_handle_ptr& out) = 0;
    // Position 4. Guarded. Stops what plays (reason starting another), then
    // starts with the track the playlist manager gives for the command.
    virtual void start(int command, bool paused) = 0;
    // Position 5. Guarded. Nothing, and no event, when nothing plays.
    virtual void stop() = 0;
    // Position 6. True from the start of start() until the stop.
    virtual bool is_playing() = 0;
    // Position 7. During start(), its paused flag.
    virtual bool is_paused() = 0;
    // Position 8. Guarded.
    virtual void pause(bool state) = 0;
    // Positions 9, 10: the stop-after-current option.
    virtual bool get_stop_after_current() = 0;
    virtual void set_stop_after_current(bool state) = 0;
    // Position 11. Guarded. dB: at least 0 is 0; below -100 or not a number
    // is -100.
    virtual void set_volume(float db) = 0;
    // Position 12.
    virtual float get_volume() = 0;
    // Positions 13 to 15. Guarded. Steps land on multiples of the step.
    virtual void volume_up() = 0;
    virtual void volume_down() = 0;
    virtual void volume_mute_toggle() = 0;
    // Position 16. Guarded. Seconds from the start of the track, held within
    // 0 and the track's length (0 for a track of unknown length).
    virtual void playback_seek(double seconds) = 0;
    // Position 17. Guarded.
    virtual void playback_seek_delta(double seconds) = 0;
    // Position 18.
    virtual bool playback_can_seek() = 0;
    // Position 19: seconds since the start of the track; 0 when nothing
    // plays.
    virtual double playback_get_position() = 0;
    // Position 20. Runs script for the playing track with the live playback
    // fields of level (0 none; 1 _isplaying and _ispaused; 2 also the
    // decoder's track info; 3 also the time fields and the stream info)
    // ahead of hook (may be null). Without a playing track out is emptied
    // and the answer is false.
    virtual bool playback_format_title(titleformat_hook* hook, zcl::string_base& out,
                                       const service_ptr_t<titleformat_object>& script,
                                       titleformat_output_filter* filter, int level) = 0;
    // Position 21. The volume step in dB ("playback.volumeStepDB"); 1 when
    // the setting is not above 0. Any thread.
    virtual float get_volume_step() = 0;
    // Positions 22 to 26: the device's own volume in steps, for devices
    // whose output_volume_control counts in steps; false or 0 otherwise.
    virtual bool custom_volume_is_active() = 0;
    virtual int custom_volume_get() = 0;
    virtual void custom_volume_set(int value) = 0;
    virtual int custom_volume_get_min() = 0;
    virtual int custom_volume_get_max() = 0;
    // Position 27. While playing, the engine starts again at the same track
    // and position (after the audio device was lost).
    virtual void restart() = 0;
    // Position 28. The output device's volume control (an
    // output_volume_control); false when none.
    virtual bool get_volume_control(service_ptr& out) = 0;

    // The transport's "previous" button: restarts the track when it has
    // played more than five seconds and can seek, else goes to the previous
    // track.
    void previous_or_restart();

    static service_ptr_t<playback_control> get() { return service_get_checked<playback_control>(); }
};

// Further identifiers the playback control object answers, with itself. The
// program reaches restart() through playback_control_v3.
class playback_control_v2 : public playback_control {
    TAM_SERVICE_INTERFACE(playback_control_v2, playback_control,
                          {0x1EB67BDA, 0x1345, 0x49AE, {0x8E, 0x89, 0x50, 0x05, 0xD9, 0x01, 0x62, 0x89}})
};
class playback_control_v3 : public playback_control_v2 {
    TAM_SERVICE_INTERFACE(playback_control_v3, playback_control_v2,
                          {0x67008B05, 0x2792, 0x43B5, {0x80, 0xBB, 0xF9, 0x41, 0xD7, 0xC3, 0xC9, 0x02}})
};
class playback_control_v4 : public playback_control_v3 {
    TAM_SERVICE_INTERFACE(playback_control_v4, playback_control_v3,
                          {0xF00F03AA, 0x4399, 0x47C2, {0x8F, 0x24, 0x8D, 0x01, 0x14, 0x80, 0xC8, 0xE7}})
};

// The program's own ways into playback control, for start-up and exit, the
// playlists and the main menu: one service, registered by playback control.
// Main thread.
class playback_control_internal : public service_base {
    TAM_SERVICE_INTERFACE(playback_control_internal, service_base,
                          {0x2D4B6A10, 0x5C31, 0x4E8F, {0x9A, 0x27, 0x61, 0x0B, 0x83, 0xD4, 0x5E, 0x19}})
public:
    // Position 3. Creates the engine (after the components are loaded);
    // throws exception_service_extension_not_found when the playlist
    // manager lacks playlist_manager_v6.
    virtual void init() = 0;
    // Position 4. Gives the engine up (it was stopped before).
    virtual void shutdown() = 0;
    // Position 5. Plays again what played when the program last ended, when
    // allowed, and puts the stopped cursor back.
    virtual void resume(bool allowed) = 0;
    // Position 6. Writes what plays (track, position, paused) and the
    // stopped cursor for the next resume.
    virtual void save_state() = 0;
    // Position 7. Plays the track now: playlist SIZE_MAX means the active
    // playlist, item SIZE_MAX the track's row there; a track outside the
    // active playlist goes to the head of the playback queue.
    virtual void play_now(const metadb_handle_ptr& track, std::size_t playlist, std::size_t item) = 0;
    // Position 8. The Stop command: with "playback.smartStop" on, the first
    // press stops after the current track and the second stops.
    virtual void smart_stop() = 0;
    // Position 9. Stops with the reason (playback_control::stop_reason).
    virtual void stop_internal(int reason) = 0;

    static service_ptr_t<playback_control_internal> get() { return std_api_get<playback_control_internal>(); }
};
