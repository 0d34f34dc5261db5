// The output that plays into nothing: audio is discarded, but the output
// takes it at the pace of a clock, so that position, track changes and all
// that follows them behave as with a sound card.
#pragma once

#include "player/playback/output/output_threads.h"
#include "sdk/playback/output.h"

namespace tlyn {

inline constexpr GUID null_output_entry_guid = {
    0xEEEB07DE, 0xC2C8, 0x44C2, {0x98, 0x5C, 0xC8, 0x58, 0x56, 0xD9, 0x6D, 0xA1}};
inline constexpr GUID null_output_device_guid = {
    0x5243F9AD, 0xC84F, 0x4723, {0x81, 0x94, 0x07, 0x88, 0xFC, 0x02, 0x1B, 0xCC}};

// One opened null output. Driven by one thread at a time, as every output.
class null_output : public output_v4 {
public:
    null_output(double buffer_length, output_clock& clock);

    // Seconds accepted but not yet due by the clock. When the source has
    // fallen behind, prints the rate-limited interruption notice and holds
    // the clock back by the shortfall, so that playback goes on from where
    // it stopped instead of running ahead; returns 0 then.
    double get_latency() override;
    void process_samples(const audio_chunk& chunk) override;
    // Ready while stopped, or while the latency is within the buffer length.
    void update(bool& ready) override;
    void pause(bool state) override;
    void flush() override;
    void force_play() override {}
    void volume_set(double) override {}
    bool want_track_marks() override { return false; }
    void on_track_mark() override {}
    void enable_fading(bool) override {}
    void flush_changing_track() override { flush(); }
    unsigned get_forced_sample_rate() override { return 0; }
    void get_injected_dsps(dsp_chain_config&) override {}
    platform::event* get_trigger_event() override { return nullptr; }
    // Running and something left to play.
    bool is_progressing() override;
    uint64_t update_v2() override;

private:
    output_clock& m_clock;
    bool m_running = false;
    bool m_paused = false;
    double m_buffered = 0;     // seconds accepted since the clock started
    double m_buffer_length;    // seconds
    double m_paused_total = 0; // seconds the clock stood still
    double m_start = 0;        // clock reading when running began
    double m_pause_start = 0;  // clock reading when the current pause began
};

// The output type: one device, "No output".
class null_output_entry : public output_entry {
public:
    explicit null_output_entry(output_clock& clock = output_clock_system());

    // Device GUID, dither and bit depth mean nothing here.
    void instantiate(output::ptr& out, const GUID& device, double buffer_seconds, bool dither,
                     uint32_t bit_depth) override;
    void enum_devices(output_device_enum_callback& callback) override;
    GUID get_guid() override { return null_output_entry_guid; }
    const char* get_name() override { return ""; }
    void advanced_settings_popup(const core_window_handle&) override {}
    // May be faded, and shared by several fader instances.
    uint32_t get_config_flags() override { return 80; }

private:
    output_clock& m_clock;
};

} // namespace tlyn
