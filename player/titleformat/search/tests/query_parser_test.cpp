// How query text binds and fails, read through the exported syntax tree.
#include "player/titleformat/search/query_parser.h"
#include "player/titleformat/search/tests/support/query_test_env.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace search_tools;

// Top-level parsing with a sort clause permitted. Without the second flag the same text is
// refused: "artist HAS x SORT BY title" under parse_top_level alone ends in the no_sort error.
constexpr unsigned flags_sort = parse_top_level | parse_sort_allowed;

// A compact form of a node tree: AND(HAS[artist:x],IS[genre=rock]).
std::string describe(const query_node& n) {
    // Built before the switch because most leaf kinds print it; for time_range the value already
    // holds both bounds as "from,to" in decimal.
    const std::string nv = n.name + "=" + n.value;
    // Recurses through left and right. The one operand of a NOT hangs on left, so right is not
    // touched there.
    switch (n.kind) {
    case query_node::simple_search:
        return "SEARCH[" + n.name + "]";
    case query_node::is_exact:
        return "IS[" + nv + "]";
    case query_node::is_wildcard:
        return "ISW[" + nv + "]";
    case query_node::has:
        return "HAS[" + n.name + ":" + n.value + "]";
    case query_node::and_:
        return "AND(" + describe(*n.left) + "," + describe(*n.right) + ")";
    case query_node::or_:
        return "OR(" + describe(*n.left) + "," + describe(*n.right) + ")";
    case query_node::not_:
        return "NOT(" + describe(*n.left) + ")";
    case query_node::present:
        return "PRESENT[" + n.name + "]";
    case query_node::missing:
        return "MISSING[" + n.name + "]";
    case query_node::equal:
        return "EQUAL[" + nv + "]";
    case query_node::greater:
        return "GREATER[" + nv + "]";
    case query_node::less:
        return "LESS[" + nv + "]";
    case query_node::time_range:
        return "RANGE[" + nv + "]";
    case query_node::all:
        return "ALL";
    case query_node::none:
        return "NONE";
    }
    // Reached by a node kind without a case above. The table below expects it for "%title% HAS x",
    // "%date% BEFORE 2020" and "%added% BEFORE %last_played%": these parse without throwing, yet
    // their exported node is none of the listed kinds.
    return "?";
}

// Parses and exports in one go. Since c_str() is passed on to the export while parse gets the
// whole string, a text with an embedded NUL reaches the two calls with different lengths. A parse
// error is not caught here and fails the calling test.
std::string tree_of(const std::string& text, unsigned flags = flags_sort) {
    const query_matcher_ptr m = parse(text, flags, query_test::settings(true));
    return describe(*export_tree(*m, text.c_str(), true));
}

// Spells a file time the way range bounds appear in the exported value, so expected strings can be
// put together from computed dates.
std::string t(uint64_t filetime) {
    return std::to_string(filetime);
}

// The expected tree is a std::string, not a literal, because the date rows are concatenated at run
// time.
struct tree_case {
    const char* query;
    std::string tree;
};

// NOT binds tighter than AND, and AND tighter than OR, wherever they stand in the text. Equal
// operators group to the right: "x OR y OR z" gives OR(x,OR(y,z)). A sort clause leaves no trace
// in the tree.
TEST(QueryParser, KeywordsBindInTableOrder) {
    // Bounds are the edges of the named period: BEFORE 2020 ends where 2020 starts, while AFTER
    // 2020 starts where 2021 starts, with -1 as the open end. SINCE 2020-06 is the negation of
    // BEFORE 2020-06, and a date on the left mirrors the test, so "2020 AFTER %last_played%" means
    // last played before 2020.
    const uint64_t y2020 = query_test::filetime_utc(2020, 1, 1);
    const uint64_t y2021 = query_test::filetime_utc(2021, 1, 1);
    const uint64_t june = query_test::filetime_utc(2020, 6, 1);
    const uint64_t july = query_test::filetime_utc(2020, 7, 1);
    // Near misses stand side by side. Keywords count in capitals, so "rock and roll" is a simple
    // search; quotes hide a keyword; an unclosed quote is accepted in a simple search. Text after
    // a closed IS value is dropped. Numbers are normalised to seven decimals, with times as
    // seconds: 3:25 is 3 * 60 + 25 = 205.
    const tree_case cases[] = {
        {"a HAS x OR b HAS y AND c HAS z", "OR(HAS[a:x],AND(HAS[b:y],HAS[c:z]))"},
        {"a HAS x AND b HAS y OR c HAS z", "OR(AND(HAS[a:x],HAS[b:y]),HAS[c:z])"},
        {"NOT x HAS y AND z IS w", "AND(NOT(HAS[x:y]),IS[z=w])"},
        {"x HAS 1 OR y HAS 2 OR z HAS 3", "OR(HAS[x:1],OR(HAS[y:2],HAS[z:3]))"},
        {"a HAS b c", "HAS[a:b c]"},
        {"artist HAS \"a OR b\"", "HAS[artist:\"a OR b\"]"},
        {"rock and roll", "SEARCH[rock and roll]"},
        {"miles davis", "SEARCH[miles davis]"},
        {"\"rock AND roll\"", "SEARCH[\"rock AND roll\"]"},
        {"(rock)", "SEARCH[(rock)]"},
        {"\"abc def", "SEARCH[\"abc def]"},
        {"", "SEARCH[]"},
        {"((artist HAS x))", "HAS[artist:x]"},
        {"(artist HAS x) OR ((artist HAS y) AND NOT (genre IS z))",
         "OR(HAS[artist:x],AND(HAS[artist:y],NOT(IS[genre=z])))"},
        {"\"album artist\" IS x", "IS[album artist=x]"},
        {"artist IS beat*", "ISW[artist=beat*]"},
        {"date IST 199?", "ISW[date=199?]"},
        {"artist IS \"The Beatles\" trailing", "IS[artist=The Beatles]"},
        {"artist IS \"\"", "IS[artist=]"},
        {"artist HAS", "HAS[artist:]"},
        {"PATH HAS music", "HAS[path:music]"},
        {"path IS *.flac", "ISW[path=*.flac]"},
        {"%title% HAS x", "?"},
        {"%title% IS x", "IS[%title%=x]"},
        {"* HAS beatles", "SEARCH[ beatles]"},
        {"%rating% GREATER 3", "GREATER[%rating%=3.0000000]"},
        {"length EQUAL 3:25", "EQUAL[length=205.0000000]"},
        {"bpm LESS -2.5", "LESS[bpm=-2.5000000]"},
        {"genre PRESENT", "PRESENT[genre]"},
        {"\" genre \" MISSING", "MISSING[genre]"},
        {"%genre% MISSING", "IS[$if(%genre%,1,0)=0]"},
        {"%genre% PRESENT", "IS[$if(%genre%,1,0)=1]"},
        {"ALL", "ALL"},
        {"NONE", "NONE"},
        {"ALL SORT BY title", "ALL"},
        {"artist HAS x SORT DESCENDING BY %rating%", "HAS[artist:x]"},
        {"%added% BEFORE 2020", "RANGE[%added_timestamp%=0," + t(y2020) + "]"},
        {"%added% AFTER 2020", "RANGE[%added_timestamp%=" + t(y2021) + ",-1]"},
        {"%ADDED% DURING 2020-06", "RANGE[%added_timestamp%=" + t(june) + "," + t(july) + "]"},
        {"%added% SINCE 2020-06", "NOT(RANGE[%added_timestamp%=0," + t(june) + "])"},
        {"2020 AFTER %last_played%", "RANGE[%last_played_timestamp%=0," + t(y2020) + "]"},
        {"%date% BEFORE 2020", "?"},
        {"%added% BEFORE %last_played%", "?"},
    };
    // A mismatch is reported with its query and the loop goes on, whereas an exception from a
    // query ends the whole test.
    for (const tree_case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(tree_of(c.query), c.tree);
    }
}

// A relative window has no fixed bounds in the text; they are worked out from the time handed to
// the tree, which is why the test sets a known one before exporting.
TEST(QueryParser, DuringLastExportsItsWindowFromTheLastNow) {
    const query_matcher_ptr m = parse("%added% DURING LAST 2 WEEKS", flags_sort, query_test::settings(true));
    const uint64_t now = query_test::filetime_utc(2024, 5, 10, 13, 45, 12);
    tree_set_now(*m, now);
    // File times count units of 100 nanoseconds, 10000000 to the second.
    const uint64_t hour = 3600ull * 10000000;
    // 13:45:12 becomes 13:00:00. A window of two weeks works in whole hours, matching the refresh
    // interval the same query reports further down.
    const uint64_t threshold = query_test::filetime_utc(2024, 5, 10, 13); // rounded to the hour
    // 14 * 24 = 336 hours before 13:00 on 10 May is 13:00 on 26 April; the upper end stays open.
    EXPECT_EQ(describe(*export_tree(*m, "", true)),
              "RANGE[%added_timestamp%=" + t(threshold - 14 * 24 * hour) + ",-1]");
}

// The query text goes to the root alone, while the asymmetric flag is copied down to the nodes
// below it.
TEST(QueryParser, ExportMarksTheRootAndEveryNode) {
    const query_matcher_ptr m = parse("a HAS x AND NOT b IS y", flags_sort, query_test::settings(false));
    const auto tree = export_tree(*m, "a HAS x AND NOT b IS y", false);
    EXPECT_EQ(tree->query, "a HAS x AND NOT b IS y");
    EXPECT_TRUE(tree->left->query.empty());
    const auto tree2 = export_tree(*m, "q", true);
    // The tree is AND(HAS,NOT(IS)), so right->left is the IS under the NOT, two levels below the
    // root.
    EXPECT_TRUE(tree2->asymmetric && tree2->left->asymmetric && tree2->right->left->asymmetric);
}

enum class failure { none, parse, time, sortby, no_sort, filter };

// Turns the outcome of a parse into a value that a table can hold. Handlers are tried from the
// top, so an exception type derived from another one listed here has to stay above its base, or
// the base's handler would take it. An exception of a different type passes through and fails the
// test.
failure failure_of(const std::string& text, unsigned flags, std::string* message = nullptr) {
    try {
        parse(text, flags, query_test::settings(true));
        return failure::none;
    } catch (const exception_time_error&) {
        return failure::time;
    } catch (const exception_sortby_error&) {
        return failure::sortby;
    } catch (const exception_parse_error&) {
        return failure::parse;
    } catch (const exception_no_sort&) {
        return failure::no_sort;
    } catch (const exception_search_filter& e) {
        // Filled for this kind of failure alone; otherwise the caller's string keeps what it held.
        if (message) *message = e.what();
        return failure::filter;
    }
}

// Rows may leave out flags and then get flags_sort; the row that shows sorting being refused
// passes parse_top_level instead.
struct failure_case {
    const char* query;
    failure expected;
    unsigned flags = flags_sort;
};

TEST(QueryParser, BadSyntaxFailsWithItsOwnError) {
    // Pairs that differ in one detail mark the borders. "LAST DAY" and "LAST 1 WEEKS" pass but
    // "LAST 2 DAY" does not: a count needs the plural unit. Of the two huge counts, one does not
    // fit 64 bits at all; the other, 99999999999, does, but as weeks it exceeds 64 bits once
    // turned into file time units. Months need two digits, and dates before 1601 precede the file
    // time epoch.
    const failure_case cases[] = {
        {"x NOT y", failure::parse},
        {"() OR artist HAS x", failure::parse},
        {"artist HAS x AND ()", failure::parse},
        {"(artist HAS x", failure::parse},
        {"artist HAS x AND (genre HAS y", failure::parse},
        {"artist HAS x) OR genre HAS y", failure::parse},
        {"artist HAS \"abc", failure::parse},
        {"rock AND jazz", failure::parse},
        {"artist HAS x AND", failure::parse},
        {"AND artist HAS x", failure::parse},
        {"artist IS", failure::parse},
        {"IS x", failure::parse},
        {"artist IS \"abc", failure::parse},
        {"genre PRESENT x", failure::parse},
        {"(artist HAS x) junk", failure::parse},
        {"(rock) AND artist HAS x", failure::parse},
        {"%added% DURING LAST 0 DAYS", failure::parse},
        {"%added% DURING LAST 2 DAY", failure::parse},
        {"%added% DURING LAST 2 FORTNIGHTS", failure::parse},
        {"%added% DURING LAST", failure::parse},
        {"%added% DURING LAST 2", failure::parse},
        {"%added% DURING LAST 2 DAYS ago", failure::parse},
        {"%added% DURING LAST 99999999999999999999999 DAYS", failure::parse},
        {"%added% DURING LAST 99999999999 WEEKS", failure::parse},
        {"%added% AFTER 1600", failure::time},
        {"%added% AFTER 2020-13", failure::time},
        {"%added% BEFORE 2020-6", failure::time},
        {"%added% DURING yesterday", failure::time},
        {"%added% SINCE 2020-02-30", failure::time},
        {"SORT BY", failure::sortby},
        {"SORT album", failure::sortby},
        {"artist HAS x SORT DESCENDING album", failure::sortby},
        {"ORDER BY   ", failure::sortby},
        {"artist HAS x SORT BY album SORT BY title", failure::no_sort},
        {"artist HAS x SORT BY title", failure::no_sort, parse_top_level},
        {"(artist HAS x SORT BY title)", failure::no_sort},
        {"ALL OR artist HAS x", failure::filter},
        {"( ALL )", failure::filter},
        {"(ALL)", failure::none}, // no keyword as a word of its own: a simple search
        {"ALL x", failure::filter},
        {"NONE OR artist HAS x", failure::filter},
        // Accepted forms next to the failing ones.
        {"%added% DURING LAST DAY", failure::none},
        {"%added% DURING LAST 1 WEEKS", failure::none},
        {"%added% DURING LAST 30 SECONDS", failure::none},
        {"%added% AFTER 1601-01-01 00:00:01", failure::none},
        {"ORDER REVERSE BY %album% - %title%", failure::none},
        {"", failure::none},
        {"   ", failure::none},
    };
    // The enum class has no stream output, so both sides are cast to int to make a mismatch
    // readable; the query is appended to identify the row.
    for (const failure_case& c : cases)
        EXPECT_EQ(static_cast<int>(failure_of(c.query, c.flags)), static_cast<int>(c.expected)) << c.query;
}

// The wording separates two mistakes: combining the word with another condition through an
// operator, and putting extra text beside it.
TEST(QueryParser, AllAndNoneMisuseSaysWhy) {
    const std::pair<const char*, const char*> cases[] = {
        {"ALL OR artist HAS x", "ALL not allowed here"},
        {"ALL x", "Invalid ALL syntax"},
        {"NONE OR artist HAS x", "NONE is not available here"},
        {"x NONE", "Invalid NONE syntax"},
    };
    for (const auto& [query, text] : cases) {
        // Fresh for each row, so text from an earlier row cannot satisfy the comparison; if no
        // filter error comes, it stays empty and that check fails too.
        std::string message;
        EXPECT_EQ(static_cast<int>(failure_of(query, flags_sort, &message)),
                  static_cast<int>(failure::filter));
        EXPECT_EQ(message, text) << query;
    }
}

// 1 is ascending and -1 descending, with ascending the default when no direction word is given.
// DESCENDING and REVERSE are equivalent.
TEST(QueryParser, SortClauseGivesDirection) {
    const std::pair<const char*, int> cases[] = {
        {"SORT DESCENDING BY %rating%", -1},    {"SORT REVERSE BY %rating%", -1}, {"ORDER BY title", 1},
        {"a HAS x SORT ASCENDING BY title", 1}, {"ALL SORT BY title", 1},
    };
    for (const auto& [query, direction] : cases) {
        const query_matcher_ptr m = parse(query, flags_sort, query_test::settings(true));
        service_ptr_t<titleformat_object> script;
        // Zero is neither direction, so a get_sort that left it unset would be noticed.
        int d = 0;
        EXPECT_TRUE(m->is_sort_clause()) << query;
        // An ASSERT, because the direction and script checked next mean nothing if there is no
        // sort.
        ASSERT_TRUE(m->get_sort(script, d)) << query;
        EXPECT_EQ(d, direction) << query;
        EXPECT_TRUE(script.is_valid());
    }
    const query_matcher_ptr plain = parse("a HAS x AND %added% DURING LAST 2 WEEKS", flags_sort);
    service_ptr_t<titleformat_object> script;
    int d = 0;
    EXPECT_FALSE(plain->is_sort_clause());
    EXPECT_FALSE(plain->get_sort(script, d));
}

// The step grows once the window spans at least 20 of the larger unit: 19 minutes refresh by the
// second, 20 by the minute. Weeks count as days, so 2 weeks (14 days) stay at an hour and 3 weeks
// (21 days) reach a day. In the combined row the day of one branch loses to the second of the
// other.
TEST(QueryParser, RefreshIntervalIsTheFinestGranularity) {
    constexpr uint64_t second = 10000000, minute = 60 * second, hour = 60 * minute, day = 24 * hour;
    const std::pair<const char*, uint64_t> cases[] = {
        {"%added% DURING LAST 30 SECONDS", second},
        {"%added% DURING LAST 19 MINUTES", second},
        {"%added% DURING LAST 20 MINUTES", minute},
        {"%added% DURING LAST 19 HOURS", minute},
        {"%added% DURING LAST 20 HOURS", hour},
        {"%added% DURING LAST 19 DAYS", hour},
        {"%added% DURING LAST 20 DAYS", day},
        {"%added% DURING LAST 2 WEEKS", hour},
        {"%added% DURING LAST 3 WEEKS", day},
        {"a HAS x OR (b HAS y AND %added% DURING LAST 3 WEEKS) OR %played% DURING LAST 5 MINUTES", second},
    };
    for (const auto& [query, interval] : cases) {
        const query_matcher_ptr m = parse(query, flags_sort);
        uint64_t got = 0;
        ASSERT_TRUE(tree_refresh_interval(*m, got)) << query;
        EXPECT_EQ(got, interval) << query;
    }
    uint64_t none = 0;
    // A comparison with a fixed date does not shift as time passes, so no interval is reported.
    EXPECT_FALSE(tree_refresh_interval(*parse("%added% AFTER 2020", flags_sort), none));
}

// Tests on the path or file name can be answered without a track's metadata. One condition that
// reads a tag is enough to make the whole query need it, as in "path HAS music AND genre PRESENT".
TEST(QueryParser, NeedsInfoOnlyWhenMetadataIsRead) {
    const std::pair<const char*, bool> cases[] = {
        {"path HAS music", false},
        {"ALL", false},
        {"path HAS music OR path IS *.flac", false},
        {"%filename% IS x", false},
        {"artist HAS x", true},
        {"%artist% IS x", true},
        {"path HAS music AND genre PRESENT", true},
        {"miles davis", true},
    };
    for (const auto& [query, needs] : cases)
        EXPECT_EQ(parse(query, flags_sort)->needs_info(), needs) << query;
}

// Depth must end in an ordinary parse error, since a real stack overflow would kill the test
// process instead of failing one check.
TEST(QueryParser, NestingIsBoundedInsteadOfExhaustingTheStack) {
    const auto nested = [](int depth) {
        return std::string(depth, '(') + "artist HAS x" + std::string(depth, ')');
    };
    // Parentheses add no nodes of their own: 200 levels still export the single HAS.
    EXPECT_EQ(tree_of(nested(200)), "HAS[artist:x]");
    EXPECT_EQ(static_cast<int>(failure_of(nested(10000), flags_sort)), static_cast<int>(failure::parse));
    // Unbalanced at depth: the token walk must not recurse either.
    EXPECT_EQ(static_cast<int>(failure_of(std::string(10000, '(') + " AND x", flags_sort)),
              static_cast<int>(failure::parse));

    // No parentheses are needed for depth: as chains group to the right, 10001 terms would form a
    // tree about 10000 levels deep.
    std::string many_and = "artist HAS x";
    for (int i = 0; i < 10000; ++i)
        many_and += " AND artist HAS x";
    EXPECT_EQ(static_cast<int>(failure_of(many_and, flags_sort)), static_cast<int>(failure::parse));

    // Prefix operators nest as well, one level for each NOT.
    std::string many_not;
    for (int i = 0; i < 10000; ++i)
        many_not += "NOT ";
    EXPECT_EQ(static_cast<int>(failure_of(many_not + "artist HAS x", flags_sort)),
              static_cast<int>(failure::parse));

    // The counterpart to the refusals: 101 terms, a plausible long query, must remain below the
    // bound.
    std::string some_or = "artist HAS x";
    for (int i = 0; i < 100; ++i)
        some_or += " OR artist HAS y" + std::to_string(i);
    EXPECT_EQ(static_cast<int>(failure_of(some_or, flags_sort)), static_cast<int>(failure::none));
}

TEST(QueryParser, TextEndsAtItsFirstNul) {
    // The explicit length, 12 + 1 + 6 = 19, keeps the NUL and the tail in the string; the
    // constructor without it would stop at the NUL. The tail is an unfinished AND with an open
    // parenthesis, so reading past the NUL would not give this plain tree.
    const std::string text("artist HAS x\0 AND (", 19);
    EXPECT_EQ(tree_of(text), "HAS[artist:x]");
}

} // namespace
