// The playback engine's control service, as far as the SDK layer calls it.
#pragma once

#include "sdk/metadb_handle.h"
#include "sdk/service.h"

// One process-wide instance. Main thread only.
class playback_control : public service_base {
    TAM_SERVICE_INTERFACE(playback_control, service_base,
                          {0xBF803668, 0x2977, 0x4C71, {0xB9, 0xAB, 0x5C, 0x77, 0xC3, 0x38, 0xC9, 0x70}})
public:
    // Track commands of start().
    enum track_command : int {
        track_command_default = 0,
        track_command_play = 1,
        track_command_next = 2,
        track_command_prev = 3,
    };

    // Position 3: the playing track; false when nothing plays.
    virtual bool get_now_playing(metadb_handle_ptr& out) = 0;
    // Position 4.
    virtual void start(int command, bool paused) = 0;
    // Position 5.
    virtual void stop() = 0;
    // Position 6.
    virtual bool is_playing() = 0;
    // Positions 7 to 15: pause, volume and stop-after-current controls.
    virtual bool is_paused() = 0;
    virtual void pause(bool state) = 0;
    virtual bool get_stop_after_current() = 0;
    virtual void set_stop_after_current(bool state) = 0;
    virtual void set_volume(float db) = 0;
    virtual float get_volume() = 0;
    virtual void volume_up() = 0;
    virtual void volume_down() = 0;
    virtual void volume_mute_toggle() = 0;
    // Position 16: seconds from the start of the track.
    virtual void playback_seek(double seconds) = 0;
    // Position 17.
    virtual void playback_seek_delta(double seconds) = 0;
    // Position 18.
    virtual bool playback_can_seek() = 0;
    // Position 19: seconds since the start of the track.
    virtual double playback_get_position() = 0;

    // The transport's "previous" button: restarts the track when it has
    // played more than five seconds and can seek, else goes to the previous
    // track.
    void previous_or_restart();

    static service_ptr_t<playback_control> get() { return service_get_checked<playback_control>(); }
};
