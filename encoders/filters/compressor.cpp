// The dynamic range compressor.
#include "encoders/filters/compressor.h"

#include "encoders/frontend/jobs/sample_convert.h"
#include "encoders/sinks/wave_sink.h"
#include "encoders/sources/stream_format.h"

#include <algorithm>
#include <cmath>
#include <limits>

// The slope turns dB above the threshold into negative dB of gain: ratio 4 gives -0.75. Attack and
// release are kept in seconds. NaN marks the smoothing state as not yet started.
Compressor::Compressor(std::shared_ptr<ISource> upstream, double threshold, double ratio, double kneeWidth,
                       double attack, double release, std::shared_ptr<FILE> gainLog)
    : FilterBase(std::move(upstream)), m_threshold(threshold), m_slope((1 - ratio) / ratio),
      m_attack(attack / 1000), m_release(release / 1000), m_kneeStart(threshold - kneeWidth / 2),
      m_kneeEnd(threshold + kneeWidth / 2), m_kneeCoefficient(m_slope / (2 * kneeWidth)),
      m_y1(std::numeric_limits<double>::quiet_NaN()), m_y(m_y1),
      m_fifo(m_upstream->getSampleFormat().mChannelsPerFrame), m_logFile(std::move(gainLog)) {
    const AudioStreamBasicDescription& in = m_upstream->getSampleFormat();
    m_format = makeLPCMDescription(in.mSampleRate, in.mChannelsPerFrame, 32, kAudioFormatFlagIsFloat);
    if (m_logFile)
        m_log = std::make_unique<WaveSink>(
            m_logFile, -1, makeLPCMDescription(in.mSampleRate, 1, 32, kAudioFormatFlagIsFloat), 0);
}

// Defined here because the header only declares WaveSink, and deleting it needs the full type.
Compressor::~Compressor() = default;

size_t Compressor::lookAhead() const {
    return static_cast<size_t>(m_attack * m_format.mSampleRate + 0.5);
}

// With threshold -20, ratio 4 and knee 10, the knee runs from -25 to -15. Level -20 gives 5 * 5 *
// -0.0375 = -0.9375 and level -10 gives -7.5. At -15 both formulas give -3.75, so the curve has no
// step.
double Compressor::reduction(double level) const {
    if (level < m_kneeStart) return 0;
    if (level > m_kneeEnd) return (level - m_threshold) * m_slope;
    const double over = level - m_kneeStart;
    return over == 0 ? 0 : over * over * m_kneeCoefficient; // no knee: a level at T gets 0
}

float Compressor::framePeak(const float* frame) const {
    float peak = 0;
    for (uint32_t c = 0; c < m_format.mChannelsPerFrame; ++c)
        peak = std::max(peak, std::fabs(frame[c]));
    return peak;
}

size_t Compressor::readSamples(void* buffer, size_t n) {
    if (n == 0) return 0; // an empty read must not finish the gain log
    const double rate = m_format.mSampleRate;
    const size_t channels = m_format.mChannelsPerFrame;
    // A time of 0 means no smoothing, and the test avoids dividing by it.
    const double a = m_attack > 0 ? std::exp(-1 / (m_attack * rate)) : 0;
    const double r = m_release > 0 ? std::exp(-1 / (m_release * rate)) : 0;
    const size_t g = lookAhead();

    // Output frame n - 1 needs the frames of its look-ahead too, so g more than requested are
    // buffered.
    while (!m_ended && m_fifo.count() < n + g) {
        const size_t want = n + g - m_fifo.count();
        const size_t got = readSamplesAsFloat(m_upstream.get(), &m_scratch, m_fifo.prepare(want), want);
        m_fifo.commit(got);
        // At the end of the input, g frames of silence stand in for the look-ahead, so the last
        // real frames can still come out.
        if (got == 0) {
            m_fifo.appendZeros(g);
            m_ended = true;
        }
    }
    // Only frames with g more behind them can go out. The inner min keeps the unsigned subtraction
    // from wrapping when fewer than g are buffered.
    n = std::min(n, m_fifo.count() - std::min(g, m_fifo.count()));

    const float* frames = m_fifo.readPointer(); // frame P is at P - m_position
    // Keeps the peaks falling from front to back: an older peak that is no larger than the new one
    // can never be the maximum again and is dropped. The front is thus the maximum of the window.
    const auto pushPeak = [&](uint64_t index) {
        const float peak = framePeak(frames + (index - m_position) * channels);
        while (!m_peaks.empty() && m_peaks.back().second <= peak)
            m_peaks.pop_back();
        m_peaks.emplace_back(index, peak);
    };
    // Only the first read fills the window; later ones continue with the peaks left in the queue.
    if (g > 0 && m_peaks.empty() && n > 0)
        for (uint64_t i = 0; i < g; ++i)
            pushPeak(m_position + i);

    m_gains.resize(n);
    auto* out = static_cast<float*>(buffer);
    for (size_t i = 0; i < n; ++i) {
        const uint64_t p = m_position + i;
        float peak;
        if (g == 0) {
            peak = framePeak(frames + i * channels);
        } else {
            // The window for frame p is p to p + g - 1, so its maximum is taken before p leaves
            // and p + g enters.
            peak = m_peaks.front().second;
            while (!m_peaks.empty() && m_peaks.front().first <= p)
                m_peaks.pop_front();
            pushPeak(p + g);
        }
        const double level = 20 * std::log10(double(peak));
        const double x = reduction(level);
        // The first frame sets the state directly, so the gain does not glide in from 0 dB.
        if (std::isnan(m_y)) m_y1 = m_y = x;
        // Reductions are negative, so min takes a deeper one at once and lets a shallower one in
        // at the release rate; the next line smooths the result with the attack time. Adding and
        // subtracting 1e-120 turns vanishing values into exact zeros, which keeps slow denormals
        // out of the state.
        m_y1 = std::min(x, (1 - r) * x + r * m_y1) + 1e-120 - 1e-120;
        m_y = (1 - a) * m_y1 + a * m_y + 1e-120 - 1e-120;
        const float gain = static_cast<float>(std::pow(10.0, m_y / 20));
        for (size_t c = 0; c < channels; ++c)
            out[i * channels + c] = frames[i * channels + c] * gain;
        m_gains[i] = gain;
    }
    m_fifo.consume(n);
    if (m_log && !m_logFinished) {
        if (n > 0) {
            m_log->writeSamples(m_gains.data(), n * sizeof(float), n);
        } else {
            // The log is finished by the first read that yields no frames, so a caller has to read
            // until it gets 0.
            m_logFinished = true;
            m_log->finishWrite();
        }
    }
    // Moves on together with the consume above, which keeps frame P at P - m_position.
    m_position += n;
    return n;
}
