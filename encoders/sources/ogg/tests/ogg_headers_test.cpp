/*
 * Checks the functions that recognise a chain's codec from its first packet and that turn Ogg
 * header packets into the records the packet decoders take as cookies. Each input is assembled
 * byte by byte, so neither an encoder nor a codec library takes part. Where a header is refused,
 * the exact error text is compared through errorOf, since the text tells one cause from another.
 */
#include "encoders/sources/ogg/ogg_headers.h"

#include "encoders/sources/tests/support/test_files.h"

#include <gtest/gtest.h>

namespace {

// Lays the fields out little-endian, as Ogg carries them: pre-skip at byte 10, rate at 12, gain at
// 16, family at 18, then the tail. With no tail the packet is 19 bytes long.
std::vector<uint8_t> opusHead(uint8_t channels, uint16_t preSkip, uint32_t rate, int16_t gain, uint8_t family,
                              std::vector<uint8_t> tail = {}) {
    std::vector<uint8_t> p = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, channels};
    p.insert(p.end(), {uint8_t(preSkip), uint8_t(preSkip >> 8)});
    p.insert(p.end(), {uint8_t(rate), uint8_t(rate >> 8), uint8_t(rate >> 16), uint8_t(rate >> 24)});
    // The gain is split as an unsigned value: -256 becomes 0xFF00 and is stored as 00 FF.
    p.insert(p.end(), {uint8_t(uint16_t(gain)), uint8_t(uint16_t(gain) >> 8), family});
    p.insert(p.end(), tail.begin(), tail.end());
    return p;
}

// The size is passed in because several literals hold zero bytes, at which a strlen would stop.
std::vector<uint8_t> bytes(const char* text, size_t size) {
    return std::vector<uint8_t>(text, text + size);
}

} // namespace

TEST(OggHeaders, DetectsTheCodecFromTheFirstPacket) {
    // "\x7F" stands apart from "FLAC" because F is a hex digit too and would be drawn into the
    // escape.
    const struct {
        std::vector<uint8_t> packet;
        const char* codec;
    } cases[] = {
        {bytes("OpusHead", 8), "opus"},
        {bytes("\x7F"
               "FLAC",
               5),
         "flac"},
        {bytes("\x01vorbis", 7), "vorbis"},
        {bytes("OpusHeaX", 8), ""},
        {bytes("OpusHea", 7), ""},
        {bytes("\x7F"
               "FLA",
               4),
         ""},
        {bytes("\x01vorbi", 6), ""},
        {bytes("\x80theora", 7), ""},
        {bytes("Speex   ", 8), ""},
        {{}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(detectOggCodec(c.packet), c.codec) << std::string(c.packet.begin(), c.packet.end());
}

TEST(OggHeaders, OpusHeadBecomesABigEndianSetUpRecord) {
    uint16_t preSkip = 0;
    // The byte order turns round: 312 is 0x0138, stored 38 01 in the packet and 01 38 in the
    // record, and 48000 is 0x0000BB80.
    EXPECT_EQ(opusHeadToCookie(opusHead(2, 312, 48000, 0, 0), &preSkip),
              (std::vector<uint8_t>{0x01, 0x02, 0x01, 0x38, 0x00, 0x00, 0xBB, 0x80, 0x00, 0x00, 0x00}));
    EXPECT_EQ(preSkip, 312);
    // A negative gain is copied, not applied.
    auto record = opusHeadToCookie(opusHead(1, 0, 44100, -256, 0), &preSkip);
    EXPECT_EQ(record[8], 0xFF);
    EXPECT_EQ(record[9], 0x00);

    const std::vector<uint8_t> mapping = {6, 2, 0, 4, 1, 2, 3, 5}; // streams, coupled, 6 entries
    record = opusHeadToCookie(opusHead(6, 312, 48000, 0, 1, mapping), &preSkip);
    // 11 fixed bytes and the 8 of the table.
    ASSERT_EQ(record.size(), 19u);
    EXPECT_EQ(std::vector<uint8_t>(record.begin() + 11, record.end()), mapping);
}

TEST(OggHeaders, ShortOrForeignHeadersAreRefused) {
    uint16_t preSkip = 0;
    auto head = opusHead(2, 312, 48000, 0, 0);
    // Leaves 18 bytes, one fewer than the fixed part needs.
    head.pop_back();
    EXPECT_EQ(errorOf([&] { opusHeadToCookie(head, &preSkip); }), "Malformed OpusHead packet");
    head = opusHead(2, 312, 48000, 0, 0);
    head[0] = 'o';
    EXPECT_EQ(errorOf([&] { opusHeadToCookie(head, &preSkip); }), "Malformed OpusHead packet");
    // Six channels need two counts and six entries, 27 bytes in all; one entry is left out, so the
    // packet has 26.
    head = opusHead(6, 312, 48000, 0, 1, {4, 2, 0, 4, 1, 2, 3});
    ASSERT_EQ(head.size(), 26u);
    EXPECT_EQ(errorOf([&] { opusHeadToCookie(head, &preSkip); }),
              "Malformed OpusHead packet (channel mapping truncated)");

    EXPECT_EQ(errorOf([] {
                  oggFlacHeaderToCookie(bytes("\x7F"
                                              "FLAC\x01\x00\x00\x01"
                                              "fLa",
                                              12));
              }),
              "Malformed Ogg FLAC id header packet");
    EXPECT_EQ(errorOf([] {
                  oggFlacHeaderToCookie(bytes("\x7E"
                                              "FLAC\x01\x00\x00\x01"
                                              "fLaC",
                                              13));
              }),
              "Malformed Ogg FLAC id header packet");
}

TEST(OggHeaders, FlacRecordIsTheStreamInfoBlockMarkedLast) {
    // The 13 bytes before the first metadata block are a valid header, so the result is an empty
    // record and no error.
    EXPECT_TRUE(oggFlacHeaderToCookie(bytes("\x7F"
                                            "FLAC\x01\x00\x00\x01"
                                            "fLaC",
                                            13))
                    .empty());
    auto packet = bytes("\x7F"
                        "FLAC\x01\x00\x00\x01"
                        "fLaC\x00\x00\x00\x22",
                        17);
    // The block is its 4-byte header and 0x22 = 34 bytes of stream info, 38 together. Its first
    // byte is 0 here, so the 0x80 expected below was set by the conversion.
    packet.resize(13 + 38, 0xAB);
    auto record = oggFlacHeaderToCookie(packet);
    ASSERT_EQ(record.size(), 38u);
    EXPECT_EQ(record[0], 0x80);
    EXPECT_EQ(record[3], 0x22);
}

TEST(OggHeaders, VorbisRecordHoldsTheThreePacketsBehindTheirLengths) {
    std::array<std::vector<uint8_t>, 3> headers = {std::vector<uint8_t>(30, 1), std::vector<uint8_t>(100, 2),
                                                   std::vector<uint8_t>(3000, 3)};
    auto record = vorbisHeadersToCookie(headers);
    // Three 4-byte big-endian lengths and 30 + 100 + 3000 bytes. The second length therefore
    // starts at 4 + 30 = 34 and the third at 34 + 4 + 100 = 138, where 3000 reads 0x0BB8.
    ASSERT_EQ(record.size(), 3142u);
    EXPECT_EQ(std::vector<uint8_t>(record.begin(), record.begin() + 5),
              (std::vector<uint8_t>{0, 0, 0, 0x1E, 1}));
    EXPECT_EQ(std::vector<uint8_t>(record.begin() + 34, record.begin() + 38),
              (std::vector<uint8_t>{0, 0, 0, 100}));
    EXPECT_EQ(std::vector<uint8_t>(record.begin() + 138, record.begin() + 142),
              (std::vector<uint8_t>{0, 0, 0x0B, 0xB8}));
}
