// --lowpass: a steep linear-phase FIR lowpass (Kaiser window, 120 dB, a
// transition band of 1.25 % of the rate) run by FFT convolution, time-aligned
// and of the input's length; 32-bit float output.
#pragma once

#include "encoders/filters/fft_convolver.h"
#include "encoders/filters/filter_base.h"

#include <memory>
#include <vector>

class SoxLowpassFilter : public FilterBase {
public:
    // Throws "SoxLowpassFilter: invalid target rate" for a cut-off of 0 or one
    // whose stopband edge lies above half the rate.
    SoxLowpassFilter(std::shared_ptr<ISource> upstream, uint32_t cutoff);
    const AudioStreamBasicDescription& getSampleFormat() const override { return m_format; }
    uint64_t getPosition() override { return m_position; }
    size_t readSamples(void* buffer, size_t count) override;
    size_t taps() const { return m_convolvers.front()->taps(); }

private:
    AudioStreamBasicDescription m_format;
    uint64_t m_position = 0;
    std::vector<float> m_input;
    std::vector<std::unique_ptr<StreamingConvolver>> m_convolvers;
    std::vector<uint8_t> m_scratch;
};
