// The CAF sink through a walk of the chunks it writes: descriptions, layouts,
// cookies, tags, data sizes and packet tables, on disk files and pipes.
#include "encoders/sinks/caf/caf_sink.h"
#include "encoders/sources/stream_format.h"
#include "encoders/sources/tests/support/test_files.h"
#include "support/box_walk.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Small CAF files are written through the sink, read back as bytes and split into chunks, whose
// order, sizes and fields the tests then check by offset. A chunk keeps the size field as it was
// written beside the body that was found, because the two differ in a stream whose data size is
// left at all ones. The sink is used in a fixed order: tags, header, samples, finish, and then
// destruction before anything is read back.
struct Chunk {
    std::string type;
    uint64_t size;
    std::string body;
};

// The chunks after the 8-byte file header; a size of -1 runs to the end.
std::vector<Chunk> chunksOf(const std::string& bytes) {
    std::vector<Chunk> chunks;
    size_t at = 8;
    while (at + 12 <= bytes.size()) {
        Chunk c{bytes.substr(at, 4), be(bytes, at + 4, 8), {}};
        // A chunk header takes 12 bytes, four of type and eight of size. The size of all ones is
        // replaced by the bytes that remain, which also ends the walk after that chunk.
        const size_t length = c.size == ~uint64_t(0) ? bytes.size() - at - 12 : size_t(c.size);
        c.body = bytes.substr(at + 12, length);
        chunks.push_back(c);
        at += 12 + length;
    }
    return chunks;
}

// The result points into the caller's vector, so the vector must outlive it. It is the first chunk
// of that type, or null when there is none.
const Chunk* find(const std::vector<Chunk>& chunks, const std::string& type) {
    for (const auto& c : chunks)
        if (c.type == type) return &c;
    return nullptr;
}

std::string readText(const std::string& path) {
    auto bytes = readBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

AudioStreamBasicDescription alacFormat() {
    AudioStreamBasicDescription f;
    f.mSampleRate = 44100;
    f.mFormatID = fourcc("alac");
    f.mFormatFlags = 1;
    f.mFramesPerPacket = 4096;
    f.mChannelsPerFrame = 2;
    return f;
}

} // namespace

TEST(CAFSink, PcmDescriptionsLayoutTagsAndDataSize) {
    struct Case {
        AudioStreamBasicDescription format;
        uint32_t flags;
        uint32_t bytesPerPacket;
        size_t bytesPerFrameWritten;
    };
    // In the file's flags, 1 marks float and 2 marks little-endian samples. The third case holds
    // 24-bit samples in 32-bit containers and is written packed, so a stereo frame shrinks to 6
    // bytes.
    const Case cases[] = {
        {makeLPCMDescription(44100, 2, 16, kAudioFormatFlagIsSignedInteger), 2, 4, 4},
        {makeLPCMDescription(44100, 2, 32, kAudioFormatFlagIsFloat), 3, 8, 8},
        {makeLPCMDescriptionEx(44100, 2, 24, 32, kAudioFormatFlagIsSignedInteger,
                               kAudioFormatFlagIsAlignedHigh),
         2, 6, 6},
    };
    for (const Case& c : cases) {
        ScratchFolder dir;
        const std::string path = dir.file("p.caf");
        {
            CAFSink sink(path, c.format, 3, {});
            // Tags go in before writeHeader, since the information chunk stands ahead of the data.
            // The second title replaces the first, and the iTunes:SMPB entry does not reach the
            // file.
            sink.setTag("title", "first");
            sink.setTag("title", "second");
            sink.setTag("Artist", "A");
            sink.setTag("iTunes:SMPB", "dropped");
            sink.writeHeader();
            std::vector<uint8_t> block(10 * c.format.mBytesPerFrame, 0x11);
            sink.writeSamples(block.data(), block.size(), 10);
            sink.finishWrite({});
        }
        const auto chunks = chunksOf(readText(path));
        ASSERT_EQ(chunks.size(), 4u);
        EXPECT_EQ(chunks[0].type, "desc");
        EXPECT_EQ(be(chunks[0].body, 12, 4), c.flags);
        EXPECT_EQ(be(chunks[0].body, 16, 4), c.bytesPerPacket);
        EXPECT_EQ(be(chunks[0].body, 20, 4), 1u);
        EXPECT_EQ(chunks[1].type, "chan");
        // The layout 3 is stored as a channel bitmap: the tag 0x10000 says that the next field
        // holds the bits. The packet test below passes a real layout tag, which is stored directly
        // with a zero bitmap.
        EXPECT_EQ(be(chunks[1].body, 0, 4), 0x10000u);
        EXPECT_EQ(be(chunks[1].body, 4, 4), 3u);
        EXPECT_EQ(chunks[2].type, "info");
        // The explicit length is needed because the text contains NULs: 4 bytes of count, then 7 +
        // 2 + 6 + 7 for the two entries.
        EXPECT_EQ(chunks[2].body, std::string("\0\0\0\2Artist\0A\0title\0second\0", 26));
        EXPECT_EQ(chunks[3].type, "data");
        // The data chunk starts with a 4-byte edit count, so ten packed 24-bit stereo frames give
        // 4 + 60.
        EXPECT_EQ(chunks[3].size, 4 + 10 * c.bytesPerFrameWritten);
        EXPECT_EQ(find(chunks, "pakt"), nullptr);
    }
}

TEST(CAFSink, PacketsGetCookieLayoutAndPacketTable) {
    ScratchFolder dir;
    const std::string path = dir.file("a.caf");
    const std::vector<uint8_t> cookie(24, 7);
    {
        CAFSink sink(path, alacFormat(), 0x650002, cookie);
        sink.writeHeader();
        std::vector<uint8_t> packet(16384, 1);
        // The sizes sit at the steps of the packet table's variable-length numbers: 127 is the
        // last to fit one byte, 128 needs two and 16384 three. The empty packet is the short one,
        // with 100 frames.
        for (uint32_t size : {0u, 127u, 128u, 16384u})
            sink.writeSamples(packet.data(), size, size ? 4096 : 100);
        sink.finishWrite({});
    }
    const auto chunks = chunksOf(readText(path));
    ASSERT_NE(find(chunks, "chan"), nullptr);
    EXPECT_EQ(be(find(chunks, "chan")->body, 0, 4), 0x650002u);
    EXPECT_EQ(be(find(chunks, "chan")->body, 4, 4), 0u);
    ASSERT_NE(find(chunks, "kuki"), nullptr);
    EXPECT_EQ(find(chunks, "kuki")->body, std::string(24, 7));
    EXPECT_EQ(find(chunks, "data")->size, 4u + 127 + 128 + 16384);
    const Chunk* pakt = find(chunks, "pakt");
    ASSERT_NE(pakt, nullptr);
    EXPECT_EQ(be(pakt->body, 0, 8), 4u);                            // packets
    EXPECT_EQ(be(pakt->body, 8, 8), 3u * 4096 + 100);               // valid frames
    EXPECT_EQ(be(pakt->body, 16, 4), 0u);                           // priming
    EXPECT_EQ(be(pakt->body, 20, 4), 4u * 4096 - (3 * 4096 + 100)); // remainder
    // The table follows 24 bytes of counts. Each byte carries seven bits, with the top bit set on
    // all but a number's last byte: 128 becomes 81 00 and 16384 becomes 81 80 00.
    EXPECT_EQ(hexOf(pakt->body.substr(24)), hexOf(std::string("\x00\x7F\x81\x00\x81\x80\x00", 7)));
}

TEST(CAFSink, PipesTakePcmOnly) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::shared_ptr<FILE> writer(fdopen(fds[1], "wb"), std::fclose);
    // The refusal comes from the constructor, before any byte is written, so the same pipe can
    // still carry the PCM stream below.
    EXPECT_EQ(errorOf([&] { CAFSink sink(writer, alacFormat(), 0, {}); }),
              "piped output of CAF is only available for LPCM");
    EXPECT_EQ(errorOf([&] { CAFSink sink("-", alacFormat(), 0, {}); }),
              "piped output of CAF is only available for LPCM");
    {
        CAFSink sink(writer, makeLPCMDescription(8000, 1, 16, kAudioFormatFlagIsSignedInteger), 0, {});
        sink.writeHeader();
        int16_t samples[4] = {1, 2, 3, 4};
        sink.writeSamples(samples, sizeof samples, 4);
        sink.finishWrite({});
    }
    // The write end must be closed before the loop below, or read would wait for more data and
    // never report the end.
    writer.reset();
    std::string bytes;
    char buffer[256];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, size_t(n));
    close(fds[0]);
    const auto chunks = chunksOf(bytes);
    // With layout 0 and no tags, just the description and the data remain.
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[1].size, ~uint64_t(0)); // a stream cannot be patched
    EXPECT_EQ(chunks[1].body.size(), 4u + 8);
}
