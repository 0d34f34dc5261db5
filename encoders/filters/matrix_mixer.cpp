// The matrix mixer.
#include "encoders/filters/matrix_mixer.h"

#include "encoders/frontend/jobs/sample_convert.h"
#include "encoders/sources/stream_format.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

// Mixes interleaved input channels into one output channel per matrix row. The constructor sorts
// the columns into plain and shifted ones, and that split steers reading: with no shifted column,
// samples go straight to the work buffer, otherwise readShifted fills it from the convolvers and a
// delay queue. Either way the work buffer ends up with whole frames in input channel order, which
// readSamples then weights and sums.
MatrixMixer::MatrixMixer(std::shared_ptr<ISource> upstream, const Matrix& matrix, bool normalize)
    : FilterBase(std::move(upstream)), m_matrix(matrix),
      m_input(m_upstream->getSampleFormat().mChannelsPerFrame) {
    const auto invalid = [] { return std::runtime_error("invalid/unsupported matrix spec"); };
    if (m_matrix.empty() || m_matrix[0].empty() || m_matrix[0].size() > 32) throw invalid();
    const size_t columns = m_matrix[0].size();
    for (const auto& row : m_matrix)
        if (row.size() != columns) throw invalid();
    for (uint32_t i = 0; i < columns; ++i) {
        if (m_matrix[0][i].imag() == 0) {
            m_plain.push_back(i);
            continue;
        }
        // The work buffer has one slot per input channel, shifted or not, so a shifted column
        // cannot also carry a real weight: 0.5j above 0.5 is rejected, 0.5j above 0 is accepted.
        for (const auto& row : m_matrix)
            if (row[i].real() != 0) throw invalid();
        m_shifted.push_back(i);
    }
    const AudioStreamBasicDescription& in = m_upstream->getSampleFormat();
    if (columns != in.mChannelsPerFrame) throw std::runtime_error("unmatch number of channels with matrix");
    if (normalize) {
        for (auto& row : m_matrix) {
            float sum = 0;
            for (const auto& value : row)
                sum += std::abs(value);
            // A row of 1, 0.5j and 0.5 sums to 2 and becomes 0.5, 0.25j and 0.25. An all-zero row
            // stays as it is, since dividing by its sum would give NaN.
            if (sum != 0)
                for (auto& value : row)
                    value = {value.real() / sum, value.imag() / sum};
        }
    }
    m_format = makeLPCMDescription(in.mSampleRate, uint32_t(m_matrix.size()), 32, kAudioFormatFlagIsFloat);
    if (!m_shifted.empty()) {
        const std::vector<double> taps = phaseShifterTaps(uint32_t(in.mSampleRate));
        for (size_t g = 0; g < m_shifted.size(); ++g)
            m_convolvers.push_back(std::make_unique<StreamingConvolver>(taps, taps.size() / 2));
    }
}

// Builds an antisymmetric Hamming-windowed filter with 1/k weights at odd distances k from the
// centre and zeros elsewhere. The length is forced odd so that a centre tap exists: 48000 Hz gives
// 4000, raised to 4001, with the centre at 2000.
std::vector<double> MatrixMixer::phaseShifterTaps(uint32_t rate, double* divisor) {
    size_t n = rate / 12;
    if (n % 2 == 0) ++n;
    const size_t c = (n - 1) / 2;
    std::vector<double> taps(n, 0.0);
    for (size_t k = 1; k <= c; k += 2) {
        const double w = 0.54 - 0.46 * std::cos(2 * std::numbers::pi * double(c + k) / double(n - 1));
        taps[c - k] = w / double(k);
        taps[c + k] = -w / double(k);
    }
    double sum = 0;
    size_t walked = 0;
    // The alternating signs are those of a sine at a quarter of the sample rate, so twice this sum
    // is the filter's gain there in magnitude, and dividing by it makes that gain 1.
    for (size_t k = 1; k <= c; k += 2, ++walked)
        sum += (walked % 2 == 0 ? -1 : 1) * taps[c + k];
    if (walked % 2 == 1) sum = -sum;
    const double d = 2 * sum;
    for (double& tap : taps)
        tap /= d;
    if (divisor) *divisor = d;
    return taps;
}

// Convolvers release samples in bursts, so plain channels wait in m_delay until the shifted
// samples of the same frames appear. Both kinds are written to their own slots of m_work, which
// the caller must have sized for count frames.
size_t MatrixMixer::readShifted(size_t count) {
    const size_t channels = m_upstream->getSampleFormat().mChannelsPerFrame;
    size_t produced = 0;
    for (;;) {
        if (m_input.count() == 0) {
            float* in = m_input.prepare(count);
            const size_t frames = readSamplesAsFloat(m_upstream.get(), &m_scratch, in, count);
            m_input.commit(frames);
            for (size_t f = 0; f < frames; ++f)
                for (uint32_t p : m_plain)
                    m_delay.push(in[f * channels + p]);
        }
        const size_t unread = m_input.count();
        for (size_t g = 0; g < m_shifted.size(); ++g) {
            produced = count;
            m_convolvers[g]->process(m_input.readPointer() + m_shifted[g], m_work.data() + m_shifted[g],
                                     channels, channels, unread, &produced);
        }
        m_input.consume(unread);
        // Input that yields no output yet leads to another read. Zero unread frames means the
        // upstream has ended and the convolvers have just been told so.
        if (unread == 0 || produced > 0) break;
    }
    // Pops follow the push order, frame by frame and then through m_plain, or the channels would
    // be swapped.
    for (size_t f = 0; f < produced; ++f)
        for (uint32_t p : m_plain)
            m_work[f * channels + p] = m_delay.pop();
    return produced;
}

size_t MatrixMixer::readSamples(void* buffer, size_t count) {
    if (count == 0) return 0; // an empty read of the upstream would end the shifters' input
    const size_t channels = m_upstream->getSampleFormat().mChannelsPerFrame;
    m_work.resize(count * channels);
    const size_t frames = m_shifted.empty()
                              ? readSamplesAsFloat(m_upstream.get(), &m_scratch, m_work.data(), count)
                              : readShifted(count);
    auto* out = static_cast<float*>(buffer);
    const size_t rows = m_matrix.size();
    for (size_t f = 0; f < frames; ++f) {
        const float* in = m_work.data() + f * channels;
        for (size_t r = 0; r < rows; ++r) {
            float sum = 0;
            // In a shifted column the real part is 0, so adding the parts picks the imaginary
            // weight: 0.5j scales the already shifted sample by 0.5.
            for (size_t i = 0; i < channels; ++i)
                sum += (m_matrix[r][i].real() + m_matrix[r][i].imag()) * in[i];
            out[f * rows + r] = sum;
        }
    }
    m_position += frames;
    return frames;
}
