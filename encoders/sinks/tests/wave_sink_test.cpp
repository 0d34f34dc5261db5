// WAV and RF64 headers and data as written to disk files, pipes and a stream
// that stands for a file of more than 4 GiB.
#include "encoders/sinks/wave_sink.h"

#include "encoders/sources/stream_format.h"
#include "encoders/sources/tests/support/test_files.h"

#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace {

using Bytes = std::vector<uint8_t>;

// The valid bits sit at the top of a 32-bit container: a 16-bit sample occupies the upper half and
// the lower half is padding.
AudioStreamBasicDescription intInput(uint32_t channels, uint32_t bits) {
    return makeLPCMDescriptionEx(44100, channels, bits, 32, kAudioFormatFlagIsSignedInteger,
                                 kAudioFormatFlagIsAlignedHigh);
}

AudioStreamBasicDescription floatInput(uint32_t channels) {
    return makeLPCMDescriptionEx(44100, channels, 32, 32, kAudioFormatFlagIsFloat);
}

// Failure to open throws, so callers never get a null file. The file is closed when the last
// holder lets go.
std::shared_ptr<FILE> openFile(const std::string& path, const char* mode = "wb") {
    FILE* f = std::fopen(path.c_str(), mode);
    if (!f) throw std::runtime_error("fopen " + path);
    return std::shared_ptr<FILE>(f, std::fclose);
}

// Samples in 32-bit containers: value i << 16 for a ramp.
std::vector<uint32_t> ramp(size_t n) {
    std::vector<uint32_t> out(n);
    // Counting starts at 1, so no sample is zero and a lost or shifted one shows. Written as 16
    // bits the ramp reads 1, 2, 3 and so on.
    for (size_t i = 0; i < n; ++i)
        out[i] = uint32_t(i + 1) << 16;
    return out;
}

class WaveSinkFiles : public ::testing::Test {
protected:
    // A frame count of -1 means the length is unknown. The number of samples should be a multiple
    // of the channel count, because the division drops an incomplete last frame.
    Bytes write(const AudioStreamBasicDescription& format, int64_t frameCount, std::vector<uint32_t> samples,
                uint32_t mask = 0) {
        std::string path = m_scratch.file("out" + std::to_string(m_count++) + ".wav");
        {
            // The sink and its file go away at the end of this block, so everything has reached
            // the disk before the bytes are read back.
            WaveSink sink(openFile(path), frameCount, format, mask);
            size_t frames = samples.size() / format.mChannelsPerFrame;
            sink.writeSamples(samples.data(), frames * format.mBytesPerFrame, frames);
            sink.finishWrite();
        }
        return readBytes(path);
    }
    ScratchFolder m_scratch;
    int m_count = 0;
};

TEST_F(WaveSinkFiles, UnknownLengthOnDiskReservesRoomAndPatchesSizes) {
    Bytes b = write(intInput(2, 16), -1, ramp(8));
    // The header is 12 bytes of RIFF, 36 of reserved room, 24 of format and 8 of data header, 80
    // in all; four frames of 4 bytes follow.
    ASSERT_EQ(b.size(), 80u + 16);
    EXPECT_EQ(chunkId(b, 0), "RIFF");
    EXPECT_EQ(le32(b, 4), b.size() - 8);
    EXPECT_EQ(chunkId(b, 8), "WAVE");
    // The reserved chunk has the same place and the same 28-byte body as the ds64 chunk of an RF64
    // file, so it can be turned into one without moving any audio.
    EXPECT_EQ(chunkId(b, 12), "JUNK");
    EXPECT_EQ(le32(b, 16), 28u);
    EXPECT_EQ(chunkId(b, 48), "fmt ");
    EXPECT_EQ(le32(b, 52), 16u);
    EXPECT_EQ(le16(b, 56), 1);          // PCM
    EXPECT_EQ(le16(b, 58), 2);          // channels
    EXPECT_EQ(le32(b, 60), 44100u);     // rate
    EXPECT_EQ(le32(b, 64), 44100u * 4); // bytes per second
    EXPECT_EQ(le16(b, 68), 4);          // block align
    EXPECT_EQ(le16(b, 70), 16);
    EXPECT_EQ(chunkId(b, 72), "data");
    EXPECT_EQ(le32(b, 76), 16u);
    EXPECT_EQ(le16(b, 80), 1); // the high halves of the containers
    EXPECT_EQ(le16(b, 94), 8);
}

TEST_F(WaveSinkFiles, KnownLengthWritesExactSizesUpFront) {
    Bytes b = write(intInput(2, 16), 4, ramp(8));
    // With the length known nothing is reserved: 12 + 24 + 8 = 44 bytes of header, and a RIFF size
    // of 60 - 8 = 52.
    ASSERT_EQ(b.size(), 44u + 16);
    EXPECT_EQ(chunkId(b, 12), "fmt ");
    EXPECT_EQ(chunkId(b, 36), "data");
    EXPECT_EQ(le32(b, 40), 16u);
    EXPECT_EQ(le32(b, 4), 52u);
}

TEST_F(WaveSinkFiles, ExtensibleFormatsGainAFactChunk) {
    // Each case has one reason for the extensible form: more than 16 bits, float samples, or more
    // than two channels. The last one stores 20 valid bits in 24-bit samples, so bits and
    // validBits differ.
    struct Case {
        const char* name;
        AudioStreamBasicDescription format;
        uint16_t bits, validBits, blockAlign;
        uint8_t subFormat;
    } cases[] = {
        {"24-bit stereo", intInput(2, 24), 24, 24, 6, 1},
        {"float stereo", floatInput(2), 32, 32, 8, 3},
        {"16-bit three channels", intInput(3, 16), 16, 16, 6, 1},
        {"20-bit stereo", intInput(2, 20), 24, 20, 6, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t channels = c.format.mChannelsPerFrame;
        // Five frames per case. The mask must come out exactly as given, whatever the channel
        // count.
        Bytes b = write(c.format, -1, ramp(channels * 5), 0x103);
        EXPECT_EQ(chunkId(b, 48), "fmt ");
        EXPECT_EQ(le32(b, 52), 40u);
        // 0xFFFE marks the extensible form; the actual sample type moves to the sub-format, where
        // 1 is PCM and 3 is float.
        EXPECT_EQ(le16(b, 56), 0xFFFE);
        EXPECT_EQ(le16(b, 68), c.blockAlign);
        EXPECT_EQ(le16(b, 70), c.bits);
        EXPECT_EQ(le16(b, 72), 22);
        EXPECT_EQ(le16(b, 74), c.validBits);
        EXPECT_EQ(le32(b, 76), 0x103u);
        EXPECT_EQ(b[80], c.subFormat);
        EXPECT_EQ(Bytes(b.begin() + 81, b.begin() + 96),
                  (Bytes{0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71}));
        // The format chunk ends at 48 + 8 + 40 = 96. The fact chunk takes 12 bytes and holds the
        // number of frames, not of samples, which puts the data header at 108 and the audio at
        // 116.
        EXPECT_EQ(chunkId(b, 96), "fact");
        EXPECT_EQ(le32(b, 100), 4u);
        EXPECT_EQ(le32(b, 104), 5u);
        EXPECT_EQ(chunkId(b, 108), "data");
        EXPECT_EQ(le32(b, 112), 5u * c.blockAlign);
        EXPECT_EQ(b.size(), 116u + 5 * c.blockAlign + (5 * c.blockAlign & 1));
        EXPECT_EQ(le32(b, 4), b.size() - 8);
    }
}

TEST_F(WaveSinkFiles, TwentyBitSamplesArePackedToTheirHighThreeBytes) {
    // The lowest container byte is dropped and the rest is stored little-endian: 0x12345000
    // becomes 50 34 12. The 20 valid bits stay at the top of the three bytes, so the lowest four
    // bits are zero.
    Bytes b = write(intInput(1, 20), 2, {0x12345000u, 0xFFFFF000u});
    size_t data = b.size() - 6;
    EXPECT_EQ(Bytes(b.begin() + data, b.end()), (Bytes{0x50, 0x34, 0x12, 0xF0, 0xFF, 0xFF}));
}

TEST_F(WaveSinkFiles, OddEightBitDataGetsAPadByteCountedOnlyInTheRiffSize) {
    // Eight-bit WAV samples are unsigned, so the signed top byte is shifted by 128: 0x00 becomes
    // 0x80, 0x7F becomes 0xFF and 0x80 becomes 0x00.
    Bytes b = write(intInput(1, 8), -1, {0x00000000u, 0x7F000000u, 0x80000000u});
    EXPECT_EQ(le16(b, 56), 1);
    EXPECT_EQ(chunkId(b, 72), "data");
    EXPECT_EQ(le32(b, 76), 3u);
    // Three bytes of audio and one of padding. The data size stays 3, while the RIFF size of 84 -
    // 8 = 76 includes the pad byte.
    ASSERT_EQ(b.size(), 80u + 4);
    EXPECT_EQ(Bytes(b.begin() + 80, b.end()), (Bytes{0x80, 0xFF, 0x00, 0x00}));
    EXPECT_EQ(le32(b, 4), b.size() - 8);
}

TEST_F(WaveSinkFiles, DestructorFinishes) {
    std::string path = m_scratch.file("dropped.wav");
    {
        // finishWrite is deliberately not called: destroying the sink alone must put the sizes
        // right, here 2 frames of 4 bytes.
        WaveSink sink(openFile(path), -1, intInput(2, 16), 0);
        auto samples = ramp(4);
        sink.writeSamples(samples.data(), 16, 2);
    }
    Bytes b = readBytes(path);
    EXPECT_EQ(le32(b, 76), 8u);
    EXPECT_EQ(le32(b, 4), b.size() - 8);
}

TEST_F(WaveSinkFiles, FailedWritesSayWriteFailed) {
    // A character device that refuses every byte: blocks are flushed at once.
    WaveSink sink(openFile("/dev/full", "wb"), -1, intInput(2, 16), 0);
    auto samples = ramp(4);
    try {
        // The error must come out of this call and not wait for the end of the file. The sink is
        // destroyed afterwards on the same full device, so its destructor must not let an
        // exception escape.
        sink.writeSamples(samples.data(), 16, 2);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        // rfind with position 0 compares only the start of the text, as the rest depends on the
        // system's error message.
        EXPECT_EQ(std::string(e.what()).rfind("write failed: ", 0), 0u) << e.what();
    }
}

Bytes throughPipe(const AudioStreamBasicDescription& format, int64_t frameCount,
                  std::vector<uint32_t> samples) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    Bytes received;
    // The pipe has to be emptied while the sink writes, because a full pipe would block the writer
    // for good.
    std::thread reader([&] {
        uint8_t buffer[4096];
        ssize_t n;
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
            received.insert(received.end(), buffer, buffer + n);
        close(fds[0]);
    });
    {
        // The reader sees the end only when the write end is closed, so both holders of the file
        // must be gone before the join; joining inside this block would hang. The received bytes
        // are used only after the join.
        std::shared_ptr<FILE> file(fdopen(fds[1], "wb"), std::fclose);
        WaveSink sink(file, frameCount, format, 0x7);
        size_t frames = samples.size() / format.mChannelsPerFrame;
        sink.writeSamples(samples.data(), frames * format.mBytesPerFrame, frames);
        sink.finishWrite();
    }
    reader.join();
    return received;
}

TEST(WaveSinkPipe, UnknownLengthKeepsPlaceholderSizesAndNoReservations) {
    for (auto format : {intInput(2, 16), intInput(3, 24)}) {
        Bytes b = throughPipe(format, -1, ramp(3 * format.mChannelsPerFrame));
        EXPECT_EQ(le32(b, 4), 0xFFFFFFFFu);
        EXPECT_EQ(chunkId(b, 12), "fmt ");
        // The format chunk's body starts at 20, so this is the first byte after it: 36 for the
        // plain form, 60 for the extensible one. Finding "data" right there proves that neither
        // reserved room nor a fact chunk was written.
        size_t data = 20 + le32(b, 16);
        EXPECT_EQ(chunkId(b, data), "data");
        EXPECT_EQ(le32(b, data + 4), 0xFFFFFFFFu);
        // Bits are rounded up to whole bytes. Stereo at 16 bits gives 12 bytes, three channels at
        // 24 bits give 27 and so need a pad byte.
        size_t bytes = 3 * format.mChannelsPerFrame * ((format.mBitsPerChannel + 7) / 8);
        EXPECT_EQ(b.size(), data + 8 + bytes + (bytes & 1));
    }
}

TEST(WaveSinkPipe, KnownLengthHasExactSizes) {
    Bytes b = throughPipe(intInput(2, 16), 3, ramp(6));
    EXPECT_EQ(le32(b, 4), 36u + 12);
    EXPECT_EQ(le32(b, 40), 12u);
    EXPECT_EQ(b.size(), 56u);
}

// A seekable stream that keeps its first 4 KiB and only counts the rest.
struct CountingFile {
    Bytes head = Bytes(4096);
    uint64_t position = 0;
    uint64_t size = 0;

    static ssize_t write(void* cookie, const char* data, size_t n) {
        auto* self = static_cast<CountingFile*>(cookie);
        // Only bytes that fall within the head are stored, but the position moves on by the full
        // count, so gigabytes pass through without taking up memory.
        for (size_t i = 0; i < n && self->position + i < self->head.size(); ++i)
            self->head[self->position + i] = static_cast<uint8_t>(data[i]);
        self->position += n;
        // Going back to patch the header must not shrink the size, so the furthest position
        // reached is kept.
        self->size = std::max(self->size, self->position);
        return static_cast<ssize_t>(n);
    }
    static int seek(void* cookie, off64_t* offset, int whence) {
        auto* self = static_cast<CountingFile*>(cookie);
        int64_t base = whence == SEEK_SET   ? 0
                       : whence == SEEK_CUR ? int64_t(self->position)
                                            : int64_t(self->size);
        // A target before the start is refused. Otherwise the new position is also stored through
        // offset, as the cookie interface requires.
        if (base + *offset < 0) return -1;
        self->position = uint64_t(base + *offset);
        *offset = static_cast<off64_t>(self->position);
        return 0;
    }
};

TEST(WaveSinkHuge, MoreThanFourGiBBecomesRF64) {
    CountingFile counting;
    // The order is read, write, seek, close. Nothing needs closing, as the counting object lives
    // on the stack and must outlast the stream.
    cookie_io_functions_t functions{nullptr, CountingFile::write, CountingFile::seek, nullptr};
    std::shared_ptr<FILE> file(fopencookie(&counting, "wb", functions), std::fclose);
    ASSERT_TRUE(file);
    // No disk file lies behind this stream, so the check is replaced to make the sink reserve room
    // and patch sizes. The setting is shared by all sinks and is put back once this one is gone.
    auto previous = WaveSink::setDiskFileTest([](FILE*) { return true; });
    const size_t framesPerBlock = 8u << 20; // 64 MiB of 32-bit float stereo
    std::vector<float> block(framesPerBlock * 2, 0.25f);
    // 65 blocks of 64 MiB are 4362076160 bytes, just past the 4294967295 that a 32-bit size can
    // hold.
    const int blocks = 65;
    {
        WaveSink sink(file, -1, floatInput(2), 0x3);
        for (int i = 0; i < blocks; ++i)
            sink.writeSamples(block.data(), block.size() * sizeof(float), framesPerBlock);
        sink.finishWrite();
    }
    WaveSink::setDiskFileTest(previous);
    // Closing flushes what stdio still holds, so the head is complete before it is examined.
    file.reset();
    const Bytes& b = counting.head;
    const uint64_t dataBytes = uint64_t(blocks) * framesPerBlock * 8;
    // RIFF header, ds64, extensible format chunk, room for the fact chunk and data header: 116
    // bytes.
    const uint32_t dataOffset = 12 + 36 + 48 + 12 + 8;
    EXPECT_EQ(counting.size, dataOffset + dataBytes);
    EXPECT_EQ(chunkId(b, 0), "RF64");
    EXPECT_EQ(le32(b, 4), 0xFFFFFFFFu);
    EXPECT_EQ(chunkId(b, 8), "WAVE");
    EXPECT_EQ(chunkId(b, 12), "ds64");
    EXPECT_EQ(le32(b, 16), 28u);
    // Like the 32-bit size it replaces, this one leaves out the first 8 bytes of the file.
    EXPECT_EQ(le64(b, 20), dataBytes + dataOffset - 8);
    EXPECT_EQ(le64(b, 28), dataBytes);
    EXPECT_EQ(le64(b, 36), uint64_t(blocks) * framesPerBlock);
    EXPECT_EQ(le32(b, 44), 0u); // no table
    EXPECT_EQ(chunkId(b, 48), "fmt ");
    EXPECT_EQ(chunkId(b, 96), "JUNK"); // the fact reservation stays
    EXPECT_EQ(chunkId(b, 108), "data");
    EXPECT_EQ(le32(b, 112), 0xFFFFFFFFu);
    float first;
    std::memcpy(&first, b.data() + dataOffset, 4);
    EXPECT_EQ(first, 0.25f);
}

} // namespace
