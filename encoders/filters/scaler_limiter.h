// Gain and peak limiting near the end of the chain.
#pragma once

#include "encoders/filters/filter_base.h"

#include <cstdint>
#include <vector>

// Multiplies every sample by a fixed factor; float output, 64-bit when the
// upstream carries more than 32 bits or integers of more than 24, else 32-bit.
class Scaler : public FilterBase {
public:
    Scaler(std::shared_ptr<ISource> upstream, double factor);
    const AudioStreamBasicDescription& getSampleFormat() const override { return m_format; }
    size_t readSamples(void* buffer, size_t count) override;
    double factor() const { return m_factor; }

private:
    double m_factor;
    AudioStreamBasicDescription m_format;
    std::vector<uint8_t> m_scratch;
};

// The sample processing of the limiter, per channel: every half-wave (run of
// one sign between zero crossings) whose peak exceeds the threshold is
// reshaped by a polynomial that maps its peak to exactly the threshold and
// keeps its ends in place. A half-wave is held back until the sample after it
// is known, so output lags input by up to one half-wave.
class LimiterCore {
public:
    explicit LimiterCore(uint32_t channels);
    // Takes count interleaved frames (0: the input has ended) and writes at
    // most capacity final frames to output; returns how many.
    size_t process(const float* input, size_t count, float* output, size_t capacity);

    static constexpr float kThreshold = 0.9921875f; // 127/128

private:
    void shapeChannel(std::vector<float>& samples, size_t from, size_t end);

    uint32_t m_channels;
    std::vector<std::vector<float>> m_pending;
    std::vector<size_t> m_processed;
};

// --limiter: 32-bit float output.
class Limiter : public FilterBase {
public:
    explicit Limiter(std::shared_ptr<ISource> upstream);
    const AudioStreamBasicDescription& getSampleFormat() const override { return m_format; }
    size_t readSamples(void* buffer, size_t count) override;

private:
    LimiterCore m_core;
    std::vector<float> m_input;
    std::vector<uint8_t> m_scratch;
    AudioStreamBasicDescription m_format;
};
