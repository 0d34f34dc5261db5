// The sample, oversampled and DSP-chain peak meters.
#include "player/tools/replaygain/meters/peak_meter.h"

#include <string>

#include "foundation/zcl/stringLite.h"
#include "platform/shared/audio_math.h"
#include "sdk/playback/audio_chunk.h"
#include "sdk/service/exceptions.h"

// Keeps the largest absolute sample met so far in m_peak, which measure raises and get_peak
// narrows to float. The oversampled and DSP variants pass audio through a processing stage first,
// so a tail can still sit in that stage; get_peak drains it, and can therefore throw just like
// process_chunk when the tail passes the limit. The factory at the end picks the variant from the
// settings.
void rg_peak_meter::measure(const audio_chunk& chunk) {
    const double p =
        audio_math::calculate_peak(chunk.get_data(), chunk.get_sample_count() * chunk.get_channels());
    if (p > m_peak) m_peak = p;
    if (m_peak > m_limit) {
        char value[64];
        zcl::float_to_text_buffer(value, sizeof value, m_peak, 7, false);
        throw tamberlyne_io::exception_io_data(std::string("File corrupted - peak too high (") + value + ")");
    }
}

void rg_oversampled_peak_meter::flush() {
    if (m_resampler && m_holds_data) m_resampler->flush([this](const audio_chunk& out) { measure(out); });
    m_holds_data = false;
}

void rg_oversampled_peak_meter::process_chunk(const audio_chunk& chunk) {
    if (!m_resampler || chunk.get_sample_rate() != m_rate) {
        // The old resampler's tail still belongs to the track, so it is measured before the
        // resampler is dropped. On the first chunk there is none and this does nothing.
        flush();
        m_resampler.reset();
        m_rate = chunk.get_sample_rate();
        m_resampler.emplace(m_make_resampler(m_rate, m_rate * m_factor));
    }
    m_holds_data = true;
    m_resampler->run(chunk, [this](const audio_chunk& out) { measure(out); });
}

float rg_oversampled_peak_meter::get_peak() {
    flush();
    return static_cast<float>(m_peak);
}

void rg_oversampled_peak_meter::reset() {
    // Audio still inside the resampler is discarded unmeasured, unlike in get_peak, so it cannot
    // leak into the next track.
    m_resampler.reset();
    m_holds_data = false;
    m_rate = 0;
    m_peak = 0.0;
}

void rg_dsp_peak_meter::run(const audio_chunk* chunk, uint32_t flags) {
    if (chunk) {
        // The chain works on the list in place, so it gets a copy of the caller's chunk. Without a
        // chunk the list starts empty and holds just what the instances add.
        audio_chunk* copy = m_list.insert_item(m_list.get_count(), chunk->get_data_size());
        audio_chunk_set_data(*copy, chunk->get_data(), chunk->get_sample_count(), chunk->get_format());
    }
    for (auto& instance : m_chain)
        instance->run(&m_list, metadb_handle_ptr(), flags);
    for (std::size_t i = 0; i < m_list.get_count(); ++i)
        measure(*m_list.get_item(i));
    while (m_list.get_count() > 0)
        m_list.remove_by_index(m_list.get_count() - 1);
}

void rg_dsp_peak_meter::process_chunk(const audio_chunk& chunk) {
    m_holds_data = true;
    run(&chunk, 0);
}

float rg_dsp_peak_meter::get_peak() {
    if (m_holds_data) run(nullptr, dsp::FLUSH);
    m_holds_data = false;
    return static_cast<float>(m_peak);
}

void rg_dsp_peak_meter::reset() {
    for (auto& instance : m_chain)
        instance->flush();
    m_holds_data = false;
    m_peak = 0.0;
}

std::unique_ptr<rg_peak_meter> rg_peak_meter_create(const rg_meter_settings& settings) {
    const float limit = settings.peak_limit;
    if (settings.true_peak) {
        // A configured chain wins over the oversampling factor. Presets that give no instance are
        // left out; if none does, the chain is empty and the samples are measured unchanged.
        if (!settings.true_peak_chain.empty()) {
            std::vector<service_ptr_t<dsp>> chain;
            for (const auto& preset : settings.true_peak_chain) {
                auto instance = settings.instantiate_dsp ? settings.instantiate_dsp(preset) : nullptr;
                if (instance.is_valid()) chain.push_back(instance);
            }
            return std::make_unique<rg_dsp_peak_meter>(limit, std::move(chain));
        }
        if (settings.true_peak_factor > 1)
            return std::make_unique<rg_oversampled_peak_meter>(
                limit, static_cast<unsigned>(settings.true_peak_factor), settings.make_resampler);
    }
    return std::make_unique<rg_sample_peak_meter>(limit);
}
