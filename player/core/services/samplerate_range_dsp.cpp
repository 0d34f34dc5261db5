/*
 * Walks a chunk list in place, passing on chunks whose rate is within 1,000 to 200,000 Hz and
 * replacing others with the output of an inner resampler chain. run_abortable sets the list, track
 * and position that on_chunk, drain and insert_output share, so these helpers do their work during
 * a run. When the rate changes, on_chunk drains the old chain into the list before it builds the
 * next one. The choice between passing and resampling then holds across runs until the rate
 * changes again.
 */
#include "player/core/services/samplerate_range_dsp.h"

#include "sdk/playback/resampler.h"

#include <stdexcept>

// For example, 384000 halves once to 192000, and 800 doubles once to 1600. The rate must not be 0:
// doubling 0 would never reach 1000 and the second loop would not end.
uint32_t samplerate_range_target(uint32_t rate) {
    uint32_t target = rate;
    while (target > 200000) target >>= 1;
    while (target < 1000) target <<= 1;
    return target;
}

void samplerate_range_dsp::run(dsp_chunk_list* list, const metadb_handle_ptr& track, uint32_t flags) {
    run_abortable(list, track, flags, tamberlyne_io::g_abort_dummy);
}

void samplerate_range_dsp::run_abortable(dsp_chunk_list* list, const metadb_handle_ptr& track, uint32_t flags,
                                         tamberlyne_io::abort_callback& abort) {
    m_list = list;
    m_track = track;
    for (m_position = 0; m_position < list->get_count();) {
        audio_chunk& chunk = *list->get_item(m_position);
        if (chunk.get_channels() == 0 || chunk.get_sample_rate() == 0 || chunk.get_sample_count() == 0) {
            // Removal moves the next chunk to this index, so the position stays as it is.
            list->remove_by_index(m_position);
            continue;
        }
        if (on_chunk(chunk, abort)) {
            ++m_position;
        } else {
            // insert_output has moved m_position past the new chunks and back onto the input: with
            // the input at 0 and two output chunks, the input is now at 2.
            list->remove_by_index(m_position);
        }
    }
    // After the loop m_position equals the list's count, so drained output lands at the end.
    if ((flags & dsp::FLUSH) != 0)
        drain(dsp::FLUSH, abort);
    else if ((flags & dsp::END_OF_TRACK) != 0 && need_track_change_mark())
        drain(dsp::END_OF_TRACK, abort);
    m_list = nullptr;
    m_track.release();
}

bool samplerate_range_dsp::on_chunk(audio_chunk& chunk, tamberlyne_io::abort_callback& abort) {
    const uint32_t rate = chunk.get_sample_rate();
    if (rate != m_rate) {
        if (rate == 0) throw std::runtime_error("Invalid parameter");
        const uint32_t target = samplerate_range_target(rate);
        // The old chain's remaining output goes out before the new format.
        drain(dsp::FLUSH, abort);
        dsp_chain_config_impl chain;
        // If the service, the resampler or its preset cannot be had, the chain stays empty,
        // m_resampling becomes false and chunks pass at their own rate.
        if (target != rate) {
            service_ptr_t<auto_resampler_service> service;
            service_ptr_t<resampler_entry> entry;
            dsp_preset preset;
            if (std_api_try_get(service) && service->get_resampler(entry, rate, target) &&
                entry->create_preset(preset, target, 0.0f))
                chain.add_item(preset);
        }
        m_inner = std::make_unique<dsp_manager>();
        m_inner->set_config(chain);
        m_resampling = chain.get_count() > 0;
        m_rate = rate;
        m_target = target;
    }
    if (!m_resampling) {
        m_latency = 0;
        return true;
    }
    dsp_chunk_list_impl one;
    one.add_chunk(chunk);
    m_latency = m_inner->run(&one, m_track, 0, abort);
    // The input is removed by the caller after its output is put in front.
    insert_output(one);
    return false;
}

void samplerate_range_dsp::insert_output(dsp_chunk_list_impl& output) {
    for (std::size_t i = 0; i < output.get_count(); ++i) {
        const audio_chunk& made = *output.get_item(i);
        audio_chunk* slot = m_list->insert_item(m_position, made.get_data_size());
        slot->set_sample_rate(made.get_sample_rate());
        slot->set_channels(made.get_channels(), made.get_channel_config());
        slot->set_data_size(made.get_data_size());
        std::copy(made.get_data(), made.get_data() + made.get_sample_count() * made.get_channels(), slot->get_data());
        slot->set_sample_count(made.get_sample_count());
        ++m_position;
    }
}

void samplerate_range_dsp::drain(uint32_t flags, tamberlyne_io::abort_callback& abort) {
    // During a rate change m_resampling still describes the old chain, so the very first chunk
    // drains nothing.
    if (!m_resampling || m_list == nullptr) return;
    dsp_chunk_list_impl output;
    m_latency = m_inner->run(&output, m_track, flags, abort);
    insert_output(output);
}

void samplerate_range_dsp::flush() {
    m_inner->flush();
    m_latency = 0;
}

bool samplerate_range_dsp::need_track_change_mark() {
    // The one resampler of the chain never asks for track marks.
    return false;
}

bool samplerate_range_dsp_entry::instantiate(service_ptr_t<dsp>& out, const dsp_preset& preset) {
    if (preset.get_owner() != samplerate_range_dsp_guid) return false;
    out = new service_impl_t<samplerate_range_dsp>();
    return true;
}

namespace {
service_factory_single_t<samplerate_range_dsp_entry, dsp_entry_hidden> g_samplerate_range_dsp_entry;
}
