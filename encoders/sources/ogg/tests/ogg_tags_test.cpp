/*
 * Checks how comments become a tag map and how a chain is kept apart from its neighbours. Tags are
 * read through a window on the shared stream that runs from one chain's start to the next, so
 * another chain's comments stay out of reach. The stream's position is put back afterwards,
 * because sources use the same stream for their audio.
 */
#include "encoders/sources/ogg/ogg_tags.h"

#include "encoders/sources/tests/support/memory_stream.h"
#include "encoders/sources/tests/support/ogg_files.h"

#include <gtest/gtest.h>

TEST(WindowedInputStream, ShowsOnlyItsWindow) {
    std::vector<uint8_t> bytes(100);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i);
    auto memory = std::make_shared<MemoryStream>(bytes);
    WindowedInputStream window(memory, 20, 60);
    // Making the window already moves the underlying stream to the window's start.
    EXPECT_EQ(memory->tell(), 20);
    EXPECT_EQ(window.size(), 40);
    // Positions count from the window's start, and a target outside is moved to the nearer edge:
    // -10 becomes 0, and 10 past the end becomes 40.
    EXPECT_EQ(window.seek(-10, SEEK_SET), 0);
    EXPECT_EQ(window.seek(10, SEEK_END), 40);
    uint8_t buffer[100];
    EXPECT_EQ(window.read(buffer, 100), 0);
    EXPECT_EQ(window.seek(-40, SEEK_END), 0);
    EXPECT_EQ(window.read(buffer, 100), 40);
    EXPECT_EQ(buffer[0], 20);
    // The end offset is exclusive: byte 60 of the memory is not part of the window.
    EXPECT_EQ(buffer[39], 59);
    EXPECT_EQ(window.seek(5, SEEK_SET), 5);
    EXPECT_EQ(window.seek(3, SEEK_CUR), 8);
    EXPECT_EQ(window.tell(), 8);
    EXPECT_EQ(window.read(buffer, 2), 2);
    // Window position 8 is byte 20 + 8 of the memory.
    EXPECT_EQ(buffer[0], 28);
}

TEST(OggTags, FieldsJoinUnderCanonicalKeysAndTheLastFrontCoverWins) {
    ScratchFolder dir;
    runIn(dir,
          "sox -n -r 48000 -b 16 -c 1 a.wav synth 0.2 sine 440 vol 0.5 && convert -size 4x4 xc:red f1.png && "
          "convert -size 4x4 xc:blue f2.png && convert -size 4x4 xc:green back.png");
    runIn(dir,
          "opusenc --quiet --comment artist=A --comment ARTIST=B --title T --comment TRACKNUMBER=3 "
          "--comment TRACKTOTAL=12 --picture '3||||f1.png' --picture '4||||back.png' --picture '3||||f2.png' "
          "a.wav covers.opus");
    runIn(dir, "opusenc --quiet --title T --picture '4||||back.png' a.wav back.opus");
    auto source = openChain(dir.file("covers.opus"));
    const TagMap& tags = source->getTags();
    // Field names match in any letter case, and repeated fields are joined with a space in file
    // order.
    EXPECT_EQ(tags.at("artist"), "A B");
    EXPECT_EQ(tags.at("title"), "T");
    // Number and total come from two fields and share one key.
    EXPECT_EQ(tags.at("track number"), "3/12");
    ASSERT_EQ(tags.count("COVER ART"), 1u);
    const auto f2 = readBytes(dir.file("f2.png"));
    // Picture type 3 is the front cover and 4 the back. The second front cover replaces the first,
    // and the back cover between them is passed over.
    EXPECT_EQ(tags.at("COVER ART"), std::string(f2.begin(), f2.end()));

    auto backOnly = openChain(dir.file("back.opus"));
    EXPECT_EQ(backOnly->getTags().count("COVER ART"), 0u);
    EXPECT_EQ(backOnly->getTags().at("title"), "T");
}

TEST(OggTags, EachChainHasOnlyItsOwnTags) {
    ScratchFolder dir;
    runIn(dir, "sox -n -r 44100 -b 16 -c 1 a.wav synth 0.3 sine 440 vol 0.5");
    runIn(dir, "oggenc -Q -a First -t one -o 1.ogg a.wav && oggenc -Q -t two -o 2.ogg a.wav && "
               "oggenc -Q -a Third -t three -o 3.ogg a.wav && cat 1.ogg 2.ogg 3.ogg > all.ogg");
    runIn(dir, "flac -s --ogg -T TITLE=four -o 4.oga a.wav && cat all.ogg 4.oga > mixed.ogg");
    auto stream = fileStream(dir.file("mixed.ogg"));
    auto chains = scanOgg(stream);
    ASSERT_EQ(chains->size(), 4u);
    const char* titles[] = {"one", "two", "three", "four"};
    // Links two and four have no artist, so one leaking in from a neighbour would be noticed.
    const char* artists[] = {"First", nullptr, "Third", nullptr};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // An arbitrary position, so a source that relied on where the stream stood would fail.
        stream->seek(123, SEEK_SET);
        OggSource source(stream, chains, i);
        EXPECT_EQ(source.getTags().at("title"), titles[i]);
        if (artists[i])
            EXPECT_EQ(source.getTags().at("artist"), artists[i]);
        else
            EXPECT_EQ(source.getTags().count("artist"), 0u);
    }
    // Reading the tags puts the shared stream back.
    stream->seek(123, SEEK_SET);
    EXPECT_EQ(readOggTags(stream, "vorbis", (*chains)[1].startOffset, (*chains)[2].startOffset).at("title"),
              "two");
    EXPECT_EQ(stream->tell(), 123);
    // Without a known codec the result is empty, even with the whole file as the window.
    EXPECT_TRUE(readOggTags(stream, "", 0, stream->size()).empty());
}

// Theora video beside Vorbis audio: two chains begin on the first pages, so
// the first one's window holds no comment, and the audio chain decodes with
// the video pages dropped.
TEST(OggTags, MultiplexedStreamsAreChainsOfTheirOwn) {
    ScratchFolder dir;
    runIn(dir, "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i sine=f=440:r=44100 -t 1 "
               "-c:v libtheora -c:a libvorbis -metadata title=Both mux.ogg");
    auto stream = fileStream(dir.file("mux.ogg"));
    auto chains = scanOgg(stream);
    ASSERT_EQ(chains->size(), 2u);
    EXPECT_EQ((*chains)[0].codec, "");
    EXPECT_EQ((*chains)[1].codec, "vorbis");
    // Both streams open before any other page, so this window ends ahead of the Vorbis comment
    // packet.
    EXPECT_TRUE(readOggTags(stream, "vorbis", (*chains)[0].startOffset, (*chains)[1].startOffset).empty());
    OggSource audio(stream, chains, 1);
    EXPECT_EQ(audio.length(), 44100u);
    EXPECT_EQ(countFrames(&audio, 1000), 44100u);
}
