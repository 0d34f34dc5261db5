/*
 * Checks ExtAFSource, which decodes MP3, ADTS and AIFF input, against what ffmpeg and sox make of
 * the same material. The helpers lengthFromPacketTable and prerollStart are tested first with
 * plain numbers. The file tests then construct a source over a stream, look at its format, tags
 * and length, and call seekTo before the first read. One source reads from a pipe that cannot
 * seek, and two inputs must be refused by the constructor.
 */
#include "encoders/sinks/codec/ext_af_source.h"
#include "encoders/sources/tests/support/test_files.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

namespace {

AudioStreamBasicDescription coded(uint32_t id, double rate, uint32_t framesPerPacket) {
    AudioStreamBasicDescription format;
    format.mFormatID = id;
    format.mSampleRate = rate;
    format.mFramesPerPacket = framesPerPacket;
    return format;
}

} // namespace

TEST(ExtAFSource, LengthFromThePacketTableRecord) {
    auto table = [](int64_t valid, int32_t priming, int32_t remainder) {
        AudioFilePacketTableInfo info;
        info.mNumberValidFrames = valid;
        info.mPrimingFrames = priming;
        info.mRemainderFrames = remainder;
        return std::optional<AudioFilePacketTableInfo>(info);
    };
    struct Case {
        const char* name;
        int64_t total;
        std::optional<AudioFilePacketTableInfo> table;
        int64_t length;
    };
    // With no valid count stored, priming and remainder come off the total: 10240 - 2112 - 448 =
    // 7680. In the HE case the three counts add up to 2649112, half the total, so the valid count
    // is doubled to 5292000; where the sum equals the total it stands as it is.
    const Case cases[] = {
        {"no table: packets times frames per packet", 1000 * 1152, std::nullopt, 1152000},
        {"priming without valid frames", 10240, table(0, 2112, 448), 7680},
        {"HE table at the core rate", 2 * (2646000 + 2112 + 1000), table(2646000, 2112, 1000), 5292000},
        {"table at the file's rate", 2646000 + 2112 + 1000, table(2646000, 2112, 1000), 2646000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lengthFromPacketTable(c.total, c.table), c.length) << c.name;
}

TEST(ExtAFSource, PrerollStartsBeforeTheTarget) {
    // Ten MP3 packets are 11520 frames, more than the target, so the start is held at 0.
    EXPECT_EQ(prerollStart(coded(0x2E6D7033, 44100, 1152), 5000), 0);     // '.mp3': 10 packets
    EXPECT_EQ(prerollStart(coded(0x61616320, 44100, 1024), 10000), 8976); // 'aac ': one packet
    // Half a second is 22050 frames, which hold ten whole packets of 2048, so the start is 79520.
    EXPECT_EQ(prerollStart(coded(0x61616368, 44100, 2048), 100000),
              100000 - 10 * 2048);                                         // 'aach': half a second
    EXPECT_EQ(prerollStart(coded(0x616C6163, 44100, 4096), 10000), 10000); // 'alac'
}

TEST(ExtAFSource, Mp3AndAdtsFilesOfFfmpegDecodeLikeFfmpeg) {
    ScratchFolder dir;
    runIn(dir, "sox -n -r 44100 -b 16 -c 2 in.wav synth 2.2 sine 440 sine 550");
    runIn(dir, "ffmpeg -v error -i in.wav -c:a libmp3lame -metadata artist=A -metadata track=5/10 "
               "-metadata MOOD=calm in.mp3");
    runIn(dir, "ffmpeg -v error -i in.wav -c:a aac in.aac");
    for (const char* name : {"in.mp3", "in.aac"}) {
        SCOPED_TRACE(name);
        runIn(dir, std::string("ffmpeg -v error -y -i ") + name + " -f f32le ref.f32");
        auto ref = readBytes(dir.file("ref.f32"));
        ExtAFSource source(fileStream(dir.file(name)));
        const auto& format = source.getSampleFormat();
        EXPECT_EQ(format.mFormatFlags, kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked);
        EXPECT_EQ(format.mBytesPerFrame, 8u);
        source.seekTo(0);
        auto all = readAllBytes(source);
        EXPECT_EQ(all, ref);
        // The MP3 file's info frame gives the exact length; an ADTS stream has
        // no count of its own.
        EXPECT_EQ(source.length(), name[3] == 'm' ? ref.size() / 8 : kUnknownLength);

        // A seek lands on its frame of the same stream, after reading to the end.
        source.seekTo(50000);
        auto rest = readAllBytes(source);
        // An ASSERT, because the loop below uses the size of rest to index ref from byte 400000
        // on.
        ASSERT_EQ(rest.size(), ref.size() - 50000 * 8);
        float worst = 0;
        for (size_t i = 0; i < rest.size() / 4; ++i) {
            float x, y;
            std::memcpy(&x, rest.data() + 4 * i, 4);
            std::memcpy(&y, ref.data() + 50000 * 8 + 4 * i, 4);
            worst = std::max(worst, std::fabs(x - y));
        }
        // AAC's noise substitution draws from a generator that starting
        // over does not reset: near, not equal. MPEG audio is exact.
        EXPECT_LT(worst, name[3] == 'm' ? 1e-9f : 1e-2f);
    }
    ExtAFSource mp3(fileStream(dir.file("in.mp3")));
    EXPECT_EQ(mp3.getTags().at("artist"), "A");
    EXPECT_EQ(mp3.getTags().at("track number"), "5/10");
    EXPECT_EQ(mp3.getTags().at("MOOD"), "calm");
    ASSERT_NE(mp3.getChannels(), nullptr);
    EXPECT_EQ(*mp3.getChannels(), (ChannelLayout{1, 2}));

    // From a pipe, read from where it stands.
    FedPipe pipe(readBytes(dir.file("in.mp3")));
    ExtAFSource piped(pipe.stream());
    piped.seekTo(0);
    // Without seeking, the demuxer cannot use the info frame's gapless
    // counts: the frames come untrimmed, within a packet or two.
    const size_t frames = readAllBytes(piped).size() / 8;
    // The length known to the seekable source is the floor, since untrimmed output cannot be
    // shorter; two packets, 2304 frames, are the slack.
    EXPECT_GE(frames, mp3.length());
    EXPECT_LE(frames, mp3.length() + 2 * 1152);
}

TEST(ExtAFSource, AiffDecodesToItsSamplesWithItsTags) {
    ScratchFolder dir;
    runIn(dir,
          "sox -n -r 48000 -b 24 -c 1 in.wav synth 0.5 whitenoise vol 0.5 && sox in.wav -t s24 -L in.raw");
    runIn(dir, "ffmpeg -v error -i in.wav -c:a pcm_s24be -metadata artist=B -write_id3v2 1 in.aiff");
    ExtAFSource source(fileStream(dir.file("in.aiff")));
    EXPECT_EQ(source.getSampleFormat().mBitsPerChannel, 24u);
    EXPECT_EQ(source.length(), 24000u);
    EXPECT_EQ(source.getTags().at("artist"), "B");
    source.seekTo(0);
    auto all = readAllBytes(source);
    auto raw = readBytes(dir.file("in.raw"));
    // Three-byte raw samples come back high-aligned in four-byte containers, so raw 01 02 03 reads
    // as 0x03020100.
    ASSERT_EQ(all.size(), raw.size() / 3 * 4);
    for (size_t i = 0; i < raw.size() / 3; ++i)
        ASSERT_EQ(le32(all, 4 * i), uint32_t(raw[3 * i]) << 8 | uint32_t(raw[3 * i + 1]) << 16 |
                                        uint32_t(raw[3 * i + 2]) << 24);
    // Seeking back after reading to the end must land on the exact frame. With one channel a frame
    // is four bytes and fits in sample.
    source.seekTo(12345);
    uint32_t sample = 0;
    ASSERT_EQ(source.readSamples(&sample, 1), 1u);
    EXPECT_EQ(sample, le32(all, 4 * 12345));
}

TEST(ExtAFSource, OtherCodingsAndJunkAreRefused) {
    ScratchFolder dir;
    runIn(dir, "sox -n -r 8000 -c 1 in.wav synth 0.1 sine 440 && flac -s -o in.flac in.wav");
    // The FLAC file gets past opening and is turned down for its coding, while the junk below
    // fails at opening; the two messages tell the cases apart.
    EXPECT_EQ(errorOf([&] { ExtAFSource source(fileStream(dir.file("in.flac"))); }),
              "Not supported input format");
    writeBytes(dir.file("junk"), std::vector<uint8_t>(100, 0x11));
    EXPECT_EQ(errorOf([&] { ExtAFSource source(fileStream(dir.file("junk"))); }),
              "avformat_open_input() failed");
}
