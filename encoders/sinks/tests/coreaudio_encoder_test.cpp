// The back end's PCM converter through its wrapper and the encoder loop.
#include "encoders/sinks/codec/coreaudio_encoder.h"

#include "encoders/sources/tests/support/counting_source.h"

#include <gtest/gtest.h>

namespace {

AudioStreamBasicDescription floatFormat(double rate, uint32_t channels) {
    return makeLPCMDescription(rate, channels, 32, kAudioFormatFlagIsFloat);
}

// Keeps what it is given.
class CollectingSink : public ISink {
public:
    void writeSamples(void* data, size_t byteCount, size_t frameCount) override {
        bytes.insert(bytes.end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + byteCount);
        frames += frameCount;
        ++calls;
    }
    std::vector<uint8_t> bytes;
    size_t frames = 0;
    int calls = 0;
};

std::string failureOf(const std::function<void()>& action, OSStatus* status) {
    try {
        action();
    } catch (const CoreAudioException& e) {
        *status = e.status();
        return e.what();
    }
    return "";
}

} // namespace

TEST(AudioConverterX, FailuresNameTheCallAndCarryTheStatus) {
    OSStatus status = 0;
    auto bigEndian = floatFormat(44100, 2);
    bigEndian.mFormatFlags |= kAudioFormatFlagIsBigEndian;
    EXPECT_EQ(failureOf([&] { AudioConverterX(bigEndian, floatFormat(48000, 2)); }, &status),
              "Data format is not supported for this file type");
    EXPECT_EQ(status, kAudioFormatUnsupportedDataFormatError);

    AudioConverterX converter(floatFormat(44100, 2), floatFormat(48000, 2));
    EXPECT_EQ(
        failureOf([&] { converter.setSampleRateConverterComplexity(fourcc("fast")); }, &status),
        "AudioConverterSetProperty(m_converter.get(), kAudioConverterSampleRateConverterComplexity, sizeof "
        "complexity, &complexity): -50");
    EXPECT_EQ(status, -50);

    converter.setSampleRateConverterQuality(200);
    EXPECT_EQ(converter.getSampleRateConverterQuality(), 127u);
    converter.setSampleRateConverterComplexity(fourcc("line"));
    EXPECT_EQ(converter.getSampleRateConverterComplexity(), fourcc("line"));
    EXPECT_EQ(converter.getCurrentOutputStreamDescription().mSampleRate, 48000.0);
}

TEST(CoreAudioEncoder, AnEmptySourceWritesNothing) {
    auto source = std::make_shared<CountingSource>(0, 2);
    AudioConverterX converter(source->getSampleFormat(), floatFormat(48000, 2));
    CoreAudioEncoder encoder(converter);
    auto sink = std::make_shared<CollectingSink>();
    encoder.setSource(source);
    encoder.setSink(sink);
    EXPECT_EQ(encoder.encodeChunk(4096), 0u);
    EXPECT_EQ(sink->calls, 0);
}

TEST(CoreAudioEncoder, PcmComesOutAsOneBlockPerCallWithStatistics) {
    auto source = std::make_shared<CountingSource>(44100, 2);
    AudioConverterX converter(source->getSampleFormat(), floatFormat(48000, 2));
    CoreAudioEncoder encoder(converter);
    auto sink = std::make_shared<CollectingSink>();
    encoder.setSource(source);
    encoder.setSink(sink);
    uint64_t total = 0;
    int calls = 0;
    while (uint32_t n = encoder.encodeChunk(1000)) {
        EXPECT_LE(n, 1000u);
        total += n;
        ++calls;
    }
    EXPECT_EQ(sink->calls, calls);
    EXPECT_NEAR(double(total), 48000.0, 2.0);
    EXPECT_EQ(encoder.samplesWritten(), total);
    EXPECT_EQ(encoder.framesWritten(), uint64_t(calls));
    EXPECT_EQ(encoder.samplesRead(), 44100u);
    EXPECT_EQ(sink->bytes.size(), total * 8);
    EXPECT_DOUBLE_EQ(encoder.overallBitrate(), 48000.0 * 8 * 8 / 1000.0);
    GaplessInfo gapless = encoder.getGaplessInfo();
    EXPECT_EQ(gapless.validFrames, int64_t(total));
}
