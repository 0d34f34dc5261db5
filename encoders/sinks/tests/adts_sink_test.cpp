// ADTS headers, the program config element carried in every frame, and
// streams ffprobe reads.
#include "encoders/sinks/adts_sink.h"

#include "encoders/frontend/jobs/bit_stream.h"
#include "encoders/sources/stream_format.h"
#include "encoders/sources/tests/support/test_files.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

// An AAC-LC configuration: object type 2, frequency index, channel
// configuration, three zero flag bits.
Bytes config(uint32_t frequencyIndex, uint32_t channelConfiguration) {
    // The fields add up to 16 bits, so the result is two whole bytes. Index 4 with 2 channels
    // gives 00010 0100 0010 000, which is 0x12 0x10.
    BitStream writer;
    writer.putBits(2, 5);
    writer.putBits(frequencyIndex, 4);
    writer.putBits(channelConfiguration, 4);
    writer.putBits(0, 3);
    return writer.data;
}

Bytes writeFrames(const std::string& path, const Bytes& asc, const std::vector<size_t>& sizes) {
    {
        // The inner scope destroys the sink before the file is read back; reading earlier could
        // miss bytes that are still buffered.
        ADTSSink sink(path, asc);
        for (size_t size : sizes) {
            Bytes payload(size, 0xA5);
            sink.writeSamples(payload.data(), payload.size(), 1024);
        }
    }
    return readBytes(path);
}

} // namespace

TEST(ADTSSink, HeadersOfStandardConfigurations) {
    ScratchFolder dir;
    struct Case {
        uint32_t index, channels;
        size_t size;
        Bytes header;
    };
    // In the first case 100 + 7 = 107 bytes: 107 >> 3 is 0x0D, and the low three bits, 3, sit on
    // top of 0x1F to make 0x7F. In the second, 207 gives 0x19 and 0xFF. Six channels need the
    // third channel bit, which is the lowest bit of the third byte, hence 0x4D and not 0x4C.
    const Case cases[] = {
        {4, 2, 100, {0xFF, 0xF1, 0x50, 0x80, 0x0D, 0x7F, 0xFC}},
        {3, 6, 200, {0xFF, 0xF1, 0x4D, 0x80, 0x19, 0xFF, 0xFC}},
    };
    for (const auto& c : cases) {
        // Two equal frames show that the second header follows the first payload directly and
        // repeats the same seven bytes.
        Bytes out = writeFrames(dir.file("out.aac"), config(c.index, c.channels), {c.size, c.size});
        ASSERT_EQ(out.size(), 2 * (7 + c.size));
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 7), c.header);
        EXPECT_EQ(Bytes(out.begin() + 7 + long(c.size), out.begin() + 14 + long(c.size)), c.header);
        EXPECT_EQ(out[7], 0xA5);
    }
}

TEST(ADTSSink, AnExplicitFrequencyKeepsIndex15) {
    ScratchFolder dir;
    BitStream writer;
    writer.putBits(2, 5);
    writer.putBits(15, 4);
    // Index 15 announces a frequency written out in 24 bits, which moves the channel configuration
    // 24 bits further back than in config().
    writer.putBits(44100, 24);
    writer.putBits(2, 4);
    writer.putBits(0, 3);
    Bytes out = writeFrames(dir.file("out.aac"), writer.data, {10});
    EXPECT_EQ((out[2] >> 2) & 0xF, 15);
    // The channel configuration straddles two bytes: its high bit ends the third byte and its two
    // low bits start the fourth.
    EXPECT_EQ(((out[2] & 1) << 2) | (out[3] >> 6), 2);
}

TEST(ADTSSink, EveryFrameCarriesTheRebuiltProgramConfigElement) {
    ScratchFolder dir;
    Bytes asc = config(4, 0);
    Bytes withoutElement = writeFrames(dir.file("plain.aac"), asc, {10});
    // 7 header bytes and 10 payload bytes.
    EXPECT_EQ(withoutElement.size(), 17u); // nothing after the flags: no element

    asc = config(4, 2);
    addProgramConfigElement(&asc, 0xB70008); // channel configuration 0 and an element
    ADTSSink sink(dir.file("element-only.aac"), asc);
    const Bytes& element = sink.programConfigElement();
    ASSERT_FALSE(element.empty());
    EXPECT_EQ(element[0] >> 5, 5); // the element's identifier
    EXPECT_EQ(element.back(), 0);  // empty comment
    BitStream reader(element.data(), element.size());
    // The parser expects to start behind the three-bit identifier, so the reader has to step over
    // it first.
    reader.advance(3);
    EXPECT_EQ(parseProgramConfigElement(&reader).size(), 8u);

    Bytes out = writeFrames(dir.file("pce.aac"), asc, {50, 60});
    // A frame is the header, the element and the payload, and its length field counts all three.
    // The second frame therefore starts at 7 + element size + 50.
    const size_t first = 7 + element.size() + 50;
    ASSERT_EQ(out.size(), first + 7 + element.size() + 60);
    for (size_t at : {size_t(0), first}) {
        uint32_t length = uint32_t(out[at + 3] & 3) << 11 | uint32_t(out[at + 4]) << 3 | out[at + 5] >> 5;
        EXPECT_EQ(length, at == 0 ? first : out.size() - first);
        EXPECT_EQ(((out[at + 2] & 1) << 2) | (out[at + 3] >> 6), 0); // channel configuration 0
        EXPECT_EQ(Bytes(out.begin() + long(at + 7), out.begin() + long(at + 7 + element.size())), element);
    }
}

TEST(ADTSSink, RewritesFfmpegsOwnStreamByteForByte) {
    // ffmpeg frames a stream with the same header; its payloads fed through
    // the sink must give its file back.
    ScratchFolder dir;
    std::string command = "ffmpeg -v error -y -f lavfi -i sine=frequency=1000:duration=0.5:sample_rate=44100 "
                          "-ac 2 -c:a aac -b:a 128k '" +
                          dir.file("ref.aac") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    Bytes reference = readBytes(dir.file("ref.aac"));
    ASSERT_GT(reference.size(), 7u);
    {
        // Index 4 and two channels match the 44100 Hz stereo stream that the command above asks
        // for; another configuration would change the third or fourth header byte.
        ADTSSink sink(dir.file("ours.aac"), config(4, 2));
        // The condition guarantees a whole header, so the reads up to at + 5 stay inside the file.
        for (size_t at = 0; at + 7 <= reference.size();) {
            ASSERT_EQ(reference[at], 0xFF);
            size_t length =
                size_t(reference[at + 3] & 3) << 11 | size_t(reference[at + 4]) << 3 | reference[at + 5] >> 5;
            ASSERT_LE(at + length, reference.size());
            // Only the bytes after the header are handed over, so each header in the new file
            // comes from the sink.
            Bytes payload(reference.begin() + long(at + 7), reference.begin() + long(at + length));
            sink.writeSamples(payload.data(), payload.size(), 1024);
            at += length;
        }
    }
    EXPECT_EQ(readBytes(dir.file("ours.aac")), reference);
}
