// Item files: the writer's exact text, the reader's warnings and type rules,
// and loading and saving through the item's meta cache files in the
// program's own profile folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "plugins/video/inet/cache_cleanup.h"
#include "plugins/video/input/fs/item_file.h"
#include "plugins/video/input/fs/meta_cache.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/filesystem/file_handle.h"

namespace {

using tamberlyne_io::g_abort_dummy;
using zu::ItemInfo;
using zu::fs::File;

// The bytes are copied by iterator and not as a C string, so zero bytes, which the random noise
// text can contain, reach the parser.
tamberlyne_io::file_ptr memory(const std::string& text) {
    return new service_impl_t<tamberlyne_io::memory_file>(std::vector<uint8_t>(text.begin(), text.end()), 0, false);
}

// Matches a part of a line, because some expected warnings end in ": " and leave the rest of the
// message open.
bool any_line(const std::vector<std::string>& lines, const std::string& part) {
    for (const auto& l : lines)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

// Gives each test an empty metadata cache folder, so that checks on which files exist, or that
// none does, are not disturbed by an earlier test. The folder is a real one shared by all tests of
// the fixture; two of them running on it at once would delete each other's files.
class ItemFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        video_test::core();
        dir = zu::cache::GetCacheDirectory(zu::cache::kMetadata, *util::abort::never());
        // The entries go but the folder itself stays, since a test writes into it with a plain
        // ofstream, which creates no folders.
        for (const auto& e : std::filesystem::directory_iterator(dir)) std::filesystem::remove_all(e.path());
    }
    // Gives the plain name without looking at the disk. It is the item's real file only as long as
    // no other item holds that name, so tests using it must choose keys that do not collide.
    std::string CachePath(const std::string& itemUrl) {
        ItemInfo item(itemUrl);
        return zu::fs::GetMetaCachePath(item, g_abort_dummy);
    }
    std::string dir;
};

// Fixes the writer's layout byte for byte, then checks that reading the text and writing it again
// changes nothing. The metadata title "T" and the technical title "X" are kept apart throughout.
TEST_F(ItemFileTest, WritesTheExactTextAndReadsItBack) {
    File f;
    f.SetItem(ItemInfo("zu+https://h.test/watch?v=1"));
    f.SetMetaValue("title", "T", true);
    f.SetMetaValue("Artist", "A", true);
    f.trackGain = -3.5f;
    f.length = 12345678;
    f.MergeTech({{sa::Property::title, "X"}}, false);
    const std::string text = f.Serialize(zu::fs::kBoth);
    // Metadata names come out in capitals and sorted, so ARTIST precedes TITLE although it was set
    // second. Slashes are escaped, every member ends in a comma, and the length keeps seven
    // significant digits: 12345678 is written as 1.234568e+07.
    EXPECT_EQ(text, "{\n\t\"meta\": {\n\t\t\"ARTIST\": \"A\",\n\t\t\"TITLE\": \"T\",\n\t},\n\t\"replaygain\": {\n\t\t"
                    "\"track_gain\": -3.5,\n\t},\n\t\"url\": \"https:\\/\\/h.test\\/watch?v=1\",\n\t\"length\": "
                    "1.234568e+07,\n\t\"title\": \"X\",\n}\n");

    File back;
    back.Parse(zu::fs::kBoth, memory(text), g_abort_dummy);
    EXPECT_EQ(back.GetMeta(), f.GetMeta());
    EXPECT_EQ(back.GetTech(), f.GetTech());
    EXPECT_FLOAT_EQ(back.trackGain, -3.5f);
    // Only track_gain was written, so the gain and peak that the text does not mention must come
    // back as their unset marks and not as zero.
    EXPECT_EQ(back.albumGain, File::kGainUnset);
    EXPECT_EQ(back.trackPeak, File::kPeakUnset);
    EXPECT_DOUBLE_EQ(back.length, 12345680); // seven digits survive
    EXPECT_EQ(back.GetItem().GetScheme(), "https");
    // The length was rounded on the first write, yet 12345680 prints as 1.234568e+07 again, so the
    // second text equals the first.
    EXPECT_EQ(back.Serialize(zu::fs::kBoth), text);
}

TEST_F(ItemFileTest, EmptyItemWritesOnlyItsUrlAndEscapesControlBytes) {
    File f;
    f.SetItem(ItemInfo("zu+https://h.test/w"));
    // Parts without a value leave no trace: there is no empty "meta" or "replaygain" object and no
    // zero length.
    EXPECT_EQ(f.Serialize(zu::fs::kBoth), "{\n\t\"url\": \"https:\\/\\/h.test\\/w\",\n}\n");
    f.SetMetaValue("comment", "a\"b\\c\td\ne\x01\xC3\xA9", true);
    EXPECT_EQ(f.Serialize(zu::fs::kMeta),
              "{\n\t\"meta\": {\n\t\t\"COMMENT\": \"a\\\"b\\\\c\\td\\ne\\u0001\xC3\xA9\",\n\t},\n\t\"url\": "
              "\"https:\\/\\/h.test\\/w\",\n}\n");
}

TEST_F(ItemFileTest, EveryControlByteOfATitleSurvivesASaveAndALoad) {
    std::string title = "t";
    // Runs through 0x01 to 0x1F; 0x7F is added after it as a control byte outside the range that
    // JSON requires to be escaped.
    for (int c = 1; c < 0x20; ++c) title += char(c);
    title += "\x7F";
    File f;
    f.SetItem(ItemInfo("zu+https://h.test/c"));
    f.SetMetaValue("title", title, true);
    f.MergeTech({{sa::Property::title, title}}, false);
    const std::string text = f.Serialize(zu::fs::kBoth);
    // Newline and tab are let through because the layout itself uses them for lines and
    // indentation; any other byte below 0x20 would mean that a value was written raw.
    for (char c : text) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') << int(c);
    File back;
    back.Parse(zu::fs::kBoth, memory(text), g_abort_dummy);
    EXPECT_EQ(back.GetMeta(), f.GetMeta());
    EXPECT_EQ(back.GetTech(), f.GetTech());
    EXPECT_EQ(back.Serialize(zu::fs::kBoth), text);
}

TEST_F(ItemFileTest, TheStoredKeyReadsBackAsTheSameItem) {
    struct Case {
        const char* item;
        const char* read; // the item URL text read back
    } cases[] = {
        {"zu+file:///tmp/a%20b.mp4", "zu+file:///tmp/a%20b.mp4"},
        {"zu+file:///tmp/%25x%2By.mp4", "zu+file:///tmp/%25x%2By.mp4"},
        {"zu+file:///tmp/caf%C3%A9.mp4", "zu+file:///tmp/caf%C3%A9.mp4"},
        {"zu+file://tmp/x.mp4", "zu+file:///tmp/x.mp4"},
        {"zu+https://h.test/w?b=1&a=2", "zu+https://h.test/w?a=2&b=1"},
        {"zu+meta+https://h.test/w?tlyn_a=1", "zu+meta+https://h.test/w?tlyn_a=1"},
        {"zu+playlist://deridod.test?id=x", "zu+playlist://deridod.test?id=x"},
    };
    for (const Case& c : cases) {
        File f;
        f.SetItem(ItemInfo(c.item));
        ASSERT_TRUE(f.GetItem().valid()) << c.item;
        const std::string key = f.GetItem().GetKeyUrl();
        File back;
        back.Parse(zu::fs::kBoth, memory(f.Serialize(zu::fs::kBoth)), g_abort_dummy);
        // An invalid item ends the test here, as the comparisons that follow would say nothing
        // about it.
        ASSERT_TRUE(back.GetItem().valid()) << c.item << " stored as " << key;
        EXPECT_EQ(back.GetItem().GetKeyUrl(), key) << c.item;
        EXPECT_EQ(back.GetItem().GetSchemeUrl(), c.read) << c.item;
        EXPECT_EQ(back.Serialize(zu::fs::kBoth), f.Serialize(zu::fs::kBoth)) << c.item;
    }
}

// Feeds the reader one bad member at a time next to a valid URL. The bad member must cause its
// warning and leave no value behind, but must not stop the reading.
TEST_F(ItemFileTest, ReaderWarnsAndKeepsWhatIsValid) {
    struct Case {
        std::string members;
        std::string warning;
    };
    // The "meta" row is well formed; it is unknown only because these texts are read for the
    // technical part alone.
    const std::vector<Case> cases{
        {R"("length": 0)", "[fsf:tech] 'length' field is zero"},
        {R"("length": -2)", "[fsf:tech] 'length' field is negative"},
        {R"("length": "abc")", "[fsf:tech] could not parse 'length' field: "},
        {R"("length": [])", "[fsf:tech] 'length' field is not a string nor a number"},
        {R"("view_count": -1)", "[fsf:tech] 'view_count' field is negative"},
        {R"("like_count": 1.5)", "[fsf:tech] 'like_count' field is not a string nor an integer number"},
        {R"("title": 3)", "[fsf:tech] 'title' field is not a string"},
        {R"("meta": {"a": "x"})", "[fsf:tech] unknown field 'meta'"},
        {R"("replaygain": 1)", "[fsf:tech] 'replaygain' field is not an object"},
        {R"("replaygain": {"gain": 1})", "[fsf:tech] unexpected field 'gain' in replaygain info"},
        {R"("replaygain": {"track_gain": true})", "[fsf:tech] replaygain 'track_gain' field is not a string nor a number"},
        {R"("replaygain": {"track_gain": "x"})", "[fsf:tech] could not parse replaygain 'track_gain' field: "},
        {R"("published_at": true)", "[fsf:tech] 'published_at' field is not a string nor an integer number"},
        {R"("colour": "red")", "[fsf:tech] unknown field 'colour'"},
    };
    for (const Case& c : cases) {
        // A new recorder for each row keeps a warning of an earlier row from satisfying a later
        // one.
        video_test::LogRecorder log;
        File f;
        f.Parse(zu::fs::kTech, memory("{" + c.members + R"(, "url": "https://h.test/w"})"), g_abort_dummy);
        EXPECT_TRUE(any_line(log.lines(), c.warning)) << c.members;
        EXPECT_EQ(f.length, 0) << c.members;
        EXPECT_TRUE(f.GetTech().empty()) << c.members;
    }
    video_test::LogRecorder log;
    File f;
    // The reverse case: reading for metadata alone makes "length" the unknown field. The number
    // given for "artist" is dropped while the title beside it is kept.
    f.Parse(zu::fs::kMeta, memory(R"({"meta": {"artist": 5, "title": "T"}, "length": 3, "url": "https://h.test/w"})"),
            g_abort_dummy);
    EXPECT_TRUE(any_line(log.lines(), "[fsf:meta] meta 'artist' is not a string"));
    EXPECT_TRUE(any_line(log.lines(), "[fsf:meta] unknown field 'length'"));
    EXPECT_EQ(f.GetMeta(), File::Meta({{"TITLE", "T"}}));
    File noUrl;
    // A "url" of the wrong type is only warned about during Parse; the item stays without a usable
    // URL, which EnsureLoaded then turns into an I/O error.
    noUrl.Parse(zu::fs::kMeta, memory(R"({"url": 5})"), g_abort_dummy);
    EXPECT_TRUE(any_line(log.lines(), "[fsf:meta] 'url' field is not a string"));
    EXPECT_THROW(noUrl.EnsureLoaded(), tamberlyne_io::exception_io);
}

// Checks how member names and value types map to properties. "uploader" lands in the channel
// title, and "Thumbnail Url" is matched despite its capitals and space.
TEST_F(ItemFileTest, TechnicalFieldsByTypeAndScheme) {
    File f;
    f.Parse(zu::fs::kTech,
            memory(R"({"url": "https://h.test/w", "published_at": 0, "view_count": 42, "uploader": "U",
                      "Thumbnail Url": "t", "item_count": "7", "playlist_url": "p", "playlist_title": "x",})"),
            g_abort_dummy);
    // A number in "published_at" is taken as seconds since 1970 and turned into a date, so 0 gives
    // 1970-01-01; the file read next has a date text there, which is kept as written.
    EXPECT_EQ(f.GetTechField(sa::Property::upload_date), "1970-01-01");
    EXPECT_EQ(f.GetTechField(sa::Property::view_count), "42");
    EXPECT_EQ(f.GetTechField(sa::Property::channel_title), "U");
    EXPECT_EQ(f.GetTechField(sa::Property::thumbnail_url), "t");
    EXPECT_EQ(f.GetTechField(sa::Property::item_count), "7");
    EXPECT_EQ(f.GetTechField(sa::Property::playlist_url), std::nullopt) << "read only for channels";
    EXPECT_EQ(f.GetTechField(sa::Property::playlist_title), std::nullopt);

    File s;
    s.Parse(zu::fs::kTech, memory(R"({"url": "https://h.test/w", "published_at": "2020-02-02"})"), g_abort_dummy);
    EXPECT_EQ(s.GetTechField(sa::Property::upload_date), "2020-02-02");

    File channel;
    // The scheme decides whether the playlist URL is read, so this item is a channel both by
    // SetItem and by the URL in its text.
    channel.SetItem(ItemInfo("zu+channel://deridod.test?id=C"));
    channel.Parse(zu::fs::kTech, memory(R"({"url": "channel://deridod.test?id=C", "playlist_url": "p"})"),
                  g_abort_dummy);
    EXPECT_EQ(channel.GetTechField(sa::Property::playlist_url), "p");
    EXPECT_NE(channel.Serialize(zu::fs::kTech).find("\t\"playlist_url\": \"p\",\n"), std::string::npos);
    // The writer applies the scheme rule as well: merged into an https item, the playlist URL
    // still does not appear in the text.
    f.MergeTech({{sa::Property::playlist_url, "p"}}, true);
    EXPECT_EQ(f.Serialize(zu::fs::kTech).find("playlist_url"), std::string::npos);
}

TEST_F(ItemFileTest, UnreadableTextsThrowIoErrors) {
    File f;
    // The inner catch checks the message and rethrows, so that EXPECT_THROW can check the type. An
    // exception of another type skips the inner catch and fails the outer check.
    EXPECT_THROW(
        {
            try {
                f.Parse(zu::fs::kBoth, memory(""), g_abort_dummy);
            } catch (const tamberlyne_io::exception_io_file_corrupted& e) {
                EXPECT_STREQ(e.what(), "fs file is empty");
                throw;
            }
        },
        tamberlyne_io::exception_io_file_corrupted);
    // A text cut off after the colon is reported as truncated data, a different type from the one
    // for an empty file.
    EXPECT_THROW(
        {
            try {
                f.Parse(zu::fs::kBoth, memory("{\"url\": "), g_abort_dummy);
            } catch (const tamberlyne_io::exception_io_data_truncation& e) {
                EXPECT_STREQ(e.what(), "could not parse fs file as json");
                throw;
            }
        },
        tamberlyne_io::exception_io_data_truncation);
    EXPECT_THROW(f.Parse(zu::fs::kBoth, tamberlyne_io::file_ptr(), g_abort_dummy), tamberlyne_io::exception_io);
    // An array is valid JSON but no object, hence an error of its own kind.
    EXPECT_THROW(f.Parse(zu::fs::kBoth, memory("[1, 2]"), g_abort_dummy), std::runtime_error);
    // None of the failed reads may leave the file looking loaded.
    EXPECT_THROW(f.EnsureLoaded(), tamberlyne_io::exception_io);
}

// The loop checks no values: a text passes if Parse returns or throws an I/O exception. Any other
// exception type escapes the catch and fails the test.
TEST_F(ItemFileTest, HostileTextsEndInAWarningOrAnIoError) {
    // The fixed seed gives the same noise in every run, so a failure can be repeated.
    std::mt19937 random(148);
    std::string noise(1 << 16, '\0');
    for (char& c : noise) c = char(random());
    // Over five million nested arrays (5 << 20), enough to exhaust the stack of a parser that
    // recurses once per level without a limit.
    std::string nested = "{\"a\": " + std::string(5 << 20, '[') + std::string(5 << 20, ']') + ", \"url\": \"x\"}";
    std::string many = "{\"meta\": {";
    for (int i = 0; i < 100000; ++i) many += "\"k" + std::to_string(i) + "\": \"v\",";
    many += "}, \"url\": \"https://h.test/w\"}";
    for (const std::string* text : {&noise, &nested, &many}) {
        File f;
        try {
            f.Parse(zu::fs::kBoth, memory(*text), g_abort_dummy);
        } catch (const tamberlyne_io::exception_io&) {
        }
    }
    // The loop would also accept an I/O error for the large but valid object, so it is read once
    // more to show that all 100,000 names arrive.
    File f;
    f.Parse(zu::fs::kBoth, memory(many), g_abort_dummy);
    EXPECT_EQ(f.GetMeta().size(), 100000u);
}

TEST_F(ItemFileTest, RepeatedMetaNamesSurviveASaveAndALoad) {
    const ItemInfo item("zu+https://h.test/multi");
    File f;
    // Loading an item that was never stored gives an empty file bound to that item, which Save
    // needs to know where to write.
    f.Load(item, g_abort_dummy);
    file_info_impl info;
    info.append_meta_field("artist", "B");
    // Index 0 is the artist field just added. Its values go in as B, then A, and come back sorted
    // as A, B.
    info.append_meta_value(0, "A");
    info.append_meta_field("title", "T");
    f.SetMeta(info);
    f.Save(g_abort_dummy);

    File back;
    back.Load(item, g_abort_dummy);
    EXPECT_EQ(back.GetMeta(), File::Meta({{"ARTIST", "A"}, {"ARTIST", "B"}, {"TITLE", "T"}}));
    file_info_impl shown;
    // The stored list has three pairs, but GetInfo joins equal names, which leaves two fields, one
    // of them with two values.
    back.GetInfo(shown);
    ASSERT_EQ(shown.count_meta_fields(), 2u);
    EXPECT_EQ(shown.count_meta_values(shown.find_meta_field("ARTIST")), 2u);
}

TEST_F(ItemFileTest, SaveSplitsPartsAndRemovesEmptiedMetadata) {
    const std::string url = "zu+https://h.test/split";
    // A text still holding both parts under the plain name.
    std::ofstream(CachePath(url)) << "{\"meta\": {\"TITLE\": \"T\"}, \"url\": \"https://h.test/split\", \"length\": 5}";
    // The temporary stream above closed its file at the end of its statement, so Load sees the
    // whole text. Finding both parts in one file marks both as modified, which makes Save write
    // each to its own file.
    File f;
    f.Load(ItemInfo(url), g_abort_dummy);
    EXPECT_TRUE(f.metaModified);
    EXPECT_TRUE(f.techModified);
    f.Save(g_abort_dummy);
    const std::string tech = video_test::read_file(CachePath(url));
    const std::string meta = video_test::read_file(CachePath("zu+meta+https://h.test/split"));
    EXPECT_EQ(tech, "{\n\t\"url\": \"https:\\/\\/h.test\\/split\",\n\t\"length\": 5,\n}\n");
    // The metadata file lies under the "meta+" name but holds the plain URL; SameStoredItem
    // ignores the scheme and so still accepts it as the item's.
    EXPECT_EQ(meta, "{\n\t\"meta\": {\n\t\t\"TITLE\": \"T\",\n\t},\n\t\"url\": \"https:\\/\\/h.test\\/split\",\n}\n");

    File again;
    again.Load(ItemInfo(url), g_abort_dummy);
    // With the parts in separate files there is nothing left to move, so a second load reports no
    // change.
    EXPECT_FALSE(again.metaModified);
    EXPECT_EQ(again.length, 5);
    EXPECT_GT(again.timestamp, 0u);
    // Saving emptied metadata deletes its file instead of writing an empty one, and leaves the
    // technical file in place.
    again.ClearMeta();
    again.Save(g_abort_dummy);
    EXPECT_FALSE(std::filesystem::exists(CachePath("zu+meta+https://h.test/split")));
    EXPECT_TRUE(std::filesystem::exists(CachePath(url)));
}

TEST_F(ItemFileTest, NeverStoredItemLoadsEmptyAndMemoryOnlyItemsRefuseSaving) {
    File f;
    f.Load(ItemInfo("zu+https://h.test/none"), g_abort_dummy);
    EXPECT_TRUE(f.GetMeta().empty());
    EXPECT_TRUE(f.GetTech().empty());
    EXPECT_EQ(f.length, 0);
    EXPECT_EQ(f.trackGain, File::kGainUnset);
    EXPECT_EQ(f.timestamp, 0u);

    File search;
    search.Load(ItemInfo("zu+search://s.test?q=a"), g_abort_dummy);
    search.SetMetaValue("title", "x", true);
    // A try block is used instead of EXPECT_THROW because the message, which names the scheme, is
    // checked too.
    try {
        search.Save(g_abort_dummy);
        ADD_FAILURE() << "saved a search";
    } catch (const tamberlyne_io::exception_io_denied_readonly& e) {
        EXPECT_STREQ(e.what(), "tracks with 'search' scheme are not editable");
    }
    // A refused save must keep the change marked as unsaved.
    EXPECT_TRUE(search.metaModified);
    // Covers the first half of the test as well: loading a never stored item created no file.
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST_F(ItemFileTest, AsFileServesTheTextWithTheKindsContentType) {
    File f;
    f.SetItem(ItemInfo("zu+playlist://deridod.test?id=P"));
    f.timestamp = 1234;
    auto file = f.AsFile();
    zcl::stringLite type;
    ASSERT_TRUE(file->get_content_type(type));
    EXPECT_STREQ(type.c_str(), "application/tam_deridod-playlist");
    EXPECT_EQ(file->get_timestamp(g_abort_dummy), 1234u);
    // The buffer is sized by the file's own claim; if fewer bytes were read, zeros would remain at
    // the end and the comparison would fail.
    std::string text(std::size_t(file->get_size(g_abort_dummy)), '\0');
    file->read(text.data(), text.size(), g_abort_dummy);
    EXPECT_EQ(text, f.Serialize(zu::fs::kBoth));
    EXPECT_THROW(file->write("x", 1, g_abort_dummy), tamberlyne_io::exception_io_denied);
}

TEST_F(ItemFileTest, UserVisibleFileKeepsItsLocation) {
    video_test::TestDir folder;
    const std::string path = folder / "a.tam_deridod";
    std::ofstream(path) << "{\"meta\": {\"title\": \"Mine\"}, \"url\": \"https://h.test/ext\", \"length\": 2}";
    File f;
    // The empty handle makes Open fetch the file by its path. Because the path is not an item
    // path, it is kept as externalLocation and Save writes back there.
    f.Open(path, {}, g_abort_dummy);
    EXPECT_EQ(f.externalLocation, path);
    EXPECT_EQ(f.GetMeta(), File::Meta({{"TITLE", "Mine"}}));
    f.SetMetaValue("title", "Changed", true);
    f.Save(g_abort_dummy);
    EXPECT_NE(video_test::read_file(path).find("\"TITLE\": \"Changed\""), std::string::npos);
    // Unlike a never stored item, which loads empty, a missing file at a path of the user's is an
    // error.
    EXPECT_THROW(File().Open(folder / "missing.tam_deridod", {}, g_abort_dummy), tamberlyne_io::exception_io);
}

} // namespace
