#include "sdk/service/service_values.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// A counted object that records its own destruction.
class probe : public service_base {
public:
    using t_interface = probe;
    using t_interface_parent = service_base;
    static constexpr GUID class_guid = {0x7A11C0DE, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    explicit probe(int n, int* alive = nullptr) : n(n), alive(alive) {
        if (alive) ++*alive;
    }
    ~probe() {
        if (alive) --*alive;
    }
    int n;
    int* alive;
};

service_ptr make(int n, int* alive = nullptr) {
    return new service_impl_t<probe>(n, alive);
}

int number(const tlyn::array::ptr& a, std::size_t i) {
    return static_cast<probe*>(a->item(i).get_ptr())->n;
}

TEST(GrowableArray, CapacityFollowsTheCount) {
    int alive = 0;
    auto a = tlyn::makeArrayMutable();
    for (int i = 0; i < 1000; ++i)
        a->add(make(i, &alive));
    EXPECT_EQ(a->capacity(), 1024u);
    a->remove_mask(zcl::bit_array_range(200, 800));
    EXPECT_EQ(a->count(), 200u);
    EXPECT_EQ(a->capacity(), 512u);
    EXPECT_EQ(alive, 200);
    a->remove_mask(zcl::bit_array_range(0, 100));
    EXPECT_EQ(a->capacity(), 256u);
    EXPECT_EQ(number(a, 0), 100);
    EXPECT_EQ(number(a, 99), 199);
}

TEST(GrowableArray, InsertingItselfDoublesTheContent) {
    auto a = tlyn::makeArrayMutable();
    for (int i = 0; i < 5; ++i)
        a->add(make(i));
    a->insert_from(tlyn::array::ptr(a.get_ptr()), 0);
    ASSERT_EQ(a->count(), 10u);
    for (std::size_t i = 0; i < 10; ++i)
        EXPECT_EQ(number(a, i), static_cast<int>(i % 5));
}

TEST(GrowableArray, ReorderAndReplace) {
    auto a = tlyn::makeArrayMutable();
    for (int i = 0; i < 3; ++i)
        a->add(make(i));
    const std::size_t order[] = {2, 0, 1};
    a->reorder(order, 3);
    EXPECT_EQ(number(a, 0), 2);
    EXPECT_EQ(number(a, 1), 0);
    a->set_item(1, make(9));
    EXPECT_EQ(number(a, 1), 9);
    a->insert(make(7), 100);
    EXPECT_EQ(number(a, 3), 7);
}

TEST(FixedArray, AsFixedKeepsFixedAndCopiesGrowable) {
    auto fixed = tlyn::makeArrayFixed({make(1)});
    EXPECT_EQ(tlyn::asFixedArray(fixed), fixed);
    auto growable = tlyn::makeArrayMutable();
    growable->add(make(1));
    auto snapshot = tlyn::asFixedArray(tlyn::array::ptr(growable.get_ptr()));
    growable->add(make(2));
    EXPECT_EQ(snapshot->count(), 1u);
    EXPECT_EQ(snapshot->get_count(), 1u);
}

TEST(DeferredArray, BuildsOnceOnFirstUse) {
    int built = 0;
    auto a = tlyn::makeArrayDeferred([&] {
        ++built;
        return tlyn::makeArrayFixed({make(4), make(5)});
    });
    EXPECT_EQ(built, 0);
    EXPECT_EQ(a->count(), 2u);
    EXPECT_EQ(number(a, 1), 5);
    EXPECT_EQ(built, 1);
}

TEST(CallbackObject, RunsOnceAtTheLastReleaseAndSwallowsFailures) {
    int runs = 0;
    {
        service_ptr object = tlyn::newCallbackObject([&] { ++runs; });
        service_ptr copy = object;
    }
    EXPECT_EQ(runs, 1);
    EXPECT_NO_THROW(
        { service_ptr thrower = tlyn::newCallbackObject([] { throw std::runtime_error("x"); }); });
    EXPECT_NO_THROW({ service_ptr empty = tlyn::newCallbackObject({}); });
}

TEST(ValueObjects, StringsAndBlocksAreCopies) {
    std::string text = "abc";
    auto s = tlyn::makeString(text.c_str());
    text[0] = 'x';
    EXPECT_STREQ(s->c_str(), "abc");
    auto b = tlyn::makeMemBlock("\x01\x02", 2);
    EXPECT_EQ(b->size(), 2u);
    EXPECT_EQ(static_cast<const uint8_t*>(b->data())[1], 2);
}

struct vector_list final : tlyn::stringList {
    std::vector<std::string> texts;
    std::size_t count() const override { return texts.size(); }
    const char* text(std::size_t i) const override { return texts[i].c_str(); }
};

TEST(StringListEqual, ComparesCountsAndBytes) {
    vector_list a, b;
    a.texts = {"x", "y"};
    b.texts = {"x", "y"};
    EXPECT_TRUE(tlyn::stringListEqual(nullptr, nullptr));
    EXPECT_FALSE(tlyn::stringListEqual(&a, nullptr));
    EXPECT_TRUE(tlyn::stringListEqual(&a, &b));
    b.texts[1] = "Y";
    EXPECT_FALSE(tlyn::stringListEqual(&a, &b));
}

} // namespace
