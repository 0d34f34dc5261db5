// The item record: reading item URL texts and the old form, the sorted
// query, the derived texts (item URL text, display path, meta form,
// location, key) and the lenient and strict parsing of other texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/video/tasks/item_info.h"
#include "plugins/video/tests/support/video_test_env.h"

namespace {

using zu::ItemInfo;

// The site-analysis service that some texts consult comes from the program's
// core.
class ItemInfoTest : public ::testing::Test {
protected:
    void SetUp() override { video_test::core(); }
};

TEST_F(ItemInfoTest, OldFormReadsAsTheHttpsItem) {
    ItemInfo old("wexozu://h.test/watch?v=1");
    ItemInfo plain("zu+https://h.test/watch?v=1");
    ASSERT_TRUE(old.valid());
    EXPECT_EQ(old.GetSchemeUrl(), "zu+https://h.test/watch?v=1");
    EXPECT_EQ(old.GetScheme(), "https");
    EXPECT_TRUE(ItemInfo::SameKey(old, plain));
    EXPECT_EQ(ItemInfo::FromOldUrl("wexozu://h.test/watch?v=1").GetSchemeUrl(), "zu+https://h.test/watch?v=1");
    // FromOldUrl does not stand in for Parse: a plain web address gives an invalid item here,
    // while the lenient Parse accepts it.
    EXPECT_FALSE(ItemInfo::FromOldUrl("https://h.test/watch?v=1").valid());
}

TEST_F(ItemInfoTest, QueryIsSortedByKeyAsSignedBytes) {
    struct Case {
        const char* text;
        const char* sorted;
    };
    // Whole pairs move, so a value stays with its key. As a signed byte 0xC3 is -61, below 97 for
    // the letter a, which puts that key in front.
    const std::vector<Case> cases{
        {"zu+https://h.test/w?b=2&a=1", "zu+https://h.test/w?a=1&b=2"},
        // A key sorts before the longer keys it begins.
        {"zu+https://h.test/w?ab=1&a=2", "zu+https://h.test/w?a=2&ab=1"},
        // Bytes 0x80 and above sort before ASCII letters.
        {"zu+https://h.test/w?a=1&%C3%A9=2", "zu+https://h.test/w?%C3%A9=2&a=1"},
        {"zu+search://s.test?tlyn_title=x&q=y", "zu+search://s.test?q=y&tlyn_title=x"},
    };
    for (const Case& c : cases) {
        // The sorting happens on the way from the constructor to GetSchemeUrl, so two texts that
        // differ just in the order of distinct keys give the same item URL.
        ItemInfo item(c.text);
        EXPECT_EQ(item.GetSchemeUrl(), c.sorted) << c.text;
    }
}

TEST_F(ItemInfoTest, TextsThatNameNoItemGiveEmptyTexts) {
    // The getters have to stay callable on an invalid item: callers may ask for a text without
    // checking valid() first and get an empty one, not an exception.
    for (const char* text : {"zu+://x", "", "not a url", ":::"}) {
        ItemInfo item(text);
        EXPECT_FALSE(item.valid()) << text;
        EXPECT_EQ(item.GetSchemeUrl(), "") << text;
        EXPECT_EQ(item.GetCanonicalUrl(), "") << text;
        EXPECT_EQ(item.GetDisplayPath(), "") << text;
        EXPECT_EQ(item.GetMetaUrl(), "") << text;
        EXPECT_EQ(item.GetLocation(), "") << text;
        EXPECT_EQ(item.GetKeyUrl(), "") << text;
        EXPECT_EQ(item.GetScheme(), "") << text;
        EXPECT_FALSE(item.IsFeed()) << text;
        EXPECT_FALSE(item.HasTlynParams()) << text;
    }
}

TEST_F(ItemInfoTest, LocalFileKeepsItsSchemeAndShowsItsDecodedPath) {
    ItemInfo item("zu+file:///home/u/My%20Music/a%2Bb.flac");
    ASSERT_TRUE(item.valid());
    EXPECT_EQ(item.GetScheme(), "file");
    // %2B decodes to a plus sign and %20 to a space; the plus must not be turned into a space in a
    // second pass.
    EXPECT_EQ(item.GetDisplayPath(), "/home/u/My Music/a+b.flac");
    EXPECT_EQ(item.GetLocation(), "file:///home/u/My Music/a+b.flac");
    // An item URL passes through FromOldUrl with its own scheme; https is given to the old form.
    EXPECT_EQ(ItemInfo::FromOldUrl("zu+file:///home/u/a.flac").GetScheme(), "file");
}

TEST_F(ItemInfoTest, DerivedTextsOfAVideoItem) {
    ItemInfo item("zu+https://h.test/watch?v=1");
    EXPECT_EQ(item.GetDisplayPath(), "h.test/watch?v=1");
    EXPECT_EQ(item.GetMetaUrl(), "zu+meta+https://h.test/watch?v=1");
    EXPECT_EQ(item.GetLocation(), "https://h.test/watch?v=1");
    EXPECT_EQ(item.GetKeyUrl(), "https://h.test/watch?v=1");
    EXPECT_EQ(item.GetCanonicalUrl(), "https://h.test/watch?v=1");
    // The meta text is read back as an item. BareScheme then splits it into "https" and true for
    // the meta part, and asking for the meta form again must not put a second "meta+" in front.
    ItemInfo meta(item.GetMetaUrl());
    EXPECT_EQ(meta.BareScheme(), std::make_pair(std::string("https"), true));
    EXPECT_EQ(meta.GetMetaUrl(), "zu+meta+https://h.test/watch?v=1");
    EXPECT_FALSE(meta.IsFeed());
}

TEST_F(ItemInfoTest, LocationDropsOverridesAndKeepsPlayerKeysOnlyInMetaForms) {
    // All three extra keys go from a plain item's location, leaving v=1.
    ItemInfo plain("zu+https://h.test/w?v=1&tlyn_title=T&tlynx_length=5&wexozu_alt_length=3");
    EXPECT_TRUE(plain.HasTlynParams());
    EXPECT_EQ(plain.GetLocation(), "https://h.test/w?v=1");
    ItemInfo meta("zu+meta+https://h.test/w?v=1&tlyn_title=T&tlynx_length=5&wexozu_alt_length=3");
    // The meta form keeps tlyn_title but still loses the tlynx_ and wexozu_alt_ keys. The
    // remaining query is sorted, so tlyn_title comes before v.
    EXPECT_EQ(meta.GetLocation(), "meta+https://h.test/w?tlyn_title=T&v=1");
    for (ItemInfo* item : {&plain, &meta}) {
        EXPECT_EQ(item->GetLocation().find("tlynx_"), std::string::npos);
        EXPECT_EQ(item->GetLocation().find("wexozu_alt_length"), std::string::npos);
        EXPECT_EQ(item->GetLocation().find("zu+"), std::string::npos);
    }
}

TEST_F(ItemInfoTest, KeyOfASitePlaylistHoldsOnlyItsId) {
    // On this host index and sort are dropped from the key, so one playlist opened at different
    // positions or in another order counts as the same item.
    ItemInfo site("zu+playlist://deridod.test?id=PL1&index=4&sort=new");
    EXPECT_TRUE(site.IsFeed());
    EXPECT_EQ(site.GetKeyUrl(), "playlist://deridod.test?id=PL1");
    // A playlist named as the site's pages name it keeps that name.
    ItemInfo listed("zu+playlist://deridod.test?list=PL1&index=4");
    EXPECT_EQ(listed.GetKeyUrl(), "playlist://deridod.test?list=PL1");
    // The id under "list" takes part in the comparison, so PL1 and PL2 remain different items.
    EXPECT_FALSE(ItemInfo::SameKey(listed, ItemInfo("zu+playlist://deridod.test?list=PL2")));
    // For this other host the reduction does not apply and index stays in the key.
    ItemInfo outside("zu+playlist://youtube-dl?id=PL1&index=4");
    EXPECT_EQ(outside.GetKeyUrl(), "playlist://youtube-dl?id=PL1&index=4");
    // A meta channel loses the unrelated x but keeps tlyn_title, so the key differs between
    // titles.
    ItemInfo metaChannel("zu+meta+channel://deridod.test?id=C1&tlyn_title=T&x=1");
    EXPECT_EQ(metaChannel.GetKeyUrl(), "meta+channel://deridod.test?id=C1&tlyn_title=T");
}

TEST_F(ItemInfoTest, ParseAcceptsUnknownPagesOnlyWhenLenient) {
    // The second argument chooses leniency: false turns down an address that no known site claims,
    // true takes it as a plain https item.
    EXPECT_FALSE(ItemInfo::Parse("https://h.test/watch?v=1", false).valid());
    const ItemInfo lenient = ItemInfo::Parse("https://h.test/watch?v=1", true);
    ASSERT_TRUE(lenient.valid());
    EXPECT_EQ(lenient.GetScheme(), "https");
    EXPECT_FALSE(ItemInfo::Parse("channel://nobody.test?id=1", false).valid());
    EXPECT_FALSE(ItemInfo::Parse("plain words", false).valid());
    // Item URL texts and the old form are always accepted.
    EXPECT_EQ(ItemInfo::Parse("wexozu://h.test/watch?v=1", false).GetScheme(), "https");
    EXPECT_EQ(ItemInfo::Parse("zu+search://s.test?q=a", false).GetScheme(), "search");
}

TEST_F(ItemInfoTest, FeedAndItemTextTests) {
    struct Case {
        const char* text;
        bool feed;
        bool item;
    };
    // The feed test is narrower than the item test: the meta form of a playlist and "zu+search:x",
    // which lacks the two slashes, are item texts but not feeds. Without zu+ or the old prefix a
    // text is neither.
    const std::vector<Case> cases{
        {"zu+search://s.test?q=a", true, true},   {"zu+playlist://deridod.test?id=1", true, true},
        {"zu+channel://deridod.test?id=1", true, true}, {"zu+https://h.test/w", false, true},
        {"zu+meta+playlist://x.test", false, true}, {"wexozu://h.test/w", false, true},
        {"https://h.test/w", false, false},         {"zu+search:x", false, true},
    };
    for (const Case& c : cases) {
        // Both functions work on the raw text, and no ItemInfo is built for them.
        EXPECT_EQ(ItemInfo::IsFeedUrlText(c.text), c.feed) << c.text;
        EXPECT_EQ(ItemInfo::IsItemUrlText(c.text), c.item) << c.text;
    }
}

TEST_F(ItemInfoTest, TrackRefersToTheFirstValidSource) {
    // Sources are added from the weakest to the strongest: the track's own path, then
    // @referenced_file, then tam_deridod-url, then the video_url tag. Each new one must win over
    // those already there.
    file_info_impl info;
    EXPECT_EQ(ItemInfo::FromTrackInfo(nullptr, "zu+https://h.test/own", false).GetSchemeUrl(), "zu+https://h.test/own");
    // An ordinary file path is no item, so without track info there is nothing left to refer to.
    EXPECT_FALSE(ItemInfo::FromTrackInfo(nullptr, "/music/a.flac", false).valid());
    info.replace_info_field("@referenced_file", "zu+https://h.test/ref");
    EXPECT_EQ(ItemInfo::FromTrackInfo(&info, "zu+https://h.test/own", false).GetSchemeUrl(), "zu+https://h.test/ref");
    info.replace_info_field("tam_deridod-url", "wexozu://h.test/field");
    EXPECT_EQ(ItemInfo::FromTrackInfo(&info, "", false).GetSchemeUrl(), "zu+https://h.test/field");
    info.replace_meta_field("video_url", "zu+https://h.test/tag");
    EXPECT_EQ(ItemInfo::FromTrackInfo(&info, "", false).GetSchemeUrl(), "zu+https://h.test/tag");
    // A tag that names nothing valid gives way to the next source.
    info.replace_meta_field("video_url", "https://h.test/unknown");
    EXPECT_EQ(ItemInfo::FromTrackInfo(&info, "", false).GetSchemeUrl(), "zu+https://h.test/field");
    // A null handle gives an invalid item even with the last argument set to true.
    EXPECT_FALSE(ItemInfo::FromTrack(metadb_handle_ptr(), true).valid());
}

TEST_F(ItemInfoTest, CopiesKeepTheirCaches) {
    ItemInfo item("zu+https://h.test/w?b=1&a=2");
    // Asking for the key first means that the copy is taken from an item whose key has already
    // been worked out.
    const std::string key = item.GetKeyUrl();
    ItemInfo copy = item;
    EXPECT_EQ(copy.GetKeyUrl(), key);
    ItemInfo moved = std::move(copy);
    // The sorted text is asked for here for the first time, after a copy and a move, so the item
    // must still hold all it needs to build it.
    EXPECT_EQ(moved.GetSchemeUrl(), "zu+https://h.test/w?a=2&b=1");
}

} // namespace
