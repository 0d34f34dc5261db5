// WAV and RF64 files made byte by byte, read from files and pipes.
#include "encoders/sources/pcm/wave_source.h"

#include "encoders/sources/input_stream.h"
#include "encoders/sources/tests/support/test_files.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the lowest size bytes of value, least significant first: 0x1234 with size 2 becomes 0x34,
// 0x12.
void put(Bytes* out, uint64_t value, int size) {
    for (int i = 0; i < size; ++i)
        out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Copies exactly four characters, so id must have at least that many; the terminating zero is left
// out.
void putId(Bytes* out, const char* id) {
    out->insert(out->end(), id, id + 4);
}

// A size of zero or more replaces the real one in the header, which lets a test state a length
// that disagrees with the body. The pad byte follows the real body length: a 5-byte body gives 8 +
// 5 + 1 = 14 bytes.
Bytes chunk(const char* id, const Bytes& body, int64_t size = -1) {
    Bytes out;
    putId(&out, id);
    put(&out, size < 0 ? body.size() : uint64_t(size), 4);
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() & 1) out.push_back(0);
    return out;
}

// Describes 16-bit stereo PCM at 44100 Hz unless a test overrides fields by name. The values are
// not checked against each other, so inconsistent headers can be built on purpose.
struct Fmt {
    uint16_t tag = 1;
    uint16_t channels = 2;
    uint32_t rate = 44100;
    uint16_t bits = 16;
    int blockAlign = -1; // computed when negative
    uint16_t validBits = 0;
    uint32_t mask = 0;
    uint8_t subFormat = 1;

    Bytes body() const {
        // The byte rate below is derived from this value, so a wrong blockAlign still comes with a
        // byte rate that matches it.
        uint16_t align = blockAlign < 0 ? uint16_t(channels * bits / 8) : uint16_t(blockAlign);
        Bytes out;
        put(&out, tag, 2);
        put(&out, channels, 2);
        put(&out, rate, 4);
        put(&out, uint64_t(align) * rate, 4);
        put(&out, align, 2);
        put(&out, bits, 2);
        // The extension states its own size, 22: valid bits (2), mask (4) and the sub-format GUID
        // (16). With the 16 basic bytes and the size field the body is 40 bytes. A validBits of 0
        // is written as the container width.
        if (tag == 0xFFFE) {
            put(&out, 22, 2);
            put(&out, validBits ? validBits : bits, 2);
            put(&out, mask, 4);
            out.push_back(subFormat);
            const uint8_t tail[15] = {0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
            out.insert(out.end(), tail, tail + 15);
        }
        return out;
    }
};

// The outer size counts the WAVE identifier and all chunks, so the result is a complete file
// image.
Bytes riff(std::initializer_list<Bytes> chunks) {
    Bytes body;
    putId(&body, "WAVE");
    for (const auto& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    return chunk("RIFF", body);
}

// The 32-bit RIFF size is filled with ones, and the real data size goes into ds64. That chunk
// takes 8 + 8 + 8 + 4 = 28 bytes; a larger ds64Size appends zeros where a chunk table would be.
Bytes rf64(uint64_t dataSize, uint32_t ds64Size, std::initializer_list<Bytes> chunks) {
    Bytes out;
    putId(&out, "RF64");
    put(&out, 0xFFFFFFFF, 4);
    putId(&out, "WAVE");
    Bytes ds64;
    put(&ds64, 0, 8);
    put(&ds64, dataSize, 8);
    put(&ds64, 0, 8);
    put(&ds64, 0, 4);
    ds64.resize(ds64Size, 0);
    Bytes c = chunk("ds64", ds64);
    out.insert(out.end(), c.begin(), c.end());
    for (const auto& chunkBytes : chunks)
        out.insert(out.end(), chunkBytes.begin(), chunkBytes.end());
    return out;
}

// Values wrap at 256, so with the default start index 255 holds 0 and index 256 holds 1 again.
Bytes ramp(size_t n, uint8_t start = 1) {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>(start + i);
    return out;
}

// The files are numbered because one test may open several, and the header is parsed as soon as
// the source is constructed.
class WaveFiles : public ::testing::Test {
protected:
    std::unique_ptr<WaveSource> open(const Bytes& file, bool ignoreLength = false) {
        std::string path = m_scratch.file("in" + std::to_string(m_count++) + ".wav");
        writeBytes(path, file);
        return std::make_unique<WaveSource>(std::make_shared<SeekableInputStream>(path), ignoreLength);
    }
    // Constructing the source is enough to meet every header error, so no samples are read.
    std::string refusalOf(const Bytes& file) {
        return errorOf([&] { open(file); });
    }
    ScratchFolder m_scratch;
    int m_count = 0;
};

// The 5-byte LIST body is followed by a pad byte. If the reader did not skip it, the data header
// would be read one byte off. The last sample is bytes 15 and 16 of the ramp, 0x0F and 0x10, hence
// 0x100F at the top.
TEST_F(WaveFiles, SixteenBitStereoWithOddListChunk) {
    Bytes data = ramp(16);
    auto source = open(riff({chunk("fmt ", Fmt{}.body()), chunk("LIST", ramp(5)), chunk("data", data)}));
    EXPECT_EQ(source->length(), 4u);
    const auto& f = source->getSampleFormat();
    EXPECT_EQ(f.mBitsPerChannel, 16u);
    EXPECT_EQ(f.mBytesPerFrame, 8u);
    EXPECT_EQ(f.mFormatFlags, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsAlignedHigh);
    EXPECT_EQ(source->getChannels(), nullptr);
    uint32_t out[8];
    ASSERT_EQ(source->readSamples(out, 10), 4u);
    EXPECT_EQ(out[0], 0x02010000u);
    EXPECT_EQ(out[7], 0x100F0000u);
    EXPECT_EQ(source->readSamples(out, 10), 0u);
    EXPECT_EQ(source->getPosition(), 4u);
}

// Each sample takes 3 bytes but only its upper 20 bits count. Bytes 0x10, 0x32, 0x54 form
// 0x543210, which moves up by one byte to 0x54321000. The format reports the 20 valid bits, not
// the 24 stored.
TEST_F(WaveFiles, TwentyBitsInTwentyFourBitExtensible) {
    Fmt fmt{.tag = 0xFFFE, .bits = 24, .validBits = 20, .mask = 3};
    auto source =
        open(riff({chunk("fmt ", fmt.body()), chunk("data", {0x10, 0x32, 0x54, 0xF0, 0xFF, 0xFF})}));
    const auto& f = source->getSampleFormat();
    EXPECT_EQ(f.mBitsPerChannel, 20u);
    EXPECT_EQ(f.mBytesPerFrame, 8u);
    EXPECT_EQ(f.mFormatFlags, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsAlignedHigh);
    ASSERT_NE(source->getChannels(), nullptr);
    EXPECT_EQ(*source->getChannels(), (ChannelLayout{1, 2}));
    uint32_t out[2];
    ASSERT_EQ(source->readSamples(out, 1), 1u);
    EXPECT_EQ(out[0], 0x54321000u);
    EXPECT_EQ(out[1], 0xFFFFF000u);
}

// WAV keeps 8-bit samples unsigned around 0x80, so that value is silence and 0x00 is the lowest
// level.
TEST_F(WaveFiles, EightBitIsDeliveredSigned) {
    auto source =
        open(riff({chunk("fmt ", Fmt{.channels = 1, .bits = 8}.body()), chunk("data", {0x80, 0xFF, 0x00})}));
    uint32_t out[3];
    ASSERT_EQ(source->readSamples(out, 3), 3u);
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(out[1], 0x7F000000u);
    EXPECT_EQ(out[2], 0x80000000u);
}

// A label is the bit number plus one: 0x60F sets bits 0 to 3, 9 and 10, giving 1, 2, 3, 4, 10, 11.
// Mask 0x3 names only two of the six channels and is ignored, while 0x7F names seven and its
// lowest six are used.
TEST_F(WaveFiles, ChannelLabelsComeFromAMaskWithEnoughBits) {
    struct Case {
        uint32_t mask;
        ChannelLayout labels; // empty: none
    } cases[] = {{0x3F, {1, 2, 3, 4, 5, 6}},
                 {0x3, {}},
                 {0, {}},
                 {0x60F, {1, 2, 3, 4, 10, 11}},
                 {0x7F, {1, 2, 3, 4, 5, 6}}};
    for (const auto& c : cases) {
        Fmt fmt{.tag = 0xFFFE, .channels = 6, .mask = c.mask};
        auto source = open(riff({chunk("fmt ", fmt.body()), chunk("data", Bytes(12))}));
        if (c.labels.empty()) {
            EXPECT_EQ(source->getChannels(), nullptr) << c.mask;
        } else {
            ASSERT_NE(source->getChannels(), nullptr) << c.mask;
            EXPECT_EQ(*source->getChannels(), c.labels);
        }
    }
}

// Half floats keep their 2-byte container and arrive bit for bit, here 0x3C00. The second file
// marks float through the extensible sub-format instead of the format tag; -0.125 is exact in
// binary, so plain equality is enough.
TEST_F(WaveFiles, FloatFormats) {
    auto f16 = open(
        riff({chunk("fmt ", Fmt{.tag = 3, .channels = 1, .bits = 16}.body()), chunk("data", {0x00, 0x3C})}));
    EXPECT_EQ(f16->getSampleFormat().mFormatFlags, kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked);
    EXPECT_EQ(f16->getSampleFormat().mBytesPerFrame, 2u);
    uint16_t half = 0;
    ASSERT_EQ(f16->readSamples(&half, 1), 1u);
    EXPECT_EQ(half, 0x3C00);

    Fmt f64{.tag = 0xFFFE, .channels = 1, .bits = 64, .subFormat = 3};
    double value = -0.125;
    Bytes data(8);
    std::memcpy(data.data(), &value, 8);
    auto source = open(riff({chunk("fmt ", f64.body()), chunk("data", data)}));
    EXPECT_EQ(source->getSampleFormat().mFormatFlags, kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked);
    double out = 0;
    ASSERT_EQ(source->readSamples(&out, 1), 1u);
    EXPECT_EQ(out, -0.125);
}

// The chunk holds 16 bytes, but ds64 states 12, which is 3 frames of 4 bytes. The fourth frame
// must stay unread even though the file has it.
TEST_F(WaveFiles, RF64TakesTheDataSizeFromDs64) {
    Bytes file = rf64(12, 28, {chunk("fmt ", Fmt{}.body()), chunk("data", ramp(16), 0xFFFFFFFF)});
    auto source = open(file);
    EXPECT_EQ(source->length(), 3u);
    uint32_t out[8];
    EXPECT_EQ(source->readSamples(out, 8), 3u);
}

// Each header has to pass the checks that come before the one it is meant for. Twelve bits in
// stereo give a matching block of 12 * 2 / 8 = 3 bytes, so only the whole-byte rule refuses it,
// and nine channels carry a consistent block of 18 bytes. With data ahead of fmt, the data chunk
// is skipped in the search for fmt and no second one follows.
TEST_F(WaveFiles, HeaderRefusals) {
    struct Case {
        const char* name;
        Bytes file;
        const char* error;
    } cases[] = {
        {"not riff", chunk("RIFX", Bytes(8)), "WaveSource: not a wav file"},
        {"not wave", chunk("RIFF", ramp(8)), "WaveSource: not a wav file"},
        {"empty", {}, "Premature EOF"},
        {"ds64 table", rf64(4, 40, {chunk("fmt ", Fmt{}.body()), chunk("data", Bytes(4))}),
         "WaveSource: RF64 with non empty chunk table is not supported"},
        {"no ds64",
         [] {
             // Only the identifier changes, so the reader finds fmt where an RF64 file must have
             // ds64.
             Bytes b = riff({chunk("fmt ", Fmt{}.body())});
             std::memcpy(b.data(), "RF64", 4);
             return b;
         }(),
         "WaveSource: ds64 is expected in RF64 file"},
        {"nine channels", riff({chunk("fmt ", Fmt{.channels = 9}.body()), chunk("data", Bytes(18))}),
         "WaveSource: too many number of channels"},
        {"block align",
         riff({chunk("fmt ", Fmt{.bits = 32, .blockAlign = 6}.body()), chunk("data", Bytes(12))}),
         "WaveSource: invalid wave fmt"},
        // The product of the two stated fields does not fit an int.
        {"65533 channels of 48384 bits",
         riff({chunk("fmt ", Fmt{.channels = 65533, .bits = 48384, .blockAlign = 0x7E00}.body()),
               chunk("data", Bytes(4))}),
         "WaveSource: invalid wave fmt"},
        {"bits not whole bytes", riff({chunk("fmt ", Fmt{.bits = 12, .blockAlign = 3}.body())}),
         "WaveSource: invalid wave fmt"},
        {"eight-bit float", riff({chunk("fmt ", Fmt{.tag = 3, .bits = 8}.body()), chunk("data", Bytes(2))}),
         "WaveSource: not supported float format"},
        {"forty-bit integer", riff({chunk("fmt ", Fmt{.bits = 40}.body()), chunk("data", Bytes(10))}),
         "WaveSource: not supported integer format"},
        {"data before fmt", riff({chunk("data", Bytes(4)), chunk("fmt ", Fmt{}.body())}), "Premature EOF"},
        {"no data", riff({chunk("fmt ", Fmt{}.body())}), "Premature EOF"},
        {"small fmt", riff({chunk("fmt ", Bytes(14))}), "WaveSource: fmt chunk too small"},
        {"small extensible",
         riff({chunk("fmt ",
                     [] {
                         Bytes b = Fmt{.tag = 0xFFFE}.body();
                         // 24 bytes satisfy the general minimum of 16 but not the 40 that an
                         // extensible format needs.
                         b.resize(24);
                         return b;
                     }())}),
         "WaveSource: fmt chunk too small"},
        {"adpcm", riff({chunk("fmt ", Fmt{.tag = 2}.body())}), "WaveSource: not supported wave file"},
        {"other sub-format", riff({chunk("fmt ", Fmt{.tag = 0xFFFE, .subFormat = 2}.body())}),
         "WaveSource: not supported wave file"},
        {"valid bits above container",
         riff({chunk("fmt ", Fmt{.tag = 0xFFFE, .validBits = 20}.body()), chunk("data", Bytes(4))}),
         "WaveSource: invalid wave fmt"},
        {"cut in fmt",
         [] {
             Bytes b = riff({chunk("fmt ", Fmt{}.body())});
             // After 12 bytes of RIFF header and 8 of chunk header, 10 bytes of fmt remain. The
             // cut falls inside the byte rate, which starts at the eighth byte of the body.
             b.resize(30);
             return b;
         }(),
         "Premature EOF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusalOf(c.file), c.error) << c.name;
}

// The junk chunk adds its 8-byte header and 100 bytes of body, so 4108 bytes after the data header
// make 1027 frames.
TEST_F(WaveFiles, IgnoreLengthRunsToTheEndOfTheFile) {
    Bytes data = ramp(4000);
    Bytes file = riff({chunk("fmt ", Fmt{}.body()), chunk("data", data), chunk("junk", Bytes(100, 0xAA))});
    EXPECT_EQ(open(file)->length(), 1000u);
    auto source = open(file, true);
    EXPECT_EQ(source->length(), (1000u * 4 + 108) / 4);
    // Room for 1100 stereo frames, more than the file has, so the end of the file sets the count.
    std::vector<uint32_t> out(2 * 1100);
    EXPECT_EQ(source->readSamples(out.data(), 1100), 1027u);
    EXPECT_EQ(out[2 * 1026 + 1], 0xAAAA0000u); // the trailing chunk arrives as audio
}

// A zero size counts as not stated. The 40 bytes between the data header and the end of the file
// are 10 frames.
TEST_F(WaveFiles, ZeroDataSizeOnAFileTakesTheLengthFromTheFile) {
    auto source = open(riff({chunk("fmt ", Fmt{}.body()), chunk("data", ramp(40), 0)}));
    EXPECT_EQ(source->length(), 10u);
}

// ignoreLength sets the stated 8 bytes aside, and dividing by the 4-byte block discards the
// remainder.
TEST_F(WaveFiles, PartialLastFrameIsDropped) {
    auto source = open(riff({chunk("fmt ", Fmt{}.body()), chunk("data", ramp(10), 8)}), true);
    // 10 bytes, 2 whole frames; the odd pad byte makes 11 on disk.
    uint32_t out[8];
    EXPECT_EQ(source->readSamples(out, 4), 2u);
    EXPECT_EQ(source->readSamples(out, 4), 0u);
}

TEST_F(WaveFiles, SeekBeyondTheEndReadsNothing) {
    Bytes data = ramp(4000);
    auto source = open(riff({chunk("fmt ", Fmt{}.body()), chunk("data", data), chunk("junk", Bytes(100))}));
    ASSERT_EQ(source->length(), 1000u);
    std::vector<uint32_t> out(2 * 100);
    // Frame 1010 lies 4040 bytes past the data start, inside the junk chunk. The stream could
    // deliver bytes there, so the zero comes from the length limit.
    source->seekTo(1010);
    EXPECT_EQ(source->readSamples(out.data(), 100), 0u);
    EXPECT_EQ(source->getPosition(), 1010u);
    // Frame 999 is the last, at data bytes 3996 to 3999, so a request for 100 frames is cut to
    // one. The sample is little-endian, which puts byte 3997 on top.
    source->seekTo(999);
    EXPECT_EQ(source->readSamples(out.data(), 100), 1u);
    EXPECT_EQ(out[0], uint32_t(data[3997]) << 24 | uint32_t(data[3996]) << 16);
    // Going back after a limited read must work too: frame 1 starts at data byte 4.
    source->seekTo(1);
    EXPECT_EQ(source->readSamples(out.data(), 1), 1u);
    EXPECT_EQ(out[0], uint32_t(data[5]) << 24 | uint32_t(data[4]) << 16);
}

// With no stated size and no file size to fall back on, the length stays unknown and reading is
// limited only by the stream. The 400 bytes give 100 frames, taken in requests of 30.
TEST(WavePipe, ZeroDataSizeOnAPipeIsUnknownAndReadsToTheEnd) {
    FedPipe pipe(riff({chunk("fmt ", Fmt{}.body()), chunk("data", ramp(400), 0)}));
    WaveSource source(pipe.stream(), false);
    EXPECT_EQ(source.length(), kUnknownLength);
    EXPECT_EQ(countFrames(&source, 30), 100u);
}

} // namespace
