// Comment headers of an Ogg stream: the three codecs' packets, damaged
// lengths, and a chained file made by ffmpeg read in pieces of every size.
#include "plugins/ffmpeg-decoder/stream_comments.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "foundation/kv/tests/support/temp_folder.h"
#include "plugins/ffmpeg-decoder/decode_process.h"

using ffmpeg_decoder::parseCommentPacket;
using ffmpeg_decoder::streamComments;

namespace {

// Writes the lowest byte first, the order that comment bodies use for lengths and counts: 100
// becomes the bytes 64 00 00 00. Shifts bind tighter than &, so each term shifts first and then
// masks. The body helper builds on this, and the tests put a codec's marker or a FLAC block header
// in front of the body to get a whole packet.
std::string le32(uint32_t n) {
    return {char(n & 0xFF), char(n >> 8 & 0xFF), char(n >> 16 & 0xFF), char(n >> 24 & 0xFF)};
}

// A comment body: vendor, count, fields.
std::string body(const std::vector<std::string>& fields) {
    // The 6 is the length of "vendor" and must change with it. The count comes from the list
    // itself, so damaged counts and lengths have to be written by hand, as the cases below do.
    std::string out = le32(6) + "vendor" + le32(uint32_t(fields.size()));
    for (const std::string& f : fields)
        out += le32(uint32_t(f.size())) + f;
    // Nothing follows the last field, so a Vorbis packet without its closing framing bit is
    // expected to be accepted.
    return out;
}

std::string flacBlock(const std::string& content) {
    const std::size_t n = content.size();
    // The first byte joins the last-block flag 0x80 with block type 4, the comment block. The
    // length takes 24 bits with the highest byte first, the reverse of the lengths inside the
    // body.
    return std::string{char(0x84), char(n >> 16 & 0xFF), char(n >> 8 & 0xFF), char(n & 0xFF)} + content;
}

TEST(StreamCommentPacket, ReadsTheFieldsOfEachCodecAndRefusesOthers) {
    // Each odd field tests one rule: names are upper-cased, equal names gather their values in
    // order, and an embedded picture, a field without "=" and one with an empty name are dropped.
    // "ALBUM=" stays, with an empty value.
    const std::string fields = body({"title=Song", "ARTIST=One", "artist=Two", "METADATA_BLOCK_PICTURE=AAAA",
                                     "noequals", "=novalue", "ALBUM="});
    const streamComments expected{{"TITLE", {"Song"}}, {"ARTIST", {"One", "Two"}}, {"ALBUM", {""}}};
    const struct {
        const char* what;
        std::string packet;
        // Tells the parser that the link is FLAC. The same block is accepted with it and refused
        // without it.
        bool flac;
        bool ok;
    } cases[] = {
        {"vorbis", "\x03vorbis" + fields, false, true},
        {"opus", "OpusTags" + fields, false, true},
        {"flac comment block", flacBlock(fields), true, true},
        {"flac block in a non-FLAC link", flacBlock(fields), false, false},
        {"flac picture block", std::string("\x06\x00\x00\x00", 4), true, false},
        {"vorbis identification header", "\x01vorbis" + fields, false, false},
        {"field length past the end", "\x03vorbis" + le32(6) + "vendor" + le32(1) + le32(100) + "x=y", false,
         false},
        {"vendor length past the end", "OpusTags" + le32(1000) + "v", false, false},
        {"flac block longer than the packet", flacBlock(fields).substr(0, 20), true, false},
    };
    // Damaged lengths must be refused, not read: one row claims a field of 100 bytes where 3
    // remain, another cuts a FLAC block to 20 bytes, 4 of header and 16 of body.
    for (const auto& c : cases) {
        streamComments out;
        const bool ok = parseCommentPacket(reinterpret_cast<const uint8_t*>(c.packet.data()), c.packet.size(),
                                           c.flac, out);
        EXPECT_EQ(ok, c.ok) << c.what;
        // For refused packets only the return value is checked; what they leave in the output is
        // not pinned down.
        if (c.ok) {
            EXPECT_EQ(out, expected) << c.what;
        }
    }
}

// The byte E9 opens a three-byte UTF-8 sequence, but the value ends there. Only that field is
// lost; the packet is still accepted and ARTIST survives.
TEST(StreamCommentPacket, InvalidUtf8ValuesAreLeftOut) {
    const std::string packet = "\x03vorbis" + body({"TITLE=caf\xE9", "ARTIST=ok"});
    streamComments out;
    ASSERT_TRUE(
        parseCommentPacket(reinterpret_cast<const uint8_t*>(packet.data()), packet.size(), false, out));
    EXPECT_EQ(out, (streamComments{{"ARTIST", {"ok"}}}));
}

// Two links made by ffmpeg, one after the other as a station sends them.
class OggCommentReader : public ::testing::Test {
protected:
    // Encodes one second of a sine tone, so the ffmpeg program must be on the path. The title goes
    // into the file name and, inside single quotes, into a shell command, so it must not contain a
    // quote or a slash. Calling again with the same title overwrites the file, which is harmless
    // because the bytes have already been returned.
    std::string link(const char* codec, const char* format, const std::string& title) {
        const std::string path = folder.path() + "/" + title + ".ogg";
        const std::string command = std::string("ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                                                "sine=frequency=440:duration=1 -c:a ") +
                                    codec + " -metadata TITLE='" + title + "' -metadata ARTIST='By " + title +
                                    "' -f " + format + " '" + path + "'";
        // Records the failure but goes on, so the caller may get empty bytes and fail again later.
        if (std::system(command.c_str()) != 0) ADD_FAILURE() << command;
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    kvtest::tempFolder folder;

    // The chain as ffmpeg copies it into an Ogg output of its own: the second
    // song's headers again inside the first song's logical stream.
    std::string copied(const std::string& chain) {
        const std::string in = folder.path() + "/chain.ogg", out = folder.path() + "/copy.ogg";
        // The temporary stream closes at the end of this statement, so the whole chain is on disk
        // before ffmpeg opens it.
        std::ofstream(in, std::ios::binary) << chain;
        const std::string command =
            "ffmpeg -nostdin -loglevel error -y -i '" + in + "' -map 0:a -c copy -f ogg '" + out + "'";
        if (std::system(command.c_str()) != 0) ADD_FAILURE() << command;
        std::ifstream bytes(out, std::ios::binary);
        return {std::istreambuf_iterator<char>(bytes), std::istreambuf_iterator<char>()};
    }
};

// Pages and packets may be split anywhere between calls, so the reader has to carry partial data
// over. Pieces of one byte split every header, and a piece of the chain's full size delivers both
// links in one call.
TEST_F(OggCommentReader, TellsEachLinkAndEachHeaderSetOnceWhateverThePieces) {
    const struct {
        const char* codec;
        const char* format;
        bool throughFfmpeg;
    } cases[] = {{"libvorbis", "ogg", false},
                 {"flac", "ogg", false},
                 {"libopus", "opus", false},
                 {"libvorbis", "ogg", true},
                 {"flac", "ogg", true}};
    for (const auto& [codec, format, throughFfmpeg] : cases) {
        std::string chain = link(codec, format, "One") + link(codec, format, "Two");
        if (throughFfmpeg) chain = copied(chain);
        for (const std::size_t piece : {std::size_t(1), std::size_t(7), std::size_t(4096), chain.size()}) {
            // The reader keeps state between calls, so each piece size starts with a new one.
            ffmpeg_decoder::oggCommentReader reader;
            std::vector<streamComments> told;
            for (std::size_t at = 0; at < chain.size(); at += piece) {
                // The last piece may be short: 10 bytes in pieces of 7 are fed as 7 and then 3.
                auto more = reader.feed(chain.data() + at, std::min(piece, chain.size() - at));
                told.insert(told.end(), more.begin(), more.end());
            }
            // Exactly two: fewer means a lost header set, more means one told twice. Being an
            // ASSERT, it also guards told[i] below.
            ASSERT_EQ(told.size(), 2u)
                << codec << (throughFfmpeg ? " copied" : "") << " in pieces of " << piece;
            for (std::size_t i = 0; i < 2; ++i) {
                const std::string title = i == 0 ? "One" : "Two";
                // A missing field gives an empty list, so the comparison fails with a message
                // instead of reading past the end.
                auto field = [&](const std::string& name) {
                    for (const auto& [n, values] : told[i])
                        if (n == name) return values;
                    return std::vector<std::string>{};
                };
                EXPECT_EQ(field("TITLE"), std::vector<std::string>{title}) << codec;
                EXPECT_EQ(field("ARTIST"), std::vector<std::string>{"By " + title}) << codec;
            }
        }
    }
}

// The counter is how a change shows: the first set raises it to 1, the repeat leaves it there, and
// a different set makes it 2 and replaces the stored fields.
TEST(StreamCommentHeader, TheSameFieldsAgainAreNoChange) {
    ffmpeg_decoder::errorRef_t error;
    const streamComments one{{"TITLE", {"One"}}}, two{{"TITLE", {"Two"}}};
    ffmpeg_decoder::streamCommentHeader(error, one);
    ffmpeg_decoder::streamCommentHeader(error, one);
    EXPECT_EQ(error.commentHeaders, 1u);
    ffmpeg_decoder::streamCommentHeader(error, two);
    EXPECT_EQ(error.commentHeaders, 2u);
    EXPECT_EQ(error.comments, two);
}

TEST(StreamCommentArguments, CopyTheChosenStreamAsOggToDescriptorThree) {
    // Stream 2 becomes "0:2", stream 2 of the first input, and "pipe:3" makes ffmpeg write to file
    // descriptor 3.
    EXPECT_EQ(ffmpeg_decoder::streamCommentArguments(2),
              (std::vector<std::string>{"-map", "0:2", "-c", "copy", "-f", "ogg", "pipe:3"}));
    // Element 1 is the value after "-map"; with no stream chosen it falls back to the first audio
    // stream.
    EXPECT_EQ(ffmpeg_decoder::streamCommentArguments(ffmpeg_decoder::noStream)[1], "0:a:0");
}

} // namespace
