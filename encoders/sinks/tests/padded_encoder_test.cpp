// Smart padding: the predictor, and AAC streams whose priming and length
// come out as reported.
#include "encoders/sinks/adts_sink.h"
#include "encoders/sinks/codec/padded_encoder.h"

#include "encoders/sources/tests/support/test_files.h"
#include "support/tone_source.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

namespace {

constexpr double kRate = 44100;

// The reference signal, with frame 0 at phase zero. Its level does not matter to the comparisons,
// which divide by the energy of both signals.
double tone(uint64_t frame, double frequency) {
    return 0.5 * std::sin(2 * M_PI * frequency * double(frame) / kRate);
}

struct Encoded {
    GaplessInfo gapless;
    std::vector<float> left; // decoded by ffmpeg
    uint64_t written = 0;
};

// Runs a two-channel tone through the padded encoder into an ADTS file and decodes that with
// ffmpeg. ADTS has no field for priming or length, so the decoded samples still contain the
// padding and can be checked against the reported numbers.
Encoded encode(size_t frames, uint32_t priming, const std::string& path) {
    auto source = std::make_shared<ToneSource>(frames, std::vector<double>{1000, 3000});
    AudioStreamBasicDescription aac;
    aac.mFormatID = fourcc("aac ");
    aac.mSampleRate = kRate;
    aac.mChannelsPerFrame = 2;
    AudioConverterX converter(source->getSampleFormat(), aac);
    // Mode 0 is constant bit rate. Mode and rate are set before the encoder is built and before
    // the cookie is read for the sink.
    converter.setBitRateControlMode(0);
    converter.setEncodeBitRate(192000);
    CoreAudioPaddedEncoder encoder(converter, priming);
    encoder.setSource(source);
    encoder.setSink(
        std::make_shared<ADTSSink>(path, parseMagicCookie(converter.getCompressionMagicCookie())));
    // One packet is requested per call, and the loop ends when the encoder reports that nothing is
    // left. The gapless numbers are read after that, when the length is final.
    while (encoder.encodeChunk(1)) {
    }
    Encoded result{encoder.getGaplessInfo(), {}, encoder.samplesWritten()};
    // With no samples written there is nothing for ffmpeg to decode, so the result returns with an
    // empty signal.
    if (result.written == 0) return result;
    std::string decode = "ffmpeg -v error -y -i '" + path + "' -f f32le '" + path + ".raw'";
    EXPECT_EQ(std::system(decode.c_str()), 0);
    auto raw = readBytes(path + ".raw");
    // A frame is two 4-byte floats, so steps of 8 visit the left channel. The bound also covers an
    // empty buffer and a partial last frame.
    for (size_t i = 0; i + 8 <= raw.size(); i += 8) {
        float v;
        std::memcpy(&v, &raw[i], 4);
        result.left.push_back(v);
    }
    return result;
}

// How well decoded[lag + i] follows the 1 kHz tone (1 is a perfect match).
double correlationAt(const std::vector<float>& decoded, size_t lag, size_t frames) {
    double product = 0, energy = 0, reference = 0;
    for (size_t i = 0; i < frames && lag + i < decoded.size(); ++i) {
        double x = tone(i, 1000);
        product += x * decoded[lag + i];
        energy += double(decoded[lag + i]) * decoded[lag + i];
        reference += x * x;
    }
    // Normalised, so codec gain has no effect. Silence gives 0 / 0, a NaN, which fails both the
    // "greater" and the "less" checks.
    return product / std::sqrt(energy * reference);
}

} // namespace

TEST(LinearPredictor, SilenceGivesZeroCoefficientsAndEachChannelItsOwn) {
    std::vector<float> silence(2 * 500, 0.0f);
    auto a = linearPredictor(silence.data(), 500, 2);
    // Silence has no energy to divide by. A NaN among the coefficients would compare unequal and
    // fail here.
    EXPECT_EQ(a, (std::array<float, 32>{}));

    std::vector<float> stereo(2 * 2000);
    for (size_t i = 0; i < 2000; ++i) {
        stereo[2 * i] = float(tone(i, 1000));
        stereo[2 * i + 1] = float(tone(i, 3000));
    }
    // The bandwidth expansion damps the continuation, but it keeps following
    // each channel's own tone, not the other channel's.
    std::vector<float> predicted(2 * 64);
    // Continues the 2000 frames by 64, so the comparison tone has to start at frame 2000 to be in
    // phase.
    predictForward(stereo.data(), 2000, 2, 64, predicted.data());
    auto match = [&](uint32_t channel, double frequency) {
        double product = 0, energy = 0, reference = 0;
        for (size_t i = 0; i < 64; ++i) {
            double x = tone(2000 + i, frequency);
            product += x * predicted[2 * i + channel];
            energy += double(predicted[2 * i + channel]) * predicted[2 * i + channel];
            reference += x * x;
        }
        return product / std::sqrt(energy * reference);
    };
    EXPECT_GT(match(0, 1000), 0.95);
    EXPECT_GT(match(1, 3000), 0.95);
    EXPECT_LT(match(1, 1000), 0.5);
}

TEST(PaddedEncoder, ReportedPrimingIsWhereTheSignalStarts) {
    ScratchFolder dir;
    // 44223 frames are not a multiple of the 1024 in an AAC packet, so the stream needs padding at
    // its end as well.
    const size_t frames = 44100 + 123;
    for (uint32_t priming : {2112u, 0u}) {
        SCOPED_TRACE(priming);
        Encoded e = encode(frames, priming, dir.file("p" + std::to_string(priming) + ".aac"));
        EXPECT_EQ(e.gapless.primingFrames, int32_t(priming));
        EXPECT_EQ(e.gapless.validFrames, int64_t(frames));
        EXPECT_EQ(int64_t(e.written),
                  e.gapless.primingFrames + e.gapless.validFrames + e.gapless.remainderFrames);
        EXPECT_GT(correlationAt(e.left, priming, frames), 0.99);
        // The 1 kHz tone repeats every 44.1 frames. A shift of 100 is about 2.27 periods, far out
        // of phase, so a wrong priming of that size cannot pass.
        EXPECT_LT(correlationAt(e.left, priming + 100, frames), 0.9);
    }
}

TEST(PaddedEncoder, ShortAndEmptyInputs) {
    ScratchFolder dir;
    // Far less than one packet of input: the padding has to fill the rest, while the valid length
    // stays 10.
    Encoded shortOne = encode(10, 2112, dir.file("short.aac"));
    EXPECT_EQ(shortOne.gapless.validFrames, 10);
    EXPECT_GT(shortOne.written, 0u);
    Encoded empty = encode(0, 2112, dir.file("empty.aac"));
    EXPECT_EQ(empty.written, 0u);
    // The file exists but has no bytes: without input not even padding is encoded.
    EXPECT_TRUE(readBytes(dir.file("empty.aac")).empty());
}
