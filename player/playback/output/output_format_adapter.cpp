/*
 * Feeds an output that insists on a sample rate or channel mask with audio converted to suit it.
 * Chunks pass straight through until one differs; from then on all go through a resampler chain
 * into a waiting list, until a reset. Each call hands over at most one chunk, and updates deliver
 * the rest as the wrapped output becomes ready. At the end of playback the waiting audio goes
 * first, then the chain's remainder, and only then is the wrapped output told to play out. Latency
 * adds the audio held here to the wrapped output's own.
 */
#include "player/playback/output/output_format_adapter.h"

#include <cstdio>
#include <stdexcept>
#include <string>

#include "sdk/service/abort_callback.h"
#include "sdk/metadb/metadb_handle.h"

output::ptr output_format_adapter::wrap(const output::ptr& inner) {
    const unsigned rate = output_get_forced_sample_rate(*inner);
    const uint32_t mask = output_get_forced_channel_mask(*inner);
    // 0 means nothing is forced. If neither value is, the output is returned unwrapped and the
    // adapter costs nothing.
    if (rate == 0 && mask == 0) return inner;
    return new service_impl_t<output_format_adapter>(inner, rate, mask);
}

output_format_adapter::output_format_adapter(const output::ptr& inner, unsigned rate, uint32_t mask)
    : m_rate(rate), m_mask(mask), m_inner(inner) {}

double output_format_adapter::pending_duration() const {
    return m_waiting.get_duration();
}

double output_format_adapter::get_latency() {
    return m_inner->get_latency() + queued_duration();
}

void output_format_adapter::get_latency_pair(double& latency, double& progressing) {
    // The progressing part is the wrapped output's alone: audio held here
    // does not play yet.
    output_get_latency_pair(*m_inner, latency, progressing);
    latency += queued_duration();
}

// The mask test asks only that no channel lies outside the forced mask: against 0x3, a chunk with
// 0x3 or 0x1 passes and one with 0x4 throws. A forced value of 0 switches its test off.
void output_format_adapter::check(const audio_chunk& chunk) const {
    if (m_rate != 0 && chunk.get_sample_rate() != m_rate) {
        throw std::runtime_error("Resampled to " + std::to_string(chunk.get_sample_rate()) +
                                 " Hz, expected " + std::to_string(m_rate) + " Hz");
    }
    if (m_mask != 0 && (chunk.get_channel_config() & ~m_mask) != 0) {
        char text[80];
        std::snprintf(text, sizeof text, "Expected channel mask that fits 0x%X, got 0x%X", m_mask,
                      chunk.get_channel_config());
        throw std::runtime_error(text);
    }
}

// The chain replaces the list's contents with its output. Everything it produced is checked before
// any of it can reach the wrapped output.
void output_format_adapter::run_chain(dsp_chunk_list_impl& list, uint32_t flags) {
    m_chain_latency = m_manager->run(&list, metadb_handle_ptr(), flags, tamberlyne_io::g_abort_dummy);
    for (std::size_t i = 0; i < list.get_count(); ++i)
        check(*list.get_item(i));
}

void output_format_adapter::process_samples(const audio_chunk& chunk) {
    // The decision is made once and holds until reset. Later chunks go through the chain even if
    // they already fit, so they cannot overtake audio still held in it.
    if (!m_converting) {
        const bool rate_differs = m_rate != 0 && chunk.get_sample_rate() != m_rate;
        const bool mask_differs = m_mask != 0 && chunk.get_channel_config() != m_mask;
        // Here the mask must be equal, which is stricter than in check: a mono chunk with 0x4
        // starts conversion for a forced 0x3.
        if (rate_differs || mask_differs) {
            const uint32_t data[3] = {m_rate, m_mask, 0};
            uint8_t bytes[12];
            // Writes each value with its low byte first whatever the machine's byte order: 44100
            // is 0xAC44 and becomes 44 AC 00 00.
            for (int i = 0; i < 3; ++i) {
                for (int b = 0; b < 4; ++b)
                    bytes[i * 4 + b] = static_cast<uint8_t>(data[i] >> (8 * b));
            }
            dsp_chain_config_impl chain;
            chain.add_item(dsp_preset(output_resampler_dsp_guid, bytes, sizeof bytes), nullptr);
            m_manager = std::make_unique<dsp_manager>();
            m_manager->set_config(chain);
            m_converting = true;
        }
    }
    if (!m_converting) {
        m_inner->process_samples(chunk);
        return;
    }
    // Chunks already waiting have been converted, so the new one runs through the chain in a list
    // of its own and is appended. Running the whole list would convert the waiting ones twice.
    if (m_waiting.get_count() > 0) {
        dsp_chunk_list_impl fresh;
        fresh.add_chunk(chunk);
        run_chain(fresh, 0);
        for (std::size_t i = 0; i < fresh.get_count(); ++i)
            m_waiting.add_chunk(*fresh.get_item(i));
    } else {
        m_waiting.add_chunk(chunk);
        run_chain(m_waiting, 0);
    }
    // Only one chunk is passed on, since the wrapped output has been asked for no more than that.
    // The chain may also have produced nothing yet.
    if (m_waiting.get_count() > 0) {
        m_inner->process_samples(*m_waiting.get_item(0));
        m_waiting.remove_by_index(0);
    }
}

// True means the waiting list is empty; false means the wrapped output refused more while chunks
// were left. Readiness is asked before each chunk.
bool output_format_adapter::drain() {
    for (;;) {
        if (m_waiting.get_count() == 0) return true;
        bool ready = false;
        m_inner->update(ready);
        if (!ready) return false;
        m_inner->process_samples(*m_waiting.get_item(0));
        m_waiting.remove_by_index(0);
    }
}

void output_format_adapter::update(bool& ready) {
    ready = false;
    if (!drain()) return;
    // State 1 means the end was requested, 2 that the chain's remainder has been fetched, 0
    // neither.
    if (m_end_state == 1) {
        // Set before the chain is flushed, so if the wrapped output fills up below, the next
        // update carries on from state 2 and does not flush the chain again.
        m_end_state = 2;
        run_chain(m_waiting, dsp::FLUSH);
        if (!drain()) return;
    }
    if (m_end_state == 2) {
        // Reached only with the waiting list empty. Any earlier, the wrapped output would play out
        // while the end of the audio was still held here.
        m_inner->force_play();
        ready = drain();
        m_end_state = 0;
        return;
    }
    ready = true;
}

void output_format_adapter::force_play() {
    if (!m_converting) {
        m_inner->force_play();
        return;
    }
    // Only the request is recorded; the update below does as much as fits now, and later updates
    // finish it.
    m_end_state = 1;
    bool ready = false;
    update(ready);
}

// Dropping the chain also drops the audio inside it, and the next chunk decides afresh whether
// conversion is needed. Clearing the end state keeps an old request from ending the new stream.
void output_format_adapter::reset() {
    if (m_converting) {
        m_manager.reset();
        m_converting = false;
    }
    m_chain_latency = 0;
    m_waiting.remove_all();
    m_end_state = 0;
}

void output_format_adapter::flush() {
    m_inner->flush();
    reset();
}

void output_format_adapter::flush_changing_track() {
    service_ptr_t<output_v2> v2;
    // An output without this interface gets a plain flush. The adapter's own audio is dropped in
    // both cases.
    if (m_inner->service_query_t(v2)) {
        v2->flush_changing_track();
    } else {
        m_inner->flush();
    }
    reset();
}

void output_format_adapter::enable_fading(bool state) {
    service_ptr_t<output_v2> v2;
    if (m_inner->service_query_t(v2)) v2->enable_fading(state);
}

uint64_t output_format_adapter::update_v2() {
    if (m_converting) {
        bool ready = false;
        update(ready);
        // While converting, the wrapped output's count would refer to samples after conversion, so
        // the answer is only all or nothing: every bit set when ready, 0 when not.
        return ready ? ~uint64_t{0} : 0;
    }
    service_ptr_t<output_v4> v4;
    if (m_inner->service_query_t(v4)) return v4->update_v2();
    bool ready = false;
    m_inner->update(ready);
    return ready ? ~uint64_t{0} : 0;
}

std::size_t output_format_adapter::process_samples_v2(const audio_chunk& chunk) {
    process_samples(chunk);
    // The chunk is always taken whole, as whatever cannot be passed on yet waits here.
    return chunk.get_sample_count();
}

void output_format_adapter::hint_source(const service_ptr& source) {
    service_ptr_t<output_v7> v7;
    // An output without this interface does not get the hint, and the caller is not told.
    if (m_inner->service_query_t(v7)) v7->hint_source(source);
}
