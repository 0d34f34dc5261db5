/*
 * Feeds hand-built bytes, generated bytes and real encoder output to the MPEG audio header parser,
 * its CRC function and the AAC configuration builder. Expected values follow from the header bit
 * layout, so no reference decoder is involved. The CRC test joins the pieces: it steps through a
 * stream by the parser's own frame size and compares the computed CRC with the stored one, which
 * needs the sox and lame programs. The AAC test covers three container kinds together with inputs
 * that must be refused.
 */
#include "sdk/input/audio_frame_headers.h"
#include "sdk/service/exceptions.h"
#include "sdk/tests/support/zip_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using tamberlyne_io::exception_io_data;

TEST(MpegAudioHeader, FieldsFromTheHeaderBits) {
    struct headerCase {
        uint8_t bytes[4];
        uint32_t frameBytes, sampleRate, samples, channels, layer, version, bitrate;
        bool crc;
    } cases[] = {
        {{0xFF, 0xFB, 0x90, 0x00}, 417, 44100, 1152, 2, 3, 0, 128, false},
        {{0xFF, 0xFB, 0x92, 0x00}, 418, 44100, 1152, 2, 3, 0, 128, false},  // padding
        {{0xFF, 0xFA, 0x90, 0xC0}, 417, 44100, 1152, 1, 3, 0, 128, true},   // CRC, single channel
        {{0xFF, 0xE3, 0x88, 0x00}, 576, 8000, 576, 2, 3, 2, 64, false},    // MPEG-2.5, rate index 2
        {{0xFF, 0xF3, 0x20, 0x00}, 52, 22050, 576, 2, 3, 1, 16, false},    // MPEG-2 Layer III
        {{0xFF, 0xFD, 0xA0, 0x00}, 626, 44100, 1152, 2, 2, 0, 192, false}, // Layer II
        {{0xFF, 0xFF, 0x90, 0x00}, 312, 44100, 384, 2, 1, 0, 288, false},  // Layer I, multiple of 4
    };
    for (const headerCase& c : cases) {
        mpeg_audio_header h{};
        ASSERT_TRUE(mpeg_audio_parse_header(c.bytes, h)) << std::hex << int(c.bytes[1]) << int(c.bytes[2]);
        EXPECT_EQ(h.frameBytes, c.frameBytes) << std::hex << int(c.bytes[1]) << int(c.bytes[2]);
        EXPECT_EQ(h.sampleRate, c.sampleRate);
        EXPECT_EQ(h.samplesPerFrame, c.samples);
        EXPECT_EQ(h.channels, c.channels);
        EXPECT_EQ(h.layer, c.layer);
        EXPECT_EQ(h.version, c.version);
        EXPECT_EQ(h.bitrate, c.bitrate);
        EXPECT_EQ(h.hasCrc, c.crc);
    }
    // Each row departs from the accepted FF FB 90 00 in a single field, so a row that parses
    // points straight at the check that let it through.
    const uint8_t unusable[][4] = {
        {0xFF, 0xEB, 0x90, 0x00}, // reserved version
        {0xFF, 0xF9, 0x90, 0x00}, // reserved layer
        {0xFF, 0xFB, 0x9C, 0x00}, // sample-rate index 3
        {0xFF, 0xFB, 0x00, 0x00}, // free format
        {0xFF, 0xFB, 0xF0, 0x00}, // forbidden bit rate
        {0xFE, 0xFB, 0x90, 0x00}, // no sync
    };
    for (const auto& bytes : unusable) {
        mpeg_audio_header h{};
        EXPECT_FALSE(mpeg_audio_parse_header(bytes, h)) << std::hex << int(bytes[0]) << int(bytes[1]) << int(bytes[2]);
    }
}

TEST(MpegAudioHeader, RandomHeadersNeverGiveAnEmptyFrame) {
    uint32_t state = 12345;
    for (int i = 0; i < 100000; ++i) {
        // Unsigned arithmetic wraps, so the fixed seed yields the same headers on every run and a
        // failure can be repeated.
        state = state * 1664525u + 1013904223u;
        // The OR with 0xE0 completes the eleven sync bits; without it most inputs would be refused
        // at the sync check and the size calculation would hardly be exercised.
        uint8_t bytes[4] = {0xFF, static_cast<uint8_t>(0xE0 | (state >> 8)), static_cast<uint8_t>(state >> 16),
                            static_cast<uint8_t>(state >> 24)};
        mpeg_audio_header h{};
        if (mpeg_audio_parse_header(bytes, h)) {
            // A size above the four header bytes guarantees progress to loops that advance by
            // frameBytes, such as the one in the next test.
            EXPECT_GT(h.frameBytes, 4u);
        }
    }
}

TEST(MpegAudioHeader, TheCrcMatchesWhatTheEncoderStored) {
    zip_test::folder folder;
    ASSERT_EQ(zip_test::run_in(folder.path, {"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", "s.wav", "synth",
                                             "1", "sine", "440"}),
              0);
    ASSERT_EQ(zip_test::run_in(folder.path, {"sox", "-n", "-r", "22050", "-c", "1", "-b", "16", "m.wav", "synth",
                                             "1", "sine", "440"}),
              0);
    // One stereo and one mono stream, because the side information under the CRC differs in length
    // with the channel count.
    for (const char* name : {"s", "m"}) {
        const std::string wav = std::string(name) + ".wav", mp3 = std::string(name) + ".mp3";
        ASSERT_EQ(zip_test::run_in(folder.path, {"lame", "--silent", "-p", "-b", "64", wav, mp3}), 0);
        const std::string data = zip_test::read_bytes(folder / mp3);
        std::size_t at = 0, checked = 0;
        while (at + 4 <= data.size()) {
            const auto* frame = reinterpret_cast<const uint8_t*>(data.data() + at);
            mpeg_audio_header h{};
            if (!mpeg_audio_parse_header(frame, h)) {
                // Not a header here: move one byte and try again, which skips tags or other bytes
                // between frames.
                ++at;
                continue;
            }
            // A frame cut off by the end of the data is left out, so the CRC is not computed over
            // bytes that are absent.
            if (at + h.frameBytes > data.size()) break;
            ASSERT_TRUE(h.hasCrc);
            // The CRC follows the four header bytes, high byte first.
            const uint16_t stored = static_cast<uint16_t>(frame[4] << 8 | frame[5]);
            // The encoder's own information frame leads the stream; every
            // frame of audio carries a checked CRC.
            if (checked > 0 || mpeg_audio_header_crc(frame, h) == stored) {
                EXPECT_EQ(mpeg_audio_header_crc(frame, h), stored) << name << " frame at " << at;
                // Mismatches are passed over until the first match; from then on any mismatch
                // fails the test.
                ++checked;
            }
            at += h.frameBytes;
        }
        // Without this, a stream in which no CRC ever matched would pass, since checked would stay
        // 0.
        EXPECT_GT(checked, 10u) << name;
    }
}

TEST(AacConfig, FromEachContainerKind) {
    // ADTS: LC, frequency index 4, two channels.
    const uint8_t adts[7] = {0xFF, 0xF1, 0x50, 0x80, 0x02, 0x1F, 0xFC};
    // The result packs object type 2 in five bits, frequency index 4 in four and channel count 2
    // in four: 00010 0100 0010 000 is 0x12 0x10.
    EXPECT_EQ(aac_config_from_container(aacSourceADTS, 0, adts, sizeof adts), (std::vector<uint8_t>{0x12, 0x10}));
    EXPECT_THROW(aac_config_from_container(aacSourceADTS, 0, adts, 3), exception_io_data);
    const uint8_t notAdts[4] = {0xFF, 0xE1, 0x50, 0x80};
    EXPECT_THROW(aac_config_from_container(aacSourceADTS, 0, notAdts, 4), exception_io_data);
    const uint8_t badRate[4] = {0xFF, 0xF1, 0x74, 0x80}; // frequency index 13
    EXPECT_THROW(aac_config_from_container(aacSourceADTS, 0, badRate, 4), exception_io_data);

    const uint8_t specific[2] = {0x11, 0x90};
    for (uint32_t indication : {64u, 102u, 103u, 104u})
        EXPECT_EQ(aac_config_from_container(aacSourceMP4, indication, specific, 2),
                  (std::vector<uint8_t>{0x11, 0x90}))
            << indication;
    // 101 and 105 sit just outside the accepted run of 102 to 104.
    for (uint32_t indication : {0u, 101u, 105u})
        EXPECT_THROW(aac_config_from_container(aacSourceMP4, indication, specific, 2), exception_io_data)
            << indication;

    // The id must be A_AAC itself or continue with a slash; A_AACX shows that a shared prefix is
    // not enough.
    struct matroskaCase {
        const char* id;
        bool accepted;
    } ids[] = {{"A_AAC", true}, {"A_AAC/MPEG4/LC", true}, {"A_AACX", false}, {"A_VORBIS", false}, {nullptr, false}};
    for (const matroskaCase& c : ids) {
        matroska_aac_setup setup{c.id, {}, sizeof specific, specific};
        if (c.accepted)
            EXPECT_EQ(aac_config_from_container(aacSourceMatroska, 0, &setup, sizeof setup),
                      (std::vector<uint8_t>{0x11, 0x90}))
                << c.id;
        else
            EXPECT_THROW(aac_config_from_container(aacSourceMatroska, 0, &setup, sizeof setup), exception_io_data);
    }
    matroska_aac_setup setup{"A_AAC", {}, 2, specific};
    // The same setup is accepted above at its full size, so the declared size of 39 alone causes
    // the refusal.
    EXPECT_THROW(aac_config_from_container(aacSourceMatroska, 0, &setup, 39), exception_io_data);
    const GUID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    // Indication 64 with these bytes is accepted for MP4, which leaves the unknown source GUID as
    // the reason to throw.
    EXPECT_THROW(aac_config_from_container(other, 64, specific, 2), exception_io_data);
}

} // namespace
