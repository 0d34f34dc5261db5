// Drives an output type that must not be called from the playback thread:
// the real output lives on a command thread of its own, every call is
// forwarded to it, and while the source stalls the thread keeps the device
// from running dry with silence.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>

#include "player/playback/output/output_threads.h"
#include "sdk/playback/output.h"

class output_shims : public output_v7 {
public:
    using ptr = service_ptr_t<output_shims>;

    // Creates the real output on the shims thread; instantiate's exceptions
    // reach the caller.
    static ptr open(output_entry& entry, const GUID& device, double buffer_length, bool dither,
                    uint32_t bit_depth, tlyn::output_clock& clock);
    static ptr open(output_entry& entry, const GUID& device, double buffer_length, bool dither,
                    uint32_t bit_depth);

    explicit output_shims(tlyn::output_clock& clock);
    virtual ~output_shims();

    double get_latency() override;
    void process_samples(const audio_chunk& chunk) override;
    void update(bool& ready) override;
    void pause(bool state) override;
    void flush() override;
    void force_play() override;
    void volume_set(double db) override;
    bool want_track_marks() override { return false; }
    void on_track_mark() override {}
    void enable_fading(bool) override {}
    void flush_changing_track() override { flush(); }
    unsigned get_forced_sample_rate() override;
    void get_injected_dsps(dsp_chain_config& out) override;
    platform::event* get_trigger_event() override { return nullptr; }
    bool is_progressing() override;
    uint64_t update_v2() override;
    uint32_t get_forced_channel_mask() override { return 0; }
    std::size_t process_samples_v2(const audio_chunk& chunk) override;
    void hint_source(const service_ptr& source) override;

    double low_water_mark() const;
    double idle_period() const;

private:
    struct state;
    template <typename F> void run(F&& fn);

    tlyn::output_clock& m_clock;
    std::shared_ptr<state> m_state;
    std::unique_ptr<ThreadUtils::cmdThread> m_thread;
};
