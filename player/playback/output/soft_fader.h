// Smooth pause, seek, track change and volume: the output that the helper
// opens when fades are on. It never touches the device itself: the engine's
// chunks go into a faderStream, and one realtime worker per physical device
// (outDeviceInstance, "softfader worker") mixes every stream of that device,
// each with its own gain ramps, into a device output opened with a 50 ms
// buffer. A closed stream keeps playing until its fade-out is over while the
// next stream fades in beside it.
//
// Locks, always taken in this order: the process-wide instance list, an
// instance's lock, a stream's lock. The output object itself belongs to the
// engine's playback thread.
#pragma once

#include <cstdint>
#include <memory>

#include "player/playback/output/output_threads.h"
#include "sdk/service/abort_callback.h"
#include "sdk/config/cfg_var.h"
#include "sdk/playback/output.h"

namespace platform {
class event;
}

namespace tlyn {

// A raised-sine gain ramp from start to end over length samples; a length of
// 0 rests at end.
struct fade_ramp {
    double start = 1;
    double end = 1;
    int32_t position = 0;
    int32_t length = 0;

    // The gain at the current position.
    double value() const;
    // Moves one sample on and answers the gain there; at the end the ramp
    // rests at its end gain.
    double advance();
    bool running() const { return length != 0; }
    // From gain from to gain to over length samples.
    void set(double from, double to, int32_t samples);
};

struct softfader_config;
class faderStream;
class outDeviceInstance;

class output_softfader : public output_v7 {
public:
    output_softfader(std::shared_ptr<const softfader_config> config, output_clock& clock);
    virtual ~output_softfader();

    double get_latency() override;
    void process_samples(const audio_chunk& chunk) override;
    // Rethrows a failure of the device's worker.
    void update(bool& ready) override;
    void pause(bool state) override;
    void flush() override;
    void force_play() override;
    void volume_set(double db) override;
    bool want_track_marks() override { return false; }
    void on_track_mark() override {}
    void enable_fading(bool state) override { m_fading = state; }
    void flush_changing_track() override;
    unsigned get_forced_sample_rate() override;
    void get_injected_dsps(dsp_chain_config&) override {}
    platform::event* get_trigger_event() override { return m_event.get(); }
    bool is_progressing() override;
    uint64_t update_v2() override;
    uint32_t get_forced_channel_mask() override;
    std::size_t process_samples_v2(const audio_chunk& chunk) override;
    void hint_source(const service_ptr&) override {}

private:
    void make_stream();
    void close_stream(double seconds);
    double stream_latency();
    // A fade length setting in seconds; 0 while fading is off.
    double fade_length(config_int_value& setting) const;

    std::shared_ptr<const softfader_config> m_config;
    output_clock& m_clock;
    std::shared_ptr<faderStream> m_stream;
    audio_chunk_format m_format;
    std::unique_ptr<audio_chunk_impl> m_pending;
    double m_volume = 0;
    bool m_paused = false;
    bool m_fading = false;
    double m_fade_in = 0; // seconds, for the next stream
    std::unique_ptr<platform::event> m_event;
};

// Opens a fading output over a device of entry. Opens the device once to
// learn the format it forces; its exceptions reach the caller.
output::ptr softfader_open(output_entry& entry, const GUID& device, double buffer_length, bool dither,
                           uint32_t bit_depth, output_clock& clock = output_clock_system());

// Returns once no device worker holds the exclusive-device lock, or throws
// exception_aborted when abort fires first.
void softFaderWaitTillReady(tamberlyne_io::abort_callback& abort);

// Live device instances; for tests that wait for workers to retire.
std::size_t softfader_instance_count();

} // namespace tlyn
