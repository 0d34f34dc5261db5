// The ALAC encoder.
#include "encoders/alac/codec/alac_encoder.h"

#include "encoders/sources/channel_layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace alac {
namespace {

// Encodes PCM frames as ALAC packets by trying several settings for each element and keeping the
// cheapest. InitializeEncoder must succeed first, as the cookie, packet size limit and Encode all
// work from m_config. Encode unpacks the input and calls encodeElement for each channel element;
// that measures the candidates with a counting writer, then writes the winner or the plain samples
// if coding saves nothing. m_mix and m_residual are scratch buffers shared by these steps, so one
// encoder handles one packet at a time.
uint32_t depthOfFlags(uint32_t flags) {
    switch (flags) {
    case 1:
        return 16;
    case 2:
        return 20;
    case 3:
        return 24;
    case 4:
        return 32;
    default:
        return 0;
    }
}

// Wide samples may keep their low bytes out of prediction, stored as they
// are: noisy low bytes cost as much stored as coded, and a pair of 32-bit
// channels needs one byte out to fit the predictor's 32 bits (mono keeps
// one out as well, so the predictor's sums stay far from overflow).
std::vector<uint32_t> shiftCandidates(uint32_t bitDepth) {
    if (bitDepth == 32) return {1, 2};
    if (bitDepth == 24) return {0, 1};
    return {0};
}

// Element type, instance tag, 12 zero bits and flags: 23 bits, matching the first four writes in
// encodeElement.
constexpr uint32_t kElementHeaderBits = 3 + 4 + 12 + 4;
constexpr uint32_t kPartialBits = 32;
constexpr uint32_t kPbFactor = 4;

// Linear prediction coefficients of the given order by the autocorrelation
// method, scaled by 2^kDenShift for the adaptive predictor's start.
void linearPrediction(const int32_t* signal, uint32_t count, uint32_t order, int16_t* coefs) {
    std::fill(coefs, coefs + order, int16_t(0));
    // Too few samples for this order leave all coefficients at zero, which is still a valid start
    // for the predictor.
    if (count <= order) return;
    double r[33] = {};
    for (uint32_t lag = 0; lag <= order; ++lag) {
        double sum = 0;
        for (uint32_t i = lag; i < count; ++i)
            sum += double(signal[i]) * signal[i - lag];
        r[lag] = sum;
    }
    // Silence has no energy, and going on would divide by zero in the recursion.
    if (r[0] <= 0) return;
    r[0] *= 1.0 + 1e-9; // keeps the recursion stable on pure tones
    double a[33] = {}, previous[33];
    double error = r[0];
    // Levinson-Durbin recursion: each round adds one coefficient and corrects the earlier ones,
    // with error holding the prediction energy that remains.
    for (uint32_t i = 1; i <= order; ++i) {
        double acc = r[i];
        for (uint32_t j = 1; j < i; ++j)
            acc -= a[j] * r[i - j];
        const double k = acc / error;
        // The update reads a[i - j] as it was before this round, so it needs a copy while a is
        // being overwritten.
        std::copy(a, a + i, previous);
        a[i] = k;
        for (uint32_t j = 1; j < i; ++j)
            a[j] = previous[j] - k * previous[i - j];
        error *= 1 - k * k;
        // Rounding can bring the remaining energy to zero or below, and the next round would
        // divide by it. The coefficients found so far are kept.
        if (error <= 0) break;
    }
    for (uint32_t k = 0; k < order; ++k) {
        const double scaled = std::round(a[k + 1] * (1 << kDenShift));
        // Coefficients are stored as signed 16-bit values, so larger ones are clamped rather than
        // wrapped.
        coefs[k] = int16_t(std::clamp(scaled, -32768.0, 32767.0));
    }
}

} // namespace

int32_t ALACEncoder::InitializeEncoder(const AudioStreamBasicDescription& output) {
    const uint32_t depth = depthOfFlags(output.mFormatFlags);
    // A packet length of 0 selects the default. The negated rate comparison below also refuses
    // NaN.
    const uint32_t frames = output.mFramesPerPacket ? output.mFramesPerPacket : kDefaultFrameLength;
    if (!depth || output.mChannelsPerFrame < 1 || output.mChannelsPerFrame > kMaxChannels ||
        frames > kMaxFrameLength || !(output.mSampleRate > 0))
        return kALAC_ParamError;
    // Starts from the struct's defaults, so a second call keeps nothing of the earlier
    // configuration.
    m_config = ALACSpecificConfig{};
    m_config.frameLength = frames;
    m_config.bitDepth = uint8_t(depth);
    m_config.numChannels = uint8_t(output.mChannelsPerFrame);
    m_config.sampleRate = uint32_t(std::lround(output.mSampleRate));
    m_ready = true;
    return kALAC_NoError;
}

uint32_t ALACEncoder::GetMagicCookieSize(uint32_t channels) const {
    return uint32_t(channels > 2 ? kConfigSize + kChannelLayoutAtomSize : kConfigSize);
}

void ALACEncoder::GetMagicCookie(void* cookie, uint32_t* ioSize) const {
    const uint32_t size = GetMagicCookieSize(m_config.numChannels);
    // A buffer that is too small receives nothing, and the reported size becomes 0.
    if (*ioSize < size) {
        *ioSize = 0;
        return;
    }
    auto* out = static_cast<uint8_t*>(cookie);
    writeConfig(m_config, out);
    // Must use the same channel condition as GetMagicCookieSize, or the atom would be written
    // beyond the size just checked.
    if (m_config.numChannels > 2)
        writeChannelLayoutAtom(alacChannelLayoutTag(m_config.numChannels), out + kConfigSize);
    *ioSize = size;
}

// The bound relies on encodeElement falling back to verbatim, so no element exceeds its plain
// samples plus header. One element of 2 channels, 16 bits and 4096 frames gives 55 + 131072 + 3
// bits, which returns 16393 bytes.
size_t ALACEncoder::MaxPacketSize(uint32_t frames) const {
    const size_t elements = channelElements(m_config.numChannels).size();
    const size_t bits = elements * (kElementHeaderBits + kPartialBits) +
                        size_t(frames) * m_config.numChannels * m_config.bitDepth + 3;
    return (bits + 7) / 8 + 1;
}

size_t ALACEncoder::residualBits(const int32_t* signal, uint32_t frames, uint32_t order, const int16_t* coefs,
                                 uint32_t chanBits) {
    // The predictor adapts the coefficients while it runs. Working on a copy keeps the starting
    // values, which the packet has to carry.
    int16_t working[32];
    std::copy(coefs, coefs + order, working);
    predict(signal, m_residual.data(), frames, working, order, chanBits, kDenShift);
    BitWriter counter(nullptr, 0);
    encodeResiduals({m_config.mb, (uint32_t(m_config.pb) * kPbFactor) / 4, m_config.kb, chanBits},
                    m_residual.data(), frames, &counter);
    return counter.bitCount();
}

void ALACEncoder::writeVerbatim(BitWriter* out, const int32_t* samples, uint32_t channel, uint32_t channels,
                                uint32_t frames, uint32_t stride) {
    const uint32_t depth = m_config.bitDepth;
    // Removes the sign extension: -1 at 16 bits is written as 0xFFFF. Depth 32 is separate because
    // shifting a 32-bit value by 32 is undefined.
    const uint32_t mask = depth == 32 ? ~0u : (1u << depth) - 1;
    for (uint32_t i = 0; i < frames; ++i)
        for (uint32_t ch = 0; ch < channels; ++ch)
            out->write(uint32_t(samples[size_t(i) * stride + channel + ch]) & mask, depth);
}

void ALACEncoder::encodeElement(BitWriter* out, ElementType type, uint32_t tag, const int32_t* samples,
                                uint32_t channel, uint32_t frames, uint32_t stride, bool partial) {
    const bool pair = type == ID_CPE;
    const uint32_t channels = pair ? 2 : 1;
    std::vector<int32_t> high[2];
    // Keeps the part above the shifted bytes: 0x123456 with one byte out becomes 0x1234, and 0x56
    // is written separately.
    auto split = [&](uint32_t shift) {
        for (uint32_t ch = 0; ch < channels; ++ch) {
            high[ch].resize(frames);
            for (uint32_t i = 0; i < frames; ++i)
                high[ch][i] = samples[size_t(i) * stride + channel + ch] >> (shift * 8);
        }
    };
    auto mixInto = [&](uint32_t mixRes) {
        for (uint32_t i = 0; i < frames; ++i) {
            if (!pair) {
                m_mix[0][i] = high[0][i];
            } else if (mixRes == 0) {
                m_mix[0][i] = high[0][i];
                m_mix[1][i] = high[1][i];
            } else {
                // Stores the difference and a weighted blend of the channels. The decoder
                // recomputes the same rounded product, so the step loses nothing whatever the
                // weight.
                const int32_t l = high[0][i], r = high[1][i];
                const int32_t v = l - r;
                m_mix[0][i] = r + int32_t((int64_t(mixRes) * v) >> kMixBits);
                m_mix[1][i] = v;
            }
        }
    };

    static const std::vector<uint32_t> kOneMix{0}, kFastMix{2}, kAllMixes{0, 1, 2, 3, 4};
    static const std::vector<uint32_t> kFastOrders{4}, kAllOrders{4, 8};
    // Fast mode narrows mixes and orders but still tries each shift. For a 24-bit pair that is 2 *
    // 1 * 2 * 1 = 4 residual counts against 2 * 5 * 2 * 2 = 40.
    const std::vector<uint32_t>& mixes = !pair ? kOneMix : m_fast ? kFastMix : kAllMixes;
    const std::vector<uint32_t>& orders = m_fast ? kFastOrders : kAllOrders;
    Choice best;
    uint32_t shift = 0;
    size_t compressedBits = ~size_t(0);
    for (uint32_t shiftCandidate : shiftCandidates(m_config.bitDepth)) {
        split(shiftCandidate);
        const uint32_t bits = m_config.bitDepth - shiftCandidate * 8 + (pair ? 1 : 0);
        for (uint32_t mixRes : mixes) {
            mixInto(mixRes);
            Choice choice;
            choice.mixRes = mixRes;
            // Counts what the compressed form adds: two mix bytes, two bytes per channel and the
            // low bytes. The element header is left out because the verbatim form pays for it as
            // well.
            size_t total = 16 + channels * 16 + size_t(frames) * channels * shiftCandidate * 8;
            for (uint32_t ch = 0; ch < channels; ++ch) {
                size_t chBest = ~size_t(0);
                for (uint32_t order : orders) {
                    int16_t coefs[32];
                    linearPrediction(m_mix[ch].data(), frames, order, coefs);
                    const size_t b = residualBits(m_mix[ch].data(), frames, order, coefs, bits) + 16 * order;
                    if (b < chBest) {
                        chBest = b;
                        choice.order[ch] = order;
                        std::copy(coefs, coefs + order, choice.coefs[ch]);
                    }
                }
                total += chBest;
            }
            // On a tie the earlier candidate stays, so the smaller shift and mix win.
            if (total < compressedBits) {
                compressedBits = total;
                best = choice;
                shift = shiftCandidate;
            }
        }
    }
    const uint32_t chanBits = m_config.bitDepth - shift * 8 + (pair ? 1 : 0);
    const uint32_t lowMask = (1u << (shift * 8)) - 1;
    const size_t verbatimBits = size_t(frames) * channels * m_config.bitDepth;
    // Equal cost also goes verbatim. The compressed form is therefore used only when strictly
    // smaller, which keeps the packet within MaxPacketSize.
    const bool verbatim = verbatimBits <= compressedBits;

    out->write(type, 3);
    out->write(tag, 4);
    out->write(0, 12);
    // A partial element with one byte shifted out gives 8 | 2 = 10. Verbatim elements write a
    // shift of 0.
    out->write((partial ? 8u : 0u) | (verbatim ? 0u : shift << 1) | (verbatim ? 1u : 0u), 4);
    if (partial) out->write(frames, 32);
    if (verbatim) {
        writeVerbatim(out, samples, channel, channels, frames, stride);
        return;
    }
    out->write(best.mixRes ? kMixBits : 0, 8);
    out->write(best.mixRes, 8);
    for (uint32_t ch = 0; ch < channels; ++ch) {
        out->write(kDenShift, 8); // mode 0 in the high nibble
        // The factor takes the top three bits and the order the low five: factor 4 with order 8
        // gives 136.
        out->write(kPbFactor << 5 | best.order[ch], 8);
        for (uint32_t k = 0; k < best.order[ch]; ++k)
            out->write(uint16_t(best.coefs[ch][k]), 16);
    }
    // Low bytes go before the residuals, interleaved by frame, which is where the decoder looks
    // for them.
    if (shift)
        for (uint32_t i = 0; i < frames; ++i)
            for (uint32_t ch = 0; ch < channels; ++ch)
                out->write(uint32_t(samples[size_t(i) * stride + channel + ch]) & lowMask, shift * 8);
    // The search left m_mix holding its last candidate, so the winner's signal is rebuilt. Its
    // coefficients are already written, so the predictor may now change them.
    split(shift);
    mixInto(best.mixRes);
    for (uint32_t ch = 0; ch < channels; ++ch) {
        predict(m_mix[ch].data(), m_residual.data(), frames, best.coefs[ch], best.order[ch], chanBits,
                kDenShift);
        encodeResiduals({m_config.mb, (uint32_t(m_config.pb) * kPbFactor) / 4, m_config.kb, chanBits},
                        m_residual.data(), frames, out);
    }
}

int32_t ALACEncoder::Encode(const AudioStreamBasicDescription&, const AudioStreamBasicDescription&,
                            const uint8_t* inBuffer, uint8_t* outBuffer, int32_t* ioNumBytes) {
    if (!m_ready || *ioNumBytes < 0) return kALAC_ParamError;
    const uint32_t channels = m_config.numChannels;
    const uint32_t bps = bytesPerSample(m_config.bitDepth);
    // Rounds down to whole frames: 4099 bytes of 16-bit stereo give 1024 frames.
    const size_t frames = size_t(*ioNumBytes) / (bps * channels);
    if (frames > m_config.frameLength) return kALAC_ParamError;
    m_samples.resize(frames * channels);
    for (size_t i = 0; i < m_samples.size(); ++i)
        m_samples[i] = readSample(inBuffer + i * bps, m_config.bitDepth);
    for (auto& mix : m_mix)
        mix.resize(frames);
    m_residual.resize(frames);

    // The caller's buffer must hold MaxPacketSize bytes for this frame count, as that is the
    // capacity the writer assumes.
    BitWriter out(outBuffer, MaxPacketSize(uint32_t(frames)));
    const bool partial = frames != m_config.frameLength;
    uint32_t channel = 0;
    // Instance tags count separately for each element type, so a second pair gets tag 1 even with
    // a single channel between them.
    uint32_t tags[8] = {};
    for (ElementType type : channelElements(channels)) {
        encodeElement(&out, type, tags[type]++, m_samples.data(), channel, uint32_t(frames), channels,
                      partial);
        channel += type == ID_CPE ? 2 : 1;
    }
    out.write(ID_END, 3);
    out.byteAlign();
    if (out.overflowed()) return kALAC_MemFullError;
    *ioNumBytes = int32_t(out.byteCount());
    return kALAC_NoError;
}

} // namespace alac
