// Blocks of decoded audio: interleaved double-precision samples with their
// sample rate, channel count and channel mask. Decoders fill them, the DSP
// chain transforms them and outputs consume them.
//
// A chunk is a plain object owned by one thread at a time; nothing here locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace zcl {
class string_base;
}

using audio_sample = double;

// The format of a stream of chunks.
struct audio_chunk_format {
    uint32_t sample_rate = 0;
    uint32_t channels = 0;
    uint32_t channel_mask = 0;
    bool operator==(const audio_chunk_format&) const = default;
};

// The interface. Implementations are compiled apart and called through the
// positions of these operations, so their order is fixed. Not a service: no
// counting; the owner destroys its own object.
class audio_chunk {
public:
    // Position 0: the samples, interleaved by channel; null while the chunk
    // has no buffer.
    virtual audio_sample* get_data() = 0;
    // Position 1.
    virtual const audio_sample* get_data() const = 0;
    // Position 2: the buffer's size in samples (all channels); may exceed
    // what the sample count uses.
    virtual std::size_t get_data_size() const = 0;
    // Position 3: resizes the buffer, keeping the samples that fit. Throws
    // std::bad_alloc.
    virtual void set_data_size(std::size_t samples) = 0;
    // Position 4.
    virtual uint32_t get_sample_rate() const = 0;
    // Position 5.
    virtual void set_sample_rate(uint32_t rate) = 0;
    // Position 6.
    virtual uint32_t get_channels() const = 0;
    // Position 7.
    virtual uint32_t get_channel_config() const = 0;
    // Position 8.
    virtual void set_channels(uint32_t channels, uint32_t channel_mask) = 0;
    // Position 9: samples per channel.
    virtual std::size_t get_sample_count() const = 0;
    // Position 10.
    virtual void set_sample_count(std::size_t count) = 0;

    audio_chunk_format get_format() const {
        return {get_sample_rate(), get_channels(), get_channel_config()};
    }
    void set_format(const audio_chunk_format& format) {
        set_sample_rate(format.sample_rate);
        set_channels(format.channels, format.channel_mask);
    }
    // Sample count, rate, channels and buffer size all 0.
    void reset() {
        set_sample_count(0);
        set_sample_rate(0);
        set_channels(0, 0);
        set_data_size(0);
    }

protected:
    audio_chunk() = default;
    ~audio_chunk() = default;
};

// The standard chunk: the buffer is a vector that only grows unless asked to
// shrink, so a chunk reused for blocks of similar size does not allocate.
class audio_chunk_impl final : public audio_chunk {
public:
    audio_chunk_impl() = default;
    audio_chunk_impl(const audio_chunk_impl&) = default;
    audio_chunk_impl& operator=(const audio_chunk_impl&) = default;
    ~audio_chunk_impl() = default;

    audio_sample* get_data() override { return m_data.empty() ? nullptr : m_data.data(); }
    const audio_sample* get_data() const override { return m_data.empty() ? nullptr : m_data.data(); }
    std::size_t get_data_size() const override { return m_data.size(); }
    void set_data_size(std::size_t samples) override { m_data.resize(samples); }
    uint32_t get_sample_rate() const override { return m_rate; }
    void set_sample_rate(uint32_t rate) override { m_rate = rate; }
    uint32_t get_channels() const override { return m_channels; }
    uint32_t get_channel_config() const override { return m_mask; }
    void set_channels(uint32_t channels, uint32_t channel_mask) override {
        m_channels = channels;
        m_mask = channel_mask;
    }
    std::size_t get_sample_count() const override { return m_count; }
    void set_sample_count(std::size_t count) override { m_count = count; }

    // Exchanges everything, buffers included, with other: a chunk handed on
    // without copying its samples.
    void swap(audio_chunk_impl& other) noexcept {
        m_data.swap(other.m_data);
        std::swap(m_rate, other.m_rate);
        std::swap(m_channels, other.m_channels);
        std::swap(m_mask, other.m_mask);
        std::swap(m_count, other.m_count);
    }

private:
    std::vector<audio_sample> m_data;
    uint32_t m_rate = 0;
    uint32_t m_channels = 0;
    uint32_t m_mask = 0;
    std::size_t m_count = 0;
};

// Sample count / sample rate in seconds; 0 when either is 0.
double audio_chunk_duration(const audio_chunk& chunk);

// Channels 1 to 32, rate 1000 to 20,000,000 Hz, at least one sample and fewer
// than 2^31 / (channels x 8), a buffer at least channels x sample count long.
bool audio_chunk_is_valid(const audio_chunk& chunk);

// Sizes the buffer to count x channels, copies samples into it (zeros when
// samples is null), then sets the sample count and the format. Throws
// std::bad_alloc, or zcl::exception_overflow when the size cannot be computed.
void audio_chunk_set_data(audio_chunk& chunk, const audio_sample* samples, std::size_t count,
                          const audio_chunk_format& format);

// Adds count frames (count x channels samples) after the chunk's own.
void audio_chunk_append(audio_chunk& chunk, const audio_sample* samples, std::size_t count);

// count frames of silence in the chunk's current format.
void audio_chunk_set_silence(audio_chunk& chunk, std::size_t count);

// Replaces out with "44100Hz, 2ch, FL FR FC" style text: the rate when not 0,
// the channel count when not 0, and the speaker list unless the mask is plain
// stereo (3) or mono (4), or empty.
void audio_chunk_format_text(const audio_chunk_format& format, zcl::string_base& out);

// Converts count samples to signed integers of valid_bits, scaled by scale,
// rounded to nearest and clamped, shifted up into container_bits and stored
// little-endian in 1, 2, 3 or 4 bytes each (containers up to 8, 16, 24 and 32
// bits). Returns false, writing nothing, when container_bits is 0 or above
// 32, or valid_bits is 0 or above container_bits.
bool audio_chunk_to_fixed_point(const audio_sample* samples, void* out, std::size_t count,
                                unsigned container_bits, unsigned valid_bits, double scale = 1.0);
