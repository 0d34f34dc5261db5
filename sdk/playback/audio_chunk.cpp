/*
 * Measures, checks, fills and describes audio chunks through their accessors, and converts samples
 * to packed integers. The chunk functions count in frames of one sample per channel, while buffer
 * sizes and copies are in samples, so checked_samples converts between them. The writing functions
 * do this before touching the chunk, so an overflow leaves it unchanged; then they size the
 * buffer, fetch its pointer, fill it and set the frame count.
 */
#include "sdk/playback/audio_chunk.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/zcl/exceptions.h"
#include "foundation/zcl/stringLite.h"
#include "sdk/playback/channel_mask.h"

namespace {

std::size_t checked_samples(std::size_t frames, uint32_t channels) {
    // Dividing the limit tests the product without computing it; zero channels skip the division
    // and give 0 samples.
    if (channels != 0 && frames > SIZE_MAX / channels) throw zcl::exception_overflow();
    return frames * channels;
}

} // namespace

double audio_chunk_duration(const audio_chunk& chunk) {
    const std::size_t count = chunk.get_sample_count();
    const uint32_t rate = chunk.get_sample_rate();
    if (count == 0 || rate == 0) return 0;
    return double(count) / double(rate);
}

bool audio_chunk_is_valid(const audio_chunk& chunk) {
    const uint32_t channels = chunk.get_channels();
    if (channels < 1 || channels > 32) return false;
    const uint32_t rate = chunk.get_sample_rate();
    if (rate < 1000 || rate > 20000000) return false;
    // For two channels the bound is 2^31 / 16 = 134217728 frames, itself refused. The channel
    // check above rules out a division by zero.
    const std::size_t count = chunk.get_sample_count();
    // The byte size of the samples must fit a signed 32-bit count.
    if (count < 1 || count >= (std::size_t(1) << 31) / (std::size_t(channels) * 8)) return false;
    // The product cannot overflow, since count was bounded just above.
    if (chunk.get_data_size() < std::size_t(channels) * count) return false;
    return chunk.get_data() != nullptr;
}

void audio_chunk_set_data(audio_chunk& chunk, const audio_sample* samples, std::size_t count,
                          const audio_chunk_format& format) {
    // Uses the channel count of the new format, because the chunk still carries its old one until
    // the end. A null samples pointer fills the chunk with silence.
    const std::size_t total = checked_samples(count, format.channels);
    chunk.set_data_size(total);
    if (total != 0) {
        if (samples)
            std::memcpy(chunk.get_data(), samples, total * sizeof(audio_sample));
        else
            std::fill_n(chunk.get_data(), total, audio_sample(0));
    }
    chunk.set_sample_count(count);
    chunk.set_format(format);
}

// The new samples must have the chunk's current channel count, as no format is passed. The buffer
// only grows, and set_data_size has to keep the samples already in it.
void audio_chunk_append(audio_chunk& chunk, const audio_sample* samples, std::size_t count) {
    const uint32_t channels = chunk.get_channels();
    const std::size_t have = checked_samples(chunk.get_sample_count(), channels);
    const std::size_t more = checked_samples(count, channels);
    if (more > SIZE_MAX - have) throw zcl::exception_overflow();
    if (chunk.get_data_size() < have + more) chunk.set_data_size(have + more);
    if (more != 0) std::memcpy(chunk.get_data() + have, samples, more * sizeof(audio_sample));
    chunk.set_sample_count(chunk.get_sample_count() + count);
}

// Channel count and sample rate stay as they are; only the data and the frame count change.
void audio_chunk_set_silence(audio_chunk& chunk, std::size_t count) {
    const std::size_t total = checked_samples(count, chunk.get_channels());
    chunk.set_data_size(total);
    if (total != 0) std::fill_n(chunk.get_data(), total, audio_sample(0));
    chunk.set_sample_count(count);
}

void audio_chunk_format_text(const audio_chunk_format& format, zcl::string_base& out) {
    std::string text;
    if (format.sample_rate != 0) text += std::to_string(format.sample_rate) + "Hz";
    if (format.channels != 0) {
        if (!text.empty()) text += ", ";
        text += std::to_string(format.channels) + "ch";
    }
    // Masks 3 and 4 are not spelled out: 44100, 2 channels and mask 3 give "44100Hz, 2ch".
    if (format.channel_mask != 3 && format.channel_mask != 4) {
        zcl::stringLite speakers;
        channel_mask_to_text(format.channel_mask, speakers);
        // A mask of 0 names no speakers; a dangling separator would say nothing.
        if (speakers.length() != 0) {
            if (!text.empty()) text += ", ";
            text += speakers.c_str();
        }
    }
    out.set_bounded(text.c_str(), text.size());
}

bool audio_chunk_to_fixed_point(const audio_sample* samples, void* out, std::size_t count,
                                unsigned container_bits, unsigned valid_bits, double scale) {
    if (container_bits == 0 || container_bits > 32) return false;
    if (valid_bits == 0 || valid_bits > container_bits) return false;
    const unsigned bytes = (container_bits + 7) / 8;
    const unsigned shift = container_bits - valid_bits;
    // 64-bit arithmetic throughout: 2^(valid - 1) and the clamped values of
    // widths above 28 bits would not fit in 32 after rounding and shifting.
    const int64_t high = (int64_t(1) << (valid_bits - 1)) - 1;
    const int64_t low = -(int64_t(1) << (valid_bits - 1));
    const double factor = scale * std::ldexp(1.0, int(valid_bits) - 1);
    auto* dst = static_cast<unsigned char*>(out);
    for (std::size_t i = 0; i < count; ++i) {
        const double scaled = samples[i] * factor;
        int64_t value;
        if (!(scaled < double(high))) // NaN lands on the high end too
            value = std::isnan(scaled) ? 0 : high;
        else if (scaled <= double(low))
            value = low;
        else
            value = std::clamp<int64_t>(std::llrint(scaled), low, high);
        // Moves the valid bits to the top of the container: with 24 valid bits in 32, the value 1
        // becomes 0x00000100. The unsigned cast makes the shift well defined for negative values,
        // so -1 becomes 0xFFFFFF00.
        const auto word = static_cast<uint32_t>(static_cast<uint64_t>(value) << shift);
        // Bytes go out lowest first whatever the machine's byte order, and dst needs no alignment.
        for (unsigned b = 0; b < bytes; ++b)
            *dst++ = static_cast<unsigned char>(word >> (8 * b));
    }
    return true;
}
