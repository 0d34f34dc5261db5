/*
 * Resamples chunk lists in place through one libsoxr stream that is kept while the input format
 * stays the same. run_abortable compares each chunk with the remembered rate, channel count and
 * mask; on a difference it drains the stream through process and emit, then open starts a new one.
 * A null m_soxr beside a remembered format means pass-through. The entry class creates the
 * instances from eight-byte presets.
 */
#include "player/playback/dsp/resampler_soxr.h"

#include "player/playback/dsp/soxr_api.h"
#include "sdk/service/exceptions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// Shifts fix the byte order whatever the machine's is: 48000 (0xBB80) is stored as 80 BB 00 00.
void put_u32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t get_u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool rate_in_range(unsigned rate) {
    return rate >= soxr_resampler_min_rate && rate <= soxr_resampler_max_rate;
}

// 0.0 to 1.0 in five equal steps: quick, low, medium, high, very high.
unsigned long recipe_for(float quality) {
    static constexpr unsigned long recipes[] = {SOXR_QQ, SOXR_LQ, SOXR_MQ, SOXR_HQ, SOXR_VHQ};
    // A NaN or infinite quality counts as 0.0, since std::clamp would let NaN through to the
    // integer cast. 0.75 gives 3.75, so index 3 (high); 1.0 gives 5, which std::min brings back to
    // 4.
    const float clamped = std::clamp(std::isfinite(quality) ? quality : 0.0f, 0.0f, 1.0f);
    return recipes[std::min(4, static_cast<int>(clamped * 5))];
}

} // namespace

// rate and quality are written before the range check, so a caller must not use them after false.
bool soxr_resampler_parse_preset(const dsp_preset& preset, uint32_t& rate, float& quality) {
    if (preset.get_owner() != soxr_resampler_dsp_guid || preset.get_data_size() != 8) return false;
    const auto* data = static_cast<const uint8_t*>(preset.get_data());
    rate = get_u32(data);
    const uint32_t bits = get_u32(data + 4);
    std::memcpy(&quality, &bits, 4);
    return rate_in_range(rate) && std::isfinite(quality);
}

dsp_preset soxr_resampler_make_preset(uint32_t rate, float quality) {
    uint8_t data[8];
    put_u32(data, rate);
    uint32_t bits;
    std::memcpy(&bits, &quality, 4);
    put_u32(data + 4, bits);
    return dsp_preset(soxr_resampler_dsp_guid, data, sizeof data);
}

soxr_resampler_dsp::soxr_resampler_dsp(uint32_t rate, float quality) : m_rate(rate), m_quality(quality) {}

soxr_resampler_dsp::~soxr_resampler_dsp() {
    close();
}

// Zeroing the format makes the next chunk differ from it, so run_abortable opens again. The
// library is touched only when a stream exists, so destroying an idle instance does not load it.
void soxr_resampler_dsp::close() {
    if (m_soxr) soxr_library().soxr_delete(m_soxr);
    m_soxr = nullptr;
    m_in_rate = m_channels = m_mask = 0;
}

void soxr_resampler_dsp::open(uint32_t rate, uint32_t channels, uint32_t mask) {
    close();
    if (!rate_in_range(rate)) throw tamberlyne_io::exception_io_data("Unsupported sample rate: " + std::to_string(rate) + " Hz");
    m_in_rate = rate;
    m_channels = channels;
    m_mask = mask;
    // The format is already remembered here, so following chunks of this rate skip open, and
    // libsoxr is not needed.
    if (rate == m_rate) return; // passes through
    const soxr_api& api = soxr_library();
    const soxr_io_spec_t io = api.soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = api.soxr_quality_spec(recipe_for(m_quality), 0);
    soxr_error_t error = nullptr;
    m_soxr = api.soxr_create(rate, m_rate, channels, &error, &io, &quality, nullptr);
    if (error != nullptr || m_soxr == nullptr) {
        const std::string text = error != nullptr ? error : "no resampler";
        close();
        throw tamberlyne_io::exception_io_data("Resampler: " + text);
    }
}

void soxr_resampler_dsp::process(const float* input, std::size_t frames, std::vector<float>& out) {
    const double ratio = static_cast<double>(m_rate) / m_in_rate;
    // Room for the expected output plus 1024 frames for what the stream held back: 1000 stereo
    // frames from 96000 to 48000 Hz give (500 + 1024) * 2 = 3048 floats.
    std::vector<float> buffer((static_cast<std::size_t>(frames * ratio) + 1024) * m_channels);
    const std::size_t capacity = buffer.size() / m_channels;
    std::size_t consumed = 0;
    // With input, repeats until every frame is taken and a call leaves the buffer partly empty; at
    // the end of the input, until a call yields nothing. libsoxr takes no more input after a null
    // one, so the callers close or reopen the stream afterwards.
    for (;;) {
        std::size_t used = 0, made = 0;
        const float* in = input != nullptr ? input + consumed * m_channels : nullptr;
        const soxr_error_t error = soxr_library().soxr_process(
            m_soxr, in, input != nullptr ? frames - consumed : 0, &used, buffer.data(), capacity, &made);
        if (error != nullptr) throw tamberlyne_io::exception_io_data(std::string("Resampler: ") + error);
        out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(made * m_channels));
        consumed += used;
        // Input left, or a full buffer that may have more behind it.
        if (input != nullptr ? (consumed < frames || made == capacity) : made > 0) continue;
        break;
    }
}

// Works from m_channels and m_mask, so it has to run before open or close replaces them; after
// close the last line would divide by zero channels.
void soxr_resampler_dsp::emit(dsp_chunk_list& list, std::size_t at, const std::vector<float>& samples) {
    audio_chunk* chunk = list.insert_item(at, samples.size());
    chunk->set_sample_rate(m_rate);
    chunk->set_channels(m_channels, m_mask);
    chunk->set_data_size(samples.size());
    std::copy(samples.begin(), samples.end(), chunk->get_data());
    chunk->set_sample_count(samples.size() / m_channels);
}

void soxr_resampler_dsp::run(dsp_chunk_list* list, const metadb_handle_ptr& track, uint32_t flags) {
    run_abortable(list, track, flags, tamberlyne_io::g_abort_dummy);
}

void soxr_resampler_dsp::run_abortable(dsp_chunk_list* list, const metadb_handle_ptr&, uint32_t flags,
                                       tamberlyne_io::abort_callback& abort) {
    std::vector<float> in, out;
    for (std::size_t i = 0; i < list->get_count();) {
        tamberlyne_io::throw_exception_aborted(abort);
        audio_chunk* chunk = list->get_item(i);
        const uint32_t rate = chunk->get_sample_rate(), channels = chunk->get_channels();
        const uint32_t mask = chunk->get_channel_config();
        if (rate != m_in_rate || channels != m_channels || mask != m_mask) {
            if (m_soxr) {
                // What the old conversion still holds goes out before this chunk.
                out.clear();
                process(nullptr, 0, out);
                if (!out.empty()) {
                    emit(*list, i, out);
                    ++i;
                    // The insertion moved the current chunk to the next index, so it is fetched
                    // again there.
                    chunk = list->get_item(i);
                }
            }
            open(rate, channels, mask);
        }
        if (!m_soxr) {
            ++i;
            continue;
        }
        const std::size_t frames = chunk->get_sample_count();
        // The stream was created for interleaved 32-bit floats, so the samples go through a float
        // buffer; that also frees the chunk to take the output.
        in.assign(chunk->get_data(), chunk->get_data() + frames * channels);
        out.clear();
        process(in.data(), frames, out);
        // The stream may keep a short chunk entirely. Its audio comes out later, so the empty item
        // goes and i stays, now naming the next chunk.
        if (out.empty()) {
            list->remove_by_index(i);
            continue;
        }
        chunk->set_sample_rate(m_rate);
        chunk->set_data_size(out.size());
        std::copy(out.begin(), out.end(), chunk->get_data());
        chunk->set_sample_count(out.size() / channels);
        ++i;
    }
    // Only FLUSH drains the tail. An end-of-track flag alone leaves the stream open, so audio in
    // the same format runs on into the next track.
    if ((flags & dsp::FLUSH) != 0 && m_soxr) {
        out.clear();
        process(nullptr, 0, out);
        if (!out.empty()) emit(*list, list->get_count(), out);
        close();
    }
}

// Discards the held audio, unlike the FLUSH flag, which puts it into the list first.
void soxr_resampler_dsp::flush() {
    close();
}

// soxr_delay counts output frames, so 480 of them at 48000 Hz are 0.01 seconds.
double soxr_resampler_dsp::get_latency() {
    return m_soxr ? soxr_library().soxr_delay(m_soxr) / m_rate : 0.0;
}

void soxr_resampler_entry::get_name(zcl::string_base& out) {
    out.set_bounded("Resampler (libsoxr)");
}

bool soxr_resampler_entry::get_default_preset(dsp_preset& out) {
    out = soxr_resampler_make_preset(48000, 0.75f);
    return true;
}

bool soxr_resampler_entry::instantiate(service_ptr_t<dsp>& out, const dsp_preset& preset) {
    uint32_t rate = 0;
    float quality = 0;
    if (!soxr_resampler_parse_preset(preset, rate, quality)) return false;
    out = new service_impl_t<soxr_resampler_dsp>(rate, quality);
    return true;
}

// A source of 0 stands for a rate not known yet and is accepted; a destination of 0 is not.
bool soxr_resampler_entry::is_conversion_supported(unsigned source, unsigned destination) {
    return (source == 0 || rate_in_range(source)) && rate_in_range(destination);
}

bool soxr_resampler_entry::create_preset(dsp_preset& out, unsigned destination, float quality) {
    if (!rate_in_range(destination) || !std::isfinite(quality)) return false;
    out = soxr_resampler_make_preset(destination, quality);
    return true;
}

namespace {
service_factory_single_t<soxr_resampler_entry, dsp_entry> g_soxr_resampler_entry;
}
