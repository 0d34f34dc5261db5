// The ALAC codec on its own: encode then decode gives the input bit for bit
// over every depth and channel count, for noise, silence, a tone, an impulse
// and short packets, in normal and fast mode; damaged packets and cookies are
// refused without reading or writing out of bounds.
#include "encoders/alac/codec/alac_decoder.h"
#include "encoders/alac/codec/alac_encoder.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>

using namespace alac;

namespace {

// Test signals run from makeSignal through packed and encodePackets to decodePacket, and the
// decoded bytes are compared with the packed input. The cookie from encodePackets sets up the
// decoder, so Init must succeed before decodePacket, which sizes its buffer from the depth found
// there. Each test builds its own encoder and decoder, and seeds are fixed, so tests do not depend
// on each other. The refusal tests start from a good cookie or packet and alter it.
enum class Signal { Noise, Silence, Sine, Impulse };

std::vector<int32_t> makeSignal(Signal signal, uint32_t depth, uint32_t channels, uint32_t frames,
                                uint32_t seed) {
    std::mt19937 random(seed);
    // 64-bit arithmetic because at depth 32 the shift gives 2^31, which does not fit an int32_t.
    const int64_t top = (int64_t(1) << (depth - 1)) - 1, bottom = -top - 1;
    std::uniform_int_distribution<int64_t> full(bottom, top);
    // Starts at zero, which is why the Silence case has nothing to do.
    std::vector<int32_t> samples(size_t(frames) * channels, 0);
    for (uint32_t i = 0; i < frames; ++i)
        for (uint32_t ch = 0; ch < channels; ++ch) {
            int32_t& s = samples[size_t(i) * channels + ch];
            switch (signal) {
            case Signal::Noise:
                s = int32_t(full(random));
                break;
            case Signal::Silence:
                break;
            case Signal::Sine:
                // Each channel gets its own multiple of the base frequency, so the channels of a
                // pair are not identical. The factor 0.9 keeps the peak below full scale.
                s = int32_t(std::lround(double(top) * 0.9 * std::sin(i * 0.03 * (ch + 1))));
                break;
            case Signal::Impulse:
                // One sample at the most negative value, in the first channel only. With a single
                // frame, frames / 2 is 0, so the impulse is still there.
                s = i == frames / 2 && ch == 0 ? int32_t(bottom) : 0;
                break;
            }
        }
    return samples;
}

std::vector<uint8_t> packed(const std::vector<int32_t>& samples, uint32_t depth) {
    std::vector<uint8_t> bytes(samples.size() * bytesPerSample(depth));
    for (size_t i = 0; i < samples.size(); ++i)
        writeSample(bytes.data() + i * bytesPerSample(depth), samples[i], depth);
    // Goes through the codec's own writeSample, so 20-bit samples take three bytes with the value
    // in the high bits, as the encoder expects.
    return bytes;
}

AudioStreamBasicDescription alacFormat(uint32_t depth, uint32_t channels) {
    AudioStreamBasicDescription f;
    f.mSampleRate = 44100;
    f.mFormatFlags = depth == 16 ? 1 : depth == 20 ? 2 : depth == 24 ? 3 : 4;
    // Matches the 4096 frames for which encodePackets and decodePacket size their buffers.
    f.mFramesPerPacket = 4096;
    f.mChannelsPerFrame = channels;
    return f;
}

struct Coded {
    std::vector<uint8_t> cookie;
    std::vector<std::vector<uint8_t>> packets;
};

Coded encodePackets(uint32_t depth, uint32_t channels, const std::vector<std::vector<uint8_t>>& inputs,
                    bool fast) {
    ALACEncoder encoder;
    encoder.SetFastMode(fast);
    const auto format = alacFormat(depth, channels);
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
    // returning void.
    EXPECT_EQ(encoder.InitializeEncoder(format), kALAC_NoError);
    Coded coded;
    uint32_t size = encoder.GetMagicCookieSize(channels);
    coded.cookie.resize(size);
    encoder.GetMagicCookie(coded.cookie.data(), &size);
    // One encoder codes all inputs in turn, so anything wrongly carried over from one packet to
    // the next would show up in the round trip.
    for (const auto& input : inputs) {
        std::vector<uint8_t> out(encoder.MaxPacketSize(4096));
        // Holds the input size going in and the packet size coming out, and the buffer is then cut
        // to that size.
        int32_t bytes = int32_t(input.size());
        EXPECT_EQ(encoder.Encode(format, format, input.data(), out.data(), &bytes), kALAC_NoError);
        out.resize(size_t(bytes));
        coded.packets.push_back(out);
    }
    return coded;
}

int32_t decodePacket(ALACDecoder& decoder, const std::vector<uint8_t>& packet, uint32_t channels,
                     std::vector<uint8_t>* out, uint32_t* frames) {
    // The 0xEE filling keeps bytes the decoder never wrote from passing as decoded silence, and
    // wipes what an earlier packet left.
    out->assign(size_t(4096) * channels * bytesPerSample(decoder.config().bitDepth), 0xEE);
    BitBuffer bits;
    BitBufferInit(&bits, packet.data(), packet.size());
    return decoder.Decode(&bits, out->data(), 4096, channels, frames);
}

} // namespace

TEST(AlacCodec, RoundTripIsBitExactOverDepthsChannelsAndSignals) {
    for (uint32_t depth : {16u, 20u, 24u, 32u})
        for (uint32_t channels = 1; channels <= 8; ++channels)
            for (Signal signal : {Signal::Noise, Signal::Silence, Signal::Sine, Signal::Impulse})
                for (bool fast : {false, true}) {
                    SCOPED_TRACE(testing::Message() << depth << " bits, " << channels << " channels, signal "
                                                    << int(signal) << (fast ? ", fast" : ""));
                    // A full packet, a short one and a packet of one frame.
                    std::vector<std::vector<uint8_t>> inputs;
                    // The short packets follow the full one through the same encoder and decoder,
                    // so leftovers of 4096 frames could surface in them.
                    for (uint32_t frames : {4096u, 1000u, 1u})
                        inputs.push_back(
                            packed(makeSignal(signal, depth, channels, frames, depth * 8 + channels), depth));
                    Coded coded = encodePackets(depth, channels, inputs, fast);
                    ASSERT_EQ(coded.cookie.size(), channels > 2 ? 48u : 24u);
                    ALACDecoder decoder;
                    ASSERT_EQ(decoder.Init(coded.cookie.data(), uint32_t(coded.cookie.size())),
                              kALAC_NoError);
                    for (size_t p = 0; p < inputs.size(); ++p) {
                        std::vector<uint8_t> out;
                        uint32_t frames = 0;
                        ASSERT_EQ(decodePacket(decoder, coded.packets[p], channels, &out, &frames),
                                  kALAC_NoError);
                        // Cut to the frame count the decoder reports, so a wrong count fails the
                        // comparison as well.
                        out.resize(size_t(frames) * channels * bytesPerSample(depth));
                        // Compared inside ASSERT_TRUE so that a failure does not print two whole
                        // buffers.
                        ASSERT_TRUE(out == inputs[p]) << "packet " << p;
                    }
                    // Silence compresses (32-bit samples keep one low byte per
                    // sample out of prediction); noise stays near its verbatim size.
                    if (signal == Signal::Silence) {
                        // For 16-bit stereo the limit is 16384 / 20 = 819 bytes. At 32 bits the
                        // low bytes alone take a quarter of the input, so the limit there is a
                        // third.
                        EXPECT_LT(coded.packets[0].size(), inputs[0].size() / (depth == 32 ? 3 : 20));
                    }
                    if (signal == Signal::Noise) {
                        // Allows only for headers on top of the samples: 16384 + 18 = 16402 bytes
                        // for 16-bit stereo.
                        EXPECT_LE(coded.packets[0].size(), inputs[0].size() + 8 * channels + 2);
                    }
                }
}

TEST(AlacCodec, FastModeChangesOnlyLaterPackets) {
    const auto input = packed(makeSignal(Signal::Sine, 16, 2, 4096, 1), 16);
    ALACEncoder encoder;
    const auto format = alacFormat(16, 2);
    ASSERT_EQ(encoder.InitializeEncoder(format), kALAC_NoError);
    auto encodeOnce = [&] {
        std::vector<uint8_t> out(encoder.MaxPacketSize(4096));
        int32_t bytes = int32_t(input.size());
        EXPECT_EQ(encoder.Encode(format, format, input.data(), out.data(), &bytes), kALAC_NoError);
        out.resize(size_t(bytes));
        return out;
    };
    const auto normal = encodeOnce();
    // The same input twice gives the same packet, so coding one packet must not influence the
    // choices made for the next.
    EXPECT_EQ(encodeOnce(), normal);
    encoder.SetFastMode(true);
    const auto fast = encodeOnce();
    // A stereo tone is used because the two modes choose differently for it. On an input where
    // both make the same choice the packets would be equal and this would fail.
    EXPECT_NE(fast, normal);
    encoder.SetFastMode(false);
    // Switching back must restore the full search, with nothing of fast mode left behind.
    EXPECT_EQ(encodeOnce(), normal);
}

TEST(AlacCodec, CookieHoldsTheConfigurationAndTheLayoutAtom) {
    // No inputs are needed, as the cookie is read before any packet is encoded.
    Coded six = encodePackets(24, 6, {}, false);
    // The frame length 4096 appears as 0x1000 and the rate 44100 as 0xAC44, both big-endian. The
    // largest packet size and average bit rate stay zero, and the atom starts at byte 24 with its
    // own size.
    const std::vector<uint8_t> expected{0, 0, 0x10, 0, 0, 24,   40,   10,   14, 6, 0, 255, 0,   0,   0,   0,
                                        0, 0, 0,    0, 0, 0,    0xAC, 0x44, 0,  0, 0, 24,  'c', 'h', 'a', 'n',
                                        0, 0, 0,    0, 0, 0x7C, 0,    6,    0,  0, 0, 0,   0,   0,   0,   0};
    EXPECT_EQ(six.cookie, expected);
    // Atom headers in front are skipped.
    std::vector<uint8_t> wrapped{0, 0, 0, 12, 'f', 'r', 'm', 'a', 'a', 'l', 'a', 'c',
                                 0, 0, 0, 36, 'a', 'l', 'a', 'c', 0,   0,   0,   0};
    // Only the 24 configuration bytes follow the headers, so this also shows that six channels are
    // accepted without the layout atom.
    wrapped.insert(wrapped.end(), six.cookie.begin(), six.cookie.begin() + 24);
    ALACDecoder decoder;
    ASSERT_EQ(decoder.Init(wrapped.data(), uint32_t(wrapped.size())), kALAC_NoError);
    EXPECT_EQ(decoder.config().numChannels, 6);
    EXPECT_EQ(decoder.config().bitDepth, 24);
}

TEST(AlacCodec, RefusesCookiesOutsideWhatItDecodes) {
    const std::vector<uint8_t> good = encodePackets(16, 2, {}, false).cookie;
    struct Case {
        const char* what;
        size_t at;
        std::vector<uint8_t> bytes;
    };
    // Each case overwrites bytes at one offset of a good cookie, so a refusal has a single cause.
    // 65537 is the first frame length past the limit of 65536.
    const Case cases[] = {
        {"frame length 0", 0, {0, 0, 0, 0}},
        {"frame length 0xFFFFFFFF", 0, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"frame length 65537", 0, {0, 1, 0, 1}},
        {"depth 8", 5, {8}},
        {"no channels", 9, {0}},
        {"nine channels", 9, {9}},
        {"Rice limit 0", 8, {0}},
    };
    ALACDecoder decoder;
    // One byte short of the record.
    EXPECT_EQ(decoder.Init(good.data(), 23), kALAC_ParamError);
    for (const Case& c : cases) {
        auto cookie = good;
        std::copy(c.bytes.begin(), c.bytes.end(), cookie.begin() + long(c.at));
        EXPECT_EQ(decoder.Init(cookie.data(), uint32_t(cookie.size())), kALAC_ParamError) << c.what;
    }
}

TEST(AlacCodec, DamagedPacketsFailInsideTheirBuffers) {
    // Every prefix and a spread of flipped bytes of real packets, under the
    // sanitizers: either a clean status or an error, never a stray access.
    for (uint32_t channels : {1u, 2u, 6u}) {
        const auto input = packed(makeSignal(Signal::Sine, 24, channels, 4096, 7), 24);
        Coded coded = encodePackets(24, channels, {input}, false);
        ALACDecoder decoder;
        ASSERT_EQ(decoder.Init(coded.cookie.data(), uint32_t(coded.cookie.size())), kALAC_NoError);
        const auto& packet = coded.packets[0];
        std::vector<uint8_t> out;
        uint32_t frames = 0;
        // The step grows with the length: the first lengths are tried one by one, while after 100
        // comes 113. The first round passes an empty packet.
        for (size_t length = 0; length < packet.size(); length += 1 + length / 8) {
            std::vector<uint8_t> cut(packet.begin(), packet.begin() + long(length));
            EXPECT_NE(decodePacket(decoder, cut, channels, &out, &frames), kALAC_NoError) << length;
        }
        std::mt19937 random(channels);
        for (int round = 0; round < 300; ++round) {
            // Each round damages a fresh copy, so changes do not pile up.
            auto damaged = packet;
            for (int flips = 0; flips < 3; ++flips)
                damaged[random() % damaged.size()] ^= uint8_t(1 + random() % 255);
            // The status is ignored because a changed byte may still decode, only to other
            // samples. What must hold is the bound on frames.
            decodePacket(decoder, damaged, channels, &out, &frames);
            EXPECT_LE(frames, 4096u);
        }
    }
}

TEST(AlacCodec, PartialFrameCountBeyondTheCapacityIsRefused) {
    // A short packet carries its frame count in the 32 bits after the 23
    // header bits; 5000 there asks for more frames than the 4096 that fit.
    const auto input = packed(makeSignal(Signal::Sine, 16, 1, 100, 3), 16);
    Coded coded = encodePackets(16, 1, {input}, false);
    auto packet = coded.packets[0];
    // Writes the count most significant bit first. It does not start on a byte boundary: i = 0 is
    // bit 23, the lowest bit of byte 2, so each bit is cleared and set on its own.
    for (unsigned i = 0; i < 32; ++i) {
        const size_t bit = 23 + i;
        const unsigned value = (5000u >> (31 - i)) & 1;
        packet[bit / 8] = uint8_t((packet[bit / 8] & ~(0x80 >> bit % 8)) | value << (7 - bit % 8));
    }
    ALACDecoder decoder;
    ASSERT_EQ(decoder.Init(coded.cookie.data(), uint32_t(coded.cookie.size())), kALAC_NoError);
    std::vector<uint8_t> out;
    uint32_t frames = 0;
    // The untouched packet decodes first, which shows that the refusal below comes from the
    // changed count alone.
    EXPECT_EQ(decodePacket(decoder, coded.packets[0], 1, &out, &frames), kALAC_NoError);
    EXPECT_EQ(frames, 100u);
    EXPECT_EQ(decodePacket(decoder, packet, 1, &out, &frames), kALAC_ParamError);
    // frames still held 100 from the good packet, so the decoder must have reset it when refusing.
    EXPECT_EQ(frames, 0u);
}
