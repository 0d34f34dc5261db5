// Wraps an output that accepts only one sample rate or channel layout and
// converts every chunk for it through a private chain holding the automatic
// resampler.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sdk/playback/audio_chunk.h"
#include "sdk/playback/dsp_chain.h"
#include "sdk/playback/output.h"
#include "sdk/playback/resampler.h"

// The automatic resampler, whose preset holds the forced rate, the forced
// channel mask and 0, each 32 bits little-endian.
inline constexpr GUID output_resampler_dsp_guid = auto_resampler_dsp_guid;

class output_format_adapter : public output_v8 {
public:
    // The output itself when it forces neither rate nor mask, else an adapter
    // over it.
    static output::ptr wrap(const output::ptr& inner);

    output_format_adapter(const output::ptr& inner, unsigned rate, uint32_t mask);

    double get_latency() override;
    void process_samples(const audio_chunk& chunk) override;
    void update(bool& ready) override;
    void pause(bool state) override { m_inner->pause(state); }
    void flush() override;
    void force_play() override;
    void volume_set(double db) override { m_inner->volume_set(db); }
    bool want_track_marks() override { return false; }
    void on_track_mark() override {}
    void enable_fading(bool state) override;
    void flush_changing_track() override;
    unsigned get_forced_sample_rate() override { return m_rate; }
    void get_injected_dsps(dsp_chain_config&) override {}
    platform::event* get_trigger_event() override { return output_get_trigger_event(*m_inner); }
    bool is_progressing() override { return output_is_progressing(*m_inner); }
    uint64_t update_v2() override;
    uint32_t get_forced_channel_mask() override { return m_mask; }
    std::size_t process_samples_v2(const audio_chunk& chunk) override;
    void hint_source(const service_ptr& source) override;
    void get_latency_pair(double& latency, double& progressing) override;

    bool is_converting() const { return m_converting; }
    // Seconds of audio the adapter holds: the converted chunks not yet handed
    // to the wrapped output, and what the conversion chain reported holding
    // after its last run. The caller's thread.
    double queued_duration() const { return pending_duration() + m_chain_latency; }

private:
    void run_chain(dsp_chunk_list_impl& list, uint32_t flags);
    void check(const audio_chunk& chunk) const;
    bool drain();
    double pending_duration() const;
    void reset();

    unsigned m_rate;
    uint32_t m_mask;
    std::unique_ptr<dsp_manager> m_manager;
    bool m_converting = false;
    dsp_chunk_list_impl m_waiting;
    double m_chain_latency = 0;
    output::ptr m_inner;
    int m_end_state = 0; // 1: force play asked; 2: chain emptied, the device's force play next
};
