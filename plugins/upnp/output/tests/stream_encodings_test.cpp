/*
 * Checks the headers and formats in which audio is streamed to a renderer. WAV headers are written
 * into memory, compared field by field at fixed offsets, and then given to ffprobe with some
 * silence behind them, so a header has to satisfy both the expected bytes and an independent
 * reader. Raw PCM is checked for its MIME types and paths, and for the byte order after a trip
 * through a pipe and the swapping reader. The header test needs ffprobe on the search path.
 */
#include "plugins/upnp/output/stream_encodings.h"

#include "foundation/kv/tests/support/temp_folder.h"
#include "plugins/upnp/output/multi_read_pipe.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using KV::UPnP::pcmFormat;

// Joins all writes into one buffer, so the header can be read by offset however many writes
// produced it.
class byteSink : public KV::streamOut {
public:
    void write(const void* buffer, std::size_t n) override {
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        data.insert(data.end(), bytes, bytes + n);
    }
    std::vector<uint8_t> data;
};

// WAV fields are little-endian: 44 AC 00 00 reads as 0xAC44, which is 44100. Each byte is widened
// before the shift, since a high byte shifted by 24 would not fit a signed int. The caller makes
// sure that four bytes are there.
uint32_t u32At(const std::vector<uint8_t>& b, std::size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint32_t u16At(const std::vector<uint8_t>& b, std::size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8;
}

// What ffprobe says of a header followed by a little silence.
std::string probe(const std::string& folder, const std::vector<uint8_t>& header, const pcmFormat& format) {
    const std::string path = folder + "/h.wav";
    {
        // The inner scope closes the file, and so flushes it, before ffprobe opens it. The same
        // path is used for every case; opening it truncates the previous header.
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
        // 4410 frames, for example 17640 bytes of 16-bit stereo. 8-bit WAV samples are unsigned,
        // so their silence is 0x80 and not 0.
        const std::vector<char> silence(format.frameSize() * 4410,
                                        format.bitsPerSample == 8 ? char(0x80) : 0);
        file.write(silence.data(), std::streamsize(silence.size()));
    }
    // Error output is merged into the result, so a failed expectation prints ffprobe's own
    // complaint.
    const std::string command = "ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of "
                                "default=nw=1 '" +
                                path + "' 2>&1";
    std::string out;
    // If the command cannot be started the result stays empty, and the searches in the test then
    // fail.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        ::pclose(pipe);
    }
    return out;
}

TEST(UpnpWavHeader, FormsSizesAndWhatFfprobeReads) {
    struct headerCase {
        const char* name;
        pcmFormat format;
        bool zeroLength;
        std::size_t size;
        uint32_t riffSize;
        uint32_t dataSize;
        const char* codec;
    };
    // 46 bytes are 12 for RIFF and WAVE, 8 + 18 for the format chunk and 8 for the data chunk's
    // header. The long form has a 40-byte format chunk and comes to 68. Here the short form goes
    // with mono on mask 0x4 and stereo on 0x3; mono on 0x1 already needs the long one.
    const std::vector<headerCase> cases = {
        {"mono front centre", {44100, 16, 1, 0x4, false}, false, 46, 0xFFFFFFF6u, 0xFFFFFFD0u, "pcm_s16le"},
        {"stereo", {48000, 24, 2, 0x3, false}, false, 46, 0xFFFFFFF6u, 0xFFFFFFD0u, "pcm_s24le"},
        {"mono front left", {44100, 16, 1, 0x1, false}, false, 68, 0xFFFFFFF6u, 0xFFFFFFBAu, "pcm_s16le"},
        {"six channels", {48000, 16, 6, 0x3F, false}, false, 68, 0xFFFFFFF6u, 0xFFFFFFBAu, "pcm_s16le"},
        {"float stereo", {96000, 32, 2, 0x3, true}, false, 46, 0xFFFFFFF6u, 0xFFFFFFD0u, "pcm_f32le"},
        {"float six channels", {48000, 32, 6, 0x3F, true}, false, 68, 0xFFFFFFF6u, 0xFFFFFFBAu, "pcm_f32le"},
        {"8-bit", {22050, 8, 2, 0x3, false}, false, 46, 0xFFFFFFF6u, 0xFFFFFFD0u, "pcm_u8"},
        {"zero length", {44100, 16, 2, 0x3, false}, true, 46, 0, 0, "pcm_s16le"},
        {"zero length extensible", {44100, 16, 6, 0x3F, false}, true, 68, 0, 0, "pcm_s16le"},
    };
    kvtest::tempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        byteSink sink;
        KV::UPnP::wavStreamHeader(sink, c.format, c.zeroLength);
        const auto& h = sink.data;
        // An assertion, because the reads below take their offsets for granted.
        ASSERT_EQ(h.size(), c.size);
        EXPECT_EQ(KV::UPnP::wavStreamHeaderSize(c.format), c.size);
        EXPECT_EQ(std::string(h.begin(), h.begin() + 4), "RIFF");
        EXPECT_EQ(u32At(h, 4), c.riffSize);
        EXPECT_EQ(std::string(h.begin() + 8, h.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(u16At(h, 22), c.format.channels);
        EXPECT_EQ(u32At(h, 24), c.format.sampleRate);
        // Bytes per second, for example 48000 * 6 = 288000 for 24-bit stereo.
        EXPECT_EQ(u32At(h, 28), c.format.sampleRate * c.format.frameSize());
        EXPECT_EQ(u16At(h, 32), c.format.frameSize());
        // The data chunk's header is the last 8 bytes in both forms, so it is found from the end.
        EXPECT_EQ(std::string(h.end() - 8, h.end() - 4), "data");
        EXPECT_EQ(u32At(h, h.size() - 4), c.dataSize);
        // The RIFF size leaves out its own 8 bytes, so the whole stream is declared as 2^32 - 2
        // bytes. The data size is that less the header: 0xFFFFFFFE - 46 = 0xFFFFFFD0, and with 68
        // it is 0xFFFFFFBA.
        if (!c.zeroLength) EXPECT_EQ(8u + c.riffSize, 4294967294u);
        // In the long form the tag at offset 20 is the same for integer and float samples. The
        // difference moves to offset 44, and the channel mask is stored at 40.
        if (h.size() == 68) {
            EXPECT_EQ(u16At(h, 20), 0xFFFEu);
            EXPECT_EQ(u32At(h, 40), c.format.channelMask);
            const uint8_t tail[] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
            EXPECT_EQ(u32At(h, 44), c.format.isFloat ? 3u : 1u);
            EXPECT_TRUE(std::equal(std::begin(tail), std::end(tail), h.begin() + 48));
        } else {
            EXPECT_EQ(u16At(h, 20), c.format.isFloat ? 3u : 1u);
        }
        const std::string seen = probe(folder.path(), h, c.format);
        EXPECT_NE(seen.find(std::string("codec_name=") + c.codec), std::string::npos) << seen;
        EXPECT_NE(seen.find("sample_rate=" + std::to_string(c.format.sampleRate)), std::string::npos) << seen;
        EXPECT_NE(seen.find("channels=" + std::to_string(c.format.channels)), std::string::npos) << seen;
    }
}

// Only 16-bit integer samples get the L16 type; the other sizes and float get x- types. The
// channel mask does not appear in the type or the path.
TEST(UpnpLpcm, TypesAndPaths) {
    EXPECT_EQ(KV::UPnP::lpcmMimeType({44100, 16, 2, 0x3, false}), "audio/L16;rate=44100;channels=2");
    EXPECT_EQ(KV::UPnP::lpcmMimeType({48000, 24, 1, 0x4, false}), "audio/x-int24;rate=48000;channels=1");
    EXPECT_EQ(KV::UPnP::lpcmMimeType({96000, 32, 2, 0x3, true}), "audio/x-float32;rate=96000;channels=2");
    EXPECT_EQ(KV::UPnP::lpcmMimeType({8000, 8, 2, 0x3, false}), "audio/x-int8;rate=8000;channels=2");
    EXPECT_EQ(KV::UPnP::lpcmStreamPath({48000, 24, 2, 0x3, false}), "/stream.l24");
    EXPECT_EQ(KV::UPnP::lpcmStreamPath({44100, 16, 2, 0x3, false}), "/stream.l16");
    EXPECT_EQ(KV::UPnP::lpcmStreamPath({96000, 32, 2, 0x3, true}), "/stream.floatpcm");
}

TEST(UpnpLpcm, SamplesAreSentBigEndianAlsoWhenSplitAcrossWrites) {
    auto pipe = std::make_shared<KV::multiReadPipeImpl>();
    KV::multiReadPipeReader reader(pipe, KV::multiReadPipeImpl::oldest);
    const auto body = KV::UPnP::byteSwapReader(3, reader);
    // The writes cut the 3-byte samples on purpose: two bytes, then one that completes the first
    // sample, a whole second sample and the first byte of a third.
    const uint8_t first[] = {0x01, 0x02};
    const uint8_t second[] = {0x03, 0x11, 0x12, 0x13, 0x21};
    pipe->write(first, sizeof first);
    uint8_t out[16] = {};
    // Half a sample is held back, not sent.
    EXPECT_EQ(body->readAvailable(out, sizeof out), 0u);
    pipe->write(second, sizeof second);
    pipe->write("\x22\x23", 2);
    // Closing marks the end, so the read below, which asks for 16 bytes, can return the 9 that
    // exist.
    pipe->close();
    ASSERT_EQ(body->read(out, sizeof out), 9u);
    // Each group of three comes out reversed: 01 02 03 becomes 03 02 01.
    const uint8_t expected[] = {0x03, 0x02, 0x01, 0x13, 0x12, 0x11, 0x23, 0x22, 0x21};
    EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), out));
}

} // namespace
