// The back end's PCM converter through its wrapper and the encoder loop.
#include "encoders/sinks/codec/coreaudio_encoder.h"

#include "encoders/sinks/codec/converter_impl.h"
#include "encoders/sinks/codec/padded_encoder.h"
#include "encoders/sources/stream_format.h"
#include "support/tone_source.h"

#include "encoders/sources/tests/support/counting_source.h"

#include <gtest/gtest.h>

namespace {

// Converters are driven through their C++ wrapper and the encoder loop, and a collecting sink
// shows what comes out. For compressed formats a scripted converter, installed through a factory
// hook, swallows the input and emits packets that the test has laid down, so that frame counts,
// gapless values and padding can be checked without a codec. Its script and priming are static and
// have to be set before encode() runs the loop. The fixture keeps the converter and encoder so
// that tests can query them afterwards. The remaining tests use the back end's own converters.
AudioStreamBasicDescription floatFormat(double rate, uint32_t channels) {
    return makeLPCMDescription(rate, channels, 32, kAudioFormatFlagIsFloat);
}

// Keeps what it is given.
class CollectingSink : public ISink {
public:
    // The bytes are copied at once, so tests may look at them after the encoder has reused its
    // buffer.
    void writeSamples(void* data, size_t byteCount, size_t frameCount) override {
        bytes.insert(bytes.end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + byteCount);
        frames += frameCount;
        ++calls;
    }
    std::vector<uint8_t> bytes;
    size_t frames = 0;
    int calls = 0;
};

// Returns an empty string and leaves the status alone when nothing is thrown. Exceptions of other
// types pass through to the test.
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
    // These are static because the factory builds the converter out of the test's reach. They
    // outlive a test, so each test has to set the values it depends on, while the position in the
    // script starts at 0 with each new converter.
    static inline std::vector<ScriptedPacket> script;
    static inline AudioConverterPrimeInfo prime;
    size_t next = 0;

    OSStatus getPropertyInfo(uint32_t property, uint32_t* size, bool* writable) override {
        *writable = false;
        return commonPropertySize(property, size) ? 0 : kAudioConverterErr_PropertyNotSupported;
    }
    OSStatus getProperty(uint32_t property, uint32_t* size, void* data) override {
        switch (property) {
        // fill copies packets without looking at the buffer's capacity, so scripted packets must
        // stay within the 64 bytes promised here.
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
        // Input is requested until the callback delivers 0 frames, and a failing callback ends the
        // fill with its status. The frame count is set anew in each round because the callback
        // overwrites it with what it delivered. Later fills ask once more and get 0 again from the
        // drained source.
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
        // The script position survives from one fill to the next, while the count of packets made
        // starts over. Once the script is used up a fill makes 0 packets, which tells the caller
        // that the stream has ended.
        for (; made < *packets && next < script.size(); ++made, ++next) {
            // Each packet is filled with its index in the script, so a test can tell from the
            // sink's bytes which packets got through.
            std::memset(buffer + offset, int(next), script[next].bytes);
            // The order is start offset, frames in the packet, byte size. A frame count of 0 means
            // that the format's fixed frames per packet apply.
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
    // Null declines the format; only the two codes used by this fixture are taken over.
    if (output.mFormatID != fourcc("alac") && output.mFormatID != fourcc("aach")) return nullptr;
    auto converter = std::make_unique<ScriptedConverter>();
    converter->input = input;
    converter->output = output;
    return converter;
}

class ScriptedConverters : public ::testing::Test {
protected:
    void SetUp() override { setExtraConverterFactory(makeScripted); }
    // The hook is global, so it is removed after each test; otherwise later tests would get the
    // scripted converter for these two formats.
    void TearDown() override { setExtraConverterFactory(nullptr); }

    // Encodes a source of frames through a scripted converter to 'code',
    // with smart padding when padded.
    std::shared_ptr<CollectingSink> encode(uint32_t code, uint32_t framesPerPacket, size_t frames,
                                           bool padded = false) {
        std::shared_ptr<ISource> source;
        if (padded)
            source = std::make_shared<ToneSource>(frames, std::vector<double>{440, 550});
        else
            source = std::make_shared<CountingSource>(frames, 2);
        AudioStreamBasicDescription output;
        output.mFormatID = code;
        output.mSampleRate = 44100;
        output.mChannelsPerFrame = 2;
        output.mFramesPerPacket = framesPerPacket;
        converter = AudioConverterX(source->getSampleFormat(), output);
        if (padded)
            encoder = std::make_unique<CoreAudioPaddedEncoder>(converter, 2112);
        else
            encoder = std::make_unique<CoreAudioEncoder>(converter);
        auto sink = std::make_shared<CollectingSink>();
        encoder->setSource(source);
        encoder->setSink(sink);
        // Two packets per call spread a script over several fills. In the five-packet script
        // below, the packet with its own count opens the second fill, so one packet to be dropped
        // shares its fill and another would come after it.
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
    // 9192 source frames are 4096 + 4096 + 1000, so the frames written add up to the input
    // exactly.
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
        // Priming first, then trailing frames, as the converter will report them after encoding.
        ScriptedConverter::prime = {2112, trailing};
        encode(fourcc("aach"), 2048, 5000);
        GaplessInfo gapless = encoder->getGaplessInfo();
        // A packet spans 2048 frames at the output rate but counts as 1024 here. Seven packets
        // give 7168 - 2112 = 5056 valid frames, or 4356 with 700 trailing. The source's 5000
        // frames do not enter the result.
        EXPECT_EQ(gapless.validFrames, int64_t(1024) * packets - 2112 - trailing);
        EXPECT_EQ(gapless.primingFrames, 2112);
        EXPECT_EQ(gapless.remainderFrames, int32_t(trailing));
    }
}

TEST_F(ScriptedConverters, HighEfficiencySmartPaddingDropsOnlyTheSecondPacket) {
    // The packets are filled with their index; the padding's one packet of
    // lead and backward continuation is taken out as the second packet.
    const uint32_t packets = 6;
    ScriptedConverter::script.assign(packets, {5, 0});
    ScriptedConverter::prime = {2112, 300};
    auto sink = encode(fourcc("aach"), 2048, 8000, true);
    EXPECT_EQ(sink->calls, int(packets) - 1);
    std::vector<uint8_t> order;
    // Each packet is 5 bytes of one value, so every fifth byte names a packet.
    for (size_t i = 0; i < sink->bytes.size(); i += 5)
        order.push_back(sink->bytes[i]);
    EXPECT_EQ(order, (std::vector<uint8_t>{0, 2, 3, 4, 5}));
    // The forward continuation (half a packet at the core rate) is declared
    // as remainder and taken off the valid frames.
    GaplessInfo gapless = encoder->getGaplessInfo();
    EXPECT_EQ(gapless.primingFrames, 2112);
    EXPECT_EQ(gapless.remainderFrames, 300 + 1024);
    // Five packets remain: 5120 - 2112 - 300 - 1024 = 1684.
    EXPECT_EQ(gapless.validFrames, int64_t(1024) * (packets - 1) - 2112 - 300 - 1024);
}

TEST(AudioConverterX, ChannelLayoutsAndTheSevenOneSubstitution) {
    // Reads the record straight from the converter, past the wrapper, so that the stored layout
    // can be told apart from the one the wrapper reports. The size is asked for first because it
    // depends on the layout.
    auto rawLayout = [](const AudioConverterX& converter, uint32_t property) {
        uint32_t size = 0;
        bool writable = false;
        EXPECT_EQ(AudioConverterGetPropertyInfo(converter.get(), property, &size, &writable), 0);
        std::vector<uint8_t> record(size);
        EXPECT_EQ(AudioConverterGetProperty(converter.get(), property, &size, record.data()), 0);
        return record;
    };
    auto tagOf = [](const std::vector<uint8_t>& record) {
        uint32_t tag;
        // The tag is the record's first field; memcpy reads it without assuming anything about the
        // alignment of the bytes.
        std::memcpy(&tag, record.data(), 4);
        return tag;
    };
    AudioChannelLayout sevenOne;
    sevenOne.mChannelLayoutTag = kAudioChannelLayoutTag_AAC_7_1_B;

    AudioStreamBasicDescription aac;
    aac.mFormatID = fourcc("aac ");
    aac.mSampleRate = 48000;
    aac.mChannelsPerFrame = 8;
    AudioConverterX encoder(floatFormat(48000, 8), aac);
    // Taken before any layout is set, as the comparison for the cookie further down.
    std::vector<uint8_t> plainCookie = encoder.getCompressionMagicCookie();
    encoder.setInputChannelLayout(sevenOne);
    encoder.setOutputChannelLayout(sevenOne);
    // The converter itself holds the AAC_7_1 tag on both sides, although AAC_7_1_B was set. The
    // wrapper's getters below still answer with the tag that the caller gave.
    for (uint32_t property : {kAudioConverterInputChannelLayout, kAudioConverterOutputChannelLayout}) {
        auto record = rawLayout(encoder, property);
        EXPECT_EQ(record.size(), 32u);
        EXPECT_EQ(tagOf(record), uint32_t(kAudioChannelLayoutTag_AAC_7_1));
    }
    EXPECT_EQ(encoder.getInputChannelLayout().mChannelLayoutTag, uint32_t(kAudioChannelLayoutTag_AAC_7_1_B));
    EXPECT_EQ(encoder.getOutputChannelLayout().mChannelLayoutTag, uint32_t(kAudioChannelLayoutTag_AAC_7_1_B));
    EXPECT_EQ(encoder.getConverterOutputLayoutTag(), uint32_t(kAudioChannelLayoutTag_AAC_7_1));
    // The cookie describes the side and rear pairs with an explicit element.
    std::vector<uint8_t> cookie = encoder.getCompressionMagicCookie();
    EXPECT_NE(cookie, plainCookie);
    std::vector<uint8_t> config = parseMagicCookie(cookie);
    BitStream reader(config.data(), config.size());
    // Channel configuration 0 means that the channels are described by a program config element
    // inside the configuration, from which the eight labels are then read.
    EXPECT_EQ(parseAudioSpecificConfig(&reader).channelConfiguration, 0);
    AudioStreamBasicDescription described;
    std::vector<AudioChannelLabel> labels;
    describeAudioSpecificConfig(config, &described, &labels);
    EXPECT_EQ(labels.size(), 8u);

    // A PCM converter takes the layout as given.
    AudioConverterX pcm(floatFormat(48000, 8), floatFormat(48000, 8));
    pcm.setOutputChannelLayout(sevenOne);
    EXPECT_EQ(tagOf(rawLayout(pcm, kAudioConverterOutputChannelLayout)),
              uint32_t(kAudioChannelLayoutTag_AAC_7_1_B));
    EXPECT_EQ(pcm.getOutputChannelLayout().mChannelLayoutTag, uint32_t(kAudioChannelLayoutTag_AAC_7_1_B));

    // Records hold 12 bytes and 20 per description, 32 at least.
    AudioChannelLayout described3;
    described3.mChannelLayoutTag = kAudioChannelLayoutTag_UseChannelDescriptions;
    for (AudioChannelLabel label : {1u, 2u, 3u}) {
        AudioChannelDescription d;
        d.mChannelLabel = label;
        described3.mChannelDescriptions.push_back(d);
    }
    pcm.setInputChannelLayout(described3);
    // 12 + 3 * 20 = 72.
    EXPECT_EQ(rawLayout(pcm, kAudioConverterInputChannelLayout).size(), 72u);
    AudioChannelLayout back = pcm.getInputChannelLayout();
    ASSERT_EQ(back.mChannelDescriptions.size(), 3u);
    EXPECT_EQ(back.mChannelDescriptions[2].mChannelLabel, 3u);
    AudioChannelLayout none;
    none.mChannelLayoutTag = kAudioChannelLayoutTag_UseChannelBitmap;
    none.mChannelBitmap = 0x3F;
    pcm.setInputChannelLayout(none);
    // Without descriptions 12 bytes would do, so the minimum of 32 applies. The record also
    // shrinks from the 72 bytes of the layout it replaces.
    EXPECT_EQ(rawLayout(pcm, kAudioConverterInputChannelLayout).size(), 32u);
    EXPECT_EQ(pcm.getInputChannelLayout().mChannelBitmap, 0x3Fu);
}

TEST(AudioConverterX, FailuresNameTheCallAndCarryTheStatus) {
    OSStatus status = 0;
    // The flag is the only thing wrong with this format: the same description without it is
    // accepted a few lines below.
    auto bigEndian = floatFormat(44100, 2);
    bigEndian.mFormatFlags |= kAudioFormatFlagIsBigEndian;
    EXPECT_EQ(failureOf([&] { AudioConverterX(bigEndian, floatFormat(48000, 2)); }, &status),
              "Data format is not supported for this file type");
    EXPECT_EQ(status, kAudioFormatUnsupportedDataFormatError);

    AudioConverterX converter(floatFormat(44100, 2), floatFormat(48000, 2));
    // The expected text is the wrapper's own call expression followed by the status, so renaming a
    // variable in that call changes the message and this test with it.
    EXPECT_EQ(
        failureOf([&] { converter.setSampleRateConverterComplexity(fourcc("fast")); }, &status),
        "AudioConverterSetProperty(m_converter.get(), kAudioConverterSampleRateConverterComplexity, sizeof "
        "complexity, &complexity): -50");
    EXPECT_EQ(status, -50);

    // Values above the maximum are not refused but cut to it: 200 reads back as 127.
    converter.setSampleRateConverterQuality(200);
    EXPECT_EQ(converter.getSampleRateConverterQuality(), 127u);
    // The converter stays usable after the refused value above and takes a valid one.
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
    // The very first call returns 0, and the sink is not called at all, not even with an empty
    // block.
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
    // The return value is the number of frames made, at most the number asked for; 0 ends the
    // stream.
    while (uint32_t n = encoder.encodeChunk(1000)) {
        EXPECT_LE(n, 1000u);
        total += n;
        ++calls;
    }
    EXPECT_EQ(sink->calls, calls);
    // One second of input at 44100 Hz becomes about 48000 frames; the tolerance leaves room for
    // rounding at the resampler's ends.
    EXPECT_NEAR(double(total), 48000.0, 2.0);
    EXPECT_EQ(encoder.samplesWritten(), total);
    // framesWritten counts the blocks given to the sink, one per call, whereas samplesWritten
    // counts sample frames.
    EXPECT_EQ(encoder.framesWritten(), uint64_t(calls));
    EXPECT_EQ(encoder.samplesRead(), 44100u);
    // A frame is two channels of 4-byte floats.
    EXPECT_EQ(sink->bytes.size(), total * 8);
    // The rate is in kilobits per second: 48000 frames of 8 bytes make 3072. It is exact even when
    // the total is a frame or two off, since the duration follows from the frames written.
    EXPECT_DOUBLE_EQ(encoder.overallBitrate(), 48000.0 * 8 * 8 / 1000.0);
    GaplessInfo gapless = encoder.getGaplessInfo();
    EXPECT_EQ(gapless.validFrames, int64_t(total));
}
