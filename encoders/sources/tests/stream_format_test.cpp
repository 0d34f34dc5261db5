// PCM descriptions, AAC cookies and configurations, their rewriting, and the
// wording of status codes.
#include "encoders/sources/stream_format.h"

#include "encoders/sources/tests/support/test_files.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

using Bytes = std::vector<uint8_t>;
using Labels = std::vector<AudioChannelLabel>;

// Feeds hand-written byte sequences to the format helpers and compares the fields, label lists and
// error texts that come back. The tests follow the data: a cookie yields a configuration, the
// configuration yields a description and channels, and adding a program config element or
// replacing the cookie's configuration is checked by reading the result back. Truncation is tested
// with inputs cut to every shorter length. kCookie is the shared sample; tests that change it work
// on a copy.
const Bytes kCookie = {0x03, 0x80, 0x80, 0x80, 0x22, 0x00, 0x00, 0x00, 0x04, 0x80, 0x80, 0x80, 0x14,
                       0x40, 0x15, 0x00, 0x18, 0x00, 0x00, 0x01, 0xF4, 0x00, 0x00, 0x01, 0xF4, 0x00,
                       0x05, 0x80, 0x80, 0x80, 0x02, 0x12, 0x10, 0x06, 0x80, 0x80, 0x80, 0x01, 0x02};

TEST(LPCMDescription, WholeAndOddWidths) {
    // Widths of whole bytes come out packed; the others are rounded up and get the alignment flag.
    // Two channels of 20 bits take 3 bytes each, 6 a frame, while mBitsPerChannel stays 20.
    struct Case {
        uint32_t channels, bits, bytes, flags;
    } cases[] = {
        {2, 16, 4, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked},
        {2, 24, 6, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked},
        {2, 20, 6, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsAlignedHigh},
        {1, 12, 2, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsAlignedHigh},
    };
    for (const auto& c : cases) {
        AudioStreamBasicDescription d = makeLPCMDescription(
            44100, c.channels, c.bits, kAudioFormatFlagIsSignedInteger, kAudioFormatFlagIsAlignedHigh);
        EXPECT_EQ(d.mFormatID, kAudioFormatLinearPCM);
        EXPECT_EQ(d.mSampleRate, 44100);
        EXPECT_EQ(d.mBytesPerFrame, c.bytes) << c.bits;
        EXPECT_EQ(d.mBytesPerPacket, c.bytes);
        EXPECT_EQ(d.mFramesPerPacket, 1u);
        EXPECT_EQ(d.mBitsPerChannel, c.bits);
        EXPECT_EQ(d.mFormatFlags, c.flags) << c.bits;
    }
}

TEST(LPCMDescription, ExtendedKeepsTheContainer) {
    AudioStreamBasicDescription d = makeLPCMDescriptionEx(48000, 2, 24, 32, kAudioFormatFlagIsSignedInteger,
                                                          kAudioFormatFlagIsAlignedHigh);
    // The frame size follows the 32-bit container, 2 * 4 = 8 bytes; the 24 valid bits leave part
    // of it unused, so the format is aligned high and not packed.
    EXPECT_EQ(d.mBytesPerFrame, 8u);
    EXPECT_EQ(d.mBitsPerChannel, 24u);
    EXPECT_EQ(d.mFormatFlags, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsAlignedHigh);
    d = makeLPCMDescriptionEx(48000, 6, 32, 32, kAudioFormatFlagIsFloat);
    EXPECT_EQ(d.mBytesPerFrame, 24u);
    EXPECT_EQ(d.mFormatFlags, kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked);
}

TEST(MagicCookie, YieldsTheDecoderSpecificInfo) {
    EXPECT_EQ(parseMagicCookie(kCookie), (Bytes{0x12, 0x10}));
    // The version and flags of an esds box read as empty descriptors.
    Bytes esds = {0, 0, 0, 0};
    esds.insert(esds.end(), kCookie.begin(), kCookie.end());
    EXPECT_EQ(parseMagicCookie(esds), (Bytes{0x12, 0x10}));
}

TEST(MagicCookie, EveryPrefixIsRefusedWithinItsBytes) {
    // The longest prefixes already hold the whole decoder info and lack only part of the
    // descriptor behind it; they are refused all the same.
    for (size_t n = 0; n < kCookie.size(); ++n) {
        // A heap copy of exactly n bytes: a read past it is an AddressSanitizer error.
        Bytes prefix(kCookie.begin(), kCookie.begin() + n);
        prefix.shrink_to_fit();
        EXPECT_EQ(errorOf([&] { parseMagicCookie(prefix); }),
                  "Magic cookie format is different from expected!!")
            << n;
    }
}

TEST(MagicCookie, DecoderSpecificInfoLargerThanTheCookieIsRefused) {
    // The descriptor declares 0x7F = 127 bytes but only two follow.
    Bytes cookie = {0x05, 0x80, 0x80, 0x80, 0x7F, 0x12, 0x10};
    EXPECT_EQ(errorOf([&] { parseMagicCookie(cookie); }), "Magic cookie format is different from expected!!");
    Bytes noInfo = {0x06, 0x01, 0x02};
    EXPECT_EQ(errorOf([&] { parseMagicCookie(noInfo); }), "Magic cookie format is different from expected!!");
}

struct ConfigCase {
    Bytes config;
    uint32_t formatID;
    double rate;
    uint32_t framesPerPacket;
    // In the order the function returns them; the number of labels is also the expected
    // mChannelsPerFrame.
    Labels channels;
};

class DescribeConfig : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(DescribeConfig, DescriptionAndChannels) {
    const ConfigCase& c = GetParam();
    AudioStreamBasicDescription asbd;
    Labels channels;
    describeAudioSpecificConfig(c.config, &asbd, &channels);
    EXPECT_EQ(asbd.mFormatID, c.formatID);
    EXPECT_EQ(asbd.mSampleRate, c.rate);
    EXPECT_EQ(asbd.mFramesPerPacket, c.framesPerPacket);
    EXPECT_EQ(channels, c.channels);
    EXPECT_EQ(asbd.mChannelsPerFrame, c.channels.size());
}

// The HE rows expect 2048 frames a packet, twice the 1024 of plain AAC, because spectral band
// replication doubles the output rate.
INSTANTIATE_TEST_SUITE_P(
    Configurations, DescribeConfig,
    ::testing::Values(
        ConfigCase{{0x12, 0x10}, kAudioFormatMPEG4AAC, 44100, 1024, {1, 2}},
        ConfigCase{{0x2B, 0x92, 0x08, 0x00}, kAudioFormatMPEG4AAC_HE, 44100, 2048, {1, 2}},
        ConfigCase{{0x13, 0x10, 0x56, 0xE5, 0x98}, kAudioFormatMPEG4AAC_HE, 48000, 2048, {1, 2}},
        // Explicit PS, one channel configured: two channels out.
        ConfigCase{{0xEB, 0x8A, 0x08, 0x00}, kAudioFormatMPEG4AAC_HE_V2, 44100, 2048, {1, 2}},
        // channelConfiguration 6 and 7.
        ConfigCase{{0x11, 0xB0}, kAudioFormatMPEG4AAC, 48000, 1024, {3, 1, 2, 10, 11, 4}},
        ConfigCase{{0x11, 0xB8}, kAudioFormatMPEG4AAC, 48000, 1024, {3, 7, 8, 1, 2, 10, 11, 4}}));

TEST(DescribeConfig, EmptyConfigurationRowKeepsTheCallersChannels) {
    AudioStreamBasicDescription asbd;
    // The label list is both input and output: with no layout for this channelConfiguration it
    // stays as passed in, and mChannelsPerFrame is its length, here 3 and after the clear 0.
    Labels channels = {1, 2, 3};
    describeAudioSpecificConfig({0x12, 0x40}, &asbd, &channels); // channelConfiguration 8
    EXPECT_EQ(channels, (Labels{1, 2, 3}));
    EXPECT_EQ(asbd.mChannelsPerFrame, 3u);
    channels.clear();
    describeAudioSpecificConfig({0x12, 0x40}, &asbd, &channels);
    EXPECT_EQ(asbd.mChannelsPerFrame, 0u);
}

TEST(DescribeConfig, RefusalsLeaveTheCallersDataAlone) {
    struct Case {
        Bytes config;
        const char* error;
    } cases[] = {
        {{0xF8, 0x00}, "Unsupported AudioSpecificConfig"}, // object type 31
        {{0x0A, 0x10}, "Unsupported AudioSpecificConfig"}, // object type 1
        {{0x12}, "Unsupported AudioSpecificConfig"},       // cut inside the head
        {{}, "Unsupported AudioSpecificConfig"},
        // channelConfiguration 0 with an element of three front pairs.
        {{0x12, 0x00, 0x05, 0x0C, 0x00, 0x00, 0x21, 0x08, 0x00, 0x00}, "Unsupported channel layout"},
    };
    for (const auto& c : cases) {
        AudioStreamBasicDescription asbd;
        // Marker values: a function that wrote its outputs before the configuration proved usable
        // would change them.
        asbd.mSampleRate = 1;
        Labels channels = {9};
        Bytes config = c.config;
        config.shrink_to_fit();
        EXPECT_EQ(errorOf([&] { describeAudioSpecificConfig(config, &asbd, &channels); }), c.error);
        EXPECT_EQ(asbd.mSampleRate, 1);
        EXPECT_EQ(channels, Labels{9});
    }
}

TEST(ProgramConfigElement, AddedForSevenOneAndReadBack) {
    Bytes config = {0x12, 0x10};
    addProgramConfigElement(&config, kAudioChannelLayoutTag_AAC_7_1_B);
    // channelConfiguration in the second byte goes from 2 to 0, which tells a decoder to take the
    // channels from the element behind it.
    EXPECT_EQ(config, (Bytes{0x12, 0x00, 0x05, 0x08, 0x09, 0x00, 0x01, 0x08, 0xC8, 0x00, 0x00}));
    AudioStreamBasicDescription asbd;
    Labels channels;
    describeAudioSpecificConfig(config, &asbd, &channels);
    EXPECT_EQ(channels, (Labels{3, 1, 2, 10, 11, 5, 6, 4}));
    EXPECT_EQ(asbd.mSampleRate, 44100);

    Bytes sixOne = {0x12, 0x10};
    addProgramConfigElement(&sixOne, kAudioChannelLayoutTag_AAC_6_1);
    describeAudioSpecificConfig(sixOne, &asbd, &channels);
    // channels still held the eight labels from above; seven now show that the list is replaced,
    // not extended.
    EXPECT_EQ(channels, (Labels{3, 1, 2, 10, 11, 9, 4}));

    Bytes untouched = {0x12, 0x10};
    // A tag without a known layout changes nothing and raises no error.
    addProgramConfigElement(&untouched, 0x7C0006);
    EXPECT_EQ(untouched, (Bytes{0x12, 0x10}));
}

TEST(ProgramConfigElement, ExtensionTrailerFollowsTheNewElement) {
    // This configuration ends in an extension trailer. The element has to go in front of it, since
    // describing the result must still find HE at 48000 Hz along with the eight channels.
    Bytes config = {0x13, 0x10, 0x56, 0xE5, 0x98};
    addProgramConfigElement(&config, kAudioChannelLayoutTag_AAC_7_1_B);
    AudioStreamBasicDescription asbd;
    Labels channels;
    describeAudioSpecificConfig(config, &asbd, &channels);
    EXPECT_EQ(asbd.mFormatID, kAudioFormatMPEG4AAC_HE);
    EXPECT_EQ(asbd.mSampleRate, 48000);
    EXPECT_EQ(channels.size(), 8u);
}

TEST(ProgramConfigElement, EveryPrefixOfAnElementIsRefusedWithinItsBytes) {
    Bytes full = {0x12, 0x00, 0x05, 0x08, 0x09, 0x00, 0x01, 0x08, 0xC8, 0x00, 0x00};
    // From two bytes on, the prefix announces an element that is not whole; shorter ones lack even
    // the head.
    for (size_t n = 0; n < full.size(); ++n) {
        Bytes prefix(full.begin(), full.begin() + n);
        prefix.shrink_to_fit();
        AudioStreamBasicDescription asbd;
        Labels channels;
        EXPECT_EQ(errorOf([&] { describeAudioSpecificConfig(prefix, &asbd, &channels); }),
                  "Unsupported AudioSpecificConfig")
            << n;
    }
    // A comment longer than what follows it.
    Bytes comment = full;
    // The last byte counts the comment bytes: 5 are announced and none follow.
    comment.back() = 0x05;
    AudioStreamBasicDescription asbd;
    Labels channels;
    EXPECT_EQ(errorOf([&] { describeAudioSpecificConfig(comment, &asbd, &channels); }),
              "Unsupported AudioSpecificConfig");
}

TEST(ReplaceDecoderSpecificInfo, KeepsTrailingDescriptorsAndPatchesSizes) {
    Bytes cookie = kCookie;
    Bytes config = {0x12, 0x00, 0x05, 0x08, 0x09, 0x00, 0x01, 0x08, 0xC8, 0x00, 0x00};
    replaceDecoderSpecificInfo(&cookie, config);
    EXPECT_EQ(parseMagicCookie(cookie), config);
    // The configuration grows from 2 to 11 bytes, so the cookie gains 9.
    EXPECT_EQ(cookie.size(), kCookie.size() + 9);
    // 13 fixed bytes, then 5 for the inner tag and its four-byte size, then the 11 bytes
    // themselves: 29.
    EXPECT_EQ(cookie[12], 13 + 5 + config.size()); // DecoderConfigDescriptor size
    // 48 - 5 = 43: the size leaves out the descriptor's own tag and four size bytes.
    EXPECT_EQ(cookie[4], cookie.size() - 5);       // ES_Descriptor size
    EXPECT_EQ(Bytes(cookie.end() - 6, cookie.end()), (Bytes{0x06, 0x80, 0x80, 0x80, 0x01, 0x02}));
}

TEST(ReplaceDecoderSpecificInfo, CookiesWithoutRoomForTheSizesAreRefused) {
    // The size fields here take one byte where kCookie has four, so the rewrite refuses; copy must
    // come back unchanged.
    Bytes shortSizes = {0x03, 0x19, 0x00, 0x00, 0x00, 0x04, 0x11, 0x40, 0x15, 0x00, 0x18, 0x00,
                        0x00, 0x01, 0xF4, 0x00, 0x00, 0x01, 0xF4, 0x00, 0x05, 0x02, 0x12, 0x10};
    Bytes copy = shortSizes;
    EXPECT_EQ(errorOf([&] {
                  replaceDecoderSpecificInfo(&copy, {0x11, 0x90});
              }),
              "Magic cookie format is different from expected!!");
    EXPECT_EQ(copy, shortSizes);
    // Cut inside the last descriptor, so the declared sizes run past the end.
    Bytes truncated(kCookie.begin(), kCookie.end() - 3);
    EXPECT_THROW(replaceDecoderSpecificInfo(&truncated, {0x11, 0x90}), std::runtime_error);
}

TEST(BitWriter, ProgramConfigElementAloneForUnknownTagWritesNothing) {
    BitStream writer;
    writeProgramConfigElement(&writer, 4, 0x7C0006);
    EXPECT_TRUE(writer.data.empty());
    EXPECT_EQ(findPCELayout(0x7C0006), nullptr);
    ASSERT_NE(findPCELayout(kAudioChannelLayoutTag_AAC_6_1), nullptr);
    // One pair and one single element make three back channels, matching the labels 10, 11 and 9
    // of the 6.1 test above.
    EXPECT_EQ(findPCELayout(kAudioChannelLayoutTag_AAC_6_1)->back, (std::vector<bool>{true, false}));
}

TEST(CoreAudioError, Texts) {
    EXPECT_EQ(formatCoreAudioError(static_cast<int32_t>(fourcc("fmt?")), "AudioFileOpen"),
              "Data format is not supported for this file type");
    EXPECT_EQ(formatCoreAudioError(static_cast<int32_t>(fourcc("typ?")), "AudioFileOpen"),
              "Unsupported file type");
    EXPECT_EQ(formatCoreAudioError(-50, "X"), "X: -50");
    EXPECT_EQ(formatCoreAudioError(static_cast<int32_t>(fourcc("!dat")), "Call()"), "Call(): !dat");
    // The first three bytes are letters but the last is 0; one unprintable byte is enough for the
    // decimal form.
    EXPECT_EQ(formatCoreAudioError(0x41424300, "Call()"), "Call(): 1094861568");
}

TEST(ToLowerString, AsciiLettersOnly) {
    EXPECT_EQ(toLowerString("Track.WAV"), "track.wav");
    // The two bytes of a UTF-8 letter stay as they are; only the ASCII X changes.
    EXPECT_EQ(toLowerString("\xC3\x89X"), "\xC3\x89x");
}

} // namespace
