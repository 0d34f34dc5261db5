// iTunes items and the 'meta' box, canonical tag keys, and the reading side:
// items, tag maps, chapter lists and segment lists.
#include "encoders/sinks/mp4/box_writer.h"
#include "encoders/sinks/mp4/mp4_sink.h"
#include "encoders/sinks/tags/itunes_metadata.h"
#include "encoders/sinks/tags/mp4_metadata_reader.h"
#include "encoders/sinks/tags/tag_keys.h"
#include "support/box_walk.h"

#include <gtest/gtest.h>

namespace {

// Takes ints so that bytes above 0x7F, such as 0xD8, can stand beside character literals without a
// narrowing error; zero bytes are kept too.
std::string bytesOf(std::initializer_list<int> list) {
    std::string s;
    for (int b : list)
        s += char(b);
    return s;
}

std::string asString(const std::vector<uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

// The 'udta' payload holding the 'meta' box of items.
std::string userDataOf(const std::vector<MetadataItem>& items) {
    return asString(serializeMetaBox(items));
}

} // namespace

TEST(MetadataItems, TitleTrackAndEncodingParamsInKeyOrder) {
    std::string params = bytesOf({'v', 'e', 'r', 's', 0, 0, 0, 1});
    // The items follow the key order of the map, not the order written here: 'E' sorts before 't',
    // and "title" before "track number".
    auto items = buildMetadataItems({{"title", "A"}, {"track number", "3/12"}, {"Encoding Params", params}});
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].atom, kAtomFreeform);
    EXPECT_EQ(items[0].mean, "com.apple.iTunes");
    EXPECT_EQ(items[0].name, "Encoding Params");
    // Type 0 marks raw bytes; an ordinary freeform key such as "My Custom Key" in the next test
    // gets the text type 1.
    EXPECT_EQ(items[0].dataType, 0);
    EXPECT_EQ(items[0].value, params);
    EXPECT_EQ(items[1].atom, fourccOf("\xA9nam"));
    EXPECT_EQ(items[1].dataType, 1);
    EXPECT_EQ(items[1].value, "A");
    EXPECT_EQ(items[2].atom, fourccOf("trkn"));
    // Number and total are 16-bit big-endian after two zero bytes: 3, then 12 as 00 0C, then two
    // more zero bytes.
    EXPECT_EQ(hexOf(items[2].value), "00 00 00 03 00 0C 00 00");
}

TEST(MetadataItems, TypedValuesNumbersAndFreeformNames) {
    struct Case {
        TagMap tags;
        const char* atom; // nullptr: no item at all
        uint8_t type;
        std::string hex;
    };
    // Integers have a width per atom: 120 takes two bytes as 00 78, -1 one byte as FF, 300 eight
    // bytes ending in 01 2C. Text that is no number, or too big for 64 bits, gives no item.
    // Separate number and total keys merge into one item, a total inside "2/7" beats a separate
    // one, and a total alone gives nothing. 'disk' ends after the total, two bytes shorter than
    // 'trkn'.
    const Case cases[] = {
        {{{"iTunes:cpil", "1"}}, "cpil", 21, "01"},
        {{{"tempo", "120"}}, "tmpo", 21, "00 78"},
        {{{"iTunes:rtng", "-1"}}, "rtng", 21, "FF"},
        {{{"iTunes:plID", " +300"}}, "plID", 21, "00 00 00 00 00 00 01 2C"},
        {{{"iTunes:plID", "none"}}, nullptr, 0, ""},
        {{{"iTunes:plID", "99999999999999999999"}}, nullptr, 0, ""},
        {{{"DISC NUMBER", "2"}}, "disk", 0, "00 00 00 02 00 00"},
        {{{"totaltracks", "9"}, {"tracknumber", "4"}}, "trkn", 0, "00 00 00 04 00 09 00 00"},
        {{{"TOTAL TRACKS", "5"}, {"track number", "2/7"}}, "trkn", 0, "00 00 00 02 00 07 00 00"},
        {{{"disctotal", "3"}}, nullptr, 0, ""},
        {{{"genre", "Rock"}}, "\xA9gen", 1, "52 6F 63 6B"},
        {{{"iTunes:purl", "u"}}, "purl", 0, "75"},
        {{{"Album Artist", "x"}}, "aART", 1, "78"},
    };
    for (const auto& c : cases) {
        auto items = buildMetadataItems(c.tags);
        SCOPED_TRACE(c.tags.begin()->first + "=" + c.tags.begin()->second);
        if (!c.atom) {
            EXPECT_TRUE(items.empty());
            continue;
        }
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].atom, fourccOf(c.atom));
        EXPECT_EQ(items[0].dataType, c.type);
        EXPECT_EQ(hexOf(items[0].value), c.hex);
    }
    auto custom = buildMetadataItems({{"My Custom Key", "v"}});
    ASSERT_EQ(custom.size(), 1u);
    EXPECT_EQ(custom[0].atom, kAtomFreeform);
    EXPECT_EQ(custom[0].name, "My Custom Key");
    EXPECT_EQ(custom[0].dataType, 1);
}

TEST(MetadataItems, ImageTypes) {
    // The type comes from the leading bytes. A fourth byte of E0 makes a JPEG while E1 gives 0,
    // and the two bytes of "BM" alone are too few.
    const std::pair<std::string, uint8_t> cases[] = {
        {bytesOf({0x89, 'P', 'N', 'G', 0x0D}), 14},
        {bytesOf({0xFF, 0xD8, 0xFF, 0xE0}), 13},
        {bytesOf({0xFF, 0xD8, 0xFF, 0xE1}), 0},
        {"GIF89a", 12},
        {"BMxx", 27},
        {"BM", 0},
    };
    for (const auto& [bytes, type] : cases)
        EXPECT_EQ(imageDataType(bytes), type) << hexOf(bytes);
}

TEST(MetaBox, EmptyAndWithItems) {
    auto empty = serializeMetaBox({});
    // 8 bytes of box header, 4 of version and flags, 33 of 'hdlr' and 8 of an empty 'ilst' make
    // 53.
    ASSERT_EQ(empty.size(), 53u);
    Box root;
    root.children = parseBoxes(asString(empty));
    const Box* hdlr = root.find("meta/hdlr");
    ASSERT_NE(hdlr, nullptr);
    EXPECT_EQ(hdlr->bytes.size(), 33u);
    EXPECT_EQ(hdlr->payload.substr(8, 8), "mdirappl");
    ASSERT_NE(root.find("meta/ilst"), nullptr);

    auto meta = serializeMetaBox(buildMetadataItems({{"title", "A"}, {"Name", "v"}}));
    root.children = parseBoxes(asString(meta));
    const Box* freeform = root.find("meta/ilst/----");
    ASSERT_NE(freeform, nullptr);
    EXPECT_EQ(freeform->child("mean")->payload, std::string(4, '\0') + "com.apple.iTunes");
    EXPECT_EQ(freeform->child("name")->payload, std::string(4, '\0') + "Name");
    // Four bytes of type, 1 for text, and four of locale come before the value, where 76 is 'v'.
    // The title's box is 17 bytes for the same reason: 8 of header, these 8, and "A".
    EXPECT_EQ(hexOf(freeform->child("data")->payload), "00 00 00 01 00 00 00 00 76");
    const Box* title = root.find("meta/ilst/\xA9nam/data");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->bytes.size(), 17u);
}

TEST(TagKeys, CanonicalKeys) {
    // Known aliases turn into a fixed name, other keys into upper case. A key with the exact
    // prefix "iTunes:" keeps it and has the rest lower-cased; "itunes:purd" misses the prefix by
    // case and is upper-cased whole.
    const std::pair<const char*, const char*> cases[] = {
        {"Album Artist", "ALBUM ARTIST"},
        {"REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_GAIN"},
        {"Lyricist", "LYRICIST"},
        {"iTunes:akID", "iTunes:akid"},
        {"iTunNORM", "ITUNNORM"},
        {"iTunes:XID", "iTunes:xid"},
        {"Encoded-By", "encoding application"},
        {"itunes:purd", "ITUNES:PURD"},
        {"SongWriter", "composer"},
        {"YEARREL", "year"},
    };
    for (const auto& [key, canonical] : cases)
        EXPECT_EQ(canonicalTagKey(key), canonical) << key;
}

TEST(TagKeys, TrackAndDiscNumbersFold) {
    struct Case {
        TagMap raw;
        TagMap expected;
    };
    // Where two raw keys share a canonical key, the later in map order wins: "Artist" sorts after
    // "ARTIST", and "YEAR" after "DATE". A separate total joins its number, 3 and 12 becoming
    // "3/12", while a track number of zero drops the tag, total included.
    const Case cases[] = {
        {{{"ARTIST", "A"}, {"Artist", "B"}}, {{"artist", "B"}}},
        {{{"TRACKNUMBER", "3"}, {"TRACKTOTAL", "12"}, {"DISCNUMBER", "1/2"}},
         {{"track number", "3/12"}, {"DISC NUMBER", "1/2"}}},
        {{{"track", "0/9"}}, {}},
        {{{"DATE", "2001"}, {"YEAR", "1999"}}, {{"year", "1999"}}},
        {{{"COVER ART", bytesOf({0xFF, 0xD8, 0})}}, {{"COVER ART", bytesOf({0xFF, 0xD8, 0})}}},
        {{{"disc", "2"}, {"totaldiscs", "4"}}, {{"DISC NUMBER", "2/4"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalizeTrackDiscTags(c.raw), c.expected);
}

TEST(TagKeys, ItemCodesAndTheirNames) {
    EXPECT_EQ(tagNameForAtom(fourccOf("\xA9too")), "encoding application");
    EXPECT_EQ(tagNameForAtom(fourccOf("xid ")), "iTunes:xid");
    EXPECT_EQ(tagNameForAtom(fourccOf("purd")), "iTunes:purd");
    EXPECT_EQ(tagNameForAtom(fourccOf("gnre")), "genre");
    EXPECT_EQ(tagNameForAtom(fourccOf("xxxx")), std::nullopt);
    // Each writable key's atom reads back under the canonical key.
    for (const char* key :
         {"title", "artist", "album", "genre", "composer", "comments", "GROUPING", "LYRICS", "track number",
          "DISC NUMBER", "tempo", "copyright", "DESCRIPTION", "TITLESORT", "iTunes:cpil", "iTunes:tvsh"})
        EXPECT_EQ(canonicalTagKey(tagNameForAtom(tagKeyToAtom(key)).value_or("?")), canonicalTagKey(key))
            << key;
}

TEST(MetadataReader, ItemValuesAsText) {
    struct Case {
        const char* atom;
        uint8_t type;
        std::string value;
        const char* key; // nullptr: dropped
        std::string text;
    };
    // Values are big-endian: 00 C8 and 01 2C give 200/300. Integers are signed at their own width,
    // so FF in one byte is -1 while 00 80 in two is 128. Genre numbers count from one: hex 12 is
    // 18, the name at index 17 of the ID3v1 list. Short values, genre numbers out of range, a
    // three-byte integer and unknown atoms are dropped.
    const Case cases[] = {
        {"trkn", 0, bytesOf({0, 0, 0, 0xC8, 1, 0x2C, 0, 0}), "track number", "200/300"},
        {"disk", 0, bytesOf({0, 0, 0, 1, 0, 2}), "DISC NUMBER", "1/2"},
        {"trkn", 0, bytesOf({0, 0, 0}), nullptr, ""},
        {"gnre", 0, bytesOf({0, 0x12}), "genre", "Rock"},
        {"gnre", 0, bytesOf({0, 0}), nullptr, ""},
        {"gnre", 0, bytesOf({0, 0xFF}), nullptr, ""},
        {"gnre", 0, bytesOf({0x12}), nullptr, ""},
        {"tmpo", 21, bytesOf({0, 0x80}), "tempo", "128"},
        {"rtng", 21, bytesOf({0xFF}), "iTunes:rtng", "-1"},
        {"plID", 21, bytesOf({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}), "iTunes:plID", "-2"},
        {"cnID", 21, bytesOf({0, 0, 1}), nullptr, ""},
        {"\xA9nam", 1, "T", "title", "T"},
        {"zzzz", 1, "T", nullptr, ""},
    };
    for (const auto& c : cases) {
        TagMap tags = itemsToTagMap({{fourccOf(c.atom), "", "", c.type, c.value}});
        if (!c.key) {
            EXPECT_TRUE(tags.empty()) << c.atom;
            continue;
        }
        EXPECT_EQ(tags, (TagMap{{c.key, c.text}})) << c.atom;
    }
}

TEST(MetadataReader, UserDataItemsRoundTrip) {
    std::string smpb = " 00000000 00000840";
    std::vector<MetadataItem> items{
        {kAtomFreeform, "com.apple.iTunes", "iTunSMPB", 1, smpb},
        {fourccOf("covr"), "", "", 14, bytesOf({0x89, 'P', 'N', 'G', 1})},
        {fourccOf("covr"), "", "", 13, bytesOf({0xFF, 0xD8, 0xFF, 0xE0, 2})},
        {fourccOf("\xA9nam"), "", "", 1, "first"},
        {fourccOf("\xA9nam"), "", "", 1, "second"},
    };
    // Both boxes lie side by side in one payload, so each parser has to pass over the other's box.
    std::string payload = userDataOf(items) + asString(serializeChapterList({{"One", 60.0478911}}));
    auto read = parseUserDataItems(payload);
    ASSERT_EQ(read.size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(read[i].atom, items[i].atom);
        EXPECT_EQ(read[i].name, items[i].name);
        EXPECT_EQ(read[i].mean, items[i].mean);
        EXPECT_EQ(read[i].dataType, items[i].dataType);
        EXPECT_EQ(read[i].value, items[i].value);
    }
    TagMap tags = itemsToTagMap(read);
    EXPECT_EQ(tags.at("iTunSMPB"), smpb);
    // parseUserDataItems keeps repeated atoms in order, but in the map the first one wins, here
    // the PNG cover and "first". In normalizeTrackDiscTags it is the later key that wins.
    EXPECT_EQ(tags.at("COVER ART"), items[1].value);
    EXPECT_EQ(tags.at("title"), "first");
    auto chapters = parseChapterList(payload);
    ASSERT_EQ(chapters.size(), 1u);
    EXPECT_EQ(chapters[0].first, "One");
}

TEST(MetadataReader, ChapterListStarts) {
    auto box = asString(serializeChapterList({{"a", 60.0478911}, {"b", 500}}));
    auto chapters = parseChapterList(box);
    ASSERT_EQ(chapters.size(), 2u);
    EXPECT_DOUBLE_EQ(chapters[0].second, 60.0478911);
    EXPECT_DOUBLE_EQ(chapters[1].second, 500.0);
    // Starts are stored in units of 100 ns, so 60.0478911 s is 600478911. Offset 17 is 8 bytes of
    // header, 4 of version and flags, 1 reserved and 4 of count.
    EXPECT_EQ(be(box, 17, 8), 600478911u);
    // The first entry takes 10 bytes: 8 for the start, 1 for the title length and 1 for "a". 500 s
    // becomes 5000000000, which needs more than 32 bits.
    EXPECT_EQ(be(box, 17 + 10, 8), 5000000000u);
}

TEST(MetadataReader, DamagedPayloadsStayInBounds) {
    auto good = userDataOf(buildMetadataItems({{"title", "Hello"}})) +
                asString(serializeChapterList({{"Chapter", 1}, {"Two", 2}}));
    // Every prefix of a valid payload parses without reading past its end
    // (the sanitizers watch the reads).
    for (size_t n = 0; n <= good.size(); ++n) {
        std::string cut = good.substr(0, n);
        parseUserDataItems(cut);
        // The longest title, "Chapter", has seven bytes; a longer one would mean the reader ran on
        // past a title.
        for (const auto& c : parseChapterList(cut))
            EXPECT_LE(c.first.size(), 7u);
    }
    // A chapter count far beyond the entries present, and boxes declaring
    // sizes below their header, end the scans.
    std::string chpl = bytesOf({0,    0,    0, 29, 'c', 'h', 'p', 'l', 1, 0, 0, 0,   0,   0xFF, 0xFF,
                                0xFF, 0xFF, 0, 0,  0,   0,   0,   0,   0, 0, 3, 'a', 'b', 'c'});
    // The count reads FF FF FF FF, but the 29 bytes of the box leave room for one entry of 12:
    // eight for the start, one for the length 3, and "abc".
    auto chapters = parseChapterList(chpl);
    ASSERT_EQ(chapters.size(), 1u);
    EXPECT_EQ(chapters[0].first, "abc");
    std::string tiny = bytesOf({0, 0, 0, 4, 'm', 'e', 't', 'a', 0, 0, 0, 2, 'c', 'h', 'p', 'l'});
    EXPECT_TRUE(parseUserDataItems(tiny).empty());
    EXPECT_TRUE(parseChapterList(tiny).empty());
}

TEST(SegmentList, LocateEndsAndScale) {
    SegmentList list;
    list.add(2112, 441000);
    list.add(500000, 1000);
    EXPECT_EQ(list.totalLength(), 442000);
    EXPECT_EQ(list.endOfSegment(0), 441000);
    EXPECT_EQ(list.endOfSegment(1), 442000);
    // The columns are position, segment index, offset and media position. Segments are half-open:
    // 440999 is the last frame of the first, at 2112 + 440999 = 443111, and 441000 opens the
    // second. A position past the total of 442000 stays in the last segment, so 443000 gives
    // offset 2000 although that segment is 1000 long.
    const std::tuple<int64_t, size_t, int64_t, int64_t> cases[] = {
        {0, 0, 0, 2112},          {440999, 0, 440999, 443111}, {441000, 1, 0, 500000},
        {441500, 1, 500, 500500}, {443000, 1, 2000, 502000},
    };
    for (const auto& [position, index, offset, media] : cases) {
        auto at = list.locate(position);
        EXPECT_EQ(at.index, index) << position;
        EXPECT_EQ(at.offset, offset) << position;
        EXPECT_EQ(list.segments()[at.index].start + at.offset, media) << position;
    }
    SegmentList half;
    half.add(2112, 441000);
    // Scaling changes start and length alike, so the segment covers the same stretch of media
    // counted at half the rate.
    half.scale(0.5);
    EXPECT_EQ(half.segments()[0].start, 1056);
    EXPECT_EQ(half.segments()[0].length, 220500);
    EXPECT_EQ(half.totalLength(), 220500);
}
