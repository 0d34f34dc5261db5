// Playback control: owns the one playback engine, asks the playlist manager
// which track comes next, hands tracks to the engine ahead of time, polls it
// five times a second and turns what it finds into play-callback events and
// playlist-manager notifications. Main thread only, except where a member
// says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "player/playback/engine/playback_process.h"
#include "sdk/metadb/metadb.h"
#include "sdk/metadb/metadb_handle.h"
#include "sdk/playback/output.h"
#include "sdk/playback/play_callback.h"
#include "sdk/playback/playback_control.h"
#include "sdk/playlist/playlist.h"

class config_int_value;

namespace tlyn {

class output_clock;

class playback_control_impl : public playback_control_v4 {
public:
    static playback_control_impl& instance();

    bool get_now_playing(metadb_handle_ptr& out) override;
    void start(int command, bool paused) override;
    void stop() override;
    bool is_playing() override;
    bool is_paused() override;
    void pause(bool state) override;
    bool get_stop_after_current() override;
    void set_stop_after_current(bool state) override;
    void set_volume(float db) override;
    float get_volume() override;
    void volume_up() override;
    void volume_down() override;
    void volume_mute_toggle() override;
    void playback_seek(double seconds) override;
    void playback_seek_delta(double seconds) override;
    bool playback_can_seek() override;
    double playback_get_position() override;
    bool playback_format_title(titleformat_hook* hook, zcl::string_base& out,
                               const service_ptr_t<titleformat_object>& script,
                               titleformat_output_filter* filter, int level) override;
    float get_volume_step() override;
    bool custom_volume_is_active() override;
    int custom_volume_get() override;
    void custom_volume_set(int value) override;
    int custom_volume_get_min() override;
    int custom_volume_get_max() override;
    void restart() override;
    bool get_volume_control(service_ptr& out) override;

    // ---- The program's entry points ----
    // Creates the engine on the clock (the system's when null).
    void init(output_clock* clock);
    void shutdown();
    void resume(bool allowed);
    void save_state();
    void play_now(const metadb_handle_ptr& track, std::size_t playlist, std::size_t item);
    void smart_stop();
    void stop_internal(int reason);

    // One poll of the engine: new tracks, the end, more tracks wanted,
    // dynamic information. Also run when the engine asks for it.
    void poll();
    // The 0.2-second timer's work: a poll, then the time in whole seconds.
    void time_tick();

    // The track database changed the playing track: its length is read
    // again and the play callbacks hear of it.
    void on_info_changed(bool from_hook);
    // Its new record, taken before anyone is told of the change.
    void on_record_changed(const metadb_v2_rec_t& record) { m_record = record; }

    // The engine, or null before init and after shutdown.
    playback_process* engine() { return m_engine.get(); }
    // The playing track's length (seconds, 0 when unknown) and the whole
    // seconds last reported.
    double now_playing_length() const { return m_length; }
    int64_t last_whole_second() const { return m_last_second; }
    const metadb_v2_rec_t& now_playing_record() const { return m_record; }

private:
    // Guarded operations: the main thread, outside any play-callback event.
    void guard();
    void do_set_volume(float db, bool forced);
    void volume_step(float delta);
    // Returns the engine id of the first track added, -1 when none.
    int32_t queue_tracks();
    void report_new_track(int32_t id);
    void seek_notification(double time);
    void clear_now_playing();

    std::unique_ptr<playback_process_impl> m_engine;
    service_ptr_t<playlist_manager_v6> m_manager;
    metadb_handle_ptr m_handle;
    metadb_v2_rec_t m_record;
    double m_length = 0;
    int32_t m_playing_id = -1;
    bool m_can_seek = false;
    int64_t m_last_second = 0;
    bool m_start_in_progress = false;
    bool m_requested_paused = false;
    int m_pending_command = 0;
    double m_pending_seek = -1.0;
    service_ptr m_timer;
    // Gives the engine the stored volume of each newly chosen device, and
    // follows the device's own volume control when it has one.
    service_ptr m_output_listener;
    float m_pre_mute = 0.0f;

    // ---- The chosen device's own volume ----
    class device_volume_listener : public output_volume_callback {
    public:
        explicit device_volume_listener(playback_control_impl& owner) : m_owner(owner) {}
        void on_volume_changed(int volume) override;

    private:
        playback_control_impl& m_owner;
    };
    // Asks the configured device's output type for its volume control and
    // follows it (a control that has no volume counts as none). The play
    // callbacks hear the control's volume, or the device's stored one when
    // it has no control and either report_soft is set or a control was
    // followed before.
    void attach_volume_control(bool report_soft);
    void detach_volume_control();
    // The control's scale kind; -1 without a control.
    int volume_kind();
    // The control's volume as the player shows it: muted -100, else its dB
    // for a decibel control and 0 for a stepped one.
    float device_volume();
    // What the engine scales by: nothing while the device does the volume.
    float engine_volume();
    void device_volume_changed();
    // The hint that a stepped device takes no dB volume, at most every 30 s.
    void tell_no_scalar_volume();

    output_volume_control::ptr m_volume_control;
    // The output type and device whose control is followed (none too).
    std::optional<std::pair<GUID, GUID>> m_volume_device;
    device_volume_listener m_volume_listener{*this};
    std::optional<std::chrono::steady_clock::time_point> m_no_scalar_told;
};

// The engine's callback object, whose wake-ups and reports go to the main
// thread. Its notifications of audio reaching the output feed the
// visualisation history and clock.
playback_process_callback& playback_engine_callback();

// The track database's callbacks that follow changes of the playing track:
// the ordinary one and the early one (priority 1) that takes the new record.
metadb_io_callback& now_playing_info_callback();
metadb_io_callback& now_playing_record_callback();

// The static play callback that saves the total time played at each new
// track, stop and change of the track's information.
play_callback_static& total_time_played_saver();

// Non-zero: stop-after-current goes off again after every stop (default 1).
config_int_value& cfg_reset_stop_after_current();

} // namespace tlyn
