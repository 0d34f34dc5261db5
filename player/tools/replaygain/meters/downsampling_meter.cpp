// The downsampling wrapper of a loudness meter, the DSP pipe the meters
// share, and the choice of loudness meter.
#include "player/tools/replaygain/meters/downsampling_meter.h"

#include "player/tools/replaygain/meters/classic_meter.h"
#include "player/tools/replaygain/meters/r128_meter.h"

// A null chunk runs the DSP on an empty list, which is how a flush passes only its flag. Otherwise
// the chunk is copied, because the DSP works on the list in place and the caller's chunk is const.
// The output stays in m_list for drain.
void rg_dsp_pipe::run_list(const audio_chunk* chunk, uint32_t flags) {
    if (chunk) {
        audio_chunk* copy = m_list.insert_item(m_list.get_count(), chunk->get_data_size());
        audio_chunk_set_data(*copy, chunk->get_data(), chunk->get_sample_count(), chunk->get_format());
    }
    m_dsp->run(&m_list, metadb_handle_ptr(), flags);
}

rg_downsampling_meter::rg_downsampling_meter(std::unique_ptr<rg_loudness_meter> inner,
                                             std::vector<dsp_preset> chain,
                                             rg_resampler_factory make_resampler,
                                             rg_dsp_instantiator instantiate_dsp)
    : m_inner(std::move(inner)), m_chain(std::move(chain)), m_make_resampler(std::move(make_resampler)),
      m_instantiate_dsp(std::move(instantiate_dsp)) {}

// The resampler's held-back audio goes to the inner meter before the pipe is destroyed, so none of
// it is lost when the format changes or the result is taken.
void rg_downsampling_meter::flush() {
    if (m_resampler) {
        m_resampler->flush([this](const audio_chunk& out) { m_inner->process_chunk(out); });
        m_resampler.reset();
    }
}

void rg_downsampling_meter::process_chunk(const audio_chunk& chunk) {
    const audio_chunk_format format = chunk.get_format();
    if (!m_started || format != m_format) {
        flush();
        m_started = true;
        m_format = format;
        // 48000 Hz itself passes through unchanged, while 96000 Hz is converted.
        if (format.sample_rate > 48000) {
            if (m_chain.size() == 1) {
                // A chosen DSP that is gone or refuses its preset means no
                // downsampling at all.
                service_ptr_t<dsp> instance = m_instantiate_dsp ? m_instantiate_dsp(m_chain[0]) : nullptr;
                // With no valid instance m_resampler stays empty, and the chunks below reach the
                // inner meter at their own rate.
                if (instance.is_valid()) m_resampler.emplace(instance);
            } else {
                // The classic meter has filters for 44100 Hz, so it does not resample this output
                // a second time.
                m_resampler.emplace(m_make_resampler(format.sample_rate, 44100));
            }
        }
    }
    if (m_resampler)
        m_resampler->run(chunk, [this](const audio_chunk& out) { m_inner->process_chunk(out); });
    else
        m_inner->process_chunk(chunk);
}

std::unique_ptr<rg_loudness_result> rg_downsampling_meter::finalize() {
    // This has to come before the inner finalize, or the tail would count towards the next result.
    flush();
    m_started = false;
    return m_inner->finalize();
}

std::unique_ptr<rg_loudness_meter> rg_loudness_meter_create(const rg_meter_settings& settings) {
    std::unique_ptr<rg_loudness_meter> meter;
    if (settings.classic_mode)
        meter = std::make_unique<rg_classic_meter>(settings.make_resampler);
    else
        meter = std::make_unique<rg_r128_meter>();
    // The wrapper takes ownership of the meter built above and sits in front of either kind. The
    // classic meter keeps its own resampler factory for low rates such as 32000 Hz, which the
    // wrapper lets through.
    if (settings.downsample)
        meter = std::make_unique<rg_downsampling_meter>(std::move(meter), settings.downsample_chain,
                                                        settings.make_resampler, settings.instantiate_dsp);
    return meter;
}
