// The engine's hold on its open output: opens the configured device, reopens
// it when the configuration changed, turns a lost device into a state that
// the next update recovers from, and caches the latency between queries.
// Used by one thread at a time (the playback thread).
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/zcl/guid.h"
#include "sdk/service/abort_callback.h"
#include "sdk/playback/output.h"

namespace tlyn {
class output_clock;
}

class output_helper {
public:
    explicit output_helper(tlyn::output_clock& clock);
    output_helper();
    ~output_helper();
    output_helper(const output_helper&) = delete;
    output_helper& operator=(const output_helper&) = delete;

    // Opens the configured output unless the open one matches the
    // configuration. Throws exception_output_module_not_found when the
    // configured type is not installed, and the output type's exceptions.
    void open(tamberlyne_io::abort_callback& abort);
    // Opens again after the device was lost.
    void recover();
    // Releases the output.
    void close();

    platform::event* get_trigger_event();
    bool is_progressing();
    void on_track_mark();
    void set_volume(double db);
    void force_play();
    void flush();
    void flushTrackChange();
    void pause(bool state);
    // Whether the output takes more audio now; own_pending is the audio the
    // caller holds back, in seconds. Recovers a lost device first.
    bool update(double own_pending);
    // The samples per channel the output took (0 while no output works).
    std::size_t process_samples(const audio_chunk& chunk);
    double get_latency();

    // Set by the owner.
    void set_fades_allowed(bool allowed) { m_fades_allowed = allowed; }
    // Receives, after each update, the latency and the part of it that is
    // heard while progressing (0 otherwise).
    void set_position_sink(std::function<void(double latency, double progressing)> sink);

    bool is_open() const { return m_output.is_valid(); }
    bool is_invalid() const { return m_invalid; }
    bool was_reopened() const { return m_reopened; }
    void clear_reopened() { m_reopened = false; }
    bool is_drained() const { return m_drained; }
    uint32_t flags() const { return m_flags; }
    // The latency the last update reported.
    double latency() const { return m_reported_latency; }
    // Between measurements the latency grows by what is written and is
    // cleared by a flush; current_latency is the last value less the time
    // the output has been playing since it was measured.
    void add_latency(double seconds) {
        m_latency += seconds;
        m_added = true;
    }
    void clear_latency() { m_latency = m_reported_latency = 0; }
    double current_latency();
    const output::ptr& get_output() const { return m_output; }

private:
    struct opened_config {
        GUID output{};
        GUID device{};
        double buffer = 0;
        uint32_t bits = 0;
        bool dither = false;
        bool fades = false;
    };
    template <typename F> void run_guarded(F&& fn);
    // abort is null for a recovery, which does not wait for the fader.
    void open_internal(tamberlyne_io::abort_callback* abort);

    tlyn::output_clock& m_clock;
    output::ptr m_output;
    opened_config m_config;
    double m_volume = 0;
    bool m_paused = false;
    bool m_drained = true;
    bool m_fades_allowed = false;
    bool m_invalid = false;
    bool m_reopened = false;
    uint32_t m_flags = 0;
    double m_latency = 0; // as measured at m_latency_time
    double m_reported_latency = 0;
    uint64_t m_latency_time = 0;
    bool m_progressing = false;
    // Audio was handed over since the last update: a stopped output may have
    // played it out meanwhile, so the cached latency no longer holds.
    bool m_added = false;
    std::function<void(double, double)> m_sink;
};
