// --matrix-preset / --matrix-file: every output channel is a weighted sum of
// the input channels; inputs with imaginary weights are first shifted by 90
// degrees (a Hilbert FIR run by FFT convolution, time-aligned with the plain
// channels). 32-bit float output without channel labels.
#pragma once

#include "encoders/filters/fft_convolver.h"
#include "encoders/filters/filter_base.h"
#include "encoders/filters/matrix_file.h"

#include <memory>
#include <vector>

class MatrixMixer : public FilterBase {
public:
    // normalize scales each row so that the magnitudes of its coefficients add
    // up to 1. Throws "invalid/unsupported matrix spec" and "unmatch number of
    // channels with matrix".
    MatrixMixer(std::shared_ptr<ISource> upstream, const Matrix& matrix, bool normalize);
    const AudioStreamBasicDescription& getSampleFormat() const override { return m_format; }
    const ChannelLayout* getChannels() const override { return nullptr; }
    uint64_t getPosition() override { return m_position; }
    size_t readSamples(void* buffer, size_t count) override;

    const Matrix& matrix() const { return m_matrix; }
    // The taps of the 90-degree shifter at a rate, already divided by D.
    static std::vector<double> phaseShifterTaps(uint32_t rate, double* divisor = nullptr);

private:
    size_t readShifted(size_t count);

    Matrix m_matrix;
    AudioStreamBasicDescription m_format;
    uint64_t m_position = 0;
    std::vector<uint32_t> m_shifted;
    std::vector<uint32_t> m_plain;
    std::vector<std::unique_ptr<StreamingConvolver>> m_convolvers;
    SampleFifo<float> m_delay;
    SampleFifo<float> m_input;
    std::vector<float> m_work;
    std::vector<uint8_t> m_scratch;
};
