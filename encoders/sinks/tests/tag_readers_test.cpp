/*
 * Reads tags back from MP3, AIFF and CAF files and checks the resulting maps, along with the
 * adapter that lets TagLib read from an input stream. Ordinary files come from sox, ffmpeg and
 * convert in a scratch folder; malformed CAF files are put together byte by byte, with chunks
 * appended to a vector and placed behind a minimal file head. Several tests start the stream at an
 * odd position and expect to find it there again after the tags were read, since a reader must not
 * disturb its caller's place.
 */
#include "encoders/sinks/tags/tag_readers.h"
#include "encoders/sinks/tags/taglib_stream.h"
#include "encoders/sources/tests/support/test_files.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

// The most significant byte goes first: the value 3 at width 4 becomes 0, 0, 0, 3.
void appendBE(std::vector<uint8_t>* out, uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i)
        out->push_back(uint8_t(value >> (8 * i)));
}

// A stated size replaces only the number in the header; the body is still written whole, which
// lets a test claim more bytes than follow. The type must have at least four characters.
void appendChunk(std::vector<uint8_t>* out, const char* type, const std::vector<uint8_t>& body,
                 std::optional<uint64_t> statedSize = std::nullopt) {
    out->insert(out->end(), type, type + 4);
    appendBE(out, statedSize.value_or(body.size()), 8);
    out->insert(out->end(), body.begin(), body.end());
}

std::vector<uint8_t> infoPayload(const std::vector<std::string>& texts) {
    std::vector<uint8_t> payload;
    // The count is of key and value pairs, rounded down, so an odd last text is written but not
    // counted.
    appendBE(&payload, texts.size() / 2, 4);
    // The + 1 takes in the terminating zero that separates the texts.
    for (const auto& text : texts)
        payload.insert(payload.end(), text.c_str(), text.c_str() + text.size() + 1);
    return payload;
}

// A CAF file head: file header, a 32-byte desc and a 12-byte chan, then the
// chunks given.
std::vector<uint8_t> cafWith(const std::vector<uint8_t>& chunks) {
    // The head comes to 8 + 44 + 24 = 76 bytes, as each chunk has 12 bytes of type and size before
    // its body.
    std::vector<uint8_t> file{'c', 'a', 'f', 'f', 0, 1, 0, 0};
    appendChunk(&file, "desc", std::vector<uint8_t>(32, 0));
    appendChunk(&file, "chan", std::vector<uint8_t>(12, 0));
    file.insert(file.end(), chunks.begin(), chunks.end());
    return file;
}

std::shared_ptr<IInputStream> streamAt(const std::string& path, int64_t position) {
    auto stream = std::make_shared<SeekableInputStream>(path);
    stream->seek(position, SEEK_SET);
    return stream;
}

} // namespace

TEST(TagLibStreamAdapter, ReadsAndSeeksThroughTheStreamAndRefusesWrites) {
    ScratchFolder dir;
    std::vector<uint8_t> bytes(1000);
    // The values repeat every 256 bytes, so a byte read back tells its offset modulo 256.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i);
    writeBytes(dir.file("x"), bytes);
    auto stream = streamAt(dir.file("x"), 0);
    TagLibX::IStreamReader reader(stream);
    EXPECT_EQ(reader.length(), 1000);
    // Offsets from the end are added to the length: 1000 - 10 = 990. The next seek goes back 30
    // from there to 960.
    reader.seek(-10, TagLib::IOStream::End);
    EXPECT_EQ(stream->tell(), 990);
    reader.seek(-30, TagLib::IOStream::Current);
    EXPECT_EQ(reader.tell(), 960);
    // Only 40 bytes are left after 960, so the block comes back short, and the read after it is
    // empty instead of an error.
    TagLib::ByteVector block = reader.readBlock(100);
    ASSERT_EQ(block.size(), 40u);
    EXPECT_EQ(uint8_t(block[0]), uint8_t(960 % 256));
    EXPECT_EQ(reader.readBlock(100).size(), 0u);
    EXPECT_EQ(errorOf([&] { reader.writeBlock("a"); }), "writeBlock: Not implemented");
    EXPECT_EQ(errorOf([&] { reader.insert("a", 0, 0); }), "insert: Not implemented");
    EXPECT_EQ(errorOf([&] { reader.removeBlock(0, 1); }), "removeBlock: Not implemented");
    EXPECT_EQ(errorOf([&] { reader.truncate(0); }), "truncate: Not implemented");
    EXPECT_TRUE(reader.readOnly());
}

TEST(ID3v2Tags, MP3AndAIFFTagsOfFfmpegComeWithCanonicalKeys) {
    ScratchFolder dir;
    runIn(dir, "sox -n -r 44100 -c 2 in.wav synth 0.5 sine 440 && convert -size 4x4 xc:red cover.png");
    // The picture stream is copied, not encoded again, so the embedded cover can be compared byte
    // for byte with cover.png.
    runIn(dir, "ffmpeg -v error -i in.wav -i cover.png -map 0 -map 1 -c:v copy -metadata artist=A "
               "-metadata track=5/10 -metadata MOOD=calm -metadata TDOR=1999 -metadata genre=Jazz "
               "-metadata:s:v comment='Cover (front)' -id3v2_version 4 in.mp3");
    runIn(dir, "ffmpeg -v error -i in.wav -metadata artist=B -metadata title=T -write_id3v2 1 in.aiff");
    auto cover = readBytes(dir.file("cover.png"));

    auto mp3 = streamAt(dir.file("in.mp3"), 17);
    TagMap tags = readMP3Tags(mp3);
    EXPECT_EQ(mp3->tell(), 17);
    EXPECT_EQ(tags["artist"], "A");
    EXPECT_EQ(tags["track number"], "5/10");
    EXPECT_EQ(tags["MOOD"], "calm");
    EXPECT_EQ(tags["ORIGINAL RELEASE DATE"], "1999");
    EXPECT_EQ(tags["genre"], "Jazz");
    EXPECT_EQ(tags["COVER ART"], std::string(cover.begin(), cover.end()));

    auto aiff = streamAt(dir.file("in.aiff"), 5);
    tags = readAIFFTags(aiff);
    EXPECT_EQ(aiff->tell(), 5);
    EXPECT_EQ(tags["artist"], "B");
    EXPECT_EQ(tags["title"], "T");

    // A picture that is not the front cover is left out.
    runIn(dir, "ffmpeg -v error -i in.wav -i cover.png -map 0 -map 1 -c:v copy "
               "-metadata:s:v comment='Other' other.mp3");
    EXPECT_EQ(readMP3Tags(streamAt(dir.file("other.mp3"), 0)).count("COVER ART"), 0u);
    // A file without an ID3v2 tag gives an empty map and no exception.
    EXPECT_TRUE(readMP3Tags(streamAt(dir.file("in.wav"), 0)).empty());
}

TEST(CAFTags, InformationChunkIsFoundAfterTheOthers) {
    ScratchFolder dir;
    runIn(dir, "sox -n -r 44100 -c 2 in.wav synth 0.2 sine 440");
    runIn(dir, "ffmpeg -v error -i in.wav -metadata artist=A -metadata title=T -c:a pcm_s16be ff.caf");
    auto ff = streamAt(dir.file("ff.caf"), 30);
    TagMap tags = readCAFTags(ff);
    EXPECT_EQ(ff->tell(), 30);
    EXPECT_EQ(tags["artist"], "A");
    EXPECT_EQ(tags["title"], "T");

    std::vector<uint8_t> chunks;
    // Seven texts give a count of 3, so "dangling" lies outside it. The key "artist" comes twice
    // and the later value replaces the earlier one.
    appendChunk(&chunks, "info", infoPayload({"artist", "A", "year", "2001", "artist", "B", "dangling"}));
    writeBytes(dir.file("made.caf"), cafWith(chunks));
    EXPECT_EQ(readCAFTags(streamAt(dir.file("made.caf"), 0)), (TagMap{{"artist", "B"}, {"year", "2001"}}));

    writeBytes(dir.file("none.caf"), cafWith({}));
    EXPECT_TRUE(readCAFTags(streamAt(dir.file("none.caf"), 0)).empty());
}

TEST(CAFTags, SizesBeyondTheFileOrTheLimitAreRefusedWithoutAllocating) {
    ScratchFolder dir;
    // The real payload is 13 bytes: 4 for the count, 7 for "artist" and 2 for "A". The last case
    // has all bits set, which becomes -1 if taken as signed.
    const std::pair<const char*, uint64_t> cases[] = {
        {"2^40", 1ull << 40},
        {"past the end", 100},
        {"2^64-1", ~0ull},
    };
    for (const auto& [name, size] : cases) {
        std::vector<uint8_t> chunks;
        appendChunk(&chunks, "info", infoPayload({"artist", "A"}), size);
        writeBytes(dir.file("big.caf"), cafWith(chunks));
        EXPECT_TRUE(readCAFTags(streamAt(dir.file("big.caf"), 0)).empty()) << name;
    }
    // A chunk before the information that claims more than the file holds.
    std::vector<uint8_t> chunks;
    // An intact information chunk follows directly, yet it must not be found, because the stated
    // size puts the next chunk far beyond the end of the file.
    appendChunk(&chunks, "free", {1, 2, 3}, 1ull << 62);
    appendChunk(&chunks, "info", infoPayload({"artist", "A"}));
    writeBytes(dir.file("skip.caf"), cafWith(chunks));
    EXPECT_TRUE(readCAFTags(streamAt(dir.file("skip.caf"), 0)).empty());
}

TEST(CAFTags, PayloadTextsStayInsideThePayload) {
    // One pair is promised but no text follows, so nothing is stored.
    EXPECT_TRUE(parseCAFInfo({0, 0, 0, 1}).empty());
    // The last text has no terminating zero and ends where the payload ends.
    EXPECT_EQ(parseCAFInfo({0, 0, 0, 1, 'a', 'r', 't', 'i', 's', 't', 0, 'Z', 'Z'}),
              (TagMap{{"artist", "ZZ"}}));
}
