// A device that plays at the pace of an injected clock and keeps every block
// written to it, for the soft fader tests. Every member is safe to call from
// the fader's worker and the test thread at once.
#pragma once

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <vector>

#include "player/playback/output/output_threads.h"
#include "sdk/playback/audio_chunk.h"
#include "sdk/playback/output.h"

namespace fader_fakes {

class timed_device : public output_v4 {
public:
    struct block {
        audio_chunk_format format;
        std::vector<double> samples;
        double at;              // seconds into the device's timeline
        double played_at_write; // seconds of the timeline heard when it came
    };

    timed_device(tlyn::output_clock& clock, double buffer) : m_clock(clock), m_buffer(buffer) {
        m_last = clock.now_seconds();
    }

    double get_latency() override {
        std::lock_guard<std::mutex> hold(m_lock);
        sync();
        if (m_latency_override) return *m_latency_override;
        return m_written - m_played;
    }
    void process_samples(const audio_chunk& chunk) override {
        std::lock_guard<std::mutex> hold(m_lock);
        sync();
        const audio_sample* data = chunk.get_data();
        m_blocks.push_back({chunk.get_format(),
                            std::vector<double>(data, data + chunk.get_sample_count() * chunk.get_channels()),
                            m_written, m_played});
        m_written += audio_chunk_duration(chunk);
        m_rate = chunk.get_sample_rate();
    }
    void update(bool& ready) override { ready = update_v2() > 0; }
    void pause(bool state) override {
        std::lock_guard<std::mutex> hold(m_lock);
        sync();
        m_paused = state;
        m_pauses.push_back(state);
    }
    void flush() override {
        std::lock_guard<std::mutex> hold(m_lock);
        sync();
        m_written = m_played;
        ++m_flushes;
    }
    void force_play() override {}
    void volume_set(double) override {}
    bool want_track_marks() override { return false; }
    void on_track_mark() override {}
    void enable_fading(bool) override {}
    void flush_changing_track() override { flush(); }
    unsigned get_forced_sample_rate() override { return 0; }
    void get_injected_dsps(dsp_chain_config&) override {}
    platform::event* get_trigger_event() override { return nullptr; }
    bool is_progressing() override {
        std::lock_guard<std::mutex> hold(m_lock);
        return !m_paused;
    }
    // Whole frames (at the rate of the last block) that fit in the buffer.
    uint64_t update_v2() override {
        std::lock_guard<std::mutex> hold(m_lock);
        sync();
        const double free = (m_buffer - (m_written - m_played)) * m_rate;
        return free > 0 ? static_cast<uint64_t>(std::floor(free + 1e-6)) : 0;
    }

    void set_latency_override(double value) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_latency_override = value;
    }
    std::vector<block> blocks() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_blocks;
    }
    std::size_t block_count() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_blocks.size();
    }
    std::vector<bool> pauses() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_pauses;
    }
    int flushes() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_flushes;
    }
    bool paused() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_paused;
    }

private:
    // Plays what the clock says has passed, never past what was written.
    void sync() {
        const double now = m_clock.now_seconds();
        if (!m_paused) m_played = std::min(m_written, m_played + (now - m_last));
        m_last = now;
    }

    tlyn::output_clock& m_clock;
    const double m_buffer;
    std::mutex m_lock;
    double m_written = 0;
    double m_played = 0;
    double m_last = 0;
    uint32_t m_rate = 44100;
    bool m_paused = false;
    int m_flushes = 0;
    std::optional<double> m_latency_override;
    std::vector<block> m_blocks;
    std::vector<bool> m_pauses;
};

// An output type opening timed devices; remembers each device it made and the
// buffer it was asked for.
class timed_entry : public output_entry {
public:
    timed_entry(GUID guid, uint32_t flags, tlyn::output_clock& clock)
        : m_guid(guid), m_flags(flags), m_clock(clock) {}

    void instantiate(output::ptr& out, const GUID&, double buffer, bool, uint32_t) override {
        service_ptr_t<timed_device> made = new service_impl_t<timed_device>(m_clock, buffer);
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_devices.push_back(made);
            m_buffers.push_back(buffer);
        }
        out = made;
    }
    void enum_devices(output_device_enum_callback&) override {}
    GUID get_guid() override { return m_guid; }
    const char* get_name() override { return "timed"; }
    void advanced_settings_popup(const core_window_handle&) override {}
    uint32_t get_config_flags() override { return m_flags; }

    std::vector<double> buffers() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_buffers;
    }
    std::size_t device_count() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_devices.size();
    }
    // The last device opened (the worker's, after the probe).
    service_ptr_t<timed_device> device() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_devices.empty() ? service_ptr_t<timed_device>() : m_devices.back();
    }

private:
    GUID m_guid;
    uint32_t m_flags;
    tlyn::output_clock& m_clock;
    std::mutex m_lock;
    std::vector<service_ptr_t<timed_device>> m_devices;
    std::vector<double> m_buffers;
};

} // namespace fader_fakes
