// Gain and limiter stages.
#include "encoders/filters/scaler_limiter.h"

#include "encoders/frontend/jobs/sample_convert.h"
#include "encoders/sources/stream_format.h"

#include <algorithm>
#include <cmath>

// Pulls float frames from the upstream and changes their level, either by a fixed gain or by
// bending loud half-waves under the limiter's threshold. The gain works in place in the caller's
// buffer and returns as many frames as it read. The limiter queues samples per channel instead and
// delivers only frames that are final in all channels, so it may read several times before it
// returns any and can still have frames to give after the upstream has ended.
Scaler::Scaler(std::shared_ptr<ISource> upstream, double factor)
    : FilterBase(std::move(upstream)), m_factor(factor) {
    const AudioStreamBasicDescription& in = m_upstream->getSampleFormat();
    m_format = makeLPCMDescription(in.mSampleRate, in.mChannelsPerFrame, needsDoublePrecision(in) ? 64 : 32,
                                   kAudioFormatFlagIsFloat);
}

size_t Scaler::readSamples(void* buffer, size_t count) {
    const size_t channels = m_format.mChannelsPerFrame;
    if (m_format.mBitsPerChannel == 64) {
        auto* samples = static_cast<double*>(buffer);
        size_t n = readSamplesAsFloat(m_upstream.get(), &m_scratch, samples, count);
        for (size_t i = 0; i < n * channels; ++i)
            samples[i] *= m_factor;
        return n;
    }
    auto* samples = static_cast<float*>(buffer);
    size_t n = readSamplesAsFloat(m_upstream.get(), &m_scratch, samples, count);
    for (size_t i = 0; i < n * channels; ++i)
        samples[i] = static_cast<float>(samples[i] * m_factor);
    return n;
}

LimiterCore::LimiterCore(uint32_t channels)
    : m_channels(channels), m_pending(channels), m_processed(channels) {}

void LimiterCore::shapeChannel(std::vector<float>& x, size_t l, size_t end) {
    const float t = kThreshold;
    while (l < end) {
        size_t m = l;
        while (m < end && x[m] <= t && x[m] >= -t)
            ++m;
        if (m == end) return;
        // The half-wave around m: back to the last sample of the other sign,
        // forward to the first one.
        size_t s = m;
        // Zeros count as part of the half-wave. Stopping at l keeps samples that are already final
        // from being bent twice.
        while (s > l && x[s - 1] * x[m] >= 0)
            --s;
        size_t peakIndex = m;
        float peak = std::fabs(x[m]);
        size_t e = m + 1;
        for (; e < end && x[e] * x[peakIndex] >= 0; ++e) {
            if (std::fabs(x[e]) > peak) {
                peak = std::fabs(x[e]);
                peakIndex = e;
            }
        }
        const double f = peak;
        const bool positive = x[peakIndex] > 0;
        // The parabola takes the peak f to f - (f - t) = t: for f = 1.5, a is about 0.2257 and 1.5
        // - 0.2257 × 2.25 is 0.992. Its slope at the peak is (2t - f) / f, so above 2t it would
        // fold over.
        if (2.0 * t > f) {
            float a = static_cast<float>((f - t) / (f * f));
            if (positive) a = -a;
            for (size_t i = s; i < e; ++i)
                x[i] = x[i] + a * x[i] * x[i];
        } else {
            // The cubic also reaches t at the peak, with slope 0 there. It rises without a dip
            // only up to f = 3t, which the clamp in process() ensures.
            float h = static_cast<float>((3.0 * t - 2.0 * f) / (f * f));
            if (!positive) h = -h;
            float q = static_cast<float>((f - 2.0 * t) / (f * f * f));
            for (size_t i = s; i < e; ++i)
                x[i] = x[i] + h * x[i] * x[i] + q * x[i] * x[i] * x[i];
        }
        l = e;
    }
}

size_t LimiterCore::process(const float* input, size_t count, float* output, size_t capacity) {
    const float limit = 3.0f * kThreshold;
    for (uint32_t c = 0; c < m_channels; ++c) {
        std::vector<float>& x = m_pending[c];
        for (size_t i = 0; i < count; ++i)
            x.push_back(std::clamp(input[i * m_channels + c], -limit, limit));
        size_t end = x.size();
        // If a block ends in -0.2, 0.5, 1.2, the last two samples wait. A final zero holds nothing
        // back, and a count of 0 releases everything.
        if (count > 0 && !x.empty()) {
            // The last run of one sign may go on in the next block.
            const float last = x.back();
            while (end > 0 && x[end - 1] * last > 0)
                --end;
        }
        shapeChannel(x, m_processed[c], end);
        m_processed[c] = std::max(m_processed[c], end);
    }
    // An interleaved frame can leave only when its sample is final in every channel, so the
    // channel that lags most sets the limit.
    size_t n = std::min(*std::min_element(m_processed.begin(), m_processed.end()), capacity);
    for (uint32_t c = 0; c < m_channels; ++c) {
        std::vector<float>& x = m_pending[c];
        for (size_t i = 0; i < n; ++i)
            output[i * m_channels + c] = x[i];
        x.erase(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n));
        m_processed[c] -= n;
    }
    return n;
}

Limiter::Limiter(std::shared_ptr<ISource> upstream)
    : FilterBase(std::move(upstream)), m_core(m_upstream->getSampleFormat().mChannelsPerFrame) {
    const AudioStreamBasicDescription& in = m_upstream->getSampleFormat();
    m_format = makeLPCMDescription(in.mSampleRate, in.mChannelsPerFrame, 32, kAudioFormatFlagIsFloat);
}

size_t Limiter::readSamples(void* buffer, size_t count) {
    m_input.resize(count * m_format.mChannelsPerFrame);
    for (;;) {
        size_t got = readSamplesAsFloat(m_upstream.get(), &m_scratch, m_input.data(), count);
        size_t produced = m_core.process(m_input.data(), got, static_cast<float*>(buffer), count);
        // No output is not the end while input still arrives, since one half-wave can span whole
        // blocks. Once the input has ended, repeated calls drain the rest, at most count frames
        // each.
        if (produced > 0 || got == 0) return produced;
    }
}
