// The small pieces beside the item inputs: the analysis options taken from
// the settings, the numeric lines of the item file, its metadata list rules
// and the load that survives an unreadable cache.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "plugins/video/core/settings.h"
#include "plugins/video/inet/cache_cleanup.h"
#include "plugins/video/core/ctx.h"
#include "plugins/video/input/fs/item_file.h"
#include "plugins/video/input/fs/meta_cache.h"
#include "plugins/video/tasks/registration.h"
#include "plugins/video/tests/support/video_test_env.h"

namespace {

using tamberlyne_io::g_abort_dummy;
using zu::ItemInfo;
using zu::fs::File;

// Each row sets both settings and fills a fresh bag, so no entry can be left over from the row
// before it.
TEST(AnalysisOptions, TheKeyOnlyWhenSetAndTheSkipSettingAsABool) {
    video_test::core();
    struct Case {
        const char* key;
        bool skip;
        bool has_key;
        const char* skip_text;
    };
    // An empty key leaves "yk" out of the bag altogether instead of adding an empty entry, while
    // "K1" is passed on unchanged. The skip setting is written in both states, as the text "true"
    // or "false".
    const Case cases[] = {{"", true, false, "true"}, {"", false, false, "false"}, {"K1", false, true, "false"}};
    for (const Case& c : cases) {
        settings::yt_api_key.set(c.key);
        settings::analysis_yt_skip_unplayable.set(c.skip);
        ctx::MutableImpl bag;
        sa::FillAnalysisContext(bag);
        EXPECT_EQ(bag.Has("yk"), c.has_key) << "key '" << c.key << "'";
        std::string value;
        if (c.has_key) {
            ASSERT_TRUE(bag.Get("yk", value));
            EXPECT_EQ(value, c.key);
        }
        ASSERT_TRUE(bag.Get("yt_skip_unplayable", value));
        EXPECT_EQ(value, c.skip_text);
        // The entry just compared as text is read again through ctx::GetBool, so the written words
        // must stay ones that GetBool understands.
        EXPECT_EQ(ctx::GetBool(&bag, "yt_skip_unplayable"), c.skip);
    }
    settings::yt_api_key.reset();
    settings::analysis_yt_skip_unplayable.reset();
}

TEST(ItemFileLines, GainsAndLengthAreWrittenWithSevenDigitsInTheClassicLocale) {
    File f;
    f.SetItem(ItemInfo("zu+https://h.test/watch?v=1"));
    // The values are chosen for seven significant digits: -7.25 needs fewer and gets no padding,
    // 0.987654321 is cut to 0.9876543, and 12345678.9 has eight digits before the point, so it
    // changes to 1.234568e+07.
    f.trackGain = -7.25f;
    f.albumPeak = 0.987654321f;
    f.length = 12345678.9;
    const std::string text = f.Serialize(zu::fs::kBoth);
    EXPECT_NE(text.find("\t\t\"track_gain\": -7.25,\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\t\t\"album_peak\": 0.9876543,\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n\t\"length\": 1.234568e+07,\n"), std::string::npos) << text;
    // A user locale with a decimal comma changes nothing.
    try {
        // The locale constructor throws before the global locale is replaced, so the catch below
        // has nothing to restore.
        const std::locale before = std::locale::global(std::locale("de_DE.UTF-8"));
        EXPECT_EQ(f.Serialize(zu::fs::kBoth), text);
        std::locale::global(before);
    } catch (const std::runtime_error&) {
        // The locale is not installed here.
    }
}

TEST(ItemFileMeta, SettersKeepTheListSortedAndMarkOnlyRealChanges) {
    File f;
    f.SetItem(ItemInfo("zu+https://h.test/m"));
    f.SetMetaValue("title", "T", true);
    EXPECT_TRUE(f.metaModified);
    // Without replace a name that is not in the list yet is still added; the steps below start
    // from ARTIST=B and TITLE=T.
    f.SetMetaValue("artist", "B", false);
    f.metaModified = false;

    struct Step {
        const char* name;
        const char* value;
        bool replace;
        bool modified;
        File::Meta after;
    };
    // The steps build on each other. In order: the same value again is no change; without replace
    // an existing name keeps its value; a new name is added in upper case at its sorted place;
    // with replace the value changes; an empty name is ignored.
    const Step steps[] = {
        {"TITLE", "T", true, false, {{"ARTIST", "B"}, {"TITLE", "T"}}},
        {"artist", "A", false, false, {{"ARTIST", "B"}, {"TITLE", "T"}}},
        {"Album", "X", false, true, {{"ALBUM", "X"}, {"ARTIST", "B"}, {"TITLE", "T"}}},
        {"artist", "A", true, true, {{"ALBUM", "X"}, {"ARTIST", "A"}, {"TITLE", "T"}}},
        {"", "v", true, false, {{"ALBUM", "X"}, {"ARTIST", "A"}, {"TITLE", "T"}}},
    };
    for (const Step& s : steps) {
        f.metaModified = false;
        f.SetMetaValue(s.name, s.value, s.replace);
        EXPECT_EQ(f.metaModified, s.modified) << s.name << "=" << s.value;
        EXPECT_EQ(f.GetMeta(), s.after) << s.name << "=" << s.value;
    }

    // Replacing all metadata from a record: values of one name sorted, the
    // same list again is no change.
    file_info_impl info;
    info.append_meta_field("title", "T");
    // The artists go in as B, then A, so the order A, B expected below can only come from sorting.
    info.append_meta_field("artist", "B");
    info.append_meta_value(info.find_meta_field("artist"), "A");
    f.metaModified = false;
    // ALBUM=X from the steps is gone afterwards: SetMeta replaces the list and does not merge into
    // it.
    f.SetMeta(info);
    EXPECT_TRUE(f.metaModified);
    EXPECT_EQ(f.GetMeta(), File::Meta({{"ARTIST", "A"}, {"ARTIST", "B"}, {"TITLE", "T"}}));
    f.metaModified = false;
    f.SetMeta(info);
    EXPECT_FALSE(f.metaModified);
    // Only the ASCII letters are raised; the bytes of "ä", the underscore and the digit pass
    // through unchanged.
    EXPECT_EQ(zu::fs::UpperName("tItle_ä1"), "TITLE_ä1");
}

TEST(ItemFileLoad, AnUnreadableCacheIsLoggedAndTheItemGoesOnAlone) {
    video_test::core();
    ItemInfo item("zu+https://h.test/broken?v=1");
    const std::string path = zu::fs::GetMetaCachePath(item, g_abort_dummy);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The text breaks off after "length":, so parsing fails although a readable url comes before
    // it.
    std::ofstream(path) << "{\"url\": \"https:\\/\\/h.test\\/broken?v=1\", \"length\": ";

    video_test::LogRecorder log;
    File f;
    // Load must not throw here: the file is bound to the item, with no metadata and a length of 0.
    f.Load(item, g_abort_dummy);
    EXPECT_TRUE(ItemInfo::SameKey(f.GetItem(), item));
    EXPECT_TRUE(f.GetMeta().empty());
    EXPECT_EQ(f.length, 0);
    bool logged = false;
    // The whole message and its severity are compared, and the results are joined with or, because
    // other records may be logged around it.
    for (const auto& r : log.records())
        logged |= r.severity == util::log::Severity::debug &&
                  r.message == "could not load 'zu+https://h.test/broken?v=1' from cache: could not parse fs file as json";
    EXPECT_TRUE(logged);

    // The next save replaces the broken text with the item's own.
    f.SetMetaValue("title", "T", true);
    // The length is assigned directly, so techModified is raised by hand beside it; SetMetaValue
    // marks its own change.
    f.length = 3;
    f.techModified = true;
    f.Save(g_abort_dummy);
    File back;
    back.Load(item, g_abort_dummy);
    EXPECT_EQ(back.length, 3);
    EXPECT_EQ(back.GetMeta(), File::Meta({{"TITLE", "T"}}));
    std::filesystem::remove(path);
    // The cache path of the item's metadata URL is cleaned up too. Removing a file that does not
    // exist is no error.
    ItemInfo meta(item.GetMetaUrl());
    std::filesystem::remove(zu::fs::GetMetaCachePath(meta, g_abort_dummy));
}

} // namespace
