// The integer PCM converter: the dithered path through the per-channel
// quantisers, and the plain conversions for each container.
#include "player/playback/output/audio_postprocessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <x86intrin.h>
#include <xmmintrin.h>

#include "foundation/zcl/audio_convert.h"
#include "platform/shared/audio_math.h"
#include "sdk/service/exceptions.h"

// Turns interleaved floating-point samples into little-endian integer PCM. The run method checks
// the format and sizes the output, then takes either the dithered path or one of the plain
// conversions. The dithered path keeps one quantiser per channel and one random generator shared
// by them; both carry over between calls, so the chunks of a stream belong on one converter, in
// order. The plain conversions use none of that state.
audio_postprocessor::ptr audio_postprocessor::create() {
    return std_api_get<audio_postprocessor>();
}

namespace tlyn {

namespace {

service_factory_t<audio_postprocessor_impl, audio_postprocessor> g_factory;

// Round to nearest, with denormals flushed on the way in and out: the
// shaping filter's history decays towards tiny values that would otherwise
// take the slow path for as long as the signal is silent.
class fp_mode_scope {
public:
    fp_mode_scope() : m_saved(_mm_getcsr()) {
        constexpr unsigned rounding = 0x6000, flush_to_zero = 0x8000, denormals_are_zero = 0x0040;
        // Clearing both rounding bits selects round to nearest, which the nearbyint calls in run
        // rely on.
        _mm_setcsr((m_saved & ~rounding) | flush_to_zero | denormals_are_zero);
    }
    // Puts back the caller's mode on every way out of run, exceptions included.
    ~fp_mode_scope() { _mm_setcsr(m_saved); }
    fp_mode_scope(const fp_mode_scope&) = delete;
    fp_mode_scope& operator=(const fp_mode_scope&) = delete;

private:
    unsigned m_saved;
};

// Writes the low bytes first and drops the rest: 0x00123456 with 3 bytes gives 56 34 12. Bytewise
// writing works at any address, which 24-bit samples need.
void store(uint8_t* out, uint32_t word, unsigned bytes) {
    for (unsigned b = 0; b < bytes; ++b)
        out[b] = static_cast<uint8_t>(word >> (8 * b));
}

// The converters write through an aligned buffer when the caller's block is
// not aligned for the integer type.
template <typename T, typename F> void convert_aligned(uint8_t* out, std::size_t count, F&& convert) {
    if (reinterpret_cast<uintptr_t>(out) % alignof(T) == 0) {
        convert(reinterpret_cast<T*>(out));
        return;
    }
    std::vector<T> temp(count);
    convert(temp.data());
    std::memcpy(out, temp.data(), count * sizeof(T));
}

} // namespace

audio_postprocessor_impl::audio_postprocessor_impl()
    : audio_postprocessor_impl(static_cast<uint32_t>(__rdtsc() >> 1)) {}

audio_postprocessor_impl::audio_postprocessor_impl(uint32_t seed) : m_random(seed) {}

// Reads m_type and m_built_rate, so both must be set beforehand, and it must run again after each
// change of m_type.
void audio_postprocessor_impl::setup_channels(unsigned bits) {
    const float amplitude = pcm_dither_amplitude(m_type);
    for (auto& channel : m_channels)
        channel.setup(m_built_rate, bits, m_type, amplitude);
}

void audio_postprocessor_impl::choose_states(const audio_chunk& chunk, unsigned bits) {
    // A change of any of these drops the channels' history and starts again from the first dither
    // type. Container size and scale are not compared, so changing them keeps the history.
    if (m_channels.size() != chunk.get_channels() || m_built_bits != bits ||
        m_built_mask != chunk.get_channel_config() || m_built_rate != chunk.get_sample_rate()) {
        m_channels.assign(chunk.get_channels(), pcm_dither_channel{});
        m_built_bits = bits;
        m_built_mask = chunk.get_channel_config();
        m_built_rate = chunk.get_sample_rate();
        m_type = pcm_dither_shibata;
        setup_channels(bits);
    }
    // Too few bits for the noise a filter adds at its peak: step down to a
    // gentler type until the shaped noise fits.
    while (m_type != pcm_dither_plain &&
           std::ldexp(1.0, static_cast<int>(bits) - 1) - 2.0 * m_channels[0].peak_factor() < 1.0) {
        // At 8 bits the test is 128 - 2 * peak < 1, so a peak factor above 63.5 steps down; at 2
        // bits one above 0.5 does. The plain type ends the loop untested.
        m_type = m_type == pcm_dither_shibata       ? pcm_dither_low_shibata
                 : m_type == pcm_dither_low_shibata ? pcm_dither_first_order
                                                    : pcm_dither_plain;
        setup_channels(bits);
    }
}

void audio_postprocessor_impl::run(const audio_chunk& chunk, tamberlyne_io::mem_block_container& out,
                                   uint32_t valid_bits, uint32_t container_bits, bool dither, double scale) {
    // The channel check also protects choose_states, which reads m_channels[0], and the modulo in
    // the dither loop.
    if ((container_bits != 8 && container_bits != 16 && container_bits != 24 && container_bits != 32) ||
        valid_bits < 2 || valid_bits > container_bits || chunk.get_channels() == 0) {
        throw tamberlyne_io::exception_io_data();
    }
    const std::size_t count = chunk.get_sample_count() * chunk.get_channels();
    const unsigned bytes = container_bits / 8;
    out.set_size(count * bytes);
    if (count == 0) return;
    auto* dst = static_cast<uint8_t*>(out.get_ptr());
    const audio_sample* src = chunk.get_data();
    fp_mode_scope fp_mode;

    if (dither && valid_bits <= 24) {
        choose_states(chunk, valid_bits);
        const unsigned channels = chunk.get_channels();
        const unsigned shift = container_bits - valid_bits;
        // Full scale in valid bits: 16 bits with scale 1 give 32768.
        const double factor = std::ldexp(scale, static_cast<int>(valid_bits) - 1);
        const uint32_t offset = container_bits == 8 ? 128u : 0u;
        for (std::size_t i = 0; i < count; ++i) {
            const int32_t v = m_channels[i % channels].quantise(src[i] * factor, m_random);
            // Shifting as unsigned keeps negative values well defined. In an 8-bit container the
            // offset wraps: -128 becomes 0xFFFFFF80, and adding 128 leaves 0.
            store(dst + i * bytes, (static_cast<uint32_t>(v) << shift) + offset, bytes);
        }
        return;
    }

    if (container_bits == 8 && valid_bits == 8) {
        for (std::size_t i = 0; i < count; ++i) {
            const double v = std::nearbyint(src[i] * 128.0 * scale);
            // NaN fails v == v and becomes the midpoint, 128. An input of 1.0 at scale 1 reaches
            // 256 and is clipped to 255.
            dst[i] = v == v ? static_cast<uint8_t>(std::clamp(v + 128.0, 0.0, 255.0)) : 128;
        }
    } else if (container_bits == 16 && valid_bits == 16) {
        convert_aligned<int16_t>(dst, count,
                                 [&](int16_t* to) { audio_math::convert_to_int16(src, count, to, scale); });
    } else if (container_bits == 32 && valid_bits == 32) {
        convert_aligned<int32_t>(dst, count,
                                 [&](int32_t* to) { audio_math::convert_to_int32(src, count, to, scale); });
    } else if (container_bits == 32 && valid_bits == 24) {
        for (std::size_t i = 0; i < count; ++i) {
            const double v = src[i] * 8388608.0 * scale;
            // Clamping comes before the cast because converting an out-of-range double to int32_t
            // is undefined. At scale 1, 1.0 becomes 8388607, stored as 0x7FFFFF00.
            const double clamped = v == v ? std::clamp(v, -8388608.0, 8388607.0) : 0.0;
            store(dst + i * 4, static_cast<uint32_t>(static_cast<int32_t>(std::nearbyint(clamped))) << 8, 4);
        }
    } else if (container_bits == 24 && valid_bits == 24) {
        zcl::convert_to_int24(src, count, dst, scale * 8388608.0);
    } else {
        audio_chunk_to_fixed_point(src, dst, count, container_bits, valid_bits, scale);
        // Only 2 to 7 valid bits get here with an 8-bit container; 8 of 8 is handled above.
        if (container_bits == 8)
            for (std::size_t i = 0; i < count; ++i)
                dst[i] ^= 0x80; // signed to unsigned: +128
    }
}

} // namespace tlyn
