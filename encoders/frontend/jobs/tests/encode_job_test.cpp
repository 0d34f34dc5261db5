// The encoding path's decisions: rate-control set-up on the back end's AAC
// converter, its description, rates, output formats and layout checks.
#include "encoders/frontend/jobs/encode_job.h"

#include "encoders/sources/channel_layout.h"
#include "encoders/sources/tests/support/counting_source.h"
#include "encoders/frontend/tests/support/test_support.h"

#include <bit>
#include <gtest/gtest.h>

namespace {

// A converter from interleaved 32-bit float to AAC at the same rate and channel count. No channel
// layout is set, so tests that depend on one must set it themselves.
AudioConverterX aacConverter(double rate = 44100, uint32_t channels = 2) {
    AudioStreamBasicDescription aac;
    aac.mFormatID = fourcc("aac ");
    aac.mSampleRate = rate;
    aac.mChannelsPerFrame = channels;
    return AudioConverterX(makeLPCMDescription(rate, channels, 32, kAudioFormatFlagIsFloat), aac);
}

} // namespace

// Checks how the mode decides what the value means: a bit rate for CBR, ABR and CVBR (modes 0, 1
// and 2), a quality for TVBR (mode 3). Each setting is read back from the converter, not from the
// arguments, so clamping and rounding show.
TEST(ConfigureAACCodec, ModesValuesAndQualities) {
    struct Case {
        uint32_t mode;
        double value;
        uint32_t codecQuality;
        uint32_t bitRate; // 0: not checked (TVBR)
        uint32_t vbrQuality;
        uint32_t quality;
        std::string description;
    };
    // 128 and 128000 both end as 128000 bit/s, so small values count as kbit/s, and the value 2 is
    // smaller still and counts as bits per sample. That row asks for 176400, which is 15600 from
    // 192000 and 16400 from 160000. In the last row 127.6 is cut to 127, not rounded, and codec
    // quality 200 is held to 127.
    const Case cases[] = {
        {2, 0, 96, 320000, 0, 96, "AAC-LC Encoder, CVBR 320kbps, Quality 96"}, // the highest rate
        {1, 128, 64, 128000, 0, 64, "AAC-LC Encoder, ABR 128kbps, Quality 64"},
        {0, 128000, 96, 128000, 0, 96, "AAC-LC Encoder, CBR 128kbps, Quality 96"},
        {2, 2, 96, 192000, 0, 96, "AAC-LC Encoder, CVBR 192kbps, Quality 96"}, // 2 bits x 2 x 44100
        {2, 256, 96, 256000, 0, 96, "AAC-LC Encoder, CVBR 256kbps, Quality 96"},
        {3, 90, 96, 0, 90, 96, "AAC-LC Encoder, TVBR q90, Quality 96"},
        {3, 127.6, 200, 0, 127, 127, "AAC-LC Encoder, TVBR q127, Quality 127"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        AudioConverterX converter = aacConverter();
        configureAACCodec(converter, c.mode, c.value, c.codecQuality);
        EXPECT_EQ(converter.getBitRateControlMode(), c.mode);
        EXPECT_EQ(converter.getCodecQuality(), c.quality);
        // TVBR has no target bit rate, so its own quality is compared instead.
        if (c.bitRate) {
            EXPECT_EQ(converter.getEncodeBitRate(), c.bitRate);
        } else {
            EXPECT_EQ(converter.getSoundQualityForVBR(), c.vbrQuality);
        }
        EXPECT_EQ(getEncoderDescription(converter), c.description);
    }
}

// With a value in bits per sample, the rate is value x counted channels x sample rate, and the LFE
// channel is not counted. For 5.1 that asks for 2 x 5 x 44100 = 441000 bit/s, where six channels
// would ask for 529200.
TEST(ConfigureAACCodec, BitsPerSampleLeaveOutTheLfeChannel) {
    struct Case {
        uint32_t tag;
        uint32_t channels;
        // Channels expected to enter the product: one less than channels where the layout has an
        // LFE.
        uint32_t counted;
    };
    const Case cases[] = {
        {0x7C0006, 6, 5}, // 5.1
        {0x8D0006, 6, 6}, // 6.0
        {0x7F0008, 8, 7}, // 7.1
        {0xB70008, 8, 7}, // 7.1 with side and rear pairs, held as 7.1
        {0, 6, 6},        // no layout set
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        AudioConverterX converter = aacConverter(44100, c.channels);
        // Without a layout nothing marks a channel as LFE, so all six are counted.
        if (c.tag) {
            AudioChannelLayout layout;
            layout.mChannelLayoutTag = c.tag;
            converter.setOutputChannelLayout(layout);
        }
        configureAACCodec(converter, 2, 2, 96);
        // The expectation goes through the same rounding as the code under test, so the table
        // needs no list of the encoder's rates.
        EXPECT_EQ(converter.getEncodeBitRate(), nearestEncodeBitRate(converter, 2.0 * c.counted * 44100));
    }
    // The rule matters: with every channel counted the rate would differ.
    AudioConverterX six = aacConverter(44100, 6);
    // If both products rounded to the same rate, the cases above would pass whichever way channels
    // were counted.
    EXPECT_NE(nearestEncodeBitRate(six, 2.0 * 5 * 44100), nearestEncodeBitRate(six, 2.0 * 6 * 44100));
}

// The parameters are a run of records, each a four-character key followed by a 32-bit big-endian
// value. Here acbf holds mode 1, brat holds 0x0001F400 = 128000, and cdcv holds the codec's
// version.
TEST(ConfigureAACCodec, EncodingParamsRecordTheSettingsBigEndian) {
    AudioConverterX converter = aacConverter();
    configureAACCodec(converter, 1, 128, 64);
    AudioComponentDescription description;
    description.componentType = kAudioEncoderComponentType;
    description.componentSubType = fourcc("aac ");
    uint32_t version = 0;
    // The version is asked of the installed component, so the expected bytes follow whatever
    // encoder the test runs on. Without this lookup succeeding there is nothing to compare, hence
    // the ASSERTs.
    ASSERT_EQ(AudioComponentGetVersion(AudioComponentFindNext(nullptr, &description), &version), 0);
    ASSERT_NE(version, 0u);
    const std::vector<uint8_t> expected{'v',
                                        'e',
                                        'r',
                                        's',
                                        0,
                                        0,
                                        0,
                                        1,
                                        'a',
                                        'c',
                                        'b',
                                        'f',
                                        0,
                                        0,
                                        0,
                                        1,
                                        'b',
                                        'r',
                                        'a',
                                        't',
                                        0,
                                        0x01,
                                        0xF4,
                                        0x00,
                                        'c',
                                        'd',
                                        'c',
                                        'v',
                                        uint8_t(version >> 24),
                                        uint8_t(version >> 16),
                                        uint8_t(version >> 8),
                                        uint8_t(version)};
    EXPECT_EQ(converter.getEncodingParams(), expected);
}

TEST(EncodeJobChoices, SampleRatesOfTheCodec) {
    AudioCodecX codec(fourcc("aac "));
    struct Case {
        double in, out;
    };
    // 46000 is 1900 from 44100 and 2000 from 48000; 46050 lies exactly between them and goes to
    // the lower rate. 5000 and 200000 lie outside the list and take its ends.
    const Case cases[] = {{44100, 44100}, {50000, 48000}, {46000, 44100},
                          {46050, 44100}, {5000, 7350},   {200000, 96000}};
    for (const auto& c : cases)
        EXPECT_EQ(nearestSupportedSampleRate(codec, c.in), c.out) << c.in;
    // The constructor itself refuses a format for which no codec is found.
    EXPECT_EQ(errorOf([] { AudioCodecX he(fourcc("aach")); }), "AudioComponentFindNext(): codec not found");
}

TEST(EncodeJobChoices, OutputFormatsAndLayouts) {
    auto stereo16 = std::make_shared<CountingSource>(10, 2);
    // format() gives access to the source's own description, so a bit depth can be set without a
    // new source class.
    stereo16->format().mBitsPerChannel = 16;
    auto aac = makeOutputFormat(*stereo16, kJobAAC);
    EXPECT_EQ(aac.mFormatID, kJobAAC);
    EXPECT_EQ(aac.mFramesPerPacket, 1024u);
    EXPECT_EQ(aac.mChannelsPerFrame, 2u);
    // For ALAC the format flags carry the source bit depth; 1 stands for 16 bits.
    EXPECT_EQ(makeOutputFormat(*stereo16, kJobALAC).mFormatFlags, 1u);
    auto twelve = std::make_shared<CountingSource>(10, 2);
    twelve->format().mBitsPerChannel = 12;
    EXPECT_EQ(errorOf([&] { makeOutputFormat(*twelve, kJobALAC); }), "Not supported bit depth for ALAC");
    CountingSource floats(10, 2);
    floats.format() = makeLPCMDescription(44100, 2, 32, kAudioFormatFlagIsFloat);
    EXPECT_EQ(errorOf([&] { makeOutputFormat(floats, kJobALAC); }),
              "floating point PCM is not supported for ALAC");

    Options opts;
    opts.job_kind = kJobAAC;
    uint32_t mask = 0;
    // Tag 0x650002 is stereo, and mask 0x3 its front left and front right bits. The mask is an
    // optional output: the calls below leave it out.
    EXPECT_EQ(checkChannelLayout(*stereo16, opts, &mask), 0x650002u);
    EXPECT_EQ(mask, 0x3u);
    // Four channels without labels take the default mask, which the back end
    // does not encode.
    CountingSource four(10, 4);
    EXPECT_EQ(errorOf([&] { checkChannelLayout(four, opts); }), "Channel layout not supported");
    // 7.1 with side and rear pairs is accepted for AAC without asking the codec.
    class Surround : public CountingSource {
    public:
        Surround() : CountingSource(10, 8) {}
        const ChannelLayout* getChannels() const override { return &m_labels; }
        // Labels 5, 6 and 10, 11 are the two surround pairs; the eight labels match the eight
        // channels given to the base class.
        ChannelLayout m_labels{1, 2, 3, 4, 5, 6, 10, 11};
    };
    Surround surround;
    EXPECT_EQ(checkChannelLayout(surround, opts), 0xB70008u);
}

// Runs each channel mask through the layout check for ALAC jobs. Accepted masks must give the
// expected tag and come back unchanged; refused ones must fail in both checkChannelLayout and
// alacLayoutCheck, each with its own message.
TEST(EncodeJobChoices, AlacTakesOnlyTheLayoutsOfItsCodec) {
    class Labelled : public CountingSource {
    public:
        // The channel count is the number of bits in the mask, so labels and channels agree: 0x107
        // has four bits and makes a four-channel source.
        Labelled(uint32_t mask)
            : CountingSource(10, uint32_t(std::popcount(mask))), m_labels(channelLabelsFromBitmap(mask)) {}
        const ChannelLayout* getChannels() const override { return &m_labels; }
        ChannelLayout m_labels;
    };
    struct Case {
        uint32_t mask;
        uint32_t tag; // 0: refused
    };
    // Some layouts are accepted with either surround pair: 0x37 (back) and 0x607 (side) both give
    // 0x780005. Five channels are not enough by themselves, though: quad 0x33 is refused, and so
    // is 0x137, which adds a back centre to it without a front centre.
    const Case cases[] = {
        {0x4, 0x640001},   {0x3, 0x650002},   {0x7, 0x720003},   {0x107, 0x740004}, {0x1C4, 0x740004},
        {0x37, 0x780005},  {0x607, 0x780005}, {0x3F, 0x7C0006},  {0x60F, 0x7C0006}, {0x13F, 0x8E0007},
        {0x70F, 0x8E0007}, {0xFF, 0x7F0008},  {0x6CF, 0x7F0008}, {0x33, 0},         {0x137, 0},
        {0x637, 0},        {0x63F, 0},        {0x737, 0},
    };
    Options opts;
    opts.job_kind = kJobALAC;
    for (const Case& c : cases) {
        Labelled source(c.mask);
        uint32_t mask = 0;
        if (c.tag) {
            EXPECT_EQ(checkChannelLayout(source, opts, &mask), c.tag) << std::hex << c.mask;
            EXPECT_EQ(mask, c.mask);
        } else {
            // The codec's refusal; the ALAC program's own check has its own text.
            EXPECT_EQ(errorOf([&] { checkChannelLayout(source, opts); }), "Channel layout not supported")
                << std::hex << c.mask;
            EXPECT_EQ(errorOf([&] { alacLayoutCheck(source); }), "Not supported channel layout for ALAC")
                << std::hex << c.mask;
        }
    }
    // Past 8 channels without labels there is no usual layout to check.
    for (uint32_t channels : {9u, 10u, 16u}) {
        CountingSource many(10, channels);
        EXPECT_EQ(errorOf([&] { alacLayoutCheck(many); }), "Not supported channel layout for ALAC")
            << channels;
    }
}
