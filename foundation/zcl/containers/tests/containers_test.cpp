#include "foundation/zcl/containers/bit_array.h"
#include "foundation/zcl/containers/chain_list.h"
#include "foundation/zcl/containers/chunked_buffer.h"
#include "foundation/zcl/exceptions.h"
#include "foundation/zcl/containers/list.h"
#include "foundation/zcl/containers/map.h"
#include "foundation/zcl/stringLite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Counts live instances, to show lists release what they drop.
struct tracked : zcl::refcounted_object_root {
    static inline int alive = 0;
    tracked() { ++alive; }
    ~tracked() override { --alive; }
};

std::vector<std::string> texts_of(const zcl::list_t<zcl::stringLite>& list) {
    std::vector<std::string> out;
    for (const auto& s : list)
        out.emplace_back(s.c_str());
    return out;
}

TEST(ListGrowth, DoublesFromOneAndHalvesBelowAQuarter) {
    zcl::list_t<int> list;
    std::vector<std::size_t> capacities;
    for (int i = 0; i < 9; ++i) {
        list.add_item(i);
        capacities.push_back(list.get_capacity());
    }
    EXPECT_EQ(capacities, (std::vector<std::size_t>{1, 2, 4, 4, 8, 8, 8, 8, 16}));

    zcl::list_t<int> big;
    zcl::list_resize(big, 64);
    EXPECT_EQ(big.get_capacity(), 64u);
    zcl::list_resize(big, 15);
    EXPECT_EQ(big.get_capacity(), 32u);

    zcl::list_t<int> eight;
    zcl::list_resize(eight, 8);
    zcl::list_resize(eight, 0);
    EXPECT_EQ(eight.get_capacity(), 2u);
    zcl::list_clear(eight);
    EXPECT_EQ(eight.get_capacity(), 0u);
}

TEST(ListItems, AppendingAnOwnItemSurvivesTheGrowth) {
    // Each append of item 0 makes the buffer move when the capacity is full.
    zcl::list_t<zcl::stringLite> list;
    list.add_item(zcl::stringLite("first item, long enough to live on the heap"));
    for (int i = 0; i < 8; ++i)
        list.add_item(list[0]);
    ASSERT_EQ(list.get_count(), 9u);
    for (const auto& s : list)
        EXPECT_STREQ(s.c_str(), "first item, long enough to live on the heap");
}

TEST(ListItems, DroppedAndMaskedItemsAreReleased) {
    {
        zcl::list_t<zcl::rcptr_t<tracked>> list;
        for (int i = 0; i < 6; ++i)
            list.add_item(zcl::rcnew_t<tracked>());
        EXPECT_EQ(tracked::alive, 6);
        zcl::bit_array_range keep(1, 2);
        list.keep_mask(keep);
        EXPECT_EQ(list.get_count(), 2u);
        EXPECT_EQ(tracked::alive, 2);
        zcl::list_resize(list, 1);
        EXPECT_EQ(tracked::alive, 1);
        zcl::list_resize(list, 3);
        EXPECT_FALSE(list[2].is_valid()); // new positions are empty
    }
    EXPECT_EQ(tracked::alive, 0);
}

TEST(ListItems, KeepMaskKeepsOrder) {
    zcl::list_t<zcl::stringLite> list{"a", "b", "c", "d", "e"};
    zcl::bit_array_bytes mask(5);
    mask.set(0, true);
    mask.set(3, true);
    mask.set(4, true);
    list.keep_mask(mask);
    EXPECT_EQ(texts_of(list), (std::vector<std::string>{"a", "d", "e"}));
}

TEST(ListItems, InsertItemsClampsPositionAndAcceptsItself) {
    zcl::list_t<zcl::stringLite> list{"a", "b"};
    zcl::list_t<zcl::stringLite> more{"x", "y"};
    EXPECT_EQ(list.insert_items(more, 1), 1u);
    EXPECT_EQ(texts_of(list), (std::vector<std::string>{"a", "x", "y", "b"}));
    EXPECT_EQ(list.insert_items(more, 100), 4u);
    EXPECT_EQ(texts_of(list), (std::vector<std::string>{"a", "x", "y", "b", "x", "y"}));

    zcl::list_t<zcl::stringLite> self{"p", "q"};
    self.insert_items(self, 1);
    EXPECT_EQ(texts_of(self), (std::vector<std::string>{"p", "p", "q", "q"}));
    zcl::list_append_list(self, more);
    EXPECT_EQ(self.get_count(), 6u);
}

TEST(ListItems, ReorderPartialSortAndSwaps) {
    zcl::list_t<zcl::stringLite> list{"a", "b", "c", "d"};
    const std::size_t order[] = {2, 0, 1};
    list.reorder_partial(1, order, 3);
    EXPECT_EQ(texts_of(list), (std::vector<std::string>{"a", "d", "b", "c"}));
    EXPECT_THROW(list.reorder_partial(2, order, 3), zcl::exception_invalid_params);

    list.sort(
        [](const zcl::stringLite& x, const zcl::stringLite& y) { return strcmp(x.c_str(), y.c_str()); });
    EXPECT_EQ(texts_of(list), (std::vector<std::string>{"a", "b", "c", "d"}));

    list.swap_items(0, 3);
    zcl::stringLite other("z");
    list.swap_item_with(1, other);
    list.replace_item(2, "w");
    EXPECT_EQ(texts_of(list), (std::vector<std::string>{"d", "z", "w", "a"}));
    EXPECT_STREQ(other.c_str(), "b");

    zcl::stringLite out;
    const zcl::list_base_const_t<zcl::stringLite>& read = list;
    read.get_item(out, 1);
    EXPECT_STREQ(out.c_str(), "z");
}

TEST(ListItems, StableSortKeepsEqualItemsInOrder) {
    zcl::list_t<std::pair<int, int>> list;
    for (int i = 0; i < 100; ++i)
        list.add_item({i % 3, i});
    list.sort_stable([](const auto& a, const auto& b) { return a.first - b.first; });
    for (std::size_t i = 1; i < list.get_count(); ++i) {
        if (list[i - 1].first == list[i].first) {
            ASSERT_LT(list[i - 1].second, list[i].second);
        }
    }
}

TEST(ArrayT, ResizesOwningItemsAndPlainValues) {
    zcl::array_t<zcl::stringLite> strings;
    strings.set_size(2);
    strings[0] = "first";
    strings[1] = "second";
    strings.set_size(50);
    EXPECT_STREQ(strings[1].c_str(), "second");
    EXPECT_TRUE(strings[49].is_empty());
    strings.set_size(1);
    EXPECT_STREQ(strings[0].c_str(), "first");

    zcl::array_t<uint32_t> plain;
    plain.set_size(3);
    EXPECT_EQ(plain[2], 0u);
    EXPECT_THROW(plain.set_size(SIZE_MAX / 2), std::bad_alloc); // count * 4 overflows
    EXPECT_EQ(plain.get_size(), 3u);
}

TEST(BitArrayFind, DefaultScanBothDirections) {
    zcl::bit_array_range bits(10, 3); // 10, 11, 12
    struct row {
        bool val;
        std::size_t start;
        zcl::t_ssize count;
        std::size_t expected;
    };
    const row rows[] = {
        {true, 0, 20, 10}, {true, 0, 10, 10},  {true, 13, 5, 18}, {true, 20, -20, 12},
        {true, 9, -5, 4},  {false, 10, 5, 13}, {false, 5, 0, 5},
    };
    for (const row& r : rows)
        EXPECT_EQ(bits.find(r.val, r.start, r.count), r.expected) << r.start << " " << r.count;
}

TEST(BitArrayFind, ImplementationsAgreeWithTheScan) {
    // Every specialised find must answer what a bit-by-bit scan answers.
    struct scan final : zcl::bit_array {
        explicit scan(const zcl::bit_array& b) : inner(b) {}
        bool get(std::size_t n) const override { return inner.get(n); }
        const zcl::bit_array& inner;
    };
    zcl::bit_array_index_set set;
    for (std::size_t i : {3u, 7u, 8u, 20u})
        set.set(i, true);
    zcl::bit_array_sorted_indices sorted({20, 3, 8, 7, 3});
    zcl::bit_array_one one(7);
    zcl::bit_array_not not_one(one);
    zcl::bit_array_true all;
    const zcl::bit_array* arrays[] = {&set, &sorted, &one, &not_one, &all};
    for (const zcl::bit_array* b : arrays) {
        scan reference(*b);
        for (bool val : {true, false})
            for (std::size_t start = 0; start < 25; ++start)
                for (zcl::t_ssize count : {-25, -6, -1, 0, 1, 2, 6, 25})
                    ASSERT_EQ(b->find(val, start, count), reference.find(val, start, count))
                        << val << " " << start << " " << count;
    }
}

TEST(BitArrayBytes, NewBitsReadFalseAfterResize) {
    zcl::bit_array_bytes bits(16);
    bits.set(3, true);
    bits.set(12, true);
    bits.resize(10); // drops bit 12
    bits.resize(20);
    EXPECT_TRUE(bits.get(3));
    EXPECT_FALSE(bits.get(12));
    for (std::size_t i = 10; i < 20; ++i)
        EXPECT_FALSE(bits.get(i)) << i;
    bits.set(25, true); // beyond the size: ignored
    EXPECT_FALSE(bits.get(25));
}

TEST(BitArrayBytes, CopiesAnotherBitArray) {
    zcl::bit_array_range range(2, 3);
    zcl::bit_array_bytes copy(range, 4);
    EXPECT_EQ(zcl::bit_array_count(copy, true, 0, 10), 2u); // 2 and 3; 4 is past the size
    EXPECT_EQ(zcl::bit_array_count(copy, false, 0, 4), 2u);
    EXPECT_EQ(zcl::bit_array_count(zcl::bit_array_true(), true, 0, 100, 7), 7u);
}

TEST(BitArrayForEach, VisitsSetIndicesInOrder) {
    zcl::bit_array_index_set set;
    for (std::size_t i : {40u, 0u, 5u, 99u, 100u})
        set.set(i, true);
    set.set(5, false);
    std::vector<std::size_t> seen;
    zcl::bit_array_for_each(set, 100, [&](std::size_t i) { seen.push_back(i); });
    EXPECT_EQ(seen, (std::vector<std::size_t>{0, 40, 99}));
}

TEST(AvlTree, StaysBalancedAndOrderedUnderRandomChanges) {
    zcl::avltree_t<int> tree;
    std::set<int> reference;
    std::mt19937 rng(5);
    for (int step = 0; step < 4000; ++step) {
        int v = int(rng() % 600);
        if (rng() % 3 == 0) {
            EXPECT_EQ(tree.remove_item(v), reference.erase(v) == 1);
        } else {
            EXPECT_EQ(tree.add_item_check(v).second, reference.insert(v).second);
        }
    }
    EXPECT_EQ(tree.get_count(), reference.size());
    EXPECT_TRUE(std::equal(tree.begin(), tree.end(), reference.begin(), reference.end()));
    // An AVL tree of n nodes is at most ~1.44 log2(n) high.
    EXPECT_LE(double(tree.get_height()), 1.45 * std::log2(double(reference.size()) + 2));
    // Walking back with prev visits the same items in reverse.
    std::vector<int> backwards;
    for (auto* n = tree.last_node(); n; n = n->prev())
        backwards.push_back(n->m_content);
    EXPECT_TRUE(std::equal(backwards.begin(), backwards.end(), reference.rbegin(), reference.rend()));
}

TEST(AvlTree, NearestItemSearch) {
    zcl::avltree_t<unsigned> tree;
    for (unsigned v : {10u, 20u, 30u})
        tree.add_item(v);
    EXPECT_EQ(*(tree.find_nearest_item<true, true>(20u)), 20u);
    EXPECT_EQ(*(tree.find_nearest_item<true, false>(20u)), 30u);
    EXPECT_EQ(*(tree.find_nearest_item<false, false>(20u)), 10u);
    EXPECT_EQ((tree.find_nearest_item<true, false>(30u)), nullptr);
    EXPECT_EQ((tree.find_nearest_item<false, true>(5u)), nullptr);
}

TEST(AvlTree, RemovedNodeHeldElsewhereSurvivesUnlinked) {
    zcl::avltree_t<int> tree;
    for (int v : {1, 2, 3})
        tree.add_item(v);
    zcl::rcptr_t<zcl::avltree_t<int>::node> held = tree.first_node()->next(); // node 2
    EXPECT_TRUE(tree.remove_item(2));
    EXPECT_EQ(held->m_content, 2);
    EXPECT_EQ(held->m_parent, nullptr);
    EXPECT_FALSE(held->m_left.is_valid());
    EXPECT_EQ(tree.get_count(), 2u);
}

TEST(MapT, SetQueryRemoveWithTextKeys) {
    zcl::map_t<zcl::stringLite, int, zcl::comparator_stricmp_ascii> map;
    map.set("Beta", 2);
    map.set("alpha", 1);
    map["GAMMA"] = 3;
    map.set("BETA", 20); // same key ignoring case
    EXPECT_EQ(map.get_count(), 3u);
    int v = 0;
    EXPECT_TRUE(map.query("beta", v));
    EXPECT_EQ(v, 20);
    EXPECT_FALSE(map.query("delta", v));
    std::vector<std::string> keys;
    map.enumerate([&](const zcl::stringLite& k, int) { keys.emplace_back(k.c_str()); });
    EXPECT_EQ(keys, (std::vector<std::string>{"alpha", "Beta", "GAMMA"}));
    EXPECT_TRUE(map.remove("ALPHA"));
    EXPECT_FALSE(map.have_item("alpha"));

    auto copy = map;
    copy.set("beta", 7);
    EXPECT_EQ(*map.query_ptr("beta"), 20); // copies do not share nodes
}

TEST(MapT, GuidAndUtf8Comparators) {
    zcl::map_t<GUID, int, zcl::comparator_guid> by_guid;
    GUID a{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}, b = a;
    b.Data4[7] = 12;
    by_guid.set(b, 2);
    by_guid.set(a, 1);
    EXPECT_EQ(by_guid.begin()->m_value, 1);

    zcl::map_t<zcl::stringLite, int, zcl::comparator_stricmp_utf8> by_text;
    by_text.set("\xC3\x89t\xC3\xA9", 1);                 // "Été"
    EXPECT_TRUE(by_text.have_item("\xC3\xA9T\xC3\x89")); // "éTÉ"
}

TEST(ChainList, InsertRemoveAndIterateBothWays) {
    zcl::chain_list<int> list;
    auto two = list.insert_last(2);
    list.insert_first(1);
    list.insert_last(4);
    list.insert_after(two, 3);
    list.insert_before(list.first(), 0);
    EXPECT_EQ(list.get_count(), 5u);
    std::vector<int> forward(list.begin(), list.end());
    EXPECT_EQ(forward, (std::vector<int>{0, 1, 2, 3, 4}));

    zcl::rcptr_t<zcl::chain_list<int>::elem> held = two.get_elem();
    list.remove(two);
    EXPECT_EQ(held->m_content, 2); // still alive through the held reference
    EXPECT_EQ(held->next(), nullptr);
    std::vector<int> backward;
    for (auto it = list.last(); it.is_valid(); --it)
        backward.push_back(*it);
    EXPECT_EQ(backward, (std::vector<int>{4, 3, 1, 0}));
}

TEST(StringSplitToList, KeepsEmptyPiecesAndTheLast) {
    struct row {
        const char* text;
        std::vector<std::string> pieces;
    };
    const row rows[] = {{"a;b", {"a", "b"}}, {";a;;", {"", "a", "", ""}}, {"", {""}}, {"abc", {"abc"}}};
    for (const row& r : rows) {
        zcl::chain_list<zcl::stringLite> out;
        zcl::string_split_to_list(out, r.text, ';');
        std::vector<std::string> got;
        for (const auto& s : out)
            got.emplace_back(s.c_str());
        EXPECT_EQ(got, r.pieces) << r.text;
    }
}

TEST(ChunkedBuffer, ChunksAndReadsAcrossBoundaries) {
    zcl::chunked_buffer buffer;
    zcl::chunked_buffer_resize(buffer, 1048577);
    ASSERT_EQ(buffer.chunk_count(), 2u);
    EXPECT_EQ(buffer.chunk_length(0), 1048576u);
    EXPECT_EQ(buffer.chunk_length(1), 1u);
    std::memset(buffer.chunk(0), 'a', buffer.chunk_length(0));
    buffer.chunk(1)[0] = 'b';
    char out[4] = {};
    zcl::chunked_buffer_read(buffer, out, 3, 1048574);
    EXPECT_STREQ(out, "aab");
    EXPECT_THROW(zcl::chunked_buffer_read(buffer, out, 2, 1048576), zcl::exception_overflow);

    zcl::chunked_buffer_resize(buffer, 2 * 1048576);
    EXPECT_EQ(buffer.chunk_count(), 2u);
    EXPECT_EQ(buffer.chunk_length(1), 1048576u);
    zcl::chunked_buffer_resize(buffer, 0);
    EXPECT_EQ(buffer.chunk_count(), 0u);
    EXPECT_EQ(buffer.size(), 0u);
}

} // namespace
