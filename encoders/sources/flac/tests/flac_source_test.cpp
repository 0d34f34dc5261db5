/*
 * Checks whole-file reading with small files made by the sox, flac and ffmpeg tools, some then
 * altered byte by byte. Most tests open a file through fileStream, read it to the end and compare
 * samples, tags or channel labels with values known in advance. Refused files are identified by
 * their exception text. The tools must be on the path, and each test works in a scratch folder of
 * its own.
 */
#include "encoders/sources/flac/flac_source.h"

#include "encoders/sources/tests/support/test_files.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

// Reads until a call returns 0. Calls may return fewer than 4096 frames at block ends, and n
// counts frames, so it is multiplied by the channels to count samples.
std::vector<int32_t> readAll(ISource& source) {
    std::vector<int32_t> all;
    const uint32_t channels = source.getSampleFormat().mChannelsPerFrame;
    std::vector<int32_t> buffer(4096 * channels);
    while (size_t n = source.readSamples(buffer.data(), 4096))
        all.insert(all.end(), buffer.begin(), buffer.begin() + long(n * channels));
    return all;
}

// FLAC made by the flac tool from raw 16-bit little-endian samples.
const char* kRaw16 =
    "flac -s -f --force-raw-format --endian=little --sign=signed --bps=16 --sample-rate=44100 ";

} // namespace

TEST(FLACSource, DeliversSamplesHighInTheirContainers) {
    ScratchFolder dir;
    // Three little-endian 16-bit samples: 1, -1 and -32768. Multiplied by 65536 they give the
    // values expected at the end, the last being the lowest 32-bit integer.
    std::vector<uint8_t> raw{1, 0, 0xFF, 0xFF, 0, 0x80};
    writeBytes(dir.file("in.raw"), raw);
    runIn(dir, std::string(kRaw16) + "--channels=1 -o in.flac in.raw");
    FLACSource source(fileStream(dir.file("in.flac")));
    EXPECT_EQ(source.length(), 3u);
    const auto& format = source.getSampleFormat();
    EXPECT_EQ(format.mBitsPerChannel, 16u);
    EXPECT_EQ(format.mBytesPerFrame, 4u);
    EXPECT_EQ(format.mFormatFlags, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsAlignedHigh);
    // No channel-mask comment was written, so there are no labels.
    EXPECT_EQ(source.getChannels(), nullptr);
    EXPECT_EQ(readAll(source), (std::vector<int32_t>{0x00010000, -0x10000, INT32_MIN}));
}

TEST(FLACSource, TakesNativeOggAndTaggedFilesAndRefusesOthers) {
    ScratchFolder dir;
    runIn(dir, "sox -n -r 44100 -b 16 -c 2 in.wav synth 0.5 sine 440 && sox in.wav -t s16 -L in.raw");
    runIn(dir, "flac -s -o in.flac in.wav && flac -s --ogg -o in.oga in.wav");
    runIn(dir, "ffmpeg -v error -i in.wav -c:a libvorbis in.ogg");
    auto expected = readBytes(dir.file("in.raw"));

    auto flac = readBytes(dir.file("in.flac"));
    // A 1,000-byte ID3v2 tag in front: 10 bytes of header, 990 (syncsafe 7 94) of body.
    std::vector<uint8_t> tagged{'I', 'D', '3', 3, 0, 0, 0, 0, 7, 94};
    // Fills the tag body with zeros up to 1000 bytes, the offset where the FLAC marker must then
    // be found.
    tagged.resize(1000);
    tagged.insert(tagged.end(), flac.begin(), flac.end());
    writeBytes(dir.file("tagged.flac"), tagged);
    // A tag followed by anything but FLAC.
    std::vector<uint8_t> junk{'I', 'D', '3', 3, 0, 0, 0, 0, 0, 10};
    // The tag says 10 bytes of body, so the second look starts at offset 20. 200 bytes leave
    // enough for a full head there, and the refusal comes from the marker check rather than from a
    // short read.
    junk.resize(200, 0x5A);
    writeBytes(dir.file("junk.flac"), junk);

    for (const char* name : {"in.flac", "in.oga", "tagged.flac"}) {
        SCOPED_TRACE(name);
        FLACSource source(fileStream(dir.file(name)));
        auto samples = readAll(source);
        // Each 16-bit source sample is 2 bytes of the raw file.
        ASSERT_EQ(samples.size() * 2, expected.size());
        for (size_t i = 0; i < samples.size(); ++i)
            ASSERT_EQ(samples[i], int32_t(uint32_t(le16(expected, i * 2)) << 16)) << i;
    }
    EXPECT_EQ(errorOf([&] { FLACSource(fileStream(dir.file("junk.flac"))); }), "Not a FLAC file");
    // Vorbis in Ogg has the right page marker but not the FLAC signature at offset 28.
    EXPECT_EQ(errorOf([&] { FLACSource(fileStream(dir.file("in.ogg"))); }), "Not a FLAC file");
    EXPECT_EQ(errorOf([&] { FLACSource(fileStream(dir.file("in.raw"))); }), "Not a FLAC file");
    // The marker is correct, but 4 bytes are fewer than the 33 the constructor reads first.
    writeBytes(dir.file("short.flac"), {'f', 'L', 'a', 'C'});
    EXPECT_EQ(errorOf([&] { FLACSource(fileStream(dir.file("short.flac"))); }), "Premature EOF");

    // The same bits through a pipe: no seeking, no length query.
    FedPipe pipe(flac);
    FLACSource piped(pipe.stream());
    EXPECT_EQ(readAll(piped).size() * 2, expected.size());
}

TEST(FLACSource, RefusesStreamInformationOutsideWhatItDelivers) {
    ScratchFolder dir;
    runIn(dir, "sox -n -r 44100 -b 16 -c 1 in.wav synth 0.1 sine 440 && flac -s -o in.flac in.wav");
    auto file = readBytes(dir.file("in.flac"));
    // STREAMINFO starts at 8; bits per sample - 1 is bit 0 of byte 20 and the
    // top nibble of byte 21. 4 bits: 0 and 3. (The channel field has 3 bits,
    // so a stream cannot even state 9 channels.)
    file[20] &= 0xFE;
    // Depth is stored minus one, so 3 means 4 bits, below the minimum of 8. The low nibble belongs
    // to the total sample count and is kept.
    file[21] = uint8_t((file[21] & 0x0F) | 0x30);
    writeBytes(dir.file("4bit.flac"), file);
    EXPECT_EQ(errorOf([&] { FLACSource(fileStream(dir.file("4bit.flac"))); }),
              "Sorry, unacceptable FLAC format");
}

TEST(FLACSource, CommentsAndPicturesBecomeTags) {
    ScratchFolder dir;
    // The pictures are one and two bytes long, so the tag shows which of them was taken.
    runIn(dir, "sox -n -r 44100 -b 16 -c 1 in.wav synth 0.1 sine 440 && printf x > back.bin && printf yy > "
               "front.bin");
    // Picture type 4 is the back cover and 3 the front cover. ARTIST is given twice on purpose.
    runIn(dir, "flac -s -T ARTIST=A -T ARTIST=B -T TRACKNUMBER=5 -T TRACKTOTAL=10 -T Mood=calm "
               "--picture='4|image/png||1x1x24|back.bin' --picture='3|image/png||1x1x24|front.bin' -o "
               "in.flac in.wav");
    FLACSource source(fileStream(dir.file("in.flac")));
    // The later ARTIST wins, number and total are joined as "5/10", and the back cover is absent.
    TagMap expected{{"artist", "B"}, {"track number", "5/10"}, {"MOOD", "calm"}, {"COVER ART", "yy"}};
    EXPECT_EQ(source.getTags(), expected);
}

TEST(FLACSource, ChannelMaskCommentGivesLabelsOnlyWhenItNamesEveryChannel) {
    ScratchFolder dir;
    // 100 frames of six 16-bit channels, 1200 bytes; read as stereo, the same bytes are 300
    // frames.
    std::vector<uint8_t> raw(6 * 2 * 100, 0);
    writeBytes(dir.file("six.raw"), raw);
    // 0x60F has bits 0 to 3, 9 and 10 set: six speakers for six channels. Each label is the bit
    // number plus one, which gives 1, 2, 3, 4, 10, 11.
    runIn(dir, std::string(kRaw16) +
                   "--channels=6 -T WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x60F -o six.flac six.raw");
    // 0x3F names six speakers for two channels. The lower-case name also shows that case does not
    // matter.
    runIn(dir,
          std::string(kRaw16) + "--channels=2 -T waveformatextensible_channel_mask=0x3F -o two.flac six.raw");
    // A mask of 0 parses as a number but names no speaker.
    runIn(dir,
          std::string(kRaw16) + "--channels=2 -T WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0 -o none.flac six.raw");
    FLACSource six(fileStream(dir.file("six.flac")));
    ASSERT_NE(six.getChannels(), nullptr);
    EXPECT_EQ(*six.getChannels(), (ChannelLayout{1, 2, 3, 4, 10, 11}));
    EXPECT_TRUE(six.getTags().empty());
    for (const char* name : {"two.flac", "none.flac"}) {
        FLACSource two(fileStream(dir.file(name)));
        EXPECT_EQ(two.getChannels(), nullptr) << name;
        // The mask comment is kept out of the tags even when it was rejected.
        EXPECT_TRUE(two.getTags().empty()) << name;
    }
}

TEST(FLACSource, UnknownTotalIsReadToTheEndAndSeeksLandOnTheirFrame) {
    ScratchFolder dir;
    std::vector<uint8_t> raw;
    // Each sample equals its index, as 20000 is below 32768, so a value read back tells which
    // frame it came from.
    for (int i = 0; i < 20000; ++i)
        raw.push_back(uint8_t(i & 0xFF)), raw.push_back(uint8_t((i >> 8) & 0x7F));
    writeBytes(dir.file("in.raw"), raw);
    // Written to a pipe, flac cannot go back to store the total.
    runIn(dir, std::string("cat in.raw | ") + kRaw16 + "--channels=1 -c - > nototal.flac");
    runIn(dir, std::string(kRaw16) + "--channels=1 -o in.flac in.raw");
    FLACSource unknown(fileStream(dir.file("nototal.flac")));
    EXPECT_EQ(unknown.length(), kUnknownLength);
    // Without a length to stop at, reading ends when the decoder has no more blocks.
    EXPECT_EQ(readAll(unknown).size(), 20000u);

    FLACSource source(fileStream(dir.file("in.flac")));
    source.seekTo(0); // the current position: nothing happens
    int32_t sample = 0;
    ASSERT_EQ(source.readSamples(&sample, 1), 1u);
    EXPECT_EQ(sample, 0);
    // One frame has been read, so the rest of its block is still buffered; a seek that kept it
    // would return the wrong value next.
    source.seekTo(12345);
    EXPECT_EQ(source.getPosition(), 12345u);
    ASSERT_EQ(source.readSamples(&sample, 1), 1u);
    EXPECT_EQ(sample, int32_t(uint32_t(12345 & 0x7FFF) << 16));
    auto rest = readAll(source);
    // 12345 frames were skipped and one was read, which leaves 7654.
    EXPECT_EQ(rest.size(), 20000u - 12346u);
}
