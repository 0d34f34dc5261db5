// Smart padding around the AAC encoder.
#include "encoders/sinks/codec/padded_encoder.h"

#include "encoders/frontend/jobs/sample_convert.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// Feeds the encoder its source with padding at both ends, then drops packets that carry the
// padding. readInput() pulls samples into m_data, a sliding buffer between m_readPos and
// m_writePos. Its first call runs start(), which puts silence and a predicted lead-in before the
// audio; the first empty read runs end(), which adds a tail. writePacket() filters the encoded
// packets and getGaplessInfo() adjusts the frame counts to match. The padding lengths in start()
// and the packet counts in writePacket() depend on each other and must change together.
constexpr size_t kOrder = 32;
constexpr size_t kMinimumHistory = 64;
constexpr uint32_t kConverterLeading = 2112;
} // namespace

// Autocorrelation followed by the Levinson-Durbin recursion. With m below 33, the lags from m
// upwards stay 0.
std::array<float, 32> linearPredictor(const float* x, size_t m, size_t stride) {
    double r[kOrder + 1] = {};
    for (size_t j = 0; j <= kOrder && j < m; ++j) {
        double sum = 0;
        for (size_t t = j; t < m; ++t)
            sum += double(x[t * stride]) * double(x[(t - j) * stride]);
        r[j] = sum * std::ldexp(1.0, -30);
    }
    double a[kOrder + 1] = {};
    double error = r[0] * 1.0000000001;
    for (size_t i = 1; i <= kOrder; ++i) {
        // Stops when the residual is negligible. Silence gives r[0] = 0, so the loop ends before
        // dividing by error and the coefficients stay 0.
        if (error < r[0] * 1e-9 + 1e-10) break;
        double acc = r[i];
        for (size_t j = 1; j < i; ++j)
            acc += a[j] * r[i - j];
        double k = -acc / error;
        double previous[kOrder + 1];
        std::copy(a, a + kOrder + 1, previous);
        a[i] = k;
        for (size_t j = 1; j < i; ++j)
            a[j] = previous[j] + k * previous[i - j];
        error *= 1 - k * k;
    }
    std::array<float, 32> coefficients{};
    double expansion = 1.0;
    for (size_t j = 1; j <= kOrder; ++j) {
        // Scaling a[j] by 0.99^j makes long extrapolations fade; a[32] keeps about 0.725 of its
        // value.
        expansion *= 0.99;
        coefficients[j - 1] = float(a[j] * expansion);
    }
    return coefficients;
}

void predictForward(const float* samples, size_t frames, uint32_t channels, size_t count, float* out) {
    for (uint32_t c = 0; c < channels; ++c) {
        std::array<float, 32> a = linearPredictor(samples + c, frames, channels);
        std::vector<float> history(kOrder, 0.0f);
        // The newest frame sits at the back; with fewer than 32 frames the older slots stay 0.
        for (size_t i = 0; i < kOrder && i < frames; ++i)
            history[kOrder - 1 - i] = samples[(frames - 1 - i) * channels + c];
        for (size_t n = 0; n < count; ++n) {
            float value = 0;
            for (size_t j = 1; j <= kOrder; ++j)
                value -= a[j - 1] * history[history.size() - j];
            // Later predictions build on earlier ones, so count may exceed the order.
            history.push_back(value);
            out[n * channels + c] = value;
        }
    }
}

CoreAudioPaddedEncoder::CoreAudioPaddedEncoder(const AudioConverterX& converter, uint32_t priming)
    : CoreAudioEncoder(converter), m_data(256, 0.0f), m_channels(getInputDescription().mChannelsPerFrame),
      m_priming(priming), m_packetFrames(getOutputDescription().mFramesPerPacket),
      m_lowComplexity(getOutputDescription().mFormatID == fourcc("aac ")) {}

// Moves the unread samples to the front before growing, so positions and pointers into m_data
// taken before the call are stale after it.
void CoreAudioPaddedEncoder::ensureSpace(size_t frames) {
    if (m_readPos == m_writePos) {
        m_readPos = m_writePos = 0;
    } else if (m_readPos) {
        std::copy(m_data.begin() + long(m_readPos), m_data.begin() + long(m_writePos), m_data.begin());
        m_writePos -= m_readPos;
        m_readPos = 0;
    }
    if (m_data.size() < m_writePos + frames * m_channels)
        m_data.resize(m_writePos + frames * m_channels, 0.0f);
}

void CoreAudioPaddedEncoder::appendSilence(size_t frames) {
    std::fill(m_data.begin() + long(m_writePos), m_data.begin() + long(m_writePos + frames * m_channels),
              0.0f);
    m_writePos += frames * m_channels;
}

void CoreAudioPaddedEncoder::start() {
    const size_t c = m_packetFrames;
    const size_t h = c / 2;
    // With c = 1024 and priming 0, lead is 3072 - 512 - 2112 = 448. Lead, the h predicted frames
    // and 2112 then make 3072, exactly the three packets writePacket() drops at the front; a
    // larger priming shifts the audio by that much.
    const size_t lead = m_lowComplexity ? 3 * c + m_priming - h - kConverterLeading : h;
    std::vector<float> head(h * m_channels);
    size_t f = readSamplesFully(getSource(), head.data(), h);
    ensureSpace(lead + h + f);
    appendSilence(lead);
    if (f >= kMinimumHistory) {
        // A backward continuation: the reversed head predicted forward, reversed.
        std::vector<float> reversed(f * m_channels);
        for (size_t i = 0; i < f; ++i)
            std::copy_n(&head[(f - 1 - i) * m_channels], m_channels, &reversed[i * m_channels]);
        std::vector<float> predicted(h * m_channels);
        predictForward(reversed.data(), f, m_channels, h, predicted.data());
        // predicted[0] adjoins the first real frame, so it has to land last.
        for (size_t i = 0; i < h; ++i)
            std::copy_n(&predicted[(h - 1 - i) * m_channels], m_channels,
                        &m_data[m_writePos + i * m_channels]);
        m_writePos += h * m_channels;
    } else {
        appendSilence(h);
    }
    std::copy_n(head.data(), f * m_channels, &m_data[m_writePos]);
    m_writePos += f * m_channels;
}

void CoreAudioPaddedEncoder::end() {
    const size_t c = m_packetFrames;
    const size_t a = available();
    ensureSpace(c);
    if (a >= kMinimumHistory) {
        predictForward(&m_data[m_readPos], a, m_channels, c, &m_data[m_writePos]);
        m_writePos += c * m_channels;
    } else {
        appendSilence(c);
    }
}

size_t CoreAudioPaddedEncoder::take(void* buffer, size_t count) {
    size_t n = std::min(count, available());
    std::memcpy(buffer, &m_data[m_readPos], n * m_channels * sizeof(float));
    m_readPos += n * m_channels;
    return n;
}

size_t CoreAudioPaddedEncoder::readInput(void* buffer, size_t count) {
    if (m_draining) return take(buffer, count);
    if (!m_started) {
        m_started = true;
        start();
    }
    const size_t c = m_packetFrames;
    // Keeps c frames beyond the request, since end() needs recent samples as history for its
    // prediction.
    if (count + c > available()) {
        size_t need = count + c - available();
        ensureSpace(need);
        size_t got = readSamplesFully(getSource(), &m_data[m_writePos], need);
        m_writePos += got * m_channels;
        if (got == 0) {
            end();
            m_draining = true;
            return take(buffer, count);
        }
    }
    size_t ready = available() > c ? available() - c : 0;
    return take(buffer, std::min(count, ready));
}

void CoreAudioPaddedEncoder::writePacket(const void* data, size_t byteCount, uint32_t frameCount) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (!m_lowComplexity) {
        // Here start() added c frames, one packet's worth, and only the second packet is dropped.
        if (++m_packetCounter != 2) CoreAudioEncoder::writePacket(data, byteCount, frameCount);
        return;
    }
    // Each packet waits until the next one arrives. The first to be written is the fourth, when
    // the fifth comes in; the last stays in m_heldPacket and is not written.
    if (m_holding && ++m_packetCounter > 3)
        CoreAudioEncoder::writePacket(m_heldPacket.data(), m_heldPacket.size(), frameCount);
    m_heldPacket.assign(bytes, bytes + byteCount);
    m_holding = true;
}

GaplessInfo CoreAudioPaddedEncoder::getGaplessInfo() const {
    GaplessInfo info = CoreAudioEncoder::getGaplessInfo();
    const int32_t h = int32_t(m_packetFrames / 2);
    if (!m_lowComplexity) {
        info.validFrames -= h;
        info.remainderFrames += h;
    } else {
        info.primingFrames = int32_t(m_priming);
        // Widened to signed 64 bits before subtracting; priming 0 adds 2112 valid frames, priming
        // 2112 adds none.
        info.validFrames += int64_t(kConverterLeading) - m_priming;
    }
    return info;
}
