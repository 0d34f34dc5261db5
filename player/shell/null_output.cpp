#include "player/shell/null_output.h"

#include "player/playback/output/output_manager_impl.h"

namespace tlyn {

namespace {
service_factory_single_t<null_output_entry, output_entry> g_null_output_entry;
} // namespace

null_output::null_output(double buffer_length, output_clock& clock)
    : m_clock(clock), m_buffer_length(buffer_length) {}

double null_output::get_latency() {
    // Nothing accepted since the last flush: nothing to hear, even while a
    // pause is being counted.
    if (!m_running) return 0;
    const double now = m_clock.now_seconds();
    const double elapsed = now - m_start - m_paused_total - (m_paused ? now - m_pause_start : 0);
    const double remaining = m_buffered - elapsed;
    if (remaining >= 0) return remaining;
    output_interrupted_notice(m_clock);
    // Ran dry: the clock starts again from now with nothing buffered, so that
    // it reads exactly empty until new audio comes (shifting the old origin
    // by the overrun left a rounding residue that never played out).
    m_start = now;
    m_buffered = 0;
    m_paused_total = 0;
    if (m_paused) m_pause_start = now;
    return 0;
}

void null_output::process_samples(const audio_chunk& chunk) {
    if (!m_running) {
        m_running = true;
        m_start = m_clock.now_seconds();
        m_buffered = 0;
        m_paused_total = 0;
        // A pause that began before the clock started must not hold back
        // the clock for the time it was not running anyway.
        if (m_paused) m_pause_start = m_start;
    }
    m_buffered += audio_chunk_duration(chunk);
}

void null_output::update(bool& ready) {
    ready = !m_running || get_latency() <= m_buffer_length;
}

void null_output::pause(bool state) {
    if (state == m_paused) return;
    m_paused = state;
    if (state) {
        m_pause_start = m_clock.now_seconds();
    } else {
        m_paused_total += m_clock.now_seconds() - m_pause_start;
    }
}

void null_output::flush() {
    m_paused_total = 0;
    m_running = false;
    m_buffered = 0;
    // The pause goes on, counted from here: the clock starts again with the
    // next chunk.
    if (m_paused) m_pause_start = m_clock.now_seconds();
}

bool null_output::is_progressing() {
    return m_running && get_latency() > 0;
}

uint64_t null_output::update_v2() {
    bool ready = false;
    update(ready);
    return ready ? ~uint64_t{0} : 0;
}

null_output_entry::null_output_entry(output_clock& clock) : m_clock(clock) {}

void null_output_entry::instantiate(output::ptr& out, const GUID&, double buffer_seconds, bool, uint32_t) {
    out = new service_impl_t<null_output>(buffer_seconds, m_clock);
}

void null_output_entry::enum_devices(output_device_enum_callback& callback) {
    callback.on_device(null_output_device_guid, "No output", -1);
}

} // namespace tlyn
