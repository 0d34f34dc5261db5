// The back end's PCM converter through its wrapper and the encoder loop.
#include "encoders/sinks/codec/coreaudio_encoder.h"

#include "encoders/sinks/codec/converter_impl.h"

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

// A compressed-format converter that reads all its input on the first fill
// and then hands out the scripted packets: (bytes, explicit frame count).
struct ScriptedPacket {
    uint32_t bytes;
    uint32_t frames;
};
struct ScriptedConverter : OpaqueAudioConverter {
    static inline std::vector<ScriptedPacket> script;
    static inline AudioConverterPrimeInfo prime;
    size_t next = 0;

    OSStatus getPropertyInfo(uint32_t property, uint32_t* size, bool* writable) override {
        *writable = false;
        return commonPropertySize(property, size) ? 0 : kAudioConverterErr_PropertyNotSupported;
    }
    OSStatus getProperty(uint32_t property, uint32_t* size, void* data) override {
        switch (property) {
        case kAudioConverterPropertyMaximumOutputPacketSize:
            return putValue(size, data, uint32_t(64));
        case kAudioConverterCurrentInputStreamDescription:
            return putValue(size, data, input);
        case kAudioConverterCurrentOutputStreamDescription:
            return putValue(size, data, output);
        case kAudioConverterPrimeInfo:
            return putValue(size, data, prime);
        default:
            return kAudioConverterErr_PropertyNotSupported;
        }
    }
    OSStatus setProperty(uint32_t, uint32_t, const void*) override {
        return kAudioConverterErr_PropertyNotSupported;
    }
    OSStatus fill(AudioConverterComplexInputDataProc proc, void* userData, uint32_t* packets,
                  AudioBufferList* out, AudioStreamPacketDescription* descriptions) override {
        for (;;) {
            AudioBufferList in;
            in.mNumberBuffers = 1;
            uint32_t frames = 4096;
            if (OSStatus status = proc(this, &frames, &in, nullptr, userData)) return status;
            if (frames == 0) break;
        }
        uint32_t made = 0;
        uint32_t offset = 0;
        auto* buffer = static_cast<uint8_t*>(out->mBuffers[0].mData);
        for (; made < *packets && next < script.size(); ++made, ++next) {
            std::memset(buffer + offset, int(next), script[next].bytes);
            descriptions[made] = {offset, script[next].frames, script[next].bytes};
            offset += script[next].bytes;
        }
        *packets = made;
        out->mBuffers[0].mDataByteSize = offset;
        return 0;
    }
    void reset() override { next = 0; }
};

std::unique_ptr<OpaqueAudioConverter> makeScripted(const AudioStreamBasicDescription& input,
                                                   const AudioStreamBasicDescription& output) {
    if (output.mFormatID != fourcc("alac") && output.mFormatID != fourcc("aach")) return nullptr;
    auto converter = std::make_unique<ScriptedConverter>();
    converter->input = input;
    converter->output = output;
    return converter;
}

class ScriptedConverters : public ::testing::Test {
protected:
    void SetUp() override { setExtraConverterFactory(makeScripted); }
    void TearDown() override { setExtraConverterFactory(nullptr); }

    // Encodes a source of frames through a scripted converter to 'code'.
    std::shared_ptr<CollectingSink> encode(uint32_t code, uint32_t framesPerPacket, size_t frames) {
        auto source = std::make_shared<CountingSource>(frames, 2);
        AudioStreamBasicDescription output;
        output.mFormatID = code;
        output.mSampleRate = 44100;
        output.mChannelsPerFrame = 2;
        output.mFramesPerPacket = framesPerPacket;
        converter = AudioConverterX(source->getSampleFormat(), output);
        encoder = std::make_unique<CoreAudioEncoder>(converter);
        auto sink = std::make_shared<CollectingSink>();
        encoder->setSource(source);
        encoder->setSink(sink);
        while (encoder->encodeChunk(2)) {
        }
        return sink;
    }

    AudioConverterX converter;
    std::unique_ptr<CoreAudioEncoder> encoder;
};

} // namespace

TEST_F(ScriptedConverters, AnExplicitFrameCountEndsTheStreamOfPlainPackets) {
    // Plain packets take the frames per packet; the last one says how many
    // frames it holds, and packets after it without a count are dropped.
    ScriptedConverter::script = {{10, 0}, {11, 0}, {12, 1000}, {13, 0}, {14, 0}};
    auto sink = encode(fourcc("alac"), 4096, 9192);
    EXPECT_EQ(sink->calls, 3);
    EXPECT_EQ(sink->frames, 4096u + 4096u + 1000u);
    EXPECT_EQ(sink->bytes.size(), 10u + 11u + 12u);
    EXPECT_EQ(sink->bytes.back(), 2); // the third packet's bytes
    EXPECT_EQ(encoder->samplesWritten(), 9192u);
}

TEST_F(ScriptedConverters, HighEfficiencyGaplessInfoCountsOutputFramesAtHalfRate) {
    for (uint32_t trailing : {0u, 700u}) {
        SCOPED_TRACE(trailing);
        const uint32_t packets = 7;
        ScriptedConverter::script.assign(packets, {20, 0});
        ScriptedConverter::prime = {2112, trailing};
        encode(fourcc("aach"), 2048, 5000);
        GaplessInfo gapless = encoder->getGaplessInfo();
        EXPECT_EQ(gapless.validFrames, int64_t(1024) * packets - 2112 - trailing);
        EXPECT_EQ(gapless.primingFrames, 2112);
        EXPECT_EQ(gapless.remainderFrames, int32_t(trailing));
    }
}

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
