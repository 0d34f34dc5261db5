// Compiled queries through the filter manager: empty queries, sorting (the
// query's own, the incoming-files pattern, logical order), combining,
// refresh of time-relative queries on an injected clock, evaluation on an
// injected pool of four, cancellation, and hostile query text.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "player/core/services/serializer.h"
#include "player/core/services/time_tick_service.h"
#include "player/metadb/tests/support/search_test_env.h"
#include "player/titleformat/search/query_matcher.h"
#include "sdk/service/abort_callback.h"
#include "sdk/service/exceptions.h"

using namespace search_test;

namespace {

// Googletest builds a new fixture for each test, so services swapped in env.api by one test do not
// reach the next.
class SearchFilter : public ::testing::Test {
protected:
    // The manager hands back a more general service pointer, and service_query_forced turns it
    // into the v4 interface the tests need. The default flags of 1 suit queries without a time
    // window; a time-relative query with no refresh callback is created with 2 or 3 instead.
    search_filter_v4::ptr create(const char* query, uint32_t flags = 1, completion_notify::ptr refresh = {}) {
        search_filter_v4::ptr out;
        service_query_forced(out, search_filter_manager_v2::get()->create_ex(query, refresh, flags));
        return out;
    }
    // Sorts unless told otherwise. Pass 0 to see the matches in the order of the input list.
    tlyn::array::ptr search(const search_filter_v4::ptr& filter, const metadb_handle_list_t& list,
                            uint32_t flags = search_filter_v4::flag_sort) {
        return filter->search(list, flags, 0, tamberlyne_io::g_abort_dummy);
    }

    // Outlives the locals of a test body, so filters held there are released while the environment
    // still exists.
    search_env env;
};

// An empty query compiles instead of throwing, and the result is a filter that rejects, not one
// that lets everything through. Both the single-track and the list path are checked, since a
// caller may use either.
TEST_F(SearchFilter, EmptyQueryMatchesNothing) {
    const metadb_handle_list_t list = list_of({track("empty-1.flac", {{"title", {"x"}}})});
    search_filter::ptr filter = search_filter_manager::get()->create("");
    EXPECT_FALSE(filter->test(list[0], nullptr));
    search_filter_v4::ptr v4;
    service_query_forced(v4, filter);
    EXPECT_EQ(v4->search(list, search_filter_v4::flag_sort, 0, tamberlyne_io::g_abort_dummy)->count(), 0u);
}

TEST_F(SearchFilter, SortingWithoutClauseFollowsTheIncomingPattern) {
    const metadb_handle_list_t list =
        list_of({track("inc-b.flac", {}), track("inc-c.flac", {}), track("inc-a.flac", {})});
    // ALL accepts every track, so only the order can differ between the two searches: by file name
    // with flag_sort, and b, c, a as given without it.
    search_filter_v4::ptr all = create("ALL");
    EXPECT_EQ(names(search(all, list)), (std::vector<std::string>{"inc-a.flac", "inc-b.flac", "inc-c.flac"}));
    EXPECT_EQ(names(search(all, list, 0)),
              (std::vector<std::string>{"inc-b.flac", "inc-c.flac", "inc-a.flac"}));
}

TEST_F(SearchFilter, OwnSortComesOnlyFromTheRoot) {
    // The dates run 1 December, 20 November, 10 December, so ascending order (2, 1, 3) differs
    // from both the input order and the name order. A sort that silently did nothing would be
    // noticed.
    const metadb_handle_list_t list = list_of({track("own-1.flac", {{"added", {"2026-12-01 10:00:00"}}}),
                                               track("own-2.flac", {{"added", {"2026-11-20 10:00:00"}}}),
                                               track("own-3.flac", {{"added", {"2026-12-10 10:00:00"}}})});
    // A lone DURING LAST clause brings its own ascending pattern although the text has no SORT BY.
    // That is why get_sort_pattern succeeds while has_sort_clause stays false.
    search_filter_v4::ptr during = create("%added% DURING LAST 2 WEEKS", 3);
    service_ptr_t<titleformat_object> script;
    int direction = 0;
    ASSERT_TRUE(during->get_sort_pattern(script, direction));
    EXPECT_EQ(direction, 1);
    EXPECT_FALSE(during->has_sort_clause());
    // The window is about 19 years wide so that it takes in the three dates and the result shows
    // their order alone.
    search_filter_v4::ptr always = create("%added% DURING LAST 1000 WEEKS", 3);
    EXPECT_EQ(names(search(always, list)),
              (std::vector<std::string>{"own-2.flac", "own-1.flac", "own-3.flac"}));

    // The same clause below an AND is no longer the root of the query, so its implied order is
    // dropped and there is no pattern to fetch.
    search_filter_v4::ptr joined = create("%added% DURING LAST 2 WEEKS AND genre HAS jazz", 3);
    EXPECT_FALSE(joined->get_sort_pattern(script, direction));

    // An explicit clause is reported by has_sort_clause and sets the direction itself: 10
    // December, 1 December, 20 November.
    search_filter_v4::ptr clause = create("ALL SORT DESCENDING BY %added%", 1);
    EXPECT_TRUE(clause->has_sort_clause());
    EXPECT_EQ(names(search(clause, list)),
              (std::vector<std::string>{"own-3.flac", "own-1.flac", "own-2.flac"}));
}

TEST_F(SearchFilter, TimeRelativeQueryNeedsARefreshOrFixedTime) {
    // With neither a callback nor a flag that fixes the time, the failure comes at creation,
    // before any track is tested. The plain create on the next line has no callback parameter, so
    // it fails the same way.
    EXPECT_THROW(create("%added% DURING LAST 1 HOUR", 0), exception_no_refresh);
    EXPECT_THROW(search_filter_manager::get()->create("%added% DURING LAST 1 HOUR"), exception_no_refresh);
    // Fixed at creation: no tick service is needed, none is asked.
    env.api.clear_class(time_tick_service::class_guid);
    search_filter_v4::ptr fixed = create("%added% DURING LAST 1 HOUR", 2);
    EXPECT_TRUE(fixed.is_valid());
    // The unclosed parenthesis has its own exception type, so a caller can tell bad syntax from a
    // missing refresh callback.
    EXPECT_THROW(create("(artist HAS x", 1), exception_parse_error);
}

TEST_F(SearchFilter, CombineJoinsWithOrAndKeepsTheFirstSort) {
    const metadb_handle_list_t list =
        list_of({track("comb-1.flac", {{"a", {"x"}}, {"title", {"b"}}}),
                 track("comb-2.flac", {{"b", {"y"}}, {"title", {"a"}}}),
                 track("comb-3.flac", {{"a", {"z"}}, {"title", {"0"}}}),
                 track("comb-4.flac", {{"a", {"x"}}, {"b", {"y"}}, {"title", {"c"}}})});
    metadb_handle_list_t unused;
    zcl::list_t<search_filter::ptr> parts;
    // Only the first part carries a sort clause, so the order of the joined filter can come from
    // nowhere else.
    parts.add_item(search_filter_manager_v2::get()->create_ex("a HAS x SORT BY title", {}, 1));
    parts.add_item(search_filter_manager_v2::get()->create_ex("b HAS y", {}, 1));
    search_filter_v4::ptr joined;
    // A second argument of 1 joins with OR. Tracks 1, 2 and 4 match, and 4 appears once although
    // both parts accept it. Their titles b, a, c give the order 2, 1, 4; track 3 has a title of 0
    // and would come first if it slipped in.
    service_query_forced(joined, search_filter_manager_v3::get()->combine(parts, 1, {}, 1));
    EXPECT_TRUE(joined->has_sort_clause());
    EXPECT_EQ(names(search(joined, list)),
              (std::vector<std::string>{"comb-2.flac", "comb-1.flac", "comb-4.flac"}));

    zcl::list_t<search_filter::ptr> both;
    both.add_item(search_filter_manager::get()->create("a HAS x"));
    both.add_item(search_filter_manager::get()->create("b HAS y"));
    // A second argument of 0 joins with AND, which leaves only track 4, the one holding both a = x
    // and b = y. Neither part has a sort clause, so the joined filter has none.
    service_query_forced(joined, search_filter_manager_v3::get()->combine(both, 0, {}, 0));
    EXPECT_FALSE(joined->has_sort_clause());
    EXPECT_EQ(names(search(joined, list, 0)), (std::vector<std::string>{"comb-4.flac"}));
}

// Digits compare as numbers, so track 10 comes after track 2, where a plain text comparison would
// put it right behind track 1. "Track 2" and "track 2" tie at that stage, and the code units
// decide: T (0x54) precedes t (0x74).
TEST_F(SearchFilter, KeysCompareLogicallyThenByCodeUnits) {
    const metadb_handle_list_t list = list_of(
        {track("log-1.flac", {{"title", {"track 10"}}}), track("log-2.flac", {{"title", {"Track 2"}}}),
         track("log-3.flac", {{"title", {"track 2"}}}), track("log-4.flac", {{"title", {"track 1"}}})});
    EXPECT_EQ(names(search(create("ALL SORT BY %title%"), list)),
              (std::vector<std::string>{"log-4.flac", "log-2.flac", "log-3.flac", "log-1.flac"}));
}

class popup_capture : public popup_message_service {
public:
    // Both lengths are ignored, so the message and title must be null-terminated.
    void show(const char* message, std::ptrdiff_t, const char* title, std::ptrdiff_t, unsigned) override {
        shown.push_back(std::string(title) + ": " + message);
    }
    std::vector<std::string> shown;
};

TEST_F(SearchFilter, MissingHelpPageIsReportedNotThrown) {
    // No help page lies beside the test program.
    service_ptr_t<popup_capture> popups = new service_impl_t<popup_capture>();
    // Whatever is registered for the class goes first, leaving the capture as the only popup
    // service to be found. The test keeps its own reference in popups, so it can read the messages
    // afterwards.
    env.api.clear_class(popup_message_service::class_guid);
    env.api.add<popup_message_service>(service_ptr_t<popup_message_service>(popups.get_ptr()));
    search_filter_manager_v2::get()->show_manual();
    ASSERT_EQ(popups->shown.size(), 1u);
    // rfind with position 0 can match only at the very start, so this is a prefix test; the rest
    // of the message is left unchecked.
    EXPECT_EQ(popups->shown[0].rfind("Information: The query syntax help file cannot be opened", 0), 0u);
}

// The clock of the tick service: a time the test sets, and the 0.5-second
// tick run by hand.
struct manual_clock {
    // In 100-nanosecond units of file time, read afresh each time the clock asks.
    uint64_t now = 0;
    // The first function captures this, so a copied manual_clock would still read the time of the
    // one it was copied from. The second takes the place of the timer: it drops the tick function
    // and returns a dummy handle, so nothing ticks until the test calls tick().
    tlyn::wall_clock_service clock{[this] { return now; },
                                   [](std::function<void()>) { return std::make_shared<int>(0); }};
};

TEST_F(SearchFilter, RefreshNotifiesWhenTheWindowMovesPastATrack) {
    manual_clock time;
    // The hand-driven clock has to be in place before the filter is created, because the filter
    // attaches itself to the tick service it finds.
    env.api.clear_class(time_tick_service::class_guid);
    env.api.add<time_tick_service>(
        service_ptr_t<time_tick_service>(new service_impl_t<tlyn::time_tick_service_impl>(time.clock)));
    const metadb_handle_list_t list =
        list_of({track("refresh-1.flac", {{"added", {"2026-12-18 10:30:00"}}})});
    const auto at = [](int h, int m, int s) {
        // 2026-12-18 in file time, UTC.
        constexpr uint64_t day = 134420256000000000ull;
        // 11:30:05 becomes (11 * 60 + 30) * 60 + 5 = 41405 seconds, times 10,000,000 units per
        // second. The ull factors keep the product in 64 bits; it would not fit in 32.
        return day + ((h * 60ull + m) * 60ull + s) * 10000000ull;
    };
    time.now = at(11, 30, 5);
    std::vector<uint32_t> codes;
    search_filter_v4::ptr filter =
        create("%added% DURING LAST 1 HOUR", 1,
               tlyn::callback_from_function([&](uint32_t c) { codes.push_back(c); }));
    // Counted to the second, the window at 11:30:05 would start at 10:30:05 and miss the track
    // added at 10:30:00. The match shows that the window moves in whole minutes.
    EXPECT_TRUE(filter->test(list[0], nullptr));
    time.now = at(11, 30, 59);
    time.clock.tick();
    // 11:30:59 is still the same minute, so the tick must not notify and the answer stays the
    // same.
    EXPECT_TRUE(codes.empty());
    EXPECT_TRUE(filter->test(list[0], nullptr));
    time.now = at(11, 31, 0);
    time.clock.tick();
    // At 11:31 the window starts at 10:31 and leaves the track behind. One notification with code
    // 0 arrives, and the filter already answers for the new window.
    EXPECT_EQ(codes, (std::vector<uint32_t>{0}));
    EXPECT_FALSE(filter->test(list[0], nullptr));
    // The filter's last release takes it off the clock.
    filter.release();
    time.now = at(11, 40, 0);
    time.clock.tick();
    // The window has moved nine more minutes, yet the released filter is not called. With no
    // listener left the clock must also stop ticking.
    EXPECT_EQ(codes.size(), 1u);
    EXPECT_FALSE(time.clock.ticking());
}

class SearchFilterParallel : public SearchFilter {
protected:
    // Indexes divisible by 3 become .flac and the others .wav, so ten tracks hold hits at 0, 3, 6
    // and 9. No records are stored, which is enough for queries on the path.
    metadb_handle_list_t tracks(std::size_t n, const char* stem) {
        metadb_handle_list_t out;
        for (std::size_t i = 0; i < n; ++i)
            out.add_item(
                metadb_handle_create(playable_location(("file:///music/" + std::string(stem) + "/" +
                                                        std::to_string(i) + (i % 3 == 0 ? ".flac" : ".wav"))
                                                           .c_str(),
                                                       0)));
        return out;
    }
};

TEST_F(SearchFilterParallel, OneWorkerPer2000TracksResultsInInputOrder) {
    search_filter_v4::ptr flac = create("path HAS .flac");
    for (const std::size_t n : {2000u, 2001u, 9000u}) {
        // The pool keeps adding to this list, so it is emptied to hold just the worker count of
        // the next search.
        env.pool->multi_counts.clear();
        const metadb_handle_list_t list = tracks(n, "par");
        const tlyn::array::ptr found = search(flac, list, 0);
        // Rounding up gives 1 worker for 2000 tracks and 2 for 2001. For 9000 it gives 5, cut to
        // the pool's 4.
        EXPECT_EQ(env.pool->multi_counts,
                  (std::vector<std::size_t>{std::min<std::size_t>(4, (n + 1999) / 2000)}))
            << n;
        ASSERT_EQ(found->count(), (n + 2) / 3) << n;
        // Hit k must be the very handle at input position 3k, so the workers' partial results have
        // to be joined in the order of their ranges.
        for (std::size_t k = 0; k < found->count(); ++k)
            ASSERT_EQ(found->item(k).get_ptr(), static_cast<service_base*>(list[3 * k].get_ptr())) << n;
    }
}

TEST_F(SearchFilterParallel, SetAbortTokenEndsTheSearch) {
    search_filter_v4::ptr flac = create("path HAS .flac");
    tamberlyne_io::abort_callback_impl abort;
    abort.abort();
    // 5000 tracks are enough for three workers, so the abort has to reach the caller through the
    // parallel path.
    EXPECT_THROW(flac->search(tracks(5000, "abort"), 0, 0, abort), tamberlyne_io::exception_aborted);
    // A plain array is used because std::vector<bool> cannot provide a bool pointer. Its contents
    // are never read, since the call throws.
    std::unique_ptr<bool[]> out(new bool[10]);
    EXPECT_THROW(flac->test_multi_ex(tracks(10, "abort"), out.get(), abort),
                 tamberlyne_io::exception_aborted);
}

TEST_F(SearchFilterParallel, UndatedTracksDoNotEndAParallelSearch) {
    // Records come with the list here, so the index-free pool paths and the
    // database's parallel query both meet the undated tracks.
    metadb_handle_list_t list;
    // Odd tracks carry the text "never", which is no date, and even ones a date two days back, so
    // exactly half of the 4500 should match. The unreadable dates must count as no match instead
    // of throwing out of a worker.
    for (int i = 0; i < 4500; ++i)
        list.add_item(track("undated/" + std::to_string(i) + ".flac",
                            {{"added", {i % 2 ? "never" : days_ago(2)}}}));
    search_filter_v4::ptr recent = create("%added% DURING LAST 100 WEEKS", 2);
    EXPECT_EQ(search(recent, list, 0)->count(), 2250u);
}

TEST_F(SearchFilter, HostileQueriesFailOrAnswerWithoutCrashing) {
    const metadb_handle_list_t list = list_of({track("hostile-1.flac", {{"title", {"a"}}})});
    // Ten thousand nested parentheses press on the depth of the parser, while the AND chain below
    // grows long without any nesting in its text.
    std::string nested = std::string(10000, '(') + "title HAS a" + std::string(10000, ')');
    std::string ands = "title HAS a";
    for (int i = 0; i < 10000; ++i)
        ands += " AND title HAS a";
    for (const std::string& query : {std::string(100000, 'a'), nested, ands}) {
        // Rejecting a query as a parse error and answering it are both accepted; any other
        // exception fails the test. A query that compiles is also searched and released here, so
        // evaluation and destruction face its full size too.
        try {
            search_filter_v4::ptr filter = create(query.c_str());
            search(filter, list, 0);
        } catch (const exception_parse_error&) {
        }
    }
}

} // namespace
