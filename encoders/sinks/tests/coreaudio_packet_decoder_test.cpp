/*
 * Drives CoreAudioPacketDecoder with MP3, ALAC and AAC packets and checks frame counts, output
 * formats and, for ALAC, exact sample values. A coded format goes into the constructor, the sample
 * format is read back, setMagicCookie passes the codec configuration where a test has one, and
 * packets then go through decode one at a time. The packets come out of files that ffmpeg and sox
 * write into a ScratchFolder, so those tools must be installed.
 */
#include "encoders/sinks/codec/coreaudio_packet_decoder.h"
#include "encoders/sources/tests/support/test_files.h"
#include "support/box_walk.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// Packs id big-endian, so "alac" becomes 0x616C6163; the uint8_t casts keep a character above 0x7F
// from sign-extending over the other bytes. id must hold at least four characters.
AudioStreamBasicDescription coded(const char* id, double rate, uint32_t channels, uint32_t framesPerPacket,
                                  uint32_t flags = 0) {
    AudioStreamBasicDescription format;
    format.mSampleRate = rate;
    format.mFormatID = uint32_t(uint8_t(id[0])) << 24 | uint32_t(uint8_t(id[1])) << 16 |
                       uint32_t(uint8_t(id[2])) << 8 | uint8_t(id[3]);
    format.mFormatFlags = flags;
    format.mFramesPerPacket = framesPerPacket;
    format.mChannelsPerFrame = channels;
    return format;
}

// MPEG-1 layer III frames of a file without tags or an info frame.
std::vector<std::string> mp3Frames(const std::vector<uint8_t>& file) {
    static const int kBitRates[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int kRates[] = {44100, 48000, 32000};
    std::vector<std::string> frames;
    size_t at = 0;
    while (at + 4 <= file.size() && file[at] == 0xFF && (file[at + 1] & 0xE0) == 0xE0) {
        int bitRate = kBitRates[file[at + 2] >> 4] * 1000;
        int rate = kRates[(file[at + 2] >> 2) & 3];
        // Integer division drops the fraction before the padding bit is added: 128000 bit/s at
        // 44100 Hz gives 417 bytes, or 418 with padding. A wrong size would miss the next sync and
        // end the loop early.
        size_t size = size_t(144 * bitRate / rate + ((file[at + 2] >> 1) & 1));
        frames.emplace_back(reinterpret_cast<const char*>(file.data() + at),
                            std::min(size, file.size() - at));
        at += size;
    }
    return frames;
}

size_t decodeAll(CoreAudioPacketDecoder& decoder, const std::vector<TrackPacket>& packets,
                 std::vector<uint8_t>* all) {
    std::vector<uint8_t> out;
    size_t frames = 0;
    for (const auto& p : packets) {
        size_t n = decoder.decode(p.bytes.data(), p.bytes.size(), &out);
        all->insert(all->end(), out.begin(),
                    out.begin() + long(n * decoder.getSampleFormat().mBytesPerFrame));
        frames += n;
    }
    return frames;
}

} // namespace

TEST(CoreAudioPacketDecoder, MP3PacketsGiveOnePacketOfFloatFramesEach) {
    ScratchFolder dir;
    // Without a Xing frame and an ID3v2 tag the first audio frame sits at byte 0, where mp3Frames
    // looks for its first sync.
    runIn(dir,
          "ffmpeg -v error -f lavfi -i 'sine=frequency=440:sample_rate=44100' -t 1 -ac 2 -c:a libmp3lame "
          "-b:a 128k -write_xing 0 -id3v2_version 0 -f mp3 in.mp3");
    auto frames = mp3Frames(readBytes(dir.file("in.mp3")));
    ASSERT_GT(frames.size(), 10u);
    CoreAudioPacketDecoder decoder(coded(".mp3", 44100, 2, 1152));
    const auto& format = decoder.getSampleFormat();
    EXPECT_EQ(format.mFormatFlags, kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked);
    EXPECT_EQ(format.mBitsPerChannel, 32u);
    EXPECT_EQ(format.mBytesPerFrame, 8u);
    std::vector<uint8_t> out;
    float peak = 0;
    for (const auto& frame : frames) {
        ASSERT_EQ(decoder.decode(frame.data(), frame.size(), &out), 1152u);
        EXPECT_EQ(out.size(), 1152u * 8);
        std::vector<float> samples(out.size() / 4);
        std::memcpy(samples.data(), out.data(), out.size());
        for (float s : samples)
            peak = std::max(peak, std::fabs(s));
    }
    // The lavfi sine peaks at 1/8 of full scale, so the floor tells sound from silence; the
    // ceiling catches samples left at integer scale.
    EXPECT_GT(peak, 0.05f);
    EXPECT_LE(peak, 1.0f);
}

TEST(CoreAudioPacketDecoder, ALACDecodesToTheSourceHighInItsContainers) {
    ScratchFolder dir;
    runIn(dir,
          "sox -n -r 44100 -b 24 -c 2 in.wav synth 0.5 whitenoise vol 0.5 && sox in.wav -t s24 -L in.raw");
    runIn(dir, "ffmpeg -v error -i in.wav -c:a alac in.m4a");
    auto track = m4aTrack(dir.file("in.m4a"));
    ASSERT_FALSE(track.config.empty());
    CoreAudioPacketDecoder decoder(coded("alac", 44100, 2, 4096, 3));
    EXPECT_EQ(decoder.getSampleFormat().mBitsPerChannel, 24u);
    EXPECT_EQ(decoder.getSampleFormat().mFormatFlags,
              kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsAlignedHigh);
    decoder.setMagicCookie(track.config);
    std::vector<uint8_t> all;
    decodeAll(decoder, track.packets, &all);
    auto raw = readBytes(dir.file("in.raw"));
    // Compares sample counts, four bytes each against three: half a second of stereo is 44100
    // samples, with no padding at either end.
    ASSERT_EQ(all.size() / 4, raw.size() / 3);
    for (size_t i = 0; i < raw.size() / 3; ++i) {
        // Raw bytes 01 02 03 are expected as 0x03020100: the 24 bits sit at the top and the low
        // byte is zero.
        uint32_t expected =
            uint32_t(raw[3 * i]) << 8 | uint32_t(raw[3 * i + 1]) << 16 | uint32_t(raw[3 * i + 2]) << 24;
        ASSERT_EQ(le32(all, 4 * i), expected) << i;
    }
}

TEST(CoreAudioPacketDecoder, HEStreamRunsOnePacketBehindAndAgainAfterReset) {
    ScratchFolder dir;
    runIn(dir,
          "ffmpeg -v error -f lavfi -i 'sine=frequency=440:sample_rate=22050' -t 1 -ac 2 -c:a aac in.m4a");
    auto track = m4aTrack(dir.file("in.m4a"));
    ASSERT_GT(track.packets.size(), 5u);
    // LC packets at 22050 Hz with a configuration that signals the extension
    // at twice the rate.
    CoreAudioPacketDecoder decoder(coded("aach", 44100, 2, 2048));
    EXPECT_EQ(decoder.getSampleFormat().mSampleRate, 44100);
    decoder.setMagicCookie({0x2B, 0x92, 0x08, 0x00});
    std::vector<uint8_t> out;
    const auto& first = track.packets[0].bytes;
    EXPECT_EQ(decoder.decode(first.data(), first.size(), &out), 0u);
    // Packet i pushes out the frames of packet i - 1, so these calls return full packets while the
    // last one fed stays inside.
    for (size_t i = 1; i < 4; ++i)
        EXPECT_EQ(decoder.decode(track.packets[i].bytes.data(), track.packets[i].bytes.size(), &out), 2048u);
    // Reset drops the held packet; otherwise the next decode would return 2048 frames of old
    // audio.
    decoder.reset();
    EXPECT_EQ(decoder.decode(first.data(), first.size(), &out), 0u);
    EXPECT_EQ(decoder.decode(first.data(), first.size(), &out), 2048u);
    // An empty packet drains the packet still held inside.
    EXPECT_EQ(decoder.decode(nullptr, 0, &out), 2048u);
}

TEST(CoreAudioPacketDecoder, LCStreamWithItsEsdsDecodesEveryPacket) {
    ScratchFolder dir;
    runIn(dir,
          "ffmpeg -v error -f lavfi -i 'sine=frequency=1000:sample_rate=48000' -t 1 -ac 1 -c:a aac in.m4a");
    auto track = m4aTrack(dir.file("in.m4a"));
    ASSERT_FALSE(track.config.empty());
    CoreAudioPacketDecoder decoder(coded("aac ", 48000, 1, 1024));
    decoder.setMagicCookie(track.config);
    std::vector<uint8_t> all;
    // The count includes the encoder's priming and padding: the decoder trims nothing, and its
    // first packet already yields 1024 frames.
    EXPECT_EQ(decodeAll(decoder, track.packets, &all), track.packets.size() * 1024);
}

TEST(CoreAudioPacketDecoder, RefusesWhatTheBackEndDoesNotDecode) {
    EXPECT_EQ(errorOf([] { CoreAudioPacketDecoder(coded("opus", 48000, 2, 960)); }),
              "Not supported input codec");
    EXPECT_EQ(errorOf([] { CoreAudioPacketDecoder(coded("alac", 44100, 2, 4096, 5)); }),
              "Not supported input codec");
    // Flags value 1 is accepted where 5 was not. Construction stays outside the lambda, so the
    // error has to come from the three-byte cookie.
    CoreAudioPacketDecoder alac(coded("alac", 44100, 2, 4096, 1));
    EXPECT_NE(errorOf([&] { alac.setMagicCookie({1, 2, 3}); }), "");
}
