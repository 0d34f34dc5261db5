/*
 * Runs functions on worker threads and checks how they end: a failure comes out of wait on the
 * creating thread, while destroying the object or starting it again aborts a blocked function and
 * joins it. Promises tell a test that its worker has reached a known point, and results are read
 * after a wait, a join or a future has ordered the two threads.
 */
#include "foundation/kv/exceptions.h"
#include "foundation/kv/local_thread.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>

namespace {

TEST(KvLocalThread, RethrowsTheFunctionsFailureOnTheCreator) {
    KV::localThread t;
    t.start([] { throw KV::network_error_connect("connection refused"); });
    try {
        t.wait();
        FAIL() << "expected the worker's exception";
    } catch (const KV::network_error_connect& e) {
        EXPECT_STREQ(e.what(), "connection refused");
    }
}

TEST(KvLocalThread, ReturnsQuietlyWhenTheFunctionDid) {
    KV::localThread t;
    std::thread::id ranOn;
    // A plain id without a lock is enough, because it is read after wait has returned.
    t.start([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_NO_THROW(t.wait());
    EXPECT_NE(ranOn, std::this_thread::get_id());
}

TEST(KvLocalThread, DestroyingItAbortsABlockedWait) {
    std::atomic<bool> sawAbort{false};
    std::promise<void> blocked;
    {
        // The inner block ends t's life before sawAbort is read. The flag and the promise lie
        // outside it, since the worker uses them until it is joined.
        KV::localThread t;
        t.start([&] {
            KV::waitable never;
            KV::waitable* objects[] = {&never};
            blocked.set_value();
            try {
                zcl::wait_handles_abortable(objects, 1, 60);
            } catch (const KV::user_abort&) {
                sawAbort = true;
                throw;
            }
        });
        blocked.get_future().wait();
    }
    EXPECT_TRUE(sawAbort);
}

TEST(KvLocalThread, CreatorsAbortInterruptsItsWait) {
    KV::waitable creatorAbort;
    KV::abortScope scope(creatorAbort);
    // Declared before t, so it is destroyed after the thread that waits on it.
    KV::waitable release;
    KV::localThread t;
    t.start([&] {
        KV::waitable* objects[] = {&release};
        zcl::wait_handles_abortable(objects, 1, 60);
    });
    creatorAbort.set();
    EXPECT_THROW(t.wait(), KV::user_abort);
    // Lets the worker return by itself if it is still waiting when t is destroyed.
    release.set();
}

TEST(KvLocalThread, StartingAgainStopsAndJoinsTheRunningOne) {
    KV::localThread t("restarted loop");
    std::promise<void> firstBlocked;
    std::atomic<bool> firstAborted{false}, firstEnded{false};
    std::atomic<bool> secondSawFirstEnded{false};
    t.start(
        [&] {
            firstBlocked.set_value();
            try {
                KV::sleep(60);
            } catch (const KV::user_abort&) {
                firstAborted = true;
            }
            // Set after the catch, as the first function's last act, so the second function reads
            // true only if the first had run to its end.
            firstEnded = true;
        },
        0);
    firstBlocked.get_future().wait();
    std::promise<std::string> secondName;
    t.start(
        [&] {
            secondSawFirstEnded = firstEnded.load();
            secondName.set_value(KV::currentThreadName());
        },
        0);
    EXPECT_EQ(secondName.get_future().get(), "restarted loop");
    t.join();
    EXPECT_TRUE(firstAborted);
    EXPECT_TRUE(secondSawFirstEnded);
    EXPECT_FALSE(t.isRunning());
}

TEST(KvLocalThread, RestartableRunDropsItsFailureAndWithoutOwnAbortSeesNone) {
    KV::localThread t({}, 0);
    std::promise<bool> hadAbort;
    t.start(
        [&] {
            // The value is handed over before the throw, so the creator's get returns whatever
            // becomes of the failure.
            hadAbort.set_value(KV::currentAbort() != nullptr);
            throw std::runtime_error("dropped");
        },
        0);
    EXPECT_FALSE(hadAbort.get_future().get());
    t.join();
    EXPECT_NO_THROW(t.wait());
}

TEST(KvRunDetached, RunsOnAThreadOfItsOwnAndSwallowsItsFailure) {
    std::promise<std::thread::id> ranOn;
    KV::runDetached(
        [&] {
            ranOn.set_value(std::this_thread::get_id());
            throw std::runtime_error("nobody hears this");
        },
        0);
    EXPECT_NE(ranOn.get_future().get(), std::this_thread::get_id());
    KV::runDetached({}, 0); // an empty function is dropped too
}

} // namespace
