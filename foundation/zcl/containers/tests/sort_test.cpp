/*
 * Exercises the sorts, reordering, selection moves, binary search and random index against
 * hand-worked cases, std::sort or the order array itself. Sorting and reordering reach the data
 * through a callback object that deals in positions, so a test fills a vector, wraps items.data(),
 * runs the algorithm and then inspects the vector. The vector must therefore stay alive and
 * unresized while its wrapper is in use. Generators have fixed seeds, which lets a failing run be
 * repeated.
 */
#include "foundation/zcl/containers/bit_array.h"
#include "foundation/zcl/containers/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

struct record {
    int key;
    int tag;
};

// Counts compares, to show the running time stays n log n.
class counting_sort final : public zcl::sort_callback {
public:
    // Keeps a reference, so the sort works on the caller's vector, which must outlive this object.
    explicit counting_sort(std::vector<int>& items) : m_items(items) {}
    int compare(std::size_t i, std::size_t j) override {
        ++compares;
        // Built from less-than alone, so no subtraction can overflow, whatever the item values.
        return m_items[i] < m_items[j] ? -1 : (m_items[j] < m_items[i] ? 1 : 0);
    }
    void swap(std::size_t i, std::size_t j) override { std::swap(m_items[i], m_items[j]); }
    std::size_t compares = 0;

private:
    std::vector<int>& m_items;
};

TEST(Sort, SortsRandomSortedReversedAndTinyInputs) {
    std::mt19937 rng(7);
    std::vector<std::vector<int>> inputs = {{}, {1}, {2, 1}, {3, 1, 2}, {4, 3, 2, 1}, {5, 4, 3, 2, 1, 0}};
    std::vector<int> big(2000);
    // 2000 values drawn from 500 keys guarantee many duplicates.
    for (int& v : big)
        v = int(rng() % 500);
    inputs.push_back(big);
    std::vector<int> ascending(1000);
    for (int i = 0; i < 1000; ++i)
        ascending[i] = i;
    inputs.push_back(ascending);
    inputs.emplace_back(ascending.rbegin(), ascending.rend());
    // Each input is copied, and the wrapper sorts that copy in place. The first input is empty, so
    // a size of 0 is covered too.
    for (auto items : inputs) {
        auto expected = items;
        std::sort(expected.begin(), expected.end());
        zcl::sort_callback_impl_auto_wrap_t<int> cb(items.data());
        zcl::sort_seeded(cb, items.size());
        EXPECT_EQ(items, expected);
    }
}

TEST(Sort, SortsOnlyTheGivenRange) {
    std::vector<int> items = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    zcl::sort_callback_impl_auto_wrap_t<int> cb(items.data());
    // The arguments are a start and a count, not a start and an end: positions 2 to 7 hold 7 6 5 4
    // 3 2 and get sorted, while 9 8 before them and 1 0 after them stay put.
    zcl::sort(cb, 2, 6);
    EXPECT_EQ(items, (std::vector<int>{9, 8, 2, 3, 4, 5, 6, 7, 1, 0}));
}

TEST(Sort, ManyEqualKeysStayNLogN) {
    std::vector<int> items(20000, 42);
    counting_sort cb(items);
    zcl::sort_seeded(cb, items.size());
    // A pivot that sent all equal keys one way would need ~n^2/2 = 2e8 compares.
    EXPECT_LT(cb.compares, 20000u * 40u);
}

TEST(SortKeepOrder, EqualKeysKeepInputOrder) {
    std::vector<record> items;
    std::mt19937 rng(3);
    // The tag records the input position, so a stable sort must leave tags rising within each run
    // of equal keys.
    for (int i = 0; i < 500; ++i)
        items.push_back({int(rng() % 5), i});
    // Keys lie between 0 and 4, so the difference cannot overflow.
    auto by_key = [](const record& a, const record& b) { return a.key - b.key; };
    zcl::sort_callback_impl_simple_wrap_t<record, decltype(by_key)> cb(items.data(), by_key);
    zcl::sort_keep_order(cb, items.size());
    for (std::size_t i = 1; i < items.size(); ++i) {
        ASSERT_LE(items[i - 1].key, items[i].key);
        if (items[i - 1].key == items[i].key) {
            ASSERT_LT(items[i - 1].tag, items[i].tag);
        }
    }
}

TEST(Reorder, PositionTakesTheItemAtOrder) {
    std::vector<std::string> items = {"a", "b", "c"};
    // Entry i names the source of position i: position 0 takes items[2], "c". Reading it the other
    // way, as the target of item i, would give b, c, a, so this three-item cycle tells the two
    // meanings apart.
    const std::size_t order[] = {2, 0, 1};
    zcl::reorder_callback_impl_t<std::string> cb(items.data());
    zcl::reorder(cb, order, 3);
    EXPECT_EQ(items, (std::vector<std::string>{"c", "a", "b"}));
}

TEST(Reorder, LargePermutationsBeyondTheStackBitsAreApplied) {
    const std::size_t n = 20000; // more positions than the in-call done-bits cover
    std::vector<std::size_t> order = zcl::order_identity(n);
    std::mt19937 rng(11);
    std::shuffle(order.begin(), order.end(), rng);
    // Item i starts with the value i, so the item fetched from order[i] is order[i] itself and the
    // result must equal the order array.
    std::vector<std::size_t> items = zcl::order_identity(n);
    zcl::reorder_callback_impl_t<std::size_t> cb(items.data());
    zcl::reorder(cb, order.data(), n);
    EXPECT_EQ(items, order);
}

TEST(Reorder, DeltaWrapperShiftsPositions) {
    std::vector<int> items = {0, 1, 2, 3, 4};
    zcl::reorder_callback_impl_t<int> inner(items.data());
    // Positions 0 and 1 of the order become 2 and 3 of the inner array, so the swap touches only
    // the values 2 and 3.
    zcl::reorder_callback_impl_delta shifted(inner, 2);
    const std::size_t order[] = {1, 0};
    zcl::reorder(shifted, order, 2);
    EXPECT_EQ(items, (std::vector<int>{0, 1, 3, 2, 4}));
}

TEST(OrderMoveSelected, MovesSelectionAndStopsAtEnds) {
    struct row {
        std::vector<std::size_t> selected;
        int delta;
        std::vector<std::size_t> expected;
    };
    // In an expected row, entry i is the old position of the item now at i. For {1, 3} by -2, item
    // 1 reaches the front after one step, while item 3 moves two places and stops at position 1.
    // For {0, 4} by 1, item 4 is already last and stays, but item 0 still moves.
    const row rows[] = {
        {{1, 3}, -2, {1, 3, 0, 2, 4}}, // the blocked item waits behind the first
        {{1, 3}, 1, {0, 2, 1, 4, 3}},  {{3, 4}, 5, {0, 1, 2, 3, 4}}, // already at the end
        {{0}, -1, {0, 1, 2, 3, 4}},    {{2}, 0, {0, 1, 2, 3, 4}},    {{0, 4}, 1, {1, 0, 2, 3, 4}},
    };
    for (const row& r : rows) {
        zcl::bit_array_bytes sel(5);
        for (std::size_t i : r.selected)
            sel.set(i, true);
        std::vector<std::size_t> order(5);
        zcl::order_move_selected(order.data(), 5, sel, r.delta);
        EXPECT_EQ(order, r.expected) << "delta " << r.delta;
    }
}

TEST(BinarySearch, FindsOrReportsInsertionPoint) {
    const std::vector<int> items = {1, 3, 5, 7};
    struct row {
        int key;
        bool found;
        std::size_t position;
    };
    for (const row& r : {row{5, true, 2}, row{0, false, 0}, row{4, false, 2}, row{9, false, 4}}) {
        // Starts at a value no row expects, so a search that leaves the position unwritten fails.
        std::size_t pos = 99;
        // The callback gives item minus key, negative while the item lies before the key. Key 4
        // falls between 3 and 5 and reports 2; key 9 is past the end and reports 4, the item
        // count.
        bool found = zcl::binary_search(
            items.size(), [&](std::size_t i) { return items[i] - r.key; }, pos);
        EXPECT_EQ(found, r.found) << r.key;
        EXPECT_EQ(pos, r.position) << r.key;
    }
    std::size_t pos = 99;
    // The callback claims a match for any index, so an empty range must be reported as not found
    // without relying on it.
    EXPECT_FALSE(zcl::binary_search(
        0, [](std::size_t) { return 0; }, pos));
    EXPECT_EQ(pos, 0u);
}

TEST(RandomIndex, StaysInRange) {
    for (std::size_t n : {1u, 2u, 3u, 1000u, 40000u, 100000000u})
        for (int i = 0; i < 200; ++i)
            ASSERT_LT(zcl::random_index(n), n);
    // An empty range has no valid index; the 0 returned here must not be used as one.
    EXPECT_EQ(zcl::random_index(0), 0u);
}

} // namespace
