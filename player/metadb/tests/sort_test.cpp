// Sorting track lists by title formatting and the parallel sort under it.
#include "player/metadb/metadb_handle_impl.h"
#include "player/metadb/metadb_info_record.h"
#include "player/metadb/tests/support/metadb_test_env.h"
#include "player/titleformat/titleformat_compiler_impl.h"
#include "sdk/metadb/metadb_handle_list_helper.h"
#include "sdk/service/tamsort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <thread>

using metadb_test::temp_store;

namespace {

// Stores the records straight into the database, so no files are needed. The caller must set up a
// temp_store or the core first.
metadb_handle_list_t titled_tracks(const std::vector<std::string>& titles) {
    metadb_handle_list_t list;
    std::vector<metadb_v2_rec_t> records;
    for (const auto& t : titles) {
        // A fresh path for each title keeps tracks with equal titles apart; {"a", "b", "a", "b"}
        // yields four handles, not two.
        metadb_handle_ptr h =
            metadb_handle_create(playable_location(metadb_test::unique_path("s").c_str(), 0));
        file_info_impl info;
        info.append_meta_field("title", t.c_str());
        metadb_handle_impl::from(h).store_record(
            {metadb_info_record_create(info, tamberlyne_io::t_filestats2{}), nullptr, nullptr});
        list.add_item(h);
    }
    return list;
}

// Entry k of the result is the input position of the track that belongs at place k. The list
// itself is not reordered.
std::vector<uint64_t> order_of(const metadb_handle_list_t& list, const char* script) {
    std::vector<uint64_t> order(list.get_count());
    metadb_handle_list_helper::sort_by_format_get_order(list, order.data(),
                                                        titleformat_compile(script).get_ptr());
    return order;
}

TEST(SortByFormat, NumbersCompareAsNumbersAndCaseBreaksTies) {
    temp_store store;
    auto list = titled_tracks({"Track 10", "abc", "Track 2", "ABC"});
    // ABC and abc tie when case is ignored, and the code units put the capital first, giving 3, 1.
    // Track 2 then precedes Track 10 because 2 is less than 10, giving 2, 0.
    EXPECT_EQ(order_of(list, "%title%"), (std::vector<uint64_t>{3, 1, 2, 0}));
}

TEST(SortByFormat, DescendingThenAscending) {
    temp_store store;
    auto list = titled_tracks({"a", "b", "a", "b"});
    metadb_handle_list_helper::sorter_t sorters[2];
    sorters[0].script = titleformat_compile("%title%");
    sorters[0].direction = -1;
    // The direction is left at its default. The key is the same for all tracks, so this step
    // settles nothing: the two b tracks come first as 1, 3 and the a tracks follow as 0, 2, both
    // pairs in input order.
    sorters[1].script = titleformat_compile("$rand(0)");
    std::vector<uint64_t> order{0, 1, 2, 3};
    metadb_handle_list_helper::sort_by_format_get_order_v3(list, order.data(), sorters, 2,
                                                           tamberlyne_io::g_abort_dummy);
    EXPECT_EQ(order, (std::vector<uint64_t>{1, 3, 0, 2}));
}

TEST(SortByFormat, RandZeroAndEqualKeysKeepTheInputOrder) {
    temp_store store;
    metadb_handle_list_t list;
    // Ten thousand equal keys give an unstable sort ample chance to mix up the order, which a
    // handful of tracks might not reveal.
    for (int i = 0; i < 10000; ++i)
        list.add_item(metadb_handle_create(playable_location(metadb_test::unique_path("eq").c_str(), 0)));
    for (const char* script : {"$rand(0)", "same"}) {
        const auto order = order_of(list, script);
        for (std::size_t i = 0; i < order.size(); ++i)
            ASSERT_EQ(order[i], i) << script;
    }
}

TEST(SortByFormat, EmptyAndSingleLists) {
    temp_store store;
    // The order vector is empty here and its data pointer may be null, so the sort must cope with
    // a count of zero.
    EXPECT_TRUE(order_of(metadb_handle_list_t(), "%title%").empty());
    EXPECT_EQ(order_of(titled_tracks({"x"}), "%title%"), (std::vector<uint64_t>{0}));
}

TEST(SortByFormat, SortsTheListInPlaceByPattern) {
    temp_store store;
    auto list = titled_tracks({"c", "a", "b"});
    // The handle of "a" is kept before sorting, since its position changes. Comparing pointers
    // afterwards shows that the same track moved to the front.
    metadb_handle_ptr first = list[1];
    metadb_handle_list_sort_by_format(list, "%title%");
    EXPECT_EQ(list[0].get_ptr(), first.get_ptr());
}

// The sort sees only positions, through compare and swap. No lock guards the vector, so threads
// must not touch an element while another is swapping it.
class int_sorter final : public zcl::sort_callback {
public:
    explicit int_sorter(std::vector<int>& v, tamberlyne_io::abort_callback_impl* stop = nullptr)
        : m_v(v), m_stop(stop) {}
    int compare(std::size_t i, std::size_t j) override {
        // The atomic increment gives each thread its own number, so exactly one call sees 200000
        // and aborts, whichever thread it runs on.
        if (m_stop && ++m_compares == 200000) m_stop->abort();
        // Compared instead of subtracted, because the values span the whole int range and a
        // difference could overflow.
        return m_v[i] < m_v[j] ? -1 : (m_v[i] > m_v[j] ? 1 : 0);
    }
    void swap(std::size_t i, std::size_t j) override { std::swap(m_v[i], m_v[j]); }

private:
    std::vector<int>& m_v;
    tamberlyne_io::abort_callback_impl* m_stop;
    std::atomic<int> m_compares{0};
};

TEST(TamSort, SortsWithManyThreadsAndManyEqualKeys) {
    // The fixed seed makes a failure repeatable. Reducing the values to 50 leaves about 4000
    // copies of each, which tests how the partitioning deals with long runs of equal keys.
    std::mt19937 gen(42);
    std::vector<int> v(200000);
    for (auto& x : v)
        x = static_cast<int>(gen() % 50);
    std::vector<int> expected = v;
    std::sort(expected.begin(), expected.end());
    int_sorter s(v);
    tamsort::newsort(s, v.size(), 8, tamberlyne_io::g_abort_dummy);
    EXPECT_EQ(v, expected);
}

TEST(TamSort, AbortThrowsAndKeepsTheSameItems) {
    std::mt19937 gen(7);
    std::vector<int> v(300000);
    for (auto& x : v)
        x = static_cast<int>(gen());
    std::vector<int> before = v;
    tamberlyne_io::abort_callback_impl stop;
    // Ordering 300000 items takes at least 299999 comparisons, so the abort at 200000 is sure to
    // fire before the sort can finish.
    int_sorter s(v, &stop);
    EXPECT_THROW(tamsort::newsort(s, v.size(), 4, stop), tamberlyne_io::exception_aborted);
    // The aborted sort may leave any order, but nothing may be lost or doubled. Sorting both
    // vectors reduces the check to their contents.
    std::sort(v.begin(), v.end());
    std::sort(before.begin(), before.end());
    EXPECT_EQ(v, before);
}

TEST(TrackListOps, DifferenceAndRemoveDuplicates) {
    metadb_test::ensure_core();
    auto list = titled_tracks({"x", "y"});
    metadb_handle_ptr x = list[0], y = list[1];
    // sorted_difference expects both lists in pointer order, and where the handles lie in memory
    // is not known beforehand. std::less gives a valid order even for unrelated pointers, which a
    // bare < does not promise.
    if (std::less<const void*>()(y.get_ptr(), x.get_ptr())) std::swap(x, y);
    metadb_handle_list_t a, b, only_a, only_b;
    a.add_item(x);
    a.add_item(x);
    a.add_item(y);
    b.add_item(x);
    // Duplicates are matched one for one: {x, x, y} against {x} leaves x and y, as the single x in
    // b cancels only one of the two.
    metadb_handle_list_helper::sorted_difference(a, b, only_a, only_b);
    ASSERT_EQ(only_a.get_count(), 2u);
    EXPECT_EQ(only_a[0], x);
    EXPECT_EQ(only_a[1], y);
    EXPECT_EQ(only_b.get_count(), 0u);

    // The two copies of x are not neighbours, so removing only adjacent repeats would leave three
    // items.
    metadb_handle_list_t dup;
    dup.add_item(x);
    dup.add_item(y);
    dup.add_item(x);
    metadb_handle_list_remove_duplicates(dup);
    EXPECT_EQ(dup.get_count(), 2u);
}

} // namespace
