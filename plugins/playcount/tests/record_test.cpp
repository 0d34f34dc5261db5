// The stored record: its size check, the rating scale and the merge rules
// that do not need a store.
#include <gtest/gtest.h>

#include <vector>

#include "plugins/playcount/stats_op.h"
#include "plugins/playcount/stats_record.h"
#include "plugins/playcount/tests/support/playcount_test_env.h"

namespace {

using playcount::rating_none;
using playcount::t_playback_stats;
using playcount_test::rec;

// A record is accepted by its exact length. The 39-byte blob is the sample with its last byte cut
// off, and the 41-byte one is the whole sample plus one extra byte, so a reader that parsed
// whatever it got would still find the count 7. Reading 0 and rating_none shows that the size is
// checked before any field is used.
TEST(StatsRecord, OnlyFortyByteBlobsAreRecords) {
    playcount_test::statistics_env env;
    env.register_index();
    auto& manager = *env.manager;
    t_playback_stats sample;
    sample.count = 7;
    sample.rating = 149;
    const playcount::stats_bytes bytes = playcount::stats_to_bytes(sample);
    for (std::size_t size : {std::size_t{39}, std::size_t{41}, std::size_t{0}}) {
        std::vector<uint8_t> blob(bytes.begin(), bytes.end());
        blob.resize(size, 0x11);
        // Each size gets its own key (1039, 1041 and 1000), so no read can pick up a blob left by
        // an earlier pass or the good record under key 40.
        manager.set_record(playcount::playcount_index_id, 1000 + size, blob.data(), blob.size());
        const t_playback_stats read =
            playcount::read_stats_record(manager, playcount::playcount_index_id, 1000 + size);
        EXPECT_EQ(read.count, 0u) << size;
        EXPECT_EQ(read.rating, rating_none) << size;
    }
    // The counterpart: the same bytes at their full length do read back, so the empty results
    // above come from the size and not from a failed write.
    manager.set_record(playcount::playcount_index_id, 40, bytes.data(), bytes.size());
    const t_playback_stats read = playcount::read_stats_record(manager, playcount::playcount_index_id, 40);
    EXPECT_EQ(read.count, 7u);
    EXPECT_EQ(read.rating, 149u);
}

// Each date and count byte differs from its neighbours, so a swapped byte order or field order
// shows at once. The fields start at 0, 8, 16, 24, 32 and 36; b[0] is 0x08 because the lowest byte
// of the count comes first.
TEST(StatsRecord, BytesAreLittleEndianInFieldOrder) {
    t_playback_stats s;
    s.count = 0x0102030405060708ull;
    s.first_played = 0x1112131415161718ull;
    s.last_played = 0x2122232425262728ull;
    s.added = 0x3132333435363738ull;
    s.rating = 0x41;
    s.reserved = 0xDEADBEEF;
    const playcount::stats_bytes b = playcount::stats_to_bytes(s);
    EXPECT_EQ(b[0], 0x08);
    EXPECT_EQ(b[7], 0x01);
    EXPECT_EQ(b[8], 0x18);
    EXPECT_EQ(b[16], 0x28);
    EXPECT_EQ(b[24], 0x38);
    EXPECT_EQ(b[32], 0x41);
    EXPECT_EQ(b[33], 0x00);
    for (int i = 36; i < 40; ++i)
        EXPECT_EQ(b[i], 0) << "reserved is written as 0";
    const t_playback_stats back = playcount::stats_from_bytes(b);
    // The bytes carry 0 where s holds 0xDEADBEEF, yet the two must not differ: stats_differ leaves
    // the reserved field out of the comparison.
    EXPECT_FALSE(playcount::stats_differ(back, s));
}

// Ratings up to 255 fall into six bands, for 0 to 5 stars. The pair 42 and 43 pins the edge
// between 0 stars and 1, and values past 255 still give 5.
TEST(StatsRecord, StarScale) {
    struct star_case {
        uint32_t rating;
        uint32_t stars;
    };
    for (const star_case c : {star_case{255, 5},
                              {42, 0},
                              {0, 0},
                              {21, 0},
                              {63, 1},
                              {106, 2},
                              {149, 3},
                              {191, 4},
                              {234, 5},
                              {42, 0},
                              {43, 1},
                              {256, 5},
                              {0xFFFFFFFE, 5}})
        EXPECT_EQ(playcount::stars_of_rating(c.rating), c.stars) << c.rating;
    const uint32_t stored[] = {21, 63, 106, 149, 191, 234};
    // Every star count must survive the round trip: 3 is stored as 149, and 149 reads as 3. No
    // stars is stored as 21, which is a rating of its own and not rating_none.
    for (uint32_t n = 0; n <= 5; ++n) {
        EXPECT_EQ(playcount::rating_of_stars(n), stored[n]) << n;
        EXPECT_EQ(playcount::stars_of_rating(stored[n]), n) << n;
    }
}

// The round trip limits 0x80000000 to 255 but must let rating_none through, otherwise an unrated
// track would come back with the top rating.
TEST(StatsRecord, RatingsAboveTheScaleReadAsTheTop) {
    t_playback_stats s;
    s.rating = 0x80000000u;
    EXPECT_EQ(playcount::stats_from_bytes(playcount::stats_to_bytes(s)).rating, 255u);
    s.rating = rating_none;
    EXPECT_EQ(playcount::stats_from_bytes(playcount::stats_to_bytes(s)).rating, rating_none);
}

TEST(StatsMerge, ModesOnCountsDatesAndRatings) {
    struct merge_case {
        const char* name;
        t_playback_stats s;
        t_playback_stats n;
        uint32_t mode;
        t_playback_stats expected;
    };
    // In "keep most" the count is the larger (4), the first play the earlier (30), the last play
    // the later (90), and the added date 40, since a 0 date means none and loses to a real one.
    // The rating is the mean rounded down: (63 + 234) / 2 = 148. "add counts" differs in the
    // count, 3 + 4 = 7. Mode 0 takes the incoming record whole, even unrated, and mode 3 leaves
    // the stored one as it was.
    const merge_case cases[] = {
        {"keep most", rec(3, 50, 90, 40, 63), rec(4, 30, 80, 0, 234), 1, rec(4, 30, 90, 40, 148)},
        {"add counts", rec(3, 0, 90, 40, 63), rec(4, 30, 0, 20, rating_none), 2, rec(7, 30, 90, 20, 63)},
        {"unrated incoming keeps", rec(1, 0, 0, 0, 106), rec(0, 0, 0, 0, rating_none), 1,
         rec(1, 0, 0, 0, 106)},
        {"unrated stored takes", rec(1, 0, 0, 0, rating_none), rec(0, 0, 0, 0, 191), 1, rec(1, 0, 0, 0, 191)},
        {"replace", rec(9, 1, 2, 3, 63), rec(1, 0, 0, 0, rating_none), 0, rec(1, 0, 0, 0, rating_none)},
        {"unknown mode", rec(9, 1, 2, 3, 63), rec(1, 5, 6, 7, 21), 3, rec(9, 1, 2, 3, 63)},
        // Large imported ratings must not wrap in the mean.
        {"large stored", rec(0, 0, 0, 0, 0xFFFFFFFE), rec(0, 0, 0, 0, 255), 1, rec(0, 0, 0, 0, 255)},
        {"large incoming", rec(0, 0, 0, 0, 255), rec(0, 0, 0, 0, 0xFFFFFFFE), 2, rec(0, 0, 0, 0, 255)},
        {"large both", rec(0, 0, 0, 0, 0x80000001), rec(0, 0, 0, 0, 0x80000001), 1, rec(0, 0, 0, 0, 255)},
    };
    for (const merge_case& c : cases) {
        const t_playback_stats out = playcount::merge_records(c.s, c.n, c.mode);
        EXPECT_FALSE(playcount::stats_differ(out, c.expected))
            << c.name << ": " << out.count << " " << out.first_played << " " << out.last_played << " "
            << out.added << " " << out.rating;
    }
}

} // namespace
