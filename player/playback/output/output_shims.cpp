/*
 * Wraps a real output so that its creation, use and release all happen on one command thread.
 * Public calls queue a closure there and wait for it, while the same thread runs an idle step
 * between commands. That step refreshes the device and, when its latency falls too low, feeds it
 * silence in the format of the last real block. Both paths share one state object, which needs no
 * lock because only that thread touches it after start-up. An exception in the idle step has no
 * caller to reach, so it is stored and thrown from a later process_samples or update.
 */
#include "player/playback/output/output_shims.h"

#include <algorithm>
#include <cmath>

#include "foundation/zcl/threads/threads.h"
#include "player/core/services/core_helpers.h"
#include "player/playback/output/output_manager_impl.h"
#include "sdk/playback/audio_chunk.h"
#include "sdk/playback/dsp_chain_config.h"

// Touched only by the shims thread once the thread runs.
struct output_shims::state {
    // The format of the last real block, zero until one arrives. The range test in idle rejects
    // zero, so no silence is made before a format is known.
    uint32_t rate = 0;
    uint32_t channels = 0;
    uint32_t mask = 0;
    output::ptr real;
    double buffer_length = 0;
    double low_water = 0.1;
    // Seconds of silence added since the last real block. get_latency subtracts it so that callers
    // see only their own audio.
    double inserted_silence = 0;
    bool paused = false;
    bool force_play = false;
    bool interruption_noted = false;
    // Set by idle and not cleared afterwards, so after one failure each later process_samples and
    // update throws it again.
    std::exception_ptr captured;
    // A negative value means that nothing has been measured yet, which makes keep_alive ask the
    // device.
    double last_latency = -1;
    uint64_t last_latency_time = 0;
    core_helpers::mmcss_handle task = nullptr;

    void rethrow_captured() const {
        if (captured) std::rethrow_exception(captured);
    }
    // Stores the latency together with the time it was taken, so that keep_alive can estimate what
    // is left without asking the device again.
    double measure(tlyn::output_clock& clock) {
        last_latency = std::max(0.0, real->get_latency());
        last_latency_time = clock.now_ms();
        return last_latency;
    }
    void keep_alive(tlyn::output_clock& clock);
    void idle(tlyn::output_clock& clock);
};

void output_shims::state::keep_alive(tlyn::output_clock& clock) {
    // Skips the device query while the last measurement, less the time passed, is still above the
    // mark. With 0.5 s measured and a mark of 0.2 s, that covers the next 0.3 s. Forced play
    // measures on every call.
    if (!force_play && last_latency >= 0) {
        const double since = static_cast<double>(clock.now_ms() - last_latency_time) * 0.001;
        if (last_latency > since + low_water) return;
    }
    const double latency = measure(clock);
    const double threshold = force_play ? buffer_length : low_water;
    if (latency >= threshold) return;
    // Adds half the threshold but at least 0.1 s: a mark of 0.2 s gives 0.1 s, and forced play
    // with a 1 s buffer gives 0.5 s.
    const double silence = std::max(threshold * 0.5, 0.1);
    if (!force_play) {
        service_ptr_t<output_v4> v4;
        // A device that reports it is not progressing does not drain, so silence would only pile
        // up in it.
        if (real->service_query_t(v4) && !v4->is_progressing()) return;
    }
    const uint64_t samples = tlyn::duration_to_samples(silence, rate);
    audio_chunk_impl chunk;
    audio_chunk_set_data(chunk, nullptr, static_cast<std::size_t>(samples), {rate, channels, mask});
    real->process_samples(chunk);
    // Counts the rounded number of samples actually sent, not the duration asked for, so the
    // subtraction in get_latency matches them.
    inserted_silence += static_cast<double>(samples) / static_cast<double>(rate);
    // The notice goes out once per gap, until process_samples resets the flag. Padding during
    // forced play is intended and does not count as an interruption.
    if (!force_play && !interruption_noted) {
        interruption_noted = true;
        output_interrupted_notice(clock);
    }
    bool ignored = false;
    real->update(ignored);
}

void output_shims::state::idle(tlyn::output_clock& clock) {
    // The worker may run this step before open has created the real output, so a missing one is
    // normal.
    if (!real.is_valid()) return;
    try {
        bool ready = false;
        real->update(ready);
        // The range test also protects the arithmetic in keep_alive, which divides by the rate.
        if (ready && !paused && channels >= 1 && channels <= 256 && rate >= 1000 && rate <= 20000000) {
            keep_alive(clock);
        }
    } catch (...) {
        captured = std::current_exception();
    }
}

output_shims::output_shims(tlyn::output_clock& clock) : m_clock(clock), m_state(std::make_shared<state>()) {}

output_shims::~output_shims() {
    if (m_thread) {
        auto st = m_state;
        // The device is released and the scheduler task left on the thread that acquired them.
        // Resetting m_thread afterwards runs this queued command first and then joins.
        m_thread->add([st] {
            st->real.release();
            core_helpers::mmcss_leave(st->task);
            st->task = nullptr;
        });
        m_thread.reset();
    }
}

output_shims::ptr output_shims::open(output_entry& entry, const GUID& device, double buffer_length,
                                     bool dither, uint32_t bit_depth) {
    return open(entry, device, buffer_length, dither, bit_depth, tlyn::output_clock_system());
}

output_shims::ptr output_shims::open(output_entry& entry, const GUID& device, double buffer_length,
                                     bool dither, uint32_t bit_depth, tlyn::output_clock& clock) {
    ptr shims = new service_impl_t<output_shims>(clock);
    auto st = shims->m_state;
    st->buffer_length = buffer_length;
    // A quarter of the buffer, capped at 0.2 s: a 1 s buffer gives 0.2 s and an idle period of 0.1
    // s, and a 0.4 s buffer gives 0.1 s and 0.05 s.
    st->low_water = std::min(0.2, buffer_length * 0.25);
    // The idle closure holds the state, not the shims object, so it does not keep its own owner
    // alive. The clock is held by reference and must outlive the thread.
    shims->m_thread = std::make_unique<ThreadUtils::cmdThread>(
        zcl::thread_priority_time_critical, [st, &clock] { st->idle(clock); }, st->low_water * 0.5, clock);
    shims->m_thread->runSynchronously([&] {
        zcl::set_thread_name("output_shims thread");
        // It feeds the device in short blocks and decodes nothing, so a
        // real-time policy cannot starve the machine; a refusal is fine.
        st->task = core_helpers::mmcss_enter("Pro Audio");
        entry.instantiate(st->real, device, buffer_length, dither, bit_depth);
    });
    return shims;
}

double output_shims::low_water_mark() const {
    return m_state->low_water;
}
double output_shims::idle_period() const {
    return m_state->low_water * 0.5;
}

// Blocks until fn has run, which is why callers can capture locals by reference. It must not be
// called from the shims thread, which would then wait for itself.
template <typename F> void output_shims::run(F&& fn) {
    m_thread->runSynchronously(std::forward<F>(fn));
}

double output_shims::get_latency() {
    double out = 0;
    run([&] {
        const double latency = m_state->measure(m_clock);
        // With 0.35 s in the device and 0.1 s of it inserted silence, the caller sees 0.25 s.
        out = std::max(0.0, latency - m_state->inserted_silence);
    });
    return out;
}

void output_shims::process_samples(const audio_chunk& chunk) {
    run([&] {
        auto& st = *m_state;
        st.rethrow_captured();
        st.rate = chunk.get_sample_rate();
        st.channels = chunk.get_channels();
        st.mask = chunk.get_channel_config();
        st.real->process_samples(chunk);
        st.inserted_silence = 0;
        st.interruption_noted = false;
    });
}

void output_shims::update(bool& ready) {
    run([&] {
        m_state->rethrow_captured();
        m_state->real->update(ready);
    });
}

void output_shims::pause(bool state) {
    run([&] {
        m_state->real->pause(state);
        // Set after the device has accepted the change. While it is true, idle still updates the
        // device but adds no silence.
        m_state->paused = state;
    });
}

void output_shims::flush() {
    run([&] {
        m_state->real->flush();
        m_state->force_play = false;
    });
}

void output_shims::force_play() {
    run([&] {
        // The call is not passed on to the real output. Instead, idle pads up to the whole buffer
        // length until flush ends this mode, and the direct call starts that without waiting a
        // period.
        m_state->force_play = true;
        m_state->idle(m_clock);
    });
}

void output_shims::volume_set(double db) {
    run([&] { m_state->real->volume_set(db); });
}

unsigned output_shims::get_forced_sample_rate() {
    unsigned out = 0;
    run([&] { out = output_get_forced_sample_rate(*m_state->real); });
    return out;
}

void output_shims::get_injected_dsps(dsp_chain_config& out) {
    // Cleared first, so an output without the v3 interface gives an empty chain.
    out.remove_all();
    run([&] {
        service_ptr_t<output_v3> v3;
        if (m_state->real->service_query_t(v3)) v3->get_injected_dsps(out);
    });
}

bool output_shims::is_progressing() {
    bool out = true;
    run([&] { out = output_is_progressing(*m_state->real); });
    return out;
}

uint64_t output_shims::update_v2() {
    uint64_t out = 0;
    run([&] {
        service_ptr_t<output_v4> v4;
        if (m_state->real->service_query_t(v4)) {
            out = v4->update_v2();
        } else {
            bool ready = false;
            m_state->real->update(ready);
            // Older outputs report only ready or not ready, which becomes the largest count or
            // zero.
            out = ready ? ~uint64_t{0} : 0;
        }
    });
    return out;
}

std::size_t output_shims::process_samples_v2(const audio_chunk& chunk) {
    process_samples(chunk);
    // The blocking call hands over the whole chunk, so the full sample count is reported as taken.
    return chunk.get_sample_count();
}

void output_shims::hint_source(const service_ptr& source) {
    run([&] {
        service_ptr_t<output_v7> v7;
        if (m_state->real->service_query_t(v7)) v7->hint_source(source);
    });
}
