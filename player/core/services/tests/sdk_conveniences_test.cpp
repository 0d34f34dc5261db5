// Small SDK conveniences that need the real configuration store: GUID
// settings and change notices by function; and the start and quit hooks made
// of functions.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/zcl/containers/list.h"
#include "player/core/tests/support/cfgvar_test_support.h"
#include "sdk/config/config_store.h"
#include "sdk/service/initquit.h"
#include "sdk/service/playback_helpers.h"

using namespace cfgvar_test;

namespace {

constexpr GUID sample = {0x0123ABCD, 0x4567, 0x89EF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
// Differs from `sample`, so a result shows whether the text was parsed or the default was
// returned.
constexpr GUID fallback = {0xFEEDFACE, 0x0001, 0x0002, {0, 1, 2, 3, 4, 5, 6, 7}};

class SdkConveniences : public ::testing::Test {
protected:
    SdkConveniences() { core(); }
    storeHarness harness;
};

TEST_F(SdkConveniences, GuidSettingsRoundTripAndFallBackOnBadText) {
    tlyn::configStore& store = harness.store();
    EXPECT_EQ(tlyn::getConfigGUID(store, "test.guid", fallback), fallback) << "missing";
    tlyn::setConfigGUID(store, "test.guid", sample);
    // The stored form is upper case with hyphens and no braces. The eight trailing bytes are
    // written in order and split two and six: 01 23 gives 0123, the rest gives 456789ABCDEF.
    EXPECT_EQ(store.getConfigStringText("test.guid"), "0123ABCD-4567-89EF-0123-456789ABCDEF");
    EXPECT_EQ(tlyn::getConfigGUID(store, "test.guid", fallback), sample);

    // Braces and lower case are accepted on reading. The refused texts have, in turn, a letter
    // that is no hex digit, one digit too few, no hyphens, and nothing at all.
    struct row {
        const char* text;
        bool valid;
    } const rows[] = {
        {"{0123abcd-4567-89ef-0123-456789abcdef}", true},
        {"0123ABCD-4567-89EF-0123-456789ABCDEG", false},
        {"0123ABCD-4567-89EF-0123-456789ABCDE", false},
        {"0123ABCD456789EF0123456789ABCDEF", false},
        {"", false},
    };
    for (const row& r : rows) {
        // Each row overwrites the same key, so a refused text has to give the fallback and not the
        // GUID read in the row before.
        store.setConfigString("test.guid", r.text);
        EXPECT_EQ(tlyn::getConfigGUID(store, "test.guid", fallback), r.valid ? sample : fallback) << r.text;
    }
}

TEST_F(SdkConveniences, NotifyFunctionRunsWhileItsObjectLives) {
    int calls = 0;
    {
        // The returned object owns the registration: the function stays connected until `notify`
        // leaves the inner scope. It must therefore be kept in a variable.
        auto notify = tlyn::configStore_addNotifyFunction("test.notify", [&calls] { ++calls; });
        harness.store().setConfigInt("test.notify", 1);
        // The count is checked after the write is flushed and the notices are delivered. The same
        // steps follow the release below, so an unchanged count there means the function was
        // disconnected, not that the notice was still waiting.
        harness.store().flushPendingWrites();
        harness.deliver();
        EXPECT_EQ(calls, 1);
    }
    harness.store().setConfigInt("test.notify", 2);
    harness.store().flushPendingWrites();
    harness.deliver();
    EXPECT_EQ(calls, 1) << "released: no more calls";
}

TEST(InitquitFromFunctions, CallsEachFunctionAndSkipsEmptyOnes) {
    std::vector<const char*> calls;
    service_impl_single_t<initquit_from_functions> both([&] { calls.push_back("init"); },
                                                        [&] { calls.push_back("quit"); });
    // Calls go through the base class, the way a holder of an initquit would make them.
    initquit& hooks = both;
    hooks.on_init();
    hooks.on_quit();
    EXPECT_EQ(calls, (std::vector<const char*>{"init", "quit"}));

    // An empty start function makes on_init do nothing, where calling an empty std::function would
    // throw. The quit function still runs and brings the total from two to three.
    service_impl_single_t<initquit_from_functions> only_quit(nullptr, [&] { calls.push_back("quit"); });
    only_quit.on_init();
    only_quit.on_quit();
    EXPECT_EQ(calls.size(), 3u);
}

TEST(ServiceListsEqual, SameObjectsInTheSameOrder) {
    // Two distinct objects of the same type, both without functions: comparing type or content
    // could not tell them apart, so equality has to go by identity.
    service_ptr_t<initquit> a(new service_impl_t<initquit_from_functions>(nullptr, nullptr));
    service_ptr_t<initquit> b(new service_impl_t<initquit_from_functions>(nullptr, nullptr));
    using list = std::vector<service_ptr_t<initquit>>;
    EXPECT_TRUE(service_lists_equal(list{a, b}, list{a, b}));
    EXPECT_FALSE(service_lists_equal(list{a, b}, list{b, a}));
    // The shorter list is a prefix of the longer one, so the lengths must be compared as well as
    // the items.
    EXPECT_FALSE(service_lists_equal(list{a}, list{a, a}));
    EXPECT_TRUE(service_lists_equal(list{}, list{}));
    // The same helper also accepts the zcl list type, with the same rule about length.
    zcl::list_t<service_ptr_t<initquit>> x, y;
    x.add_item(a);
    y.add_item(a);
    EXPECT_TRUE(service_lists_equal(x, y));
    y.add_item(b);
    EXPECT_FALSE(service_lists_equal(x, y));
}

TEST(SpecialPlaybackGuid, KnowsExactlyTheThreeIdentifiers) {
    EXPECT_TRUE(is_special_playback_guid(
        {0x4BF4B280, 0x0BB4, 0x4DD0, {0x8E, 0x84, 0x37, 0xC3, 0x20, 0x9C, 0x3D, 0xA2}}));
    EXPECT_TRUE(is_special_playback_guid(
        {0x611AF974, 0x4316, 0x43AC, {0xAB, 0xEC, 0xC2, 0xEA, 0xA3, 0x5C, 0x3F, 0x9B}}));
    EXPECT_TRUE(is_special_playback_guid(
        {0xC5CF4A57, 0x8C01, 0x480C, {0xB3, 0x34, 0x36, 0x19, 0x64, 0x5A, 0xDA, 0x8B}}));
    // Differs from the third identifier in the last byte alone, so a comparison of part of the
    // GUID would fail here.
    EXPECT_FALSE(is_special_playback_guid(
        {0xC5CF4A57, 0x8C01, 0x480C, {0xB3, 0x34, 0x36, 0x19, 0x64, 0x5A, 0xDA, 0x8C}}));
    EXPECT_FALSE(is_special_playback_guid(GUID{}));
}

} // namespace
