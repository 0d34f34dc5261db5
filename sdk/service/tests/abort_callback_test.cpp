/*
 * Checks the abort token, the waits built on it and the retry loop for locked files. The wait
 * tests set events before the call or from a second thread, and pass 0 for a plain poll or -1 for
 * no limit. Most retry tests replace time with fake_clock, whose sleep moves its own now forward,
 * so the whole budget runs without real waiting. The last test uses the default clock and measures
 * real time.
 */
#include "sdk/service/abort_callback.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "sdk/service/exceptions.h"

using namespace tamberlyne_io;

TEST(AbortCallback, FreshTokenIsNotAbortingAndItsEventIsClear) {
    abort_callback_impl token;
    EXPECT_FALSE(token.is_aborting());
    EXPECT_FALSE(token.get_abort_event().is_set());
    EXPECT_NO_THROW(throw_exception_aborted(token));
}

TEST(AbortCallback, AbortSetsFlagAndEventAndStays) {
    abort_callback_impl token;
    token.abort();
    // A second abort must be harmless: flag and event stay set.
    token.abort();
    EXPECT_TRUE(token.is_aborting());
    EXPECT_TRUE(token.get_abort_event().is_set());
    EXPECT_TRUE(token.get_abort_event().wait_for(0)) << "a wait does not clear the token";
    EXPECT_TRUE(token.get_abort_event().is_set());
    try {
        throw_exception_aborted(token);
        FAIL() << "no exception";
    } catch (const exception_aborted& e) {
        EXPECT_STREQ(e.what(), "User abort");
    }
}

TEST(AbortCallback, DummyNeverAborts) {
    EXPECT_FALSE(g_abort_dummy.is_aborting());
    EXPECT_FALSE(g_abort_dummy.get_abort_event().is_set());
    // Both ways to reach the dummy must give the same event object, hence the comparison of
    // addresses.
    EXPECT_EQ(&g_abort_dummy.get_abort_event(), &abort_callback_dummy().get_abort_event());
}

TEST(AbortSleep, ZeroSecondsOnAnAbortedTokenThrows) {
    abort_callback_impl token;
    token.abort();
    // Even a zero-length sleep has to look at the token, so a loop that sleeps 0 seconds can still
    // be cancelled.
    EXPECT_THROW(abort_sleep(token, 0), exception_aborted);
}

TEST(AbortSleep, ZeroSecondsOnAFreshTokenReturnsAtOnce) {
    abort_callback_impl token;
    EXPECT_NO_THROW(abort_sleep(token, 0));
}

TEST(AbortSleep, WakesAsSoonAsTheTokenIsSetFromAnotherThread) {
    // The thread's lambda holds its own shared reference to the token. The abort may land before
    // or during the sleep; both must end in the exception.
    auto token = std::make_shared<abort_callback_impl>();
    std::thread owner([token] { token->abort(); });
    const auto start = std::chrono::steady_clock::now();
    // Far longer than any test may take: only the abort can end it.
    EXPECT_THROW(abort_sleep(*token, 600), exception_aborted);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    owner.join();
}

TEST(AbortWaitForEvent, ReportsTheTargetOrTheTimeout) {
    abort_callback_impl token;
    platform::event target;
    // With a clear token, a timeout is reported as false and not as an exception, both for a poll
    // and for a 2 ms wait.
    EXPECT_FALSE(abort_wait_for_event(token, target, 0));
    EXPECT_FALSE(abort_wait_for_event(token, target, 0.002));
    target.set();
    EXPECT_TRUE(abort_wait_for_event(token, target, 0));
}

TEST(AbortWaitForEvent, AbortedTokenWinsOverASetTarget) {
    abort_callback_impl token;
    platform::event target;
    // Both events are set before the call, so the result depends only on which one the wait
    // prefers. The token must win for a poll and for an unlimited wait alike.
    target.set();
    token.abort();
    EXPECT_THROW(abort_wait_for_event(token, target, 0), exception_aborted);
    EXPECT_THROW(abort_wait_for_event(token, target, -1), exception_aborted);
}

TEST(AbortWaitForEvent, DummyWithoutLimitWaitsForTheTarget) {
    platform::event target(false);
    // The order of set and wait does not matter: the event stays set until a wait takes it.
    std::thread setter([&] { target.set(); });
    EXPECT_TRUE(abort_wait_for_event(g_abort_dummy, target, -1));
    setter.join();
    EXPECT_FALSE(target.is_set()) << "an auto-reset target is consumed by the wait";
}

namespace {

// Advances by exactly the time asked to sleep, so the retry budget is walked
// through in no time.
struct fake_clock {
    // A start other than 0 makes the retry loop measure elapsed time from its own first reading.
    // Taking 5000 itself as elapsed would exceed the budget at the first failure.
    uint64_t now = 5000;
    int sleeps = 0;
    double slept = 0;
    // Both functions capture this, so the fake_clock must outlive the returned clock and must not
    // move meanwhile.
    lock_retry_clock clock() {
        return {[this] { return now; },
                [this](double seconds) {
                    ++sleeps;
                    slept += seconds;
                    // Adding 0.5 rounds to the nearest millisecond; a product just under 50 would
                    // otherwise be cut to 49 and shift the number of tries.
                    now += static_cast<uint64_t>(seconds * 1000 + 0.5);
                }};
    }
};

} // namespace

// Fails with E on every try and expects E itself to come out at the end. The sleeps are 50 ms
// each, so 21 of them make 1050 ms, and the 22nd failure falls outside the budget.
template <typename E> void expect_retried_until_budget_ends() {
    fake_clock fake;
    int tries = 0;
    EXPECT_THROW(retry_while_locked(
                     [&] {
                         ++tries;
                         throw E();
                     },
                     fake.clock()),
                 E);
    // Failures at 0, 50, ... 1000 ms are retried; the one at 1050 ms is not.
    EXPECT_EQ(tries, 22);
    EXPECT_EQ(fake.sleeps, 21);
    // A tolerance is needed because 0.05 has no exact binary form and the sum collects rounding
    // errors.
    EXPECT_NEAR(fake.slept, 1.05, 1e-9);
}

TEST(RetryWhileLocked, GivesUpOnSharingViolationAfterTheBudget) {
    expect_retried_until_budget_ends<exception_io_sharing_violation>();
}
TEST(RetryWhileLocked, GivesUpOnAccessDeniedAfterTheBudget) {
    expect_retried_until_budget_ends<exception_io_denied>();
    // Kinds of access denied are retried as well.
    expect_retried_until_budget_ends<exception_io_denied_readonly>();
}
TEST(RetryWhileLocked, GivesUpOnDirectoryNotEmptyAfterTheBudget) {
    expect_retried_until_budget_ends<exception_io_directory_not_empty>();
}

TEST(RetryWhileLocked, RethrowsTheLastFailureUnchanged) {
    fake_clock fake;
    try {
        // The custom text shows that the caught exception itself is passed on, not a new one with
        // the default text.
        retry_while_locked([] { throw exception_io_sharing_violation("held by the indexer"); }, fake.clock());
        FAIL() << "no exception";
    } catch (const exception_io_sharing_violation& e) {
        EXPECT_STREQ(e.what(), "held by the indexer");
    }
}

TEST(RetryWhileLocked, OtherFailuresPassAtOnce) {
    fake_clock fake;
    int tries = 0;
    try {
        retry_while_locked(
            [&] {
                ++tries;
                throw exception_io_not_found();
            },
            fake.clock());
        FAIL() << "no exception";
    } catch (const exception_io& e) {
        EXPECT_STREQ(e.what(), "Object not found");
    }
    EXPECT_EQ(tries, 1);
    EXPECT_EQ(fake.sleeps, 0);
    // An abort is not a lock failure and must leave the loop too, or cancelling would be delayed
    // by retries.
    EXPECT_THROW(retry_while_locked([] { throw exception_aborted(); }, fake.clock()), exception_aborted);
}

TEST(RetryWhileLocked, ReturnsOnceTheOperationSucceeds) {
    fake_clock fake;
    int tries = 0;
    retry_while_locked(
        [&] {
            // Tries 1 to 3 fail and the fourth succeeds, so there are three sleeps and none after
            // the success.
            if (++tries < 4) throw exception_io_sharing_violation();
        },
        fake.clock());
    EXPECT_EQ(tries, 4);
    EXPECT_EQ(fake.sleeps, 3);
}

TEST(RetryWhileLocked, DefaultClockSleepsBetweenTries) {
    int tries = 0;
    const auto start = std::chrono::steady_clock::now();
    retry_while_locked([&] {
        if (++tries < 3) throw exception_io_sharing_violation();
    });
    EXPECT_EQ(tries, 3);
    // Two failures mean two real sleeps of 50 ms; 95 instead of 100 leaves room for clock
    // granularity.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(95));
}
