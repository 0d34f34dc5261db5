// Queries tested against tracks built in memory: real track handles, real
// track fields, local time in UTC and an injected "now".
#include "player/titleformat/search/query_parser.h"
#include "player/titleformat/search/tests/support/query_test_env.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace query_test;
using search_tools::parse;

// The same two flags that matches() and select() pass, so a query compiled here by hand is read as
// the helpers would read it. Tests call parse themselves when they must keep the query, to set its
// "now" or ask for its sort script, or when they need other settings.
constexpr unsigned flags_sort = search_tools::parse_top_level | search_tools::parse_sort_allowed;

// make_track builds the track for a row, so even an empty field list gives a record whose info
// merely holds no fields. A track with no info at all needs make_bare_track and can't be written
// as a row.
struct match_case {
    const char* query;
    fields meta;
    bool expected;
};

// Builds a new track and compiles the query again for each row, so no state passes from one row to
// the next. A failed row is reported with its query and track label, and the loop carries on.
void check(const std::vector<match_case>& cases, bool asymmetric = true) {
    for (const match_case& c : cases) {
        const track t = make_track(c.meta);
        EXPECT_EQ(matches(c.query, t, asymmetric), c.expected) << c.query << " on " << t.label;
    }
}

// HAS finds its words inside longer ones too, but each word needs an occurrence of its own. For "a
// a" the value "a" offers one and fails, while "Abba" offers two. In "aaa" the two places for "aa"
// overlap, so "aa aa" fails. A quoted phrase has to stand there in one piece, and HAS without
// words matches nothing. A script is formatted before the search, so the last row looks in "The
// Beatles - Help!".
TEST(QueryTracks, WordsInFields) {
    check({
        {"artist HAS beatles", {{"artist", {"The Beatles"}}}, true},
        {"ARTIST HAS beatles", {{"Artist", {"The Beatles"}}}, true},
        {"artist HAS aesop", {{"artist", {"\xC3\x86sop"}}}, true},
        {"artist HAS beatles", {{"album artist", {"The Beatles"}}}, false},
        {"artist HAS beatles", {}, false},
        {"artist HAS a a", {{"artist", {"a"}}}, false},
        {"artist HAS a a", {{"artist", {"Abba"}}}, true},
        {"artist HAS aa aa", {{"artist", {"aaa"}}}, false},
        {"city HAS \"new york\"", {{"city", {"New York"}}}, true},
        {"city HAS \"new york\"", {{"city", {"York, New"}}}, false},
        {"city HAS new york", {{"city", {"York, New"}}}, true},
        {"artist HAS", {{"artist", {"anything"}}}, false},
        {"\"album artist\" IS x", {{"album artist", {"X"}}}, true},
        {"\"album artist\" IS x", {{"artist", {"x"}}}, false},
        // Values are joined with tabs: words may come from different values,
        // a phrase may not.
        {"artist HAS john paul", {{"artist", {"John Lennon", "Paul McCartney"}}}, true},
        {"artist HAS \"lennon paul\"", {{"artist", {"John Lennon", "Paul McCartney"}}}, false},
        {"%artist% HAS beatles", {{"artist", {"The Beatles"}}}, true},
        {"%artist% - %title% HAS \"beatles - help\"",
         {{"artist", {"The Beatles"}}, {"title", {"Help!"}}},
         true},
    });
}

// The false after the first list selects matching where capitals in the query fold like small
// letters, so BEATLES finds "beatles" and plain letters still find accented ones.
TEST(QueryTracks, FoldedMatchingIgnoresCaseBothWays) {
    check(
        {
            {"artist HAS BEATLES", {{"artist", {"The Beatles"}}}, true},
            {"artist HAS beyonce", {{"artist", {"BEYONC\xC3\x89"}}}, true},
            {"artist IS BEATLES", {{"artist", {"beatles"}}}, true},
            {"artist IS beat*", {{"artist", {"BEATLES"}}}, true},
        },
        false);
    // Here the flag keeps its default of true: capitals in the query then stand only for capitals,
    // while small letters in the query still match either case.
    check({
        {"artist HAS BEATLES", {{"artist", {"The Beatles"}}}, false},
        {"artist IS BEATLES", {{"artist", {"beatles"}}}, false},
    });
}

// IS compares a whole value, with * and ? as wildcards, and one matching value among several is
// enough. Presence depends on the field and not on its text: an empty genre is PRESENT and matches
// *. A script differs, because without a genre it still yields "?", which IS * accepts, yet
// MISSING is true for it since no field was found.
TEST(QueryTracks, PatternsAndPresence) {
    check({
        {"date IS 199?", {{"date", {"1995"}}}, true},
        {"date IS 199?", {{"date", {"1999"}}}, true},
        {"date IS 199?", {{"date", {"2001"}}}, false},
        {"artist IS beat*", {{"artist", {"Beatles"}}}, true},
        {"artist IS beatles", {{"artist", {"Beatles"}}}, true},
        {"artist IS beatles", {{"artist", {"The Beatles"}}}, false},
        {"artist IS beatles", {{"artist", {"Wings", "Beatles"}}}, true},
        {"genre IS *", {{"genre", {""}}}, true},
        {"genre IS *", {{"genre", {"Rock"}}}, true},
        {"genre IS *", {{"artist", {"x"}}}, false},
        {"%genre% IS *", {}, true}, // the script's output "?" is a value
        {"genre PRESENT", {{"genre", {""}}}, true},
        {"genre PRESENT", {}, false},
        {"genre MISSING", {}, true},
        {"genre MISSING", {{"GENRE", {"Jazz"}}}, false},
        {"%genre% PRESENT", {{"genre", {"Jazz"}}}, true},
        {"%genre% MISSING", {{"genre", {"Jazz"}}}, false},
        {"%genre% MISSING", {}, true},
        {"NOT genre PRESENT", {}, true},
        {"ALL", {}, true},
        {"NONE", {{"genre", {"Jazz"}}}, false},
    });
}

// Both sides are read as numbers, with colons taken as a duration, so 3:00, "180" and "03:00" all
// become 180. Text without a leading number reads as 0, which is why "abc" equals 0.
TEST(QueryTracks, NumbersAndDurations) {
    check({
        {"length EQUAL 3:00", {{"length", {"180"}}}, true},
        {"length EQUAL 3:00", {{"length", {"3:00.0"}}}, true},
        {"length EQUAL 3:00", {{"length", {"03:00"}}}, true},
        {"length EQUAL 3:00", {{"length", {"3:01"}}}, false},
        {"%rating% GREATER 3", {{"rating", {"4"}}}, true},
        {"%rating% GREATER 3", {{"rating", {"3"}}}, false},
        {"%rating% GREATER 3", {}, false},
        {"rating GREATER 3", {{"rating", {"4"}}}, true},
        {"rating LESS 3", {}, false},  // no field: no match, not 0 < 3
        {"%rating% LESS 3", {}, true}, // a script's "?" reads as 0
        {"rating EQUAL 0", {{"rating", {"abc"}}}, true},
        {"rating GREATER 3", {{"rating", {"2", "5"}}}, false}, // the first value counts
        {"bpm LESS -2.5", {{"bpm", {"-3"}}}, true},
    });
    // These two have no fields. Their length is the info's duration, set through the third
    // argument, and 3:00 stands for 180 seconds. 181 is greater; 179.5 is not, whether the script
    // rounds it to 180 or cuts it to 179.
    const track long_one = make_track({}, {}, 181);
    const track short_one = make_track({}, {}, 179.5);
    EXPECT_TRUE(matches("%length_seconds% GREATER 3:00", long_one));
    EXPECT_FALSE(matches("%length_seconds% GREATER 3:00", short_one));
}

// A query without an operator needs all its words in the path or all of them in the fields. "jazz
// blue" is found in the path alone and "miles davis" in the fields alone. Empty or blank text
// selects nothing, unlike ALL. Inside quotes AND is plain text, so the last query here looks for
// that literal phrase.
TEST(QueryTracks, SimpleSearchLooksInPathOrFieldsNeverSplit) {
    const track t = make_track({{"artist", {"Miles Davis"}}, {"CUESHEET", {"FILE secret.wav"}}},
                               "file:///music/jazz/kind-of-blue.flac");
    EXPECT_TRUE(matches("miles davis", t));
    EXPECT_TRUE(matches("jazz blue", t));
    EXPECT_TRUE(matches("* HAS davis", t));
    EXPECT_FALSE(matches("jazz miles", t)); // one word in the path, one in the fields
    EXPECT_FALSE(matches("secret", t));     // CUESHEET is excluded by default
    EXPECT_FALSE(matches("", t));
    EXPECT_FALSE(matches("   ", t));
    EXPECT_FALSE(matches("rock and roll", t));
    EXPECT_FALSE(matches("\"miles AND davis\"", t));

    // The second argument lists the fields to search and the first those to leave out. Naming
    // cuesheet in the list brings back a field that the default selection skips.
    search_tools::query_settings restricted = settings(true);
    restricted.fields = std::make_shared<search_tools::field_selection>("", "title;cuesheet");
    EXPECT_TRUE(test(*parse("secret", flags_sort, restricted), t));
    EXPECT_FALSE(test(*parse("miles", flags_sort, restricted), t));
    EXPECT_FALSE(test(*parse("jazz", flags_sort, restricted), t)); // PATH not among them
    // With path left out and no list given, the search falls back to the remaining fields, so the
    // artist is still found.
    search_tools::query_settings no_path = settings(true);
    no_path.fields = std::make_shared<search_tools::field_selection>("path", "");
    EXPECT_FALSE(test(*parse("jazz", flags_sort, no_path), t));
    EXPECT_TRUE(test(*parse("miles", flags_sort, no_path), t));
}

// The name path works in any case and stands for the track's location, although this track has no
// metadata fields. %filename% gives the name without folder or extension, which is why IS can
// match it whole.
TEST(QueryTracks, PathConditions) {
    const track t = make_track({}, "file:///music/jazz/So What.flac");
    EXPECT_TRUE(matches("path HAS jazz", t));
    EXPECT_TRUE(matches("PATH IS *.flac", t));
    EXPECT_FALSE(matches("path IS *.mp3", t));
    EXPECT_TRUE(matches("%filename% IS \"so what\"", t));
}

TEST(QueryTracks, TracksFromAnIndexUseItsTexts) {
    const track t = make_track({{"artist", {"Miles Davis"}}}, "file:///music/jazz/a.flac");
    // The index text deliberately disagrees with the stored artist, so each result below shows
    // which of the two sources was read.
    const query_index_record index{"\tJohn Coltrane", ""};
    query_scratch scratch;
    // Passes the index record as the last argument, which test() leaves out. The query from parse
    // is a temporary that lives until the call returns, so dereferencing it here is valid.
    const auto test_indexed = [&](const char* query) {
        return search_tools::test_track(*parse(query, flags_sort, settings(true)), *t.handle, t.record,
                                        scratch, &index);
    };
    EXPECT_TRUE(test_indexed("coltrane"));
    EXPECT_FALSE(test_indexed("miles"));
    EXPECT_FALSE(test_indexed("jazz")); // the index keeps no path
    EXPECT_FALSE(test_indexed("path HAS jazz"));
    EXPECT_TRUE(test_indexed("artist HAS miles")); // named fields still come from the info
}

TEST(QueryTracks, BrowseInfoIsASecondChance) {
    const track t = make_track_with_browse({{"artist", {"Stored"}}}, {{"artist", {"Browsed"}}});
    EXPECT_TRUE(matches("artist IS stored", t));
    EXPECT_TRUE(matches("artist IS browsed", t));
    // Each half is true on its own, but for different infos. The whole query has to hold for one
    // info, so a match can't be pieced together from both.
    EXPECT_FALSE(matches("artist IS stored AND artist IS browsed", t));
    // Without any info a missing field still counts as MISSING and ALL still matches, while a word
    // has no fields to be found in.
    const track bare = make_bare_track();
    EXPECT_TRUE(matches("artist MISSING", bare));
    EXPECT_TRUE(matches("ALL", bare));
    EXPECT_FALSE(matches("miles", bare));
}

// A date literal is a period, not an instant: 2020 runs from its first second up to, but not
// including, the start of 2021. BEFORE means earlier than that start, AFTER at or past the end,
// SINCE at or past the start. For DURING the track's own period must fit inside, so "2020-06" lies
// in June 2020 but "2020" does not.
TEST(QueryTracks, DateComparisons) {
    check({
        {"%added% BEFORE 2020", {{"added", {"2019-12-31 23:59:59"}}}, true},
        {"%added% BEFORE 2020", {{"added", {"2020-01-01 00:00:00"}}}, false},
        {"%added% AFTER 2020", {{"added", {"2021-01-01 00:00:00"}}}, true},
        {"%added% AFTER 2020", {{"added", {"2020-12-31 23:59:59"}}}, false},
        {"%added% SINCE 2020-06", {{"added", {"2020-06-01 00:00:00"}}}, true},
        {"%added% SINCE 2020-06", {{"added", {"2020-05-31 23:59:59"}}}, false},
        {"%added% DURING 2020-06", {{"added", {"2020-06-30 23:59:59"}}}, true},
        {"%added% DURING 2020-06", {{"added", {"2020-07-01 00:00:00"}}}, false},
        {"%added% DURING 2020-06", {{"added", {"2020-06"}}}, true},
        {"%added% DURING 2020-06", {{"added", {"2020"}}}, false},
        {"%date% AFTER 1999", {{"date", {"2000"}}}, true},
        {"%date% BEFORE %added%", {{"date", {"1999"}}, {"added", {"2000-01-01"}}}, true},
        // Tracks whose script gives no date simply do not match.
        {"%added% BEFORE 2020", {}, false},
        {"%added% AFTER 2020", {{"added", {"someday"}}}, false},
        {"%added% SINCE 2020", {{"added", {""}}}, false},
        {"%added% DURING 2020", {{"added", {"?"}}}, false},
    });
}

TEST(QueryTracks, DuringLastSkipsTracksWithoutADate) {
    const std::vector<track> tracks = {
        make_track({{"added", {"2024-05-09 08:00:00"}}}),
        make_track({}),
        make_track({{"added", {"2024-04-30 12:00:00"}}}),
        make_track({{"added", {"2024-04-20 12:00:00"}}}),
    };
    const query_matcher_ptr q = parse("%added% DURING LAST 2 WEEKS", flags_sort, settings(true));
    // A LAST window is measured back from this instant, so it must be set on the query before any
    // track is tested. Two weeks before 10 May is 26 April: 9 May and 30 April fall inside, 20
    // April outside.
    search_tools::tree_set_now(*q, filetime_utc(2024, 5, 10, 13, 45));
    std::vector<std::size_t> selected;
    query_scratch scratch;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        // Set to false first, so that a track whose test throws is reported and simply stays
        // unselected.
        bool hit = false;
        EXPECT_NO_THROW(hit = search_tools::test_track(*q, *tracks[i].handle, tracks[i].record, scratch));
        if (hit) selected.push_back(i);
    }
    EXPECT_EQ(selected, (std::vector<std::size_t>{0, 2}));
}

TEST(QueryTracks, DuringLastWindowFollowsNow) {
    const track t = make_track({{"played", {"2024-05-10 12:00:00"}}});
    const query_matcher_ptr day = parse("%played% DURING LAST DAY", flags_sort, settings(true));
    const query_matcher_ptr minutes = parse("%played% DURING LAST 5 MINUTES", flags_sort, settings(true));
    const std::pair<uint64_t, bool> day_cases[] = {
        {filetime_utc(2024, 5, 10, 12, 30), true},
        {filetime_utc(2024, 5, 11, 12, 59, 59), true}, // rounded down to 12:00, the window starts at 12:00
        {filetime_utc(2024, 5, 11, 13, 0), false},
    };
    // One compiled query serves all rows, so the window has to be worked out again after each new
    // "now". In the last row it starts at 13:00 on 10 May, an hour after the track was played.
    for (const auto& [now, expected] : day_cases) {
        search_tools::tree_set_now(*day, now);
        EXPECT_EQ(test(*day, t), expected);
    }
    // The start of the window is included: five minutes before 12:05:00 is exactly 12:00:00, the
    // time played. One second later the track is out.
    search_tools::tree_set_now(*minutes, filetime_utc(2024, 5, 10, 12, 5, 0));
    EXPECT_TRUE(test(*minutes, t));
    search_tools::tree_set_now(*minutes, filetime_utc(2024, 5, 10, 12, 5, 1));
    EXPECT_FALSE(test(*minutes, t)); // granularity of one second below 20 minutes
}

// Only the sort script is examined, so it doesn't matter that the track fails some of these
// conditions. The last query has no SORT clause, yet DURING LAST supplies its date script as the
// key, which formats to "?" because the track has no added field.
TEST(QueryTracks, SortScriptsFormatTheTrack) {
    const track t = make_track({{"title", {"Help!"}}, {"rating", {"4"}}, {"album", {"Help"}}});
    const std::pair<const char*, const char*> cases[] = {
        {"SORT DESCENDING BY %rating%", "4"},
        {"ALL SORT BY title", "Help!"},
        {"artist HAS x ORDER BY %album% - %title%", "Help - Help!"},
        {"%added% DURING LAST 2 WEEKS", "?"},
    };
    for (const auto& [query, key] : cases) {
        const query_matcher_ptr q = parse(query, flags_sort, settings(true));
        service_ptr_t<titleformat_object> script;
        int direction = 0;
        // An assertion that ends the test, since the script is used just below and would not be
        // set if there were no sort.
        ASSERT_TRUE(q->get_sort(script, direction)) << query;
        zcl::stringLite out;
        t.handle->format_title_record(t.record, nullptr, out, script.get_ptr(), nullptr);
        EXPECT_STREQ(out.c_str(), key) << query;
    }
    EXPECT_TRUE(matches("ALL SORT BY title", make_bare_track()));
}

TEST(QueryTracks, DeepButAllowedNestingStillMatches) {
    const track t = make_track({{"artist", {"x"}}});
    EXPECT_TRUE(matches(std::string(200, '(') + "artist HAS x" + std::string(200, ')'), t));
}

// Query text comes from users, stored playlists and components: whatever
// it holds, the parser answers with its own error or a query, and testing
// that query never fails.
TEST(QueryTracks, ArbitraryTextNeverCrashes) {
    // Whole keywords are mixed with broken fragments: a lone quote or percent sign, a function
    // call left open, and \xC3, which is only the first byte of a two-byte UTF-8 character.
    const char* const pieces[] = {"(",      ")",    "\"",       " ",       "AND",     "OR",     "NOT",
                                  "HAS",    "IS",   "EQUAL",    "GREATER", "MISSING", "BEFORE", "SINCE",
                                  "DURING", "LAST", "2",        "DAYS",    "ALL",     "NONE",   "SORT",
                                  "BY",     "*",    "?",        "%",       "$if(",    "artist", "2020-06",
                                  "\t",     "\xC3", "\xC3\x86", ":",       "0"};
    // A fixed seed, with plain remainders instead of library distributions, gives the same texts
    // on every run and platform, so a failure can be repeated.
    std::mt19937 random(58);
    const std::vector<track> tracks = {make_track({{"artist", {"x"}}, {"added", {"2020-06-01"}}}),
                                       make_bare_track()};
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        const int count = 1 + static_cast<int>(random() % 12);
        for (int j = 0; j < count; ++j) {
            text += pieces[random() % std::size(pieces)];
            // A space follows only about half the pieces, so keywords also run together, as in
            // "ANDOR".
            if (random() % 2) text += ' ';
        }
        query_matcher_ptr q;
        // Only the parser's own exception is an accepted refusal, and there is then no query to
        // test. Any other type leaves the loop and fails the test.
        try {
            q = parse(text, flags_sort, settings(i % 2 == 0));
        } catch (const exception_search_filter&) {
            continue;
        }
        search_tools::tree_set_now(*q, filetime_utc(2024, 1, 1));
        for (const track& t : tracks)
            EXPECT_NO_THROW(test(*q, t)) << text;
        // Turning the query back into text must cope with the same input as matching does.
        EXPECT_NO_THROW(search_tools::export_tree(*q, text.c_str(), true)) << text;
    }
}

// Runs whole queries over one small list. The last track has no rating, so it comes in through
// MISSING, while the second comes in through 2 being less than 3. The SORT clause doesn't change
// the result: select() reports positions in list order, hence {0, 2} although the track at 2 has
// the higher rating.
TEST(QueryTracks, ClosingTable) {
    const std::vector<track> four = {
        make_track({{"artist", {"The Beatles"}}, {"rating", {"4"}}}),
        make_track({{"artist", {"The Beatles"}}, {"rating", {"2"}}}),
        make_track({{"artist", {"Miles Davis"}}, {"rating", {"5"}}}),
        make_track({{"artist", {"Beatles Tribute"}}}),
    };
    const std::pair<const char*, std::vector<std::size_t>> cases[] = {
        {"artist HAS beatles AND %rating% GREATER 3", {0}},
        {"artist HAS beatles", {0, 1, 3}},
        {"artist IS \"the beatles\"", {0, 1}},
        {"beatles", {0, 1, 3}},
        {"NOT artist HAS beatles", {2}},
        {"rating MISSING OR %rating% LESS 3", {1, 3}},
        {"%rating% GREATER 3 SORT DESCENDING BY %rating%", {0, 2}},
        {"ALL", {0, 1, 2, 3}},
        {"", {}},
    };
    for (const auto& [query, expected] : cases)
        EXPECT_EQ(select(query, four), expected) << query;
}

} // namespace
