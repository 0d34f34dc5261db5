// The tag step: which of the input's tags, chapters and covers reach the
// sink, the "encoding application" tag and the switches' tags, in order.
#include "encoders/frontend/metadata/tag_copy.h"
#include "encoders/sinks/mp4/box_writer.h"

#include <gtest/gtest.h>

namespace {

// Runs copyTagsToSink between fake sources and a recording sink, then compares what arrived. The
// fakes differ in the interfaces they inherit, because the code under test discovers tags,
// chapters and artwork support by dynamic_cast. Tests fill the public fields of the source, make
// the call and read the public fields of the sink; the audio methods are stubs that only satisfy
// ISource. Name filtering and the conversion of start times are also tested directly, without a
// sink.
class TaggedSource : public ISource, public ITagParser, public IChapterParser {
public:
    TagMap tags;
    std::vector<Chapter> chapters;
    uint64_t length() const override { return 0; }
    const AudioStreamBasicDescription& getSampleFormat() const override { return m_format; }
    const ChannelLayout* getChannels() const override { return nullptr; }
    uint64_t getPosition() override { return 0; }
    size_t readSamples(void*, size_t) override { return 0; }
    const TagMap& getTags() const override { return tags; }
    const std::vector<Chapter>& getChapters() const override { return chapters; }

private:
    AudioStreamBasicDescription m_format;
};

// Inherits ISource alone, so the casts to ITagParser and IChapterParser give null and the paths
// for sources without metadata run.
class PlainSource : public ISource {
public:
    uint64_t length() const override { return 0; }
    const AudioStreamBasicDescription& getSampleFormat() const override { return m_format; }
    const ChannelLayout* getChannels() const override { return nullptr; }
    uint64_t getPosition() override { return 0; }
    size_t readSamples(void*, size_t) override { return 0; }

private:
    AudioStreamBasicDescription m_format;
};

// Keeps one value per name, like the MP4 sinks, and every call in order.
class RecordingSink : public ISink, public ITagStore, public IArtworkWriter, public IChapterWriter {
public:
    // Final state, where a later value has replaced an earlier one of the same name.
    TagMap tags;
    // Names in call order, repeats included, which shows the replacements that tags hides.
    std::vector<std::string> calls;
    std::vector<std::string> images;
    std::vector<Chapter> chapters;
    void writeSamples(void*, size_t, size_t) override {}
    void setTag(const std::string& name, const std::string& value) override {
        tags[name] = value;
        calls.push_back(name);
    }
    void addArtwork(const std::string& image) override { images.push_back(image); }
    void setChapters(const std::vector<Chapter>& list) override { chapters = list; }
};

// A fixed banner keeps the expected "encoding application" value independent of the real program
// version.
Options optionsWithBanner() {
    Options opts;
    opts.banner = "vaxe 3.04, back end 1";
    return opts;
}

} // namespace

// Both "REPLAYGAIN_ALBUM_GAIN" and the input's own "Encoding Application" are filtered out; the
// latter normalises to "encodingapplication". The tag that remains is the one built from banner,
// ", " and description.
TEST(TagCopy, InputTagsPassTheFilterAndTheProgramNamesItself) {
    TaggedSource source;
    source.tags = {{"REPLAYGAIN_ALBUM_GAIN", "-1 dB"}, {"Encoding Application", "old"}, {"TITLE", "T"}};
    RecordingSink sink;
    copyTagsToSink(source, sink, optionsWithBanner(), "AAC-LC Encoder, TVBR q90, Quality 96");
    EXPECT_EQ(sink.tags, (TagMap{{"TITLE", "T"},
                                 {"encoding application",
                                  "vaxe 3.04, back end 1, AAC-LC Encoder, TVBR q90, Quality 96"}}));

    // A source without tags still gets the program's tag; an empty
    // description leaves the separator.
    PlainSource plain;
    RecordingSink other;
    copyTagsToSink(plain, other, optionsWithBanner(), "");
    EXPECT_EQ(other.tags, (TagMap{{"encoding application", "vaxe 3.04, back end 1, "}}));
}

// The ReplayGain name is refused as an input tag but accepted from long_tags, so the sink ends up
// with "-3 dB" and sees that name once.
TEST(TagCopy, SwitchesReplaceInputValuesAndLongTagsPassUnfiltered) {
    TaggedSource source;
    source.tags = {{"title", "from input"}, {"REPLAYGAIN_TRACK_GAIN", "+1 dB"}};
    Options opts = optionsWithBanner();
    // Inserted out of order on purpose. The map sorts codes as unsigned numbers, so "trkn" and
    // "xxxx" come before the two that start with 0xA9, and of those "nam" precedes "too".
    opts.tags[fourccOf("\xA9too")] = "x";
    opts.tags[fourccOf("\xA9nam")] = "from switch";
    // A code with no tag name, which must leave no trace in the sink.
    opts.tags[fourccOf("xxxx")] = "abc";
    opts.tags[fourccOf("trkn")] = "3/12";
    opts.long_tags["REPLAYGAIN_TRACK_GAIN"] = "-3 dB";
    RecordingSink sink;
    copyTagsToSink(source, sink, opts, "d");
    EXPECT_EQ(sink.tags, (TagMap{{"title", "from switch"},
                                 {"encoding application", "x"},
                                 {"track number", "3/12"},
                                 {"REPLAYGAIN_TRACK_GAIN", "-3 dB"}}));
    // Input tags, the program's tag, switch tags by ascending code, then
    // long tags.
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"title", "encoding application", "track number", "title",
                                                    "encoding application", "REPLAYGAIN_TRACK_GAIN"}));
}

// The input's cover arrives only when copy is set and switchImages is empty; switch images arrive
// either way.
TEST(TagCopy, InputCoverOnlyOnRequestAndNeverBesideSwitchImages) {
    struct Case {
        bool copy;
        std::vector<std::string> switchImages;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {false, {}, {}},
        {true, {}, {"input cover"}},
        {true, {"one", "two"}, {"one", "two"}},
        {false, {"one"}, {"one"}},
    };
    for (const auto& c : cases) {
        TaggedSource source;
        // Mixed case, since the name is compared without regard to case.
        source.tags = {{"Cover Art", "input cover"}};
        Options opts = optionsWithBanner();
        opts.copy_artwork = c.copy;
        opts.artwork_images = c.switchImages;
        RecordingSink sink;
        copyTagsToSink(source, sink, opts, "");
        EXPECT_EQ(sink.images, c.expected);
        // The picture must not turn up as a text tag, even in the cases where it is not copied.
        EXPECT_EQ(sink.tags.count("Cover Art"), 0u);
    }
}

// Chapters of a source are handed on untouched, as they are durations already; only start times
// need the conversion checked below.
TEST(TagCopy, ChaptersOfTheInputAndOfStartTimes) {
    TaggedSource source;
    source.chapters = {{"a", 1.5}, {"b", 2}};
    RecordingSink sink;
    copyTagsToSink(source, sink, optionsWithBanner(), "");
    EXPECT_EQ(sink.chapters, source.chapters);

    EXPECT_EQ(chaptersFromStartTimes({{"a", 0}, {"b", 60}, {"c", 90.5}}, 100),
              (std::vector<Chapter>{{"a", 60}, {"b", 30.5}, {"c", 9.5}}));
    EXPECT_TRUE(chaptersFromStartTimes({}, 100).empty());
}

// Names on both sides of each rule: "LOGFILE" and "cue" pass because patterns must match in full,
// "ctdb" because its pattern also asks for "confidence", and "encoder" because only "encodedby"
// and "encodingapplication" are listed.
TEST(TagCopy, FilteredNames) {
    const std::pair<const char*, bool> cases[] = {
        {"REPLAYGAIN_TRACK_GAIN", false},
        {"Encoded By", false},
        {"iTunSMPB", false},
        {"CUE_TRACK01_TITLE", false},
        {"MAJOR_BRAND", false},
        {"CTDBTRACKCONFIDENCE", false},
        {"ACCURATERIP", false},
        {"log", false},
        {"iTunNORM", false},
        {"cuesheet", false},
        {"minor-version", false},
        {"compatible brands", false},
        {"TITLE", true},
        {"LOGFILE", true},
        {"cue", true},
        {"encoder", true},
        {"ctdb", true},
        {"replay gain", false},
    };
    for (const auto& [name, allowed] : cases)
        EXPECT_EQ(isTagAllowed(name), allowed) << name;
}

// The three outcomes of resizing a copied cover: a resized picture, a cover left out while the job
// goes on, and an exception that ends the job.
TEST(TagCopy, CopiedCoverIsResizedWithTheArtworkSize) {
    // A 4x2 24-bit BMP, a BMP header claiming 20000 pixels a side, and bytes
    // of no picture type.
    std::string small = std::string("BM") + std::string(8, '\0') +
                        std::string("\x36\0\0\0\x28\0\0\0\x04\0\0\0\x02\0\0\0\x01\0\x18\0", 20) +
                        std::string(24, '\0') + std::string(24, '\x7F');
    std::string huge = small;
    // Width starts at byte 18 and height at byte 22, low byte first, so 0x20 0x4E reads as 0x4E20.
    // Only the header changes; the pixel data still belongs to a 4x2 picture.
    huge[18] = huge[22] = '\x20', huge[19] = huge[23] = '\x4E'; // 20000 x 20000
    TaggedSource source;
    Options opts = optionsWithBanner();
    opts.copy_artwork = true;
    // Smaller than the width of 4, so the picture really has to be resized.
    opts.artwork_size = 2;
    RecordingSink sink;
    source.tags = {{"COVER ART", small}};
    copyTagsToSink(source, sink, opts, "AAC");
    ASSERT_EQ(sink.images.size(), 1u);
    // The BMP comes out as a JPEG, recognised by its first three bytes.
    EXPECT_EQ(sink.images[0].compare(0, 3, "\xFF\xD8\xFF"), 0);

    RecordingSink tooLarge;
    source.tags = {{"COVER ART", huge}};
    copyTagsToSink(source, tooLarge, opts, "AAC");
    EXPECT_TRUE(tooLarge.images.empty());

    RecordingSink unknown;
    source.tags = {{"COVER ART", "not a picture"}};
    EXPECT_THROW(copyTagsToSink(source, unknown, opts, "AAC"), std::runtime_error);
}
