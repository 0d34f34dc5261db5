// Post-processing options, the integrated search's destination and the
// stored list of destination patterns.
#include <gtest/gtest.h>

#include "plugins/video/search/destination_playlists.h"
#include "plugins/video/search/site_search_ex.h"
#include "plugins/video/search/tests/scripted_dialogs.h"
#include "sdk/filesystem/stream_ops.h"
#include "sdk/service/exceptions.h"

namespace {

// Drives the two search layers through their public calls: a test fills a message, builds a menu,
// sends an id from it to Command, then checks the message, the description or the order of URL
// parameters. Ids count from this base, so expected values such as 50006 are the base plus a row's
// offset. The stored pattern list is global, which is why the tests that touch it use a fixture
// that empties it. The last test leaves the menus aside and checks the list's byte format and its
// handling of truncated input.
constexpr uint32_t A = 50000;

// Collects what a value writes.
class Written : public tamberlyne_io::stream_writer {
public:
    void write(const void* buffer, std::size_t bytes, tamberlyne_io::abort_callback&) override {
        data.append(static_cast<const char*>(buffer), bytes);
    }
    std::string data;
};

// Keeps order and repeats, since the tests compare the exact sequence in which the layers add
// their parameters.
std::vector<std::string> Keys(const util::QueryParams& params) {
    std::vector<std::string> keys;
    for (const auto& p : params)
        keys.push_back(p.key);
    return keys;
}

// Searches depth first and returns the first match, testing an item's own text before its
// children. The pointer refers into the menu, so it must not outlive it. Texts such as "Reset"
// occur in more than one column, so callers narrow the search to a column where that matters.
const ss::OptionItem* Find(const ss::OptionItems& items, const std::string& text) {
    for (const auto& item : items.items()) {
        if (item.text == text) return &item;
        if (item.submenu)
            if (const auto* found = Find(item.children, text)) return found;
    }
    return nullptr;
}

const ss::OptionItem* Find(const ss::OptionMenu& menu, const std::string& text) {
    for (const auto& column : menu.columns())
        if (const auto* found = Find(static_cast<const ss::OptionItems&>(column), text)) return found;
    return nullptr;
}

// The list outlives a single test, so it is emptied on both sides: before, against leftovers, and
// after, so that later tests start without patterns.
class Integrated : public ::testing::Test {
protected:
    void SetUp() override { ss::cfg_destination_playlists.clear(); }
    void TearDown() override { ss::cfg_destination_playlists.clear(); }
    search_test::ScriptedDialogs dialogs;
};

TEST(Postprocess, OffOptionsAddNothingAndProviderStartsAfterThem) {
    pb::SiteSearchEx message;
    ss::SiteSearchEx search(message);
    ss::OptionMenu menu;
    search.BuildMenu(menu, A, false);
    EXPECT_EQ(menu.columns()[0].title(), "Postprocess");
    EXPECT_EQ(menu.columns()[0].items().size(), 2u);
    // The two option rows take A and A + 1 whether or not they are on.
    EXPECT_EQ(menu.Find("Provider")->items()[0].id, A + 2);
    std::string text;
    search.Describe(text, true);
    EXPECT_EQ(text.find("add"), std::string::npos);
    util::QueryParams params;
    params.SetString("query", "x");
    util::Url url;
    search.MakeItems(url, params);
    // The web kind's menu leaves its filter block present, hence "ssc".
    EXPECT_EQ(Keys(params), (std::vector<std::string>{"query", "ssc"}));
}

TEST(Postprocess, TrackNumbersGoBetweenQueryAndSsc) {
    pb::SiteSearchEx message;
    message.mutable_site_search()->set_kind(pb::SITE_SEARCH_MIXED);
    // A stored limit gives the mixed kind a setting for "ssc" to carry.
    message.mutable_site_search()->mutable_mixed()->set_limit(10);
    ss::SiteSearchEx search(message);
    ASSERT_TRUE(search.Command(nullptr, A, A, false));
    util::QueryParams params;
    params.SetString("query", "x");
    util::Url url;
    search.MakeItems(url, params);
    EXPECT_EQ(Keys(params), (std::vector<std::string>{"query", "tracknum", "ssc"}));
    std::string text;
    search.Describe(text, false);
    // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
    // kind's own description open.
    EXPECT_EQ(text.rfind("<a>add %tracknumber%</a>, <a>deridod.api</a>: ", 0), 0u) << text;
}

TEST(Postprocess, EnteredUrlValueIsReplacedInPlace) {
    pb::SiteSearchEx message;
    message.set_add_track_number(true);
    auto params = util::QueryParams::Parse("v=1&tlynx_tracknum=0&t=2");
    ss::AddPostprocessParams(params, message);
    EXPECT_EQ(params.ToString(), "v=1&tlynx_tracknum=1&t=2");
}

// With no patterns n is 0, so the rows after the two modes are "Add playlist" at A + 2, "Reset" at
// A + 3, the two add options at A + 4 and A + 5, and the skip option at A + 6.
TEST_F(Integrated, MenuIdsWithAnEmptyPatternList) {
    pb::SearchIntegrated message;
    ss::SearchIntegrated search(message);
    ss::OptionMenu menu;
    search.BuildMenu(menu, A, false);
    const auto* destination = menu.Find("Destination");
    ASSERT_NE(destination, nullptr);
    EXPECT_TRUE(destination->stacked());
    EXPECT_EQ(menu.columns()[0].title(), "Postprocess");
    EXPECT_EQ(menu.columns()[1].title(), "Destination");
    EXPECT_EQ(Find(*destination, "Add playlist")->id, 50002u);
    EXPECT_EQ(Find(*destination, "skip 'next' track")->id, 50006u);
    // The submenu is found by its flag, being the only one in this column.
    const auto& specific = *std::find_if(destination->items().begin(), destination->items().end(),
                                         [](const auto& item) { return item.submenu; });
    EXPECT_EQ(specific.children.items().size(), 2u) << "no separator without patterns";
    // The kind-6 radio: Postprocess takes A+7, A+8, Provider starts at A+9.
    EXPECT_EQ(Find(*menu.Find("Provider"), "youtube-dl")->id, 50015u);
}

TEST_F(Integrated, AddedPatternsAreSortedShorterFirstAndShownInByteOrder) {
    pb::SearchIntegrated message;
    ss::SearchIntegrated search(message);
    for (const char* pattern : {"b", "aa", "a"}) {
        dialogs.text_answer = pattern;
        ss::OptionMenu menu;
        // The menu is rebuilt in each round because every new pattern moves "Add playlist" down by
        // one: 50002, then 50003, then 50004.
        search.BuildMenu(menu, A, false);
        ASSERT_TRUE(search.Command(nullptr, Find(*menu.Find("Destination"), "Add playlist")->id, A, false));
        EXPECT_EQ(message.destination().playlist_name(), pattern);
    }
    // The stored order puts shorter texts first, so "b" comes before "aa"; the menu below sorts
    // the same patterns by bytes alone. The empty text in its list is the separator.
    EXPECT_EQ(ss::cfg_destination_playlists.items(), (std::vector<std::string>{"a", "b", "aa"}));
    ss::OptionMenu menu;
    search.BuildMenu(menu, A, false);
    const auto& destination = *menu.Find("Destination");
    const auto& specific = *std::find_if(destination.items().begin(), destination.items().end(),
                                         [](const auto& item) { return item.submenu; });
    std::vector<std::string> shown;
    for (const auto& item : specific.children.items())
        shown.push_back(item.text);
    EXPECT_EQ(shown, (std::vector<std::string>{"a", "aa", "b", "", "Add playlist", "Reset"}));
    EXPECT_EQ(specific.flags, ss::kItemRadioMarked);
    // A duplicate is not stored but selected.
    dialogs.text_answer = "b";
    // The id from the last menu still fits, as nothing has changed the three patterns since it was
    // built.
    ASSERT_TRUE(search.Command(nullptr, Find(destination, "Add playlist")->id, A, false));
    EXPECT_EQ(ss::cfg_destination_playlists.items().size(), 3u);
    EXPECT_EQ(message.destination().playlist_name(), "b");
    // The dialog starts from the current pattern, which is "a", the last one entered in the loop.
    EXPECT_EQ(dialogs.text_offered, (std::vector<std::string>{"Add playlist", "Pattern", "a"}));
}

TEST_F(Integrated, DescriptionAndParameterOrder) {
    pb::SearchIntegrated message;
    message.mutable_destination()->set_mode(pb::DESTINATION_SPECIFIC_PLAYLIST);
    message.mutable_destination()->set_playlist_name("%search_query%");
    message.set_skip_next(true);
    message.mutable_site_search()->set_add_track_number(true);
    message.mutable_site_search()->set_add_playlist_meta(true);
    ss::SearchIntegrated search(message);
    std::string text;
    search.Describe(text, false);
    EXPECT_EQ(text.rfind("Destination <a>%search_query%</a>, ", 0), 0u) << text;
    util::QueryParams params;
    params.SetString("query", "x");
    util::Url url;
    search.MakeItems(url, params);
    // Each layer writes its own parameters before calling the one below, so the outermost comes
    // first after the query that was already there.
    EXPECT_EQ(Keys(params), (std::vector<std::string>{"query", "skip_next", "tracknum", "plmeta", "ssc"}));

    // The message is changed behind the search's back; the description follows because it is read
    // from the message each time. The playlist name is still stored but no longer counts.
    message.mutable_destination()->set_mode(pb::DESTINATION_NEW_PLAYLIST);
    std::string other;
    search.Describe(other, true);
    EXPECT_EQ(other.find("Destination"), std::string::npos);
}

TEST_F(Integrated, CurrentPatternOutsideTheListStaysAfterReset) {
    ss::cfg_destination_playlists.add("kept");
    pb::SearchIntegrated message;
    message.mutable_destination()->set_mode(pb::DESTINATION_SPECIFIC_PLAYLIST);
    message.mutable_destination()->set_playlist_name("mine");
    ss::SearchIntegrated search(message);
    ss::OptionMenu menu;
    search.BuildMenu(menu, A, true);
    EXPECT_EQ(Find(menu, "mine")->flags, ss::kItemRadioMarked);
    // Looked up within the column because "Provider" has a "Reset" of its own. Two patterns are
    // listed here, "kept" and "mine", so the id is A + 5.
    ASSERT_TRUE(search.Command(nullptr, Find(*menu.Find("Destination"), "Reset")->id, A, true));
    EXPECT_TRUE(ss::cfg_destination_playlists.items().empty());
    ss::OptionMenu after;
    search.BuildMenu(after, A, true);
    EXPECT_NE(Find(after, "mine"), nullptr);
    EXPECT_EQ(Find(after, "kept"), nullptr);
}

TEST_F(Integrated, PatternListStreamRoundTripsAndAShortOneLeavesItEmpty) {
    ss::cfg_destination_playlists.add("one");
    ss::cfg_destination_playlists.add("three");
    Written out;
    tamberlyne_io::abort_callback_dummy abort;
    ss::cfg_destination_playlists.write_payload(out, abort);
    const std::string bytes = out.data;
    // A 4-byte count, low byte first, then a 4-byte length and the text for each pattern: 4 + 4 +
    // 3 + 4 + 5 = 20. The length is passed explicitly because the literal contains zero bytes.
    EXPECT_EQ(bytes, std::string("\x02\0\0\0\x03\0\0\0one\x05\0\0\0three", 20));
    ss::cfg_destination_playlists.clear();
    tamberlyne_io::memory_stream_reader whole(bytes);
    ss::cfg_destination_playlists.read_payload(whole, abort);
    EXPECT_EQ(ss::cfg_destination_playlists.items(), (std::vector<std::string>{"one", "three"}));
    // The cuts fall before the count, inside it, after the first letter of "one", and one byte
    // short of the end. The list is full before the first cut, so a failed read must drop the old
    // patterns; the last cut shows that a pattern already read is not kept either.
    for (size_t cut : {size_t(0), size_t(3), size_t(9), bytes.size() - 1}) {
        tamberlyne_io::memory_stream_reader shorter(std::string_view(bytes).substr(0, cut));
        EXPECT_THROW(ss::cfg_destination_playlists.read_payload(shorter, abort),
                     tamberlyne_io::exception_io_data_truncation)
            << cut;
        EXPECT_TRUE(ss::cfg_destination_playlists.items().empty()) << cut;
    }
    // A count and length far beyond the stream cost no more than the stream.
    const std::string damaged("\xff\xff\xff\xff\xff\xff\xff\x7f", 8);
    tamberlyne_io::memory_stream_reader huge(damaged);
    EXPECT_THROW(ss::cfg_destination_playlists.read_payload(huge, abort),
                 tamberlyne_io::exception_io_data_truncation);
}

} // namespace
