// Long FIR filters run by FFT block convolution (overlap-save), one channel
// per convolver, and the Kaiser-window design of linear-phase lowpass filters.
#pragma once

#include "encoders/filters/sample_fifo.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class StreamingConvolver {
public:
    // delay zero samples go ahead of the input; taps.size() / 2 makes an odd
    // linear-phase filter come out time-aligned with its input. Throws
    // "StreamingConvolver: empty filter" for no taps.
    StreamingConvolver(const std::vector<double>& taps, size_t delay);
    ~StreamingConvolver();
    StreamingConvolver(const StreamingConvolver&) = delete;
    StreamingConvolver& operator=(const StreamingConvolver&) = delete;

    // Takes inputCount samples, one every inputStride floats (0: the input has
    // ended), and writes at most *outputCount samples, one every outputStride
    // floats; *outputCount becomes the number written, which is returned.
    // After the end exactly as many samples have come out as went in.
    size_t process(const float* input, float* output, size_t inputStride, size_t outputStride,
                   size_t inputCount, size_t* outputCount);

    size_t taps() const { return m_taps; }
    size_t fftSize() const { return m_fftSize; }
    size_t blockLength() const { return m_blockLength; }

    struct Transform; // the FFT plans of one size, shared by all convolvers

private:
    void runBlocks(uint64_t limit);

    size_t m_taps;
    size_t m_fftSize;
    size_t m_blockLength;
    const Transform* m_transform;
    float* m_scratch;       // fftSize real samples
    void* m_spectrum;       // fftSize / 2 + 1 complex bins of the block
    void* m_filterSpectrum; // the same for the taps, scaled by 1 / fftSize
    SampleFifo<float> m_input;
    SampleFifo<float> m_output;
    uint64_t m_totalIn = 0;
    uint64_t m_totalOut = 0;
    bool m_flushed = false;
};

namespace KaiserLpf {
// The taps of a lowpass with the given passband and stopband edges and
// stopband attenuation (dB), frequencies in one unit with the Nyquist
// frequency. Throws "KaiserLpf::design: invalid frequency spec".
std::vector<double> design(double passband, double stopband, double nyquist, double attenuation);
// The window parameter for an attenuation in dB.
double beta(double attenuation);
// The modified Bessel function of the first kind of order 0.
double besselI0(double x);
} // namespace KaiserLpf
