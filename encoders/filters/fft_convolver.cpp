// Overlap-save convolution over libfftw3's single-precision real transforms,
// and the Kaiser lowpass design.
#include "encoders/filters/fft_convolver.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <numbers>
#include <stdexcept>

// The forward and inverse plans of one size, made once and kept for the
// process: planning is slow and not thread-safe, executing a plan on other
// arrays of the same alignment is both fast and thread-safe.
struct StreamingConvolver::Transform {
    fftwf_plan forward;
    fftwf_plan inverse;
};

namespace {
// The lock covers lookup and planning, so two threads that want the same size cannot both plan it.
// The returned pointer stays valid while other sizes are added, because a std::map does not move
// its elements.
const StreamingConvolver::Transform* transformFor(size_t size) {
    static std::mutex plannerLock;
    std::lock_guard<std::mutex> hold(plannerLock);
    // Never destroyed: convolvers may run until the very end of the process.
    static auto& plans = *new std::map<size_t, StreamingConvolver::Transform>;
    auto it = plans.find(size);
    if (it != plans.end()) return &it->second;
    // These arrays serve for planning only. Later runs pass their own, which come from the same
    // allocator and so have the alignment the plans expect.
    float* real = fftwf_alloc_real(size);
    fftwf_complex* bins = fftwf_alloc_complex(size / 2 + 1);
    StreamingConvolver::Transform transform;
    transform.forward = fftwf_plan_dft_r2c_1d(int(size), real, bins, FFTW_ESTIMATE);
    transform.inverse = fftwf_plan_dft_c2r_1d(int(size), bins, real, FFTW_ESTIMATE);
    fftwf_free(real);
    fftwf_free(bins);
    if (!transform.forward || !transform.inverse) throw std::runtime_error("StreamingConvolver: no FFT plan");
    return &plans.emplace(size, transform).first->second;
}
} // namespace

// The delay puts zeros ahead of the input. Output 0 is the convolution at buffered sample taps -
// 1, so 101 symmetric taps with a delay of 50 give an output in line with the input.
StreamingConvolver::StreamingConvolver(const std::vector<double>& taps, size_t delay) : m_taps(taps.size()) {
    if (taps.empty()) throw std::runtime_error("StreamingConvolver: empty filter");
    m_fftSize = 64;
    // A power of two of at least four times the taps, so most of each transform is new output. 100
    // taps give size 512 and 413 samples per block.
    while (m_fftSize < 4 * m_taps)
        m_fftSize *= 2;
    m_blockLength = m_fftSize - m_taps + 1;
    m_transform = transformFor(m_fftSize);
    const size_t bins = m_fftSize / 2 + 1;
    m_scratch = fftwf_alloc_real(m_fftSize);
    m_spectrum = fftwf_alloc_complex(bins);
    m_filterSpectrum = fftwf_alloc_complex(bins);
    std::fill_n(m_scratch, m_fftSize, 0.0f);
    for (size_t i = 0; i < m_taps; ++i)
        m_scratch[i] = static_cast<float>(taps[i]);
    auto* filter = static_cast<fftwf_complex*>(m_filterSpectrum);
    fftwf_execute_dft_r2c(m_transform->forward, m_scratch, filter);
    // libfftw3's inverse returns fftSize times the signal.
    const float scale = 1.0f / float(m_fftSize);
    // Scaling the filter once here spares a pass over each block later.
    for (size_t k = 0; k < bins; ++k) {
        filter[k][0] *= scale;
        filter[k][1] *= scale;
    }
    if (delay > 0) m_input.appendZeros(delay);
}

StreamingConvolver::~StreamingConvolver() {
    fftwf_free(m_scratch);
    fftwf_free(m_spectrum);
    fftwf_free(m_filterSpectrum);
}

// Turns buffered input into queued output, block by block, until less than one transform of input
// is left or the queue holds limit samples.
void StreamingConvolver::runBlocks(uint64_t limit) {
    auto* spectrum = static_cast<fftwf_complex*>(m_spectrum);
    const auto* filter = static_cast<const fftwf_complex*>(m_filterSpectrum);
    const size_t bins = m_fftSize / 2 + 1;
    while (m_input.count() >= m_fftSize) {
        if (m_output.count() >= limit) return;
        std::copy_n(m_input.readPointer(), m_fftSize, m_scratch);
        fftwf_execute_dft_r2c(m_transform->forward, m_scratch, spectrum);
        for (size_t k = 0; k < bins; ++k) {
            // Both parts are saved first, because the complex product overwrites the real part
            // before the imaginary one is computed.
            const float re = spectrum[k][0], im = spectrum[k][1];
            spectrum[k][0] = filter[k][0] * re - filter[k][1] * im;
            spectrum[k][1] = filter[k][0] * im + filter[k][1] * re;
        }
        fftwf_execute_dft_c2r(m_transform->inverse, spectrum, m_scratch);
        const size_t m = size_t(std::min<uint64_t>(m_blockLength, limit - m_output.count()));
        // The first taps - 1 samples of the inverse are mixed with the block's wrapped-around end,
        // so they are skipped.
        std::copy_n(m_scratch + m_taps - 1, m, m_output.prepare(m));
        m_output.commit(m);
        // Leaves taps - 1 samples in the buffer as the history the next block needs.
        m_input.consume(m_blockLength);
    }
}

// The strides let a caller run one channel of interleaved data. *outputCount is the room on entry
// and the samples delivered on return; what does not fit stays queued. An inputCount of 0 marks
// the end of the input, and further such calls drain the queue.
size_t StreamingConvolver::process(const float* input, float* output, size_t inputStride, size_t outputStride,
                                   size_t inputCount, size_t* outputCount) {
    if (inputCount > 0) {
        float* in = m_input.prepare(inputCount);
        for (size_t i = 0; i < inputCount; ++i)
            in[i] = input[i * inputStride];
        m_input.commit(inputCount);
        m_totalIn += inputCount;
        runBlocks(std::numeric_limits<uint64_t>::max());
    } else if (!m_flushed) {
        m_flushed = true;
        // Enough zeros to push out all that is owed. The limit then cuts the tail so that
        // delivered and queued samples together equal the input: with 1000 in and 900 out, the
        // queue ends at 100.
        m_input.appendZeros(size_t(m_totalIn + m_fftSize - m_totalOut));
        runBlocks(m_totalIn - m_totalOut);
    }
    const size_t n = std::min(m_output.count(), *outputCount);
    const float* out = m_output.readPointer();
    for (size_t i = 0; i < n; ++i)
        output[i * outputStride] = out[i];
    m_output.consume(n);
    m_totalOut += n;
    *outputCount = n;
    return n;
}

namespace KaiserLpf {

// Sums the squares of (x/2)^k / k! until a term no longer changes the double. For x = 0 the first
// term already adds nothing, and the result is 1.
double besselI0(double x) {
    double sum = 1.0, term = 1.0;
    const double half = x / 2;
    for (int k = 1;; ++k) {
        term *= half / k;
        const double next = sum + term * term;
        if (next == sum) return sum;
        sum = next;
    }
}

// Kaiser's formula for the window shape from the attenuation in dB. 100 dB gives about 10.06;
// below 21 dB the 0 means a rectangular window.
double beta(double a) {
    if (a > 50) return 0.1102 * (a - 8.7);
    if (a >= 21) return 0.5842 * std::pow(a - 21, 0.4) + 0.07886 * (a - 21);
    return 0.0;
}

std::vector<double> design(double passband, double stopband, double nyquist, double attenuation) {
    // Written as a negated condition so that NaN, which fails every comparison, is refused too.
    if (!(nyquist > 0 && passband > 0 && passband < stopband && stopband <= nyquist))
        throw std::runtime_error("KaiserLpf::design: invalid frequency spec");
    const double fp = passband / nyquist, fs = stopband / nyquist, fc = (fp + fs) / 2;
    const double b = beta(attenuation);
    // Kaiser's estimate of the length: a narrower transition or more attenuation needs more taps.
    // For 20000 to 22050 Hz at Nyquist 22050 and 100 dB it is about 138.9, so 139 taps.
    // Attenuations of 7.95 dB or less end up with a single tap.
    const double g = (attenuation - 7.95) / (2.285 * std::numbers::pi * (fs - fp)) + 1;
    const size_t n = g > 1 ? size_t(std::ceil(g)) : 1;
    const double i0b = besselI0(b);
    std::vector<double> taps(n);
    for (size_t i = 0; i < n; ++i) {
        // The distance from the centre, which lies between two taps when n is even. Taps at equal
        // distance get equal values, so the filter has linear phase.
        const double m = double(i) - double(n - 1) / 2;
        const double x = std::numbers::pi * fc * m;
        const double s = x == 0 ? 1.0 : std::sin(x) / x;
        // Runs from -1 to 1 across the window; a single tap would divide 0 by 0.
        const double t = n == 1 ? 0.0 : 2 * m / double(n - 1);
        // The max keeps a rounding error at the window's ends from giving sqrt a negative number.
        const double w = besselI0(b * std::sqrt(std::max(0.0, 1 - t * t))) / i0b;
        // The factor fc brings the gain in the passband to about 1.
        taps[i] = w * fc * s;
    }
    return taps;
}

} // namespace KaiserLpf
