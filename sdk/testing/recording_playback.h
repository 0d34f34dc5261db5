// A stand-in for playback control in tests: it answers the playing track,
// the seek state and the position the test sets, and writes down every call
// that asks it to do something ("start 2", "start 1 paused", "stop",
// "pause 1", "seek 12", ...). Header only.
#pragma once

#include <string>
#include <vector>

#include "sdk/playback/playback_control.h"

namespace tam_testing {

// The fields are answers, and no method writes to them: pause(true) adds "pause 1" to calls and
// leaves paused as it was, so a test that wants the state to follow sets the field itself. There
// is no lock, so use it from one thread at a time.
class recording_playback : public playback_control_v4 {
public:
    bool playing = true;
    bool paused = false;
    bool seekable = true;
    bool stop_after_current = false;
    double position = 0;
    float volume = 0;
    // The track get_now_playing hands out while playing.
    metadb_handle_ptr now_playing;
    // In call order; nothing here empties it, so a test that looks at one step alone clears it
    // first.
    std::vector<std::string> calls;

    // out is written only when the answer is true; paused plays no part, so a paused track is
    // still handed out.
    bool get_now_playing(metadb_handle_ptr& out) override {
        if (!playing) return false;
        out = now_playing;
        return true;
    }
    void start(int command, bool start_paused) override {
        calls.push_back("start " + std::to_string(command) + (start_paused ? " paused" : ""));
    }
    void stop() override { calls.push_back("stop"); }
    bool is_playing() override { return playing; }
    bool is_paused() override { return paused; }
    void pause(bool state) override { calls.push_back(std::string("pause ") + (state ? "1" : "0")); }
    bool get_stop_after_current() override { return stop_after_current; }
    void set_stop_after_current(bool state) override {
        calls.push_back(std::string("stop after current ") + (state ? "1" : "0"));
    }
    // std::to_string prints six decimals: set_volume(-3.5f) is written down as "volume -3.500000".
    void set_volume(float db) override { calls.push_back("volume " + std::to_string(db)); }
    float get_volume() override { return volume; }
    void volume_up() override { calls.push_back("volume up"); }
    void volume_down() override { calls.push_back("volume down"); }
    void volume_mute_toggle() override { calls.push_back("mute"); }
    // The cast cuts toward zero, so 12.9 is written down as "seek 12"; position does not move.
    void playback_seek(double seconds) override { calls.push_back("seek " + std::to_string(int(seconds))); }
    void playback_seek_delta(double seconds) override {
        // Cut toward zero as well: -2.7 gives "seek by -2".
        calls.push_back("seek by " + std::to_string(int(seconds)));
    }
    bool playback_can_seek() override { return seekable; }
    double playback_get_position() override { return position; }
    // The string is left as it was.
    bool playback_format_title(titleformat_hook*, zcl::string_base&, const service_ptr_t<titleformat_object>&,
                               titleformat_output_filter*, int) override {
        return false;
    }
    float get_volume_step() override { return 1.0f; }
    bool custom_volume_is_active() override { return false; }
    int custom_volume_get() override { return 0; }
    void custom_volume_set(int) override {}
    int custom_volume_get_min() override { return 0; }
    int custom_volume_get_max() override { return 0; }
    void restart() override { calls.push_back("restart"); }
    bool get_volume_control(service_ptr&) override { return false; }
};

} // namespace tam_testing
