/*
 * Input files are made at run time by running sox, wavpack and wvtag inside a scratch folder, so
 * those command-line tools must be installed. The files are opened through the class under test,
 * and the decoded samples are compared as 32-bit words either with a PCM file read by WaveSource
 * or with values worked out by hand. Where a test needs a file the tools would not write, it edits
 * the bytes and seals the block again before opening it.
 */
#include "encoders/sources/libraries/wavpack_source.h"

#include "encoders/sources/pcm/wave_source.h"
#include "encoders/sources/tests/support/test_files.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

// Regroups the raw bytes as 32-bit words in host order; the division drops an incomplete last
// word. Float samples come out as their bit patterns, so comparing them is an exact comparison.
std::vector<int32_t> readInts(ISource& source) {
    auto bytes = readAllBytes(source, 1000);
    std::vector<int32_t> samples(bytes.size() / 4);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    return samples;
}

std::shared_ptr<WavpackSource> open(const ScratchFolder& dir, const std::string& name) {
    return std::make_shared<WavpackSource>(fileStream(dir.file(name)), dir.file(name));
}

std::vector<int32_t> waveSamples(const std::string& path) {
    WaveSource wave(fileStream(path), false);
    return readInts(wave);
}

// Recomputes the checksum that ends the first block of a WavPack file after
// the test edited the block: each little-endian 16-bit word before the
// checksum item, starting from all ones, times 3 plus the word; a 2-byte
// checksum folds the upper half in.
void resealFirstBlock(std::vector<uint8_t>& bytes) {
    // The size field at offset 4 does not count the first 8 bytes of the block, hence the 8 added
    // to reach its end.
    const size_t end = le32(bytes, 4) + 8;
    // A metadata item is an id byte, a length in 16-bit words and the payload, so a 4-byte
    // checksum takes the last 6 bytes and a 2-byte one the last 4. The mask drops the flag bits of
    // the id.
    const bool wide = (bytes.at(end - 6) & 0x3F) == 0x2F && bytes.at(end - 5) == 2;
    ASSERT_TRUE(wide || ((bytes.at(end - 4) & 0x3F) == 0x2F && bytes.at(end - 3) == 1));
    const size_t item = end - (wide ? 6 : 4);
    uint32_t sum = 0xFFFFFFFF;
    for (size_t i = 0; i + 1 < item; i += 2)
        sum = sum * 3 + bytes[i] + (uint32_t(bytes[i + 1]) << 8);
    if (!wide) sum ^= sum >> 16;
    for (size_t i = 0; i < (wide ? 4u : 2u); ++i)
        bytes[item + 2 + i] = uint8_t(sum >> (8 * i));
}

} // namespace

TEST(WavpackSource, HybridFileIsLosslessOnlyWithItsCorrectionFile) {
    ScratchFolder dir;
    runIn(dir, "sox -n -r 44100 -c 2 -b 16 in.wav synth 1 pinknoise vol 0.8");
    runIn(dir, "wavpack -q -b3 -c in.wav -o a.wv");
    auto withCorrection = open(dir, "a.wv");
    EXPECT_TRUE(withCorrection->hasCorrectionFile());
    EXPECT_EQ(withCorrection->length(), 44100u);
    EXPECT_EQ(readInts(*withCorrection), waveSamples(dir.file("in.wav")));

    // The constructor looks for the path plus "c", so renaming the file is enough to hide it from
    // both the source and wvunpack.
    std::filesystem::rename(dir.file("a.wvc"), dir.file("aside.wvc"));
    runIn(dir, "wvunpack -q a.wv -o lossy.wav");
    auto lossy = open(dir, "a.wv");
    EXPECT_FALSE(lossy->hasCorrectionFile());
    auto samples = readInts(*lossy);
    EXPECT_EQ(samples, waveSamples(dir.file("lossy.wav")));
    EXPECT_NE(samples, waveSamples(dir.file("in.wav")));
}

TEST(WavpackSource, FormatFromStoredHeaderOrFromTheLibrary) {
    ScratchFolder dir;
    // Two mono 24-bit little-endian samples, 1 and -1. Aligned high in 32 bits they are shifted
    // left by 8, which gives the 256 and -256 expected below.
    writeBytes(dir.file("in24.raw"), {1, 0, 0, 0xFF, 0xFF, 0xFF});
    runIn(dir, "sox -t s24 -L -r 48000 -c 1 in24.raw -b 24 in24.wav && wavpack -q in24.wav -o in24.wv");
    // Two stereo frames, (1, -1) and (-32768, 32767). Raw input has no RIFF header to store, so
    // the format has to come from the library.
    writeBytes(dir.file("in16.raw"), {1, 0, 0xFF, 0xFF, 0, 0x80, 0xFF, 0x7F});
    runIn(dir, "wavpack -q --raw-pcm=44100,16,2 in16.raw -o in16.wv");
    runIn(
        dir,
        "sox -n -r 44100 -c 2 -b 32 -e floating-point f.wav synth 0.1 sine 440 && wavpack -q f.wav -o f.wv");

    auto s24 = open(dir, "in24.wv");
    EXPECT_EQ(s24->getSampleFormat().mBitsPerChannel, 24u);
    EXPECT_EQ(s24->getSampleFormat().mBytesPerFrame, 4u);
    EXPECT_EQ(s24->getSampleFormat().mSampleRate, 48000.0);
    EXPECT_EQ(readInts(*s24), (std::vector<int32_t>{256, -256}));

    auto s16 = open(dir, "in16.wv");
    const auto& format = s16->getSampleFormat();
    EXPECT_EQ(format.mBitsPerChannel, 16u);
    EXPECT_EQ(format.mBytesPerFrame, 8u);
    EXPECT_EQ(format.mFormatFlags, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsAlignedHigh);
    EXPECT_EQ(readInts(*s16), (std::vector<int32_t>{0x10000, -0x10000, INT32_MIN, 0x7FFF0000}));
    // One frame is two samples here, so the first pair is gone and the second is read.
    s16->seekTo(1);
    EXPECT_EQ(s16->getPosition(), 1u);
    EXPECT_EQ(readInts(*s16), (std::vector<int32_t>{INT32_MIN, 0x7FFF0000}));

    auto f = open(dir, "f.wv");
    EXPECT_EQ(f->getSampleFormat().mFormatFlags & kAudioFormatFlagIsFloat, kAudioFormatFlagIsFloat);
    EXPECT_EQ(readInts(*f), waveSamples(dir.file("f.wav")));
}

// The header stored in the file says one channel while the stream has two:
// the buffers follow the stream, so the file decodes as stereo.
TEST(WavpackSource, StoredHeaderThatDisagreesWithTheStreamIsIgnored) {
    ScratchFolder dir;
    runIn(dir, "sox -n -r 44100 -c 2 -b 16 in.wav synth 0.5 sine 440 sine 660 && wavpack -q in.wav -o in.wv");
    auto bytes = readBytes(dir.file("in.wv"));
    // The -1 leaves out the zero that ends the string literal. Eight bytes after the match, past
    // the chunk name and size, the format fields start, with the channel count 2 bytes in.
    auto fmt = std::search(bytes.begin(), bytes.begin() + 512, std::begin("fmt "), std::end("fmt ") - 1);
    ASSERT_NE(fmt, bytes.begin() + 512);
    size_t at = size_t(fmt - bytes.begin()) + 8;
    ASSERT_EQ(le16(bytes, at + 2), 2u);
    bytes[at + 2] = 1;                          // channels
    bytes[at + 8] = 0x88, bytes[at + 9] = 0x58; // bytes per second 88200 -> 0x15888
    bytes[at + 10] = 0x01;
    bytes[at + 12] = 2; // block align
    // The edited bytes are covered by the block's checksum, so it has to be computed again before
    // the file is written.
    resealFirstBlock(bytes);
    writeBytes(dir.file("edited.wv"), bytes);

    auto edited = open(dir, "edited.wv");
    EXPECT_EQ(edited->getSampleFormat().mChannelsPerFrame, 2u);
    EXPECT_EQ(readInts(*edited), waveSamples(dir.file("in.wav")));
}

TEST(WavpackSource, ChannelMaskAndTags) {
    ScratchFolder dir;
    runIn(dir, "sox -n -r 44100 -c 4 -b 16 in.wav synth 0.1 sine 440");
    runIn(dir, "wavpack -q -w Artist=First -w Title=Name -w Track=2/7 in.wav -o in.wv");
    runIn(dir, "wvtag -q -w ARTIST=Second in.wv");
    writeBytes(dir.file("cover.jpg"), {0xFF, 0xD8, 0, 1, 2});
    // The tool stores the file name and a zero byte ahead of the image, which the source has to
    // strip.
    runIn(dir, "wvtag -q --write-binary-tag \"Cover Art (Front)=@cover.jpg\" in.wv");
    auto source = open(dir, "in.wv");
    ASSERT_NE(source->getChannels(), nullptr);
    EXPECT_EQ(*source->getChannels(), (ChannelLayout{1, 2, 5, 6}));
    const TagMap& tags = source->getTags();
    EXPECT_EQ(tags.count("artist"), 1u);
    EXPECT_EQ(tags.count("Artist") + tags.count("ARTIST"), 0u);
    EXPECT_EQ(tags.at("title"), "Name");
    // The length is given because the image holds a zero byte that would end a plain string
    // literal early.
    EXPECT_EQ(tags.at("COVER ART"), std::string("\xFF\xD8\x00\x01\x02", 5));
}

TEST(WavpackSource, RefusesWhatIsNotWavpack) {
    ScratchFolder dir;
    runIn(dir, "sox -n -r 44100 -c 1 -b 16 in.wav synth 0.1 sine 440");
    EXPECT_EQ(errorOf([&] { open(dir, "in.wav"); }), "WavpackOpenFileInputEx() failed");
}
