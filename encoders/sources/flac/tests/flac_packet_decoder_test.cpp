/*
 * Checks packet decoding against streams made on the spot with the sox and flac command-line
 * tools. Each Ogg FLAC file is split into its metadata, given to the decoder as the cookie, and
 * its frames, decoded one per call. The results are compared with sox's raw output, with sample
 * counts worked out by hand, or with the exact text of the exception.
 */
#include "encoders/sources/flac/flac_packet_decoder.h"

#include "encoders/sources/tests/support/ogg_packets.h"
#include "encoders/sources/tests/support/test_files.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

// Copies instead of casting the pointer, so the bytes are never accessed as another type.
std::vector<int32_t> samplesOf(const std::vector<uint8_t>& bytes) {
    std::vector<int32_t> samples(bytes.size() / 4);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    return samples;
}

// Decodes every frame of the stream; the samples in order.
std::vector<int32_t> decodeAll(FLACPacketDecoder& decoder, const OggFlacStream& stream) {
    std::vector<int32_t> all;
    // Shared by all frames: decode resizes it to fit each one.
    std::vector<uint8_t> out;
    for (const auto& frame : stream.frames) {
        size_t n = decoder.decode(frame.data(), frame.size(), &out);
        EXPECT_EQ(n * decoder.getSampleFormat().mBytesPerFrame, out.size());
        auto samples = samplesOf(out);
        all.insert(all.end(), samples.begin(), samples.end());
    }
    return all;
}

} // namespace

TEST(FLACPacketDecoder, Decodes24BitFramesHighInTheirContainers) {
    ScratchFolder dir;
    // 0.3 s at 48000 Hz is 14400 frames, or 12.5 blocks of 1152, so a shorter last block is
    // covered too.
    runIn(dir, "sox -n -r 48000 -b 24 -c 2 in.wav synth 0.3 whitenoise vol 0.5");
    runIn(dir, "flac -s --ogg -b 1152 -o in.oga in.wav && sox in.wav -t s24 -L in.raw");
    auto stream = oggFlacStream(readBytes(dir.file("in.oga")));
    FLACPacketDecoder decoder;
    decoder.setMagicCookie(stream.metadata);
    // The characters 'f', 'L', 'a', 'C' with the first in the highest byte.
    EXPECT_EQ(decoder.inputFormat.mFormatID, 0x664C6143u);
    EXPECT_EQ(decoder.inputFormat.mSampleRate, 48000);
    EXPECT_EQ(decoder.inputFormat.mChannelsPerFrame, 2u);
    EXPECT_EQ(decoder.inputFormat.mFramesPerPacket, 1152u);
    const auto& format = decoder.getSampleFormat();
    EXPECT_EQ(format.mBitsPerChannel, 24u);
    EXPECT_EQ(format.mBytesPerFrame, 8u);
    EXPECT_EQ(format.mFormatFlags, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsAlignedHigh);

    auto raw = readBytes(dir.file("in.raw"));
    std::vector<int32_t> expected;
    // Places three little-endian bytes in bits 8 to 31: 56 34 12 (hex) becomes 0x12345600, with
    // the low byte zero.
    for (size_t i = 0; i + 3 <= raw.size(); i += 3)
        expected.push_back(static_cast<int32_t>(uint32_t(raw[i]) << 8 | uint32_t(raw[i + 1]) << 16 |
                                                uint32_t(raw[i + 2]) << 24));
    EXPECT_EQ(decodeAll(decoder, stream), expected);
}

TEST(FLACPacketDecoder, VariableBlockSizeGivesNoFramesPerPacket) {
    ScratchFolder dir;
    runIn(dir, "sox -n -r 44100 -b 16 -c 1 in.wav synth 0.1 sine 440 && flac -s --ogg -o in.oga in.wav");
    auto stream = oggFlacStream(readBytes(dir.file("in.oga")));
    // STREAMINFO's minimum block size (after the 4-byte block header) lowered.
    stream.metadata[4] = 0;
    // The field is big-endian, so 0 and 16 mean 16. The maximum is left alone, and the two now
    // differ.
    stream.metadata[5] = 16;
    FLACPacketDecoder decoder;
    decoder.setMagicCookie(stream.metadata);
    EXPECT_EQ(decoder.inputFormat.mFramesPerPacket, 0u);
    // 0.1 s at 44100 Hz in mono; the changed minimum does not disturb the decoding itself.
    EXPECT_EQ(decodeAll(decoder, stream).size(), 4410u);
}

TEST(FLACPacketDecoder, FrameOfAnotherChannelCountFailsTheDecode) {
    ScratchFolder dir;
    runIn(dir, "sox -n -r 44100 -b 16 -c 2 st.wav synth 0.1 sine 440 && flac -s --ogg -o st.oga st.wav");
    runIn(dir,
          "sox -n -r 44100 -b 16 -c 1 mono.wav synth 0.1 sine 440 && flac -s --ogg -o mono.oga mono.wav");
    auto stereo = oggFlacStream(readBytes(dir.file("st.oga")));
    auto mono = oggFlacStream(readBytes(dir.file("mono.oga")));
    FLACPacketDecoder decoder;
    decoder.setMagicCookie(stereo.metadata);
    std::vector<uint8_t> out;
    // The mono frame is intact, but its channel count differs from the stereo cookie, so
    // appendFLACBlock aborts and the libFLAC call fails.
    EXPECT_EQ(errorOf([&] { decoder.decode(mono.frames[0].data(), mono.frames[0].size(), &out); }),
              "m_module.stream_decoder_process_single(m_decoder.get())");
}

TEST(FLACPacketDecoder, RefusesMetadataThatIsNotFLAC) {
    FLACPacketDecoder decoder;
    // After the marker, libFLAC reads a block header whose length is 0xEEEEEE, about 15.6 million
    // bytes. Only 60 bytes remain, so the input runs out inside the block.
    std::vector<uint8_t> junk(64, 0xEE);
    EXPECT_EQ(errorOf([&] { decoder.setMagicCookie(junk); }), "st");
}
