/*
 * Keeps one output open that matches the stored configuration and forwards the playback calls to
 * it. Calls to the open output go through run_guarded, where an invalidated device sets m_invalid;
 * later calls then leave the device alone until update opens a new one. Volume and pause state are
 * kept here as well, so that open_internal can put them onto each output it opens. update also
 * drives the latency cache: it measures or extrapolates, stores the result for latency() and hands
 * it to the sink.
 */
#include "player/playback/output/output_helper.h"

#include <algorithm>

#include "player/playback/output/output_format_adapter.h"
#include "player/playback/output/output_manager_impl.h"
#include "player/playback/output/output_shims.h"
#include "player/playback/output/output_threads.h"
#include "player/playback/output/soft_fader.h"
#include "sdk/service/console.h"
#include "sdk/playback/dsp_config_manager.h"
#include "sdk/playback/output_exceptions.h"
#include "sdk/service/service.h"

namespace {

// A missing DSP manager, or one without the v3 interface, counts as not active, and update then
// leaves the device's answer as it is.
bool live_dsp_active() {
    service_ptr_t<dsp_config_manager> base;
    if (!std_api_try_get(base)) return false;
    service_ptr_t<dsp_config_manager_v3> v3;
    return base->service_query_t(v3) && v3->is_live_dsp_active();
}

} // namespace

output_helper::output_helper(tlyn::output_clock& clock) : m_clock(clock) {}
output_helper::output_helper() : output_helper(tlyn::output_clock_system()) {}
output_helper::~output_helper() = default;

void output_helper::set_position_sink(std::function<void(double, double)> sink) {
    m_sink = std::move(sink);
}

// Skips fn when there is no output or the device is already known to be lost, so callers preset
// the result that should stand in that case, such as 0 samples taken. Just the invalidation
// exception is absorbed here; others reach the caller.
template <typename F> void output_helper::run_guarded(F&& fn) {
    if (!m_output.is_valid() || m_invalid) return;
    try {
        fn(*m_output);
    } catch (const exception_output_invalidated&) {
        m_invalid = true;
        console_broadcast("Output device is invalid; it will be reopened");
    }
}

void output_helper::open(tamberlyne_io::abort_callback& abort) {
    if (abort.is_aborting()) throw tamberlyne_io::exception_aborted();
    // The dummy abort object becomes null, which makes open_internal skip the wait for the fader.
    open_internal(&abort != &tamberlyne_io::g_abort_dummy ? &abort : nullptr);
}

void output_helper::recover() {
    open_internal(nullptr);
}

void output_helper::close() {
    m_output.release();
    // With the flag left set, the next update would try to recover and open a device again after
    // the close.
    m_invalid = false;
}

void output_helper::open_internal(tamberlyne_io::abort_callback* abort) {
    auto manager = output_manager_v2::get();
    output_core_config config{};
    manager->getCoreConfig(&config, sizeof config);
    opened_config wanted;
    wanted.output = config.output;
    wanted.device = config.device;
    wanted.buffer = config.buffer_length;
    wanted.bits = config.bit_depth;
    wanted.dither = (config.flags & output_config_flag_dither) != 0;
    wanted.fades = (config.flags & output_config_flag_fades) != 0 && m_fades_allowed;
    if (m_output.is_valid()) {
        if (wanted.output == m_config.output && wanted.device == m_config.device &&
            wanted.buffer == m_config.buffer && wanted.bits == m_config.bits &&
            wanted.dither == m_config.dither && wanted.fades == m_config.fades) {
            return;
        }
        // The old output is let go before the new one is opened. If opening then throws, m_output
        // stays empty, so the next open skips the comparison with m_config and tries again.
        m_output.release();
    }
    // A device that a fading worker holds exclusively is free only once
    // that worker has played out.
    if (abort && !wanted.fades) tlyn::softFaderWaitTillReady(*abort);
    output_entry::ptr entry;
    if (!output_manager_find_entry(wanted.output, entry)) throw exception_output_module_not_found();
    m_flags = output_entry_config_flags(*entry);
    output::ptr opened;
    if (wanted.fades && (m_flags & output_flag_fader) != 0) {
        opened =
            tlyn::softfader_open(*entry, wanted.device, wanted.buffer, wanted.dither, wanted.bits, m_clock);
    } else if ((m_flags & output_flag_shims) != 0) {
        opened =
            output_shims::open(*entry, wanted.device, wanted.buffer, wanted.dither, wanted.bits, m_clock);
    } else {
        entry->instantiate(opened, wanted.device, wanted.buffer, wanted.dither, wanted.bits);
    }
    if (!opened.is_valid()) throw exception_output_device_not_found();
    // Wrapping comes before fading, volume and pause, so that these are set through the same
    // object that later calls use.
    opened = output_format_adapter::wrap(opened);
    if (m_fades_allowed) {
        service_ptr_t<output_v2> v2;
        if (opened->service_query_t(v2)) v2->enable_fading(true);
    }
    opened->volume_set(m_volume);
    if (m_paused) opened->pause(true);
    m_output = opened;
    m_config = wanted;
    m_drained = true;
}

platform::event* output_helper::get_trigger_event() {
    platform::event* out = nullptr;
    run_guarded([&](output& o) { out = output_get_trigger_event(o); });
    return out;
}

bool output_helper::is_progressing() {
    bool out = false;
    run_guarded([&](output& o) {
        service_ptr_t<output_v4> v4;
        // An output without the v4 interface is taken to be playing whenever it is not paused.
        out = o.service_query_t(v4) ? v4->is_progressing() : !m_paused;
    });
    return out;
}

void output_helper::on_track_mark() {
    run_guarded([](output& o) {
        service_ptr_t<output_v2> v2;
        if (o.service_query_t(v2)) v2->on_track_mark();
    });
}

void output_helper::set_volume(double db) {
    m_volume = db;
    run_guarded([db](output& o) { o.volume_set(db); });
}

void output_helper::force_play() {
    run_guarded([](output& o) { o.force_play(); });
    m_drained = true;
}

void output_helper::flush() {
    run_guarded([](output& o) { o.flush(); });
    m_drained = true;
}

void output_helper::flushTrackChange() {
    run_guarded([](output& o) {
        service_ptr_t<output_v2> v2;
        if (o.service_query_t(v2)) {
            v2->flush_changing_track();
        } else {
            o.flush();
        }
    });
    m_drained = true;
}

void output_helper::pause(bool state) {
    m_paused = state;
    run_guarded([state](output& o) { o.pause(state); });
}

std::size_t output_helper::process_samples(const audio_chunk& chunk) {
    std::size_t taken = 0;
    run_guarded([&](output& o) {
        service_ptr_t<output_v6> v6;
        if (o.service_query_t(v6)) {
            // This call may take part of the chunk, so the caller has to go by the returned count.
            // The older interface reports nothing back and is taken to have consumed the whole
            // chunk.
            taken = v6->process_samples_v2(chunk);
        } else {
            o.process_samples(chunk);
            taken = chunk.get_sample_count();
        }
    });
    m_drained = false;
    return taken;
}

double output_helper::get_latency() {
    double out = 0;
    run_guarded([&](output& o) { out = o.get_latency(); });
    return out;
}

double output_helper::current_latency() {
    if (!m_progressing) return m_latency;
    // A latency of 0.8 s measured 300 ms ago gives 0.5 s; after 900 ms the result stops at 0.
    const double elapsed = static_cast<double>(m_clock.now_ms() - m_latency_time) * 0.001;
    return std::max(0.0, m_latency - elapsed);
}

bool output_helper::update(double own_pending) {
    bool ready = false;
    if (m_invalid) {
        // m_output has to be empty before recover, because open_internal returns early when an
        // open output matches the configuration. The lost one is held in old so that a failed
        // attempt can put it back. ready stays false for this pass.
        output::ptr old = std::move(m_output);
        m_output.release();
        try {
            recover();
            m_invalid = false;
            m_reopened = true;
            old.release();
        } catch (const exception_output_invalidated&) {
            // m_invalid is still set, so the next update tries again, and is_open keeps reporting
            // an output meanwhile.
            m_output = std::move(old);
        } catch (...) {
            m_output = std::move(old);
            throw;
        }
    } else {
        run_guarded([&](output& o) { o.update(ready); });
    }
    const bool progressing = is_progressing();
    const uint64_t now = m_clock.now_ms();
    double latency = m_latency;
    // With 1.0 s measured at 5000 ms, an update at 5150 reports 0.85 s and one at 5200 measures
    // again. m_latency is not reduced here, otherwise the same elapsed time would be subtracted
    // twice.
    if (m_progressing && progressing && now - m_latency_time < 200) {
        // The device plays on at its pace; asking it again so soon costs more
        // than it tells.
        latency = std::max(0.0, m_latency - static_cast<double>(now - m_latency_time) * 0.001);
    } else if (!m_progressing && !progressing && !m_added) {
        // Nothing moves and nothing came: the cached value holds.
    } else {
        m_latency = latency = std::max(0.0, get_latency());
        // The time is needed just while playing. When a stopped output starts, m_progressing is
        // still false, so that update measures afresh and sets it.
        if (progressing) m_latency_time = now;
    }
    m_progressing = progressing;
    m_added = false;
    m_reported_latency = latency;
    if (m_sink) m_sink(latency, progressing ? latency : 0);

    // With live DSP active, a device that would take more is held off while over 0.5 s is already
    // progressing. At a latency of 0.8 s, a progressing part of 0.6 s turns ready off and one of
    // 0.3 s leaves it on. The pair is queried last, after the cheaper conditions have passed.
    if (ready && (m_flags & output_flag_no_fading) == 0 && progressing && own_pending < 0.5 &&
        latency > 0.5 && live_dsp_active()) {
        double latency = 0, progressing_part = 0;
        run_guarded([&](output& o) { output_get_latency_pair(o, latency, progressing_part); });
        if (progressing_part > 0.5) ready = false;
    }
    return ready;
}
