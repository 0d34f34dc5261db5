// AAC-LC through the back end, the encoder loop and the ADTS sink, checked
// with ffprobe and ffmpeg.
#include "encoders/sinks/adts_sink.h"
#include "encoders/sinks/codec/coreaudio_encoder.h"

#include "encoders/sources/tests/support/test_files.h"
#include "support/tone_source.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// A 1 kHz sine runs from a source through the converter and the encoder loop into an ADTS file,
// while a sink placed in between records the size of each packet. The first test uses those sizes
// to walk the finished file's headers, then has the command line tools identify and decode it and
// compares the left channel with the computed sine. The reported priming ties the two together:
// decoded sample 2112 + i stands for source frame i. The second test covers formats that the
// converter's constructor rejects.
constexpr double kRate = 44100;

double toneValue(uint64_t frame) {
    return 0.5 * std::sin(2 * M_PI * 1000.0 * double(frame) / kRate);
}

AudioStreamBasicDescription aacFormat() {
    AudioStreamBasicDescription format;
    format.mFormatID = fourcc("aac ");
    format.mSampleRate = kRate;
    format.mChannelsPerFrame = 2;
    return format;
}

// Packets as the sink received them.
class CountingSink : public ISink {
public:
    explicit CountingSink(std::shared_ptr<ISink> inner) : m_inner(std::move(inner)) {}
    void writeSamples(void* data, size_t byteCount, size_t frameCount) override {
        sizes.push_back(byteCount);
        EXPECT_EQ(frameCount, 1024u);
        m_inner->writeSamples(data, byteCount, frameCount);
    }
    std::vector<size_t> sizes;

private:
    std::shared_ptr<ISink> m_inner;
};

} // namespace

TEST(AacEncode, AdtsStreamDecodesToTheToneWithTheReportedPriming) {
    ScratchFolder dir;
    // 88500 frames are 86 packets of 1024 and 436 frames over, so the end of the source falls
    // inside a packet.
    const size_t frames = size_t(kRate) * 2 + 300;
    auto source = std::make_shared<ToneSource>(frames, std::vector<double>{1000, 1000});
    AudioConverterX converter(source->getSampleFormat(), aacFormat());
    converter.setBitRateControlMode(0);
    converter.setEncodeBitRate(128000);
    auto cookie = converter.getCompressionMagicCookie();
    CoreAudioEncoder encoder(converter);
    auto sink = std::make_shared<CountingSink>(
        std::make_shared<ADTSSink>(dir.file("s.aac"), parseMagicCookie(cookie)));
    encoder.setSource(source);
    encoder.setSink(sink);
    while (encoder.encodeChunk(1)) {
    }
    GaplessInfo gapless = encoder.getGaplessInfo();
    EXPECT_EQ(gapless.primingFrames, 2112);
    EXPECT_EQ(gapless.validFrames, int64_t(frames));
    EXPECT_EQ(encoder.samplesWritten(), sink->sizes.size() * 1024);

    // Every ADTS frame holds one packet: its length is the packet plus 7.
    auto bytes = readBytes(dir.file("s.aac"));
    size_t at = 0;
    for (size_t size : sink->sizes) {
        ASSERT_LT(at + 7, bytes.size());
        // The 13-bit length is spread over three bytes: two bits, eight bits, then three. A
        // 100-byte packet gives 107, stored as 0, 13 and 3, since 13 * 8 + 3 = 107.
        size_t length = size_t(bytes[at + 3] & 3) << 11 | size_t(bytes[at + 4]) << 3 | bytes[at + 5] >> 5;
        ASSERT_EQ(length, size + 7);
        at += length;
    }
    EXPECT_EQ(at, bytes.size());

    std::string probe =
        "ffprobe -v error -show_entries stream=codec_name,profile,sample_rate,channels -of csv=p=0 '" +
        dir.file("s.aac") + "' > '" + dir.file("probe.txt") + "'";
    ASSERT_EQ(std::system(probe.c_str()), 0);
    auto info = readBytes(dir.file("probe.txt"));
    EXPECT_EQ(std::string(info.begin(), info.end()), "aac,LC,44100,2\n");

    std::string decode =
        "ffmpeg -v error -y -i '" + dir.file("s.aac") + "' -f f32le '" + dir.file("decoded.raw") + "'";
    ASSERT_EQ(std::system(decode.c_str()), 0);
    auto raw = readBytes(dir.file("decoded.raw"));
    std::vector<float> stereo(raw.size() / 4);
    std::memcpy(stereo.data(), raw.data(), stereo.size() * 4);
    std::vector<float> decoded; // the left channel
    for (size_t i = 0; i + 1 < stereo.size(); i += 2)
        decoded.push_back(stereo[i]);
    // The loop below reads up to index 2112 + frames - 4411, so this bound also keeps it inside
    // the decoded samples.
    ASSERT_GT(decoded.size(), 2112 + frames - 1024);
    // The tone starts after the priming and keeps its level.
    double energy = 0, product = 0, reference = 0;
    // A tenth of a second is left out at each end, where the tone's start and stop disturb the
    // decoded signal.
    for (size_t i = 4410; i < frames - 4410; ++i) {
        double x = toneValue(i);
        energy += double(decoded[2112 + i]) * decoded[2112 + i];
        product += x * decoded[2112 + i];
        reference += x * x;
    }
    EXPECT_NEAR(10 * std::log10(energy / reference), 0.0, 0.5);
    // This quotient is 1 for equal shapes at any level, so it checks timing where the line above
    // checks loudness. One sample of slip turns the tone by 8.16 degrees, whose cosine of 0.9899
    // already misses the limit.
    EXPECT_GT(product / std::sqrt(energy * reference), 0.99);
}

TEST(AacEncode, UnsupportedFormatsAreRefused) {
    auto integer = makeLPCMDescriptionEx(kRate, 2, 16, 32, kAudioFormatFlagIsSignedInteger);
    try {
        AudioConverterX converter(integer, aacFormat());
        FAIL() << "accepted integer input";
    } catch (const CoreAudioException& e) {
        EXPECT_STREQ(e.what(), "Data format is not supported for this file type");
    }
    auto odd = aacFormat();
    // The input has the same 50000 Hz, so no rate conversion is involved and the output rate
    // itself is what gets refused.
    odd.mSampleRate = 50000;
    EXPECT_THROW(AudioConverterX(makeLPCMDescription(50000, 2, 32, kAudioFormatFlagIsFloat), odd),
                 CoreAudioException);
}
