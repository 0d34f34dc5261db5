// The store operations against the real index manager and its
// metadb.sqlite: what each writes, and that one operation is one
// transaction and one refresh.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "player/metadb/metadb_handle_impl.h"
#include "player/metadb/metadb_index_manager_impl.h"
#include "player/metadb/metadb_info_record.h"
#include "player/metadb/metadb_store.h"
#include "plugins/playcount/stats_keys.h"
#include "plugins/playcount/stats_op.h"
#include "plugins/playcount/tests/support/playcount_test_env.h"

namespace {

using playcount::rating_none;
using playcount::t_playback_stats;
using playcount_test::describe;
using playcount_test::rec;

// Checks the store operations by their effects: the record read back afterwards, and the counts
// env.manager keeps of transactions, commits, written records and refreshes. A table of cases runs
// bump, step, set and merge on one track; the tests after it cover the byte layout, long lists,
// shared keys, tracks without a key, sums and reopening. The index is registered before anything
// is stored, because the records belong to it. Tracks with the same tags share a key, so work is
// counted per key and not per track.
constexpr uint64_t now = 133000000000000000ull;
const t_playback_stats fresh = rec(0, 0, 0, 0, rating_none);

// before is stored, op runs, and after is what must read back. writes says whether a commit is
// expected, which cannot be told from before and after alone, as the last case shows.
struct op_case {
    const char* name;
    t_playback_stats before;
    std::function<void(const metadb_handle_ptr&)> op;
    t_playback_stats after;
    bool writes;
};

metadb_handle_list_t one(const metadb_handle_ptr& h) {
    metadb_handle_list_t list;
    list.add_item(h);
    return list;
}

void merge(const metadb_handle_ptr& h, const t_playback_stats& incoming, uint32_t mode) {
    playcount::merge_handle_records({{h, incoming}}, mode);
}

// GoogleTest finds this by argument-dependent lookup and prints the name; a failure would show the
// bytes of the struct otherwise.
void PrintTo(const op_case& c, std::ostream* os) {
    *os << c.name;
}

// Steps run over 63, 106, 149, 191 and 234 and stop at either end; an unrated track goes up to 149
// or down to 106. Two merged ratings give their halved sum without the remainder, (63 + 234) >> 1
// = 148, and an unrated side is left out. Keeping the most takes the larger count, 3 over 1, while
// adding gives 3 + 4 = 7. In the last case the large rating reads back as 255, equal to the
// incoming one, so nothing is written.
const op_case op_cases[] = {
    {"bump on a new track", rec(0, 0, 0, 77, rating_none), [](auto& h) { playcount::bump_play_stats(h); },
     rec(1, now, now, 77, rating_none), true},
    {"bump on a played track", rec(4, 10, 20, 5, 63), [](auto& h) { playcount::bump_play_stats(h); },
     rec(5, 10, now, 5, 63), true},
    {"step up unrated", fresh, [](auto& h) { playcount::step_rating(one(h), 1); }, rec(0, 0, 0, 0, 149),
     true},
    {"step down unrated", fresh, [](auto& h) { playcount::step_rating(one(h), -1); }, rec(0, 0, 0, 0, 106),
     true},
    {"step down on one star", rec(0, 0, 0, 0, 63), [](auto& h) { playcount::step_rating(one(h), -1); },
     rec(0, 0, 0, 0, 63), false},
    {"step up on five stars", rec(0, 0, 0, 0, 234), [](auto& h) { playcount::step_rating(one(h), 1); },
     rec(0, 0, 0, 0, 234), false},
    {"step up two", rec(0, 0, 0, 0, 106), [](auto& h) { playcount::step_rating(one(h), 2); },
     rec(0, 0, 0, 0, 191), true},
    {"set the stored value", rec(2, 0, 0, 0, 149), [](auto& h) { playcount::set_rating_value(one(h), 149); },
     rec(2, 0, 0, 0, 149), false},
    {"set another value", rec(2, 0, 0, 0, 149), [](auto& h) { playcount::set_rating_value(one(h), 21); },
     rec(2, 0, 0, 0, 21), true},
    {"keep most of two ratings", rec(3, 0, 0, 0, 63),
     [](auto& h) { merge(h, rec(1, 0, 0, 0, 234), playcount::PCDB::merge_keep_most); }, rec(3, 0, 0, 0, 148),
     true},
    {"keep most with unrated incoming", rec(3, 0, 0, 0, 106),
     [](auto& h) { merge(h, rec(1, 0, 0, 0, rating_none), playcount::PCDB::merge_keep_most); },
     rec(3, 0, 0, 0, 106), false},
    {"add counts", rec(3, 100, 200, 0, rating_none),
     [](auto& h) { merge(h, rec(4, 50, 150, 0, rating_none), playcount::PCDB::merge_add_counts); },
     rec(7, 50, 200, 0, rating_none), true},
    {"keep most over a large stored rating", rec(1, 0, 0, 0, 0xFFFFFFFE),
     [](auto& h) { merge(h, rec(1, 0, 0, 0, 255), playcount::PCDB::merge_keep_most); }, rec(1, 0, 0, 0, 255),
     false},
};

class StatsOperation : public ::testing::TestWithParam<op_case> {};

TEST_P(StatsOperation, WritesWhatChangesAndRefreshesItsKey) {
    const op_case& c = GetParam();
    playcount_test::statistics_env env;
    env.now = now;
    env.register_index();
    metadb_handle_ptr track = env.track("Song");
    env.put(track, c.before);
    const uint64_t key = *playcount::key_for_handle(*track);

    c.op(track);

    const t_playback_stats after = playcount::stats_for_handle(*track);
    EXPECT_FALSE(playcount::stats_differ(after, c.after)) << describe(after);
    // The put above does not show in these counts, so they belong to the operation alone.
    EXPECT_EQ(env.manager->commits, c.writes ? 1 : 0);
    if (c.writes) {
        ASSERT_EQ(env.manager->refreshes.size(), 1u);
        EXPECT_EQ(env.manager->refreshes[0], std::vector<uint64_t>{key});
    } else {
        EXPECT_TRUE(env.manager->refreshes.empty()) << "nothing changed, nothing to refresh";
    }
}

// Test names may hold letters, digits and underscores, so "step up two" becomes step_up_two. Two
// cases that differ just in punctuation would get the same name, which GoogleTest rejects. The
// cast keeps isalnum defined for negative characters.
INSTANTIATE_TEST_SUITE_P(Cases, StatsOperation, ::testing::ValuesIn(op_cases),
                         [](const ::testing::TestParamInfo<op_case>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

TEST(StatsOperations, PlayIsStoredAsFortyLittleEndianBytesInTheFile) {
    playcount_test::statistics_env env;
    // Eight different bytes make a wrong byte order visible: the low byte 08 has to come first.
    env.now = 0x0102030405060708ull;
    env.register_index();
    metadb_handle_ptr track = env.track("Song");
    playcount::bump_play_stats(track);
    // Count, first played, last played and added take 8 bytes each, the rating takes 4, and four
    // zero bytes fill the record to 40. A first play sets both times and leaves added at 0.
    EXPECT_EQ(playcount_test::stored_hex(env, *playcount::key_for_handle(*track)), "0100000000000000"
                                                                                   "0807060504030201"
                                                                                   "0807060504030201"
                                                                                   "0000000000000000"
                                                                                   "FFFFFFFF00000000\n");
}

TEST(StatsOperations, ResetHandlesAKeyOnceAndLeavesAddedOnlyRecords) {
    playcount_test::statistics_env env;
    env.register_index();
    const playcount_test::tags_t tags = {{"artist", {"Band"}}, {"title", {"Shared"}}};
    metadb_handle_ptr a = env.track("file:///music/one/shared.flac", tags);
    metadb_handle_ptr b = env.track("file:///music/two/shared.flac", tags);
    metadb_handle_ptr only_added = env.track("Added only");
    ASSERT_EQ(*playcount::key_for_handle(*a), *playcount::key_for_handle(*b));
    env.put(a, rec(5, 10, 20, 30, 149));
    env.put(only_added, rec(0, 0, 0, 30, rating_none));

    metadb_handle_list_t list;
    list.add_item(a);
    list.add_item(b);
    list.add_item(only_added);
    // a and b lead to one record, stored through a and read below through b. The reset clears
    // count, times and rating but keeps added at 30. A record holding nothing but added is already
    // in that state, so it costs no write.
    playcount::reset_stats(list);

    EXPECT_FALSE(playcount::stats_differ(playcount::stats_for_handle(*b), rec(0, 0, 0, 30, rating_none)));
    EXPECT_EQ(env.manager->records, 1) << "one write for the shared key, none for the added-only record";
    ASSERT_EQ(env.manager->refreshes.size(), 1u);
    EXPECT_EQ(env.manager->refreshes[0], std::vector<uint64_t>{*playcount::key_for_handle(*a)});
}

TEST(StatsOperations, TenThousandTracksAreOneTransactionAndOneRefresh) {
    playcount_test::statistics_env env;
    env.register_index();
    constexpr std::size_t n = 10000;
    metadb_handle_list_t list;
    std::vector<metadb_v2_rec_t> records;
    for (std::size_t i = 0; i < n; ++i) {
        list.add_item(metadb_handle_create(playable_location(metadb_test::unique_path("many").c_str(), 0)));
        file_info_impl info;
        playcount_test::fill_info(info, {{"artist", {"Band"}}, {"title", {"Song " + std::to_string(i)}}}, 0);
        records.push_back(metadb_test::titled(""));
        records.back().info = metadb_info_record_create(info, tamberlyne_io::t_filestats2{});
    }
    // Handles and records go together by position, so the loop above appends to both. The distinct
    // titles give n distinct keys; equal ones would collapse into fewer writes.
    metadb2::update(list, std::move(records));

    playcount::set_rating_value(list, 191);

    EXPECT_EQ(env.manager->transactions, 1);
    EXPECT_EQ(env.manager->commits, 1);
    EXPECT_EQ(env.manager->records, static_cast<int>(n));
    ASSERT_EQ(env.manager->refreshes.size(), 1u);
    EXPECT_EQ(env.manager->refreshes[0].size(), n);
    // Asks the database file itself, so that the manager's own counts are not the sole evidence.
    EXPECT_EQ(metadb_test::sqlite3_run(env.store.path,
                                       "SELECT count(*) FROM " +
                                           metadb2::index_data_table_name(playcount::playcount_index_id)),
              "10000\n");
}

TEST(StatsOperations, TwoMergesOntoOneKeyInOneBatchBothCount) {
    playcount_test::statistics_env env;
    env.register_index();
    metadb_handle_ptr track = env.track("Song");
    env.put(track, rec(1, 0, 0, 0, rating_none));
    // The second merge has to build on the pending result of the first: 1 + 2 + 3 = 6. Starting
    // again from the stored record would give 4. The rating goes from none to 63 and then to (63 +
    // 234) >> 1 = 148.
    playcount::merge_handle_records({{track, rec(2, 0, 0, 0, 63)}, {track, rec(3, 0, 0, 0, 234)}},
                                    playcount::PCDB::merge_add_counts);
    EXPECT_FALSE(playcount::stats_differ(playcount::stats_for_handle(*track), rec(6, 0, 0, 0, 148)));
    EXPECT_EQ(env.manager->commits, 1);
}

TEST(StatsOperations, TracksWithoutInfoOrKeyAreSkipped) {
    playcount_test::statistics_env env;
    env.register_index();
    metadb_handle_ptr bare = env.bare_track();
    EXPECT_FALSE(playcount::key_for_handle(*bare).has_value());
    playcount::bump_play_stats(bare);
    playcount::step_rating(one(bare), 1);
    {
        playcount::StatsOp batch;
        // A key of 0 is ignored, and a batch left without records opens no transaction even when
        // committed.
        batch.write_record(0, rec(1, 2, 3, 4, 5));
        batch.commit();
    }
    EXPECT_EQ(env.manager->transactions, 0);
    EXPECT_EQ(env.manager->records, 0);
    EXPECT_TRUE(env.manager->refreshes.empty());
    EXPECT_EQ(playcount::stats_for_handle(*bare).rating, rating_none);
}

TEST(StatsOperations, AggregateSumsEachKeyOnceWithARunningRatingMean) {
    playcount_test::statistics_env env;
    env.register_index();
    metadb_handle_ptr a = env.track("A");
    metadb_handle_ptr b = env.track("B");
    metadb_handle_ptr c = env.track("C");
    metadb_handle_ptr unrated = env.track("D");
    env.put(a, rec(1, 300, 400, 50, 63));
    env.put(b, rec(2, 100, 900, 0, 234));
    env.put(c, rec(3, 0, 0, 70, 149));
    env.put(unrated, rec(4, 200, 500, 60, rating_none));
    metadb_handle_list_t list;
    for (const metadb_handle_ptr& h : {a, b, a, unrated, c, env.bare_track()})
        list.add_item(h);

    // a is listed twice but counted once: 1 + 2 + 4 + 3 = 10. Times of 0 are left out, so first
    // played is 100 and the earliest added is 50. The running mean depends on the list order: c,
    // b, a would give 191 and then 127.
    const playcount::aggregate_result out = playcount::aggregate_stats(list);
    // ((63 + 234) >> 1 + 149) >> 1, not the arithmetic mean 148.67.
    EXPECT_FALSE(playcount::stats_differ(out.stats, rec(10, 100, 900, 50, 148))) << describe(out.stats);
    EXPECT_EQ(out.latest_added, 70u);
}

TEST(StatsOperations, RecordsOutliveTheStore) {
    std::string saved;
    uint64_t key = 0;
    {
        playcount_test::statistics_env env;
        env.now = now;
        env.register_index();
        metadb_handle_ptr track = env.track("file:///music/kept.flac", {{"title", {"Kept"}}});
        key = *playcount::key_for_handle(*track);
        playcount::bump_play_stats(track);
        playcount::bump_play_stats(track);
        // Pending changes have to reach the file before it is copied, because the store is still
        // open at that point.
        metadb2::current_store().flush();
        saved = env.store.folder + "-copy.sqlite";
        std::filesystem::copy_file(env.store.path, saved);
    }
    // Starts from the copy with no track added, so the record has to be found by its key alone.
    playcount_test::statistics_env env(saved);
    std::filesystem::remove(saved);
    env.register_index();
    const t_playback_stats s = playcount::read_stats_record(*env.manager, playcount::playcount_index_id, key);
    EXPECT_EQ(s.count, 2u);
    EXPECT_EQ(s.last_played, now);
}

} // namespace
