/*
 * Checks the caches that keep one setting in memory and hear of changes through the store's
 * notices. The first get() reads the store and registers a listener; later calls answer from
 * memory until deliver() hands out the queued notices, at which point the value is read again.
 * Counters and a hook on the store's integer read show how often that happens, also with two
 * threads at once or a read that throws. The last two tests cover the global switches, which
 * follow other rules.
 */
#include "sdk/config/config_cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "player/core/tests/support/cfgvar_test_support.h"

using namespace cfgvar_test;

namespace {

// Caches are meant to be constant-initialised globals.
constinit tlyn::configBoolCache g_constantBool("test.cache.global", true);
// constinit makes the build fail if the constructor cannot run at compile time, so these globals
// are ready before other globals are constructed.
constinit tlyn::configIntCache g_constantInt("test.cache.globalInt", 3);

// The caches come before the store: the store's queued change notices may
// still reach them while it shuts down.
class ConfigCache : public ::testing::Test {
protected:
    ConfigCache() { core(); }

    tlyn::configBoolCache boolCache{"test.cache.flag", false};
    tlyn::configIntCache intCache{"test.cache.number", 42};
    storeHarness harness;
};

} // namespace

TEST_F(ConfigCache, MissingKeyYieldsTheDefaultAlsoAfterItIsDeleted) {
    EXPECT_EQ(intCache.get(), 42);
    harness.store().setConfigInt("test.cache.number", 5);
    // Until the notices are delivered the cache would still answer 42.
    harness.deliver();
    EXPECT_EQ(intCache.get(), 5);
    harness.store().deleteConfigInt("test.cache.number");
    harness.deliver();
    EXPECT_EQ(intCache.get(), 42);
}

TEST_F(ConfigCache, LaterChangesArriveThroughTheNoticeWithoutReadsByTheCaller) {
    countingScope scope(harness);
    EXPECT_FALSE(boolCache.get());
    // Bools are read through the integer call, hence this counter.
    EXPECT_EQ(scope.counts.getInt.load(), 1);
    EXPECT_EQ(scope.counts.addListener.load(), 1);

    harness.store().setConfigInt("test.cache.flag", 1);
    EXPECT_FALSE(boolCache.get()); // not delivered yet
    harness.deliver();
    // Taken after delivery because the notice itself may read the store; the hundred calls that
    // follow must add nothing.
    const int readsAfterNotice = scope.counts.getInt.load();
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(boolCache.get());
    EXPECT_EQ(scope.counts.getInt.load(), readsAfterNotice);
}

TEST_F(ConfigCache, BooleanStoredAsAnyNonZeroNumberIsTrue) {
    harness.store().setConfigInt("test.cache.flag", 2);
    // No delivery is needed here: this is the first get(), and it loads the 2 directly.
    EXPECT_TRUE(boolCache.get());
    harness.store().setConfigInt("test.cache.flag", -1);
    harness.deliver();
    EXPECT_TRUE(boolCache.get());
    harness.store().setConfigInt("test.cache.flag", 0);
    harness.deliver();
    EXPECT_FALSE(boolCache.get());
}

TEST_F(ConfigCache, TwoFirstCallersAtOnceReadOnceAndRegisterOnce) {
    harness.store().setConfigInt("test.cache.number", 9);
    countingScope scope(harness);
    // The first read lingers, so that the second caller arrives while the
    // load is still going on.
    scope.counts.onGetInt = [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); };
    int64_t a = 0, b = 0;
    std::thread first([&] { a = intCache.get(); });
    std::thread second([&] { b = intCache.get(); });
    first.join();
    second.join();
    EXPECT_EQ(a, 9);
    EXPECT_EQ(b, 9);
    EXPECT_EQ(scope.counts.getInt.load(), 1);
    EXPECT_EQ(scope.counts.addListener.load(), 1);
}

TEST_F(ConfigCache, FailedLoadIsRepeatedWithoutASecondRegistration) {
    countingScope scope(harness);
    bool fail = true;
    // The hook sees fail by reference, so clearing it below lets the next load succeed.
    scope.counts.onGetInt = [&] {
        if (fail) throw std::runtime_error("store unavailable");
    };
    EXPECT_THROW(intCache.get(), std::runtime_error);
    fail = false;
    harness.store().setConfigInt("test.cache.number", 11);
    EXPECT_EQ(intCache.get(), 11);
    EXPECT_EQ(scope.counts.addListener.load(), 1);
    // One registration means one notice per change.
    harness.store().setConfigInt("test.cache.number", 12);
    // Two registrations would read twice on delivery and give before + 2.
    const int before = scope.counts.getInt.load();
    harness.deliver();
    EXPECT_EQ(scope.counts.getInt.load(), before + 1);
    EXPECT_EQ(intCache.get(), 12);
}

TEST_F(ConfigCache, ConstantInitialisedGlobalsWork) {
    EXPECT_TRUE(g_constantBool.get());
    EXPECT_EQ(g_constantInt.get(), 3);
}

// Unlike the caches above, this needs no deliver() between the write and the answer.
TEST_F(ConfigCache, DebugModeFollowsTheSettingAtOnce) {
    EXPECT_FALSE(config_debugMode());
    harness.store().setConfigInt("core.debugMode", 1);
    EXPECT_TRUE(config_debugMode());
    harness.store().setConfigInt("core.debugMode", 0);
    EXPECT_FALSE(config_debugMode());
    harness.store().setConfigInt("core.debugMode", 1);
    // Without a store the answer is false although 1 is still stored. The store is put back before
    // the harness goes away.
    core().set_store(nullptr);
    EXPECT_FALSE(config_debugMode());
    core().set_store(&harness.store());
}

// The answer outlives the fixture, so a test in the same program that asked earlier would settle
// it.
TEST_F(ConfigCache, LowMemModeKeepsItsFirstAnswerForTheRun) {
    harness.store().setConfigInt("core.lowMemMode", 1);
    EXPECT_TRUE(config_lowMemMode());
    harness.store().setConfigInt("core.lowMemMode", 0);
    harness.deliver();
    EXPECT_TRUE(config_lowMemMode());
}
