// Magnitude spectra of audio chunks: a radix-2 transform on single-precision
// complex numbers whose plan (twiddles and bit-reversal swaps) and Gaussian
// window are built once per size and kept for the next call.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "sdk/playback/audio_chunk.h"

namespace tlyn {

// One client's transform state. Owned by one thread at a time (the caller's
// lock guards it).
class spectrum_fft_plan {
public:
    // Fills out with in's rate, channels and mask and N / 2 values per
    // channel, N being in's sample count: value k of a channel belongs to the
    // frequency k x rate / N. windowed: |X[k]| under the Gaussian window,
    // scaled so that a constant 1 gives 2 in bin 0; otherwise the compressed
    // form ln(max(|X[k]| - |X[N/2 - 1]|, 0) + 1) / 3. N must be a power of two
    // of at least 2 and in's buffer must hold its samples, else
    // zcl::exception_invalid_params; more than 2^32 - 1 samples throw
    // zcl::exception_overflow. Throws std::bad_alloc (the plan is then gone).
    void run(audio_chunk& out, const audio_chunk& in, bool windowed);

    // How often the plan and the window were built, for tests of their reuse.
    uint64_t plan_builds() const { return m_plan_builds; }
    uint64_t window_builds() const { return m_window_builds; }

private:
    void build_plan(std::size_t n);
    void build_window(std::size_t n);

    std::size_t m_size = 0;                             // 0: no plan
    std::vector<std::complex<float>> m_twiddles;        // N / 2 entries
    std::vector<std::pair<uint32_t, uint32_t>> m_swaps; // (reversed, index), reversed > index
    std::size_t m_window_size = 0;                      // 0: no window
    std::vector<float> m_window;
    float m_window_scale = 0;
    std::vector<std::complex<float>> m_work;
    uint64_t m_plan_builds = 0;
    uint64_t m_window_builds = 0;
};

// The in-place decimation-in-frequency step over n values (a power of two of
// at least 2) with twiddle table w read every stride entries. Leaves the
// transform in bit-reversed order.
void fft_butterfly(std::size_t n, std::complex<float>* x, const std::complex<float>* w, std::size_t stride);

// A power-of-two excerpt of in: P = the largest power of two not above its
// sample count C (2 when C < 3) samples around centre (seconds from in's
// start), padded with silence when C < P. Rate, channels and mask are in's.
// in's buffer must hold its samples, else zcl::exception_invalid_params.
void audio_chunk_power_of_two_excerpt(audio_chunk& out, const audio_chunk& in, double centre);

} // namespace tlyn
