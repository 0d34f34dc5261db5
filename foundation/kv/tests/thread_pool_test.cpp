/*
 * Exercises the worker pool and the helpers runMulti and runSingle that run work on it. Jobs
 * report back through promises, atomics and locked containers, and a gate keeps workers busy for
 * as long as a test needs them. shutdown(true) often serves as the join after which results are
 * read, so a gate has to be opened before it or the held job would never end. The task token
 * source is shared by the whole process, so the tests that set one clear it again.
 */
#include "foundation/kv/exceptions.h"
#include "foundation/kv/thread_pool.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <pthread.h>
#include <set>

namespace {

// Sets only what the tests vary; other arguments keep their defaults.
KV::threadPoolArgs poolArgs(uint64_t maxThreads, bool withAbort = false, std::string name = {}) {
    KV::threadPoolArgs args;
    args.maxThreads = maxThreads;
    args.withAbort = withAbort;
    args.name = std::move(name);
    return args;
}

// Holds pool workers until opened.
struct gate {
    // Declared before the future, whose initialiser takes it from this promise; members are
    // initialised in the order of their declaration.
    std::promise<void> promise;
    std::shared_future<void> future{promise.get_future().share()};
    // May be called only once per gate, since a second set_value throws.
    void open() { promise.set_value(); }
    void pass() const { future.wait(); }
};

TEST(KvThreadPool, OneWorkerRunsJobsInQueueOrder) {
    KV::threadPool pool(poolArgs(1));
    std::mutex lock;
    std::vector<int> order;
    for (int i = 0; i < 50; ++i)
        pool.add([&, i] {
            std::lock_guard<std::mutex> guard(lock);
            order.push_back(i);
        });
    // Runs the queued jobs and waits for them, so the vector can be read below without the lock.
    pool.shutdown(true);
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[i], i);
}

TEST(KvThreadPool, RefusesWorkAfterShutdown) {
    KV::threadPool pool(poolArgs(2));
    pool.shutdown(true);
    std::atomic<bool> ran{false};
    pool.add([&] { ran = true; });
    std::vector<KV::threadPool::job> jobs;
    jobs.push_back([&] { ran = true; });
    // add() gives no sign that a job was dropped; _add reports it by returning false.
    EXPECT_FALSE(pool._add(std::move(jobs), false));
    EXPECT_FALSE(ran);
}

TEST(KvThreadPool, ShutdownWithoutFinishingDropsTheQueueAndAbortsTheRunningJob) {
    KV::threadPool pool(poolArgs(1, true));
    std::promise<void> started;
    std::atomic<bool> aborted{false}, queuedRan{false};
    pool.add([&] {
        KV::waitable never;
        KV::waitable* objects[] = {&never};
        started.set_value();
        try {
            // Nothing signals the waitable, so the abort is what has to end this wait long before
            // its limit of 60.
            zcl::wait_handles_abortable(objects, 1, 60);
        } catch (const KV::user_abort&) {
            aborted = true;
        }
    });
    pool.add([&] { queuedRan = true; });
    // Without this wait the shutdown could drop the first job while it is still queued, and there
    // would be nothing to abort.
    started.get_future().wait();
    pool.shutdown(false);
    // Holds right after the call, because shutdown(false) also waits for the running job to end.
    EXPECT_TRUE(aborted);
    EXPECT_FALSE(queuedRan);
}

TEST(KvThreadPool, CapacityCheckCountsFreeWorkers) {
    KV::threadPool pool(poolArgs(2));
    gate g;
    std::vector<KV::threadPool::job> two;
    two.push_back([&] { g.pass(); });
    two.push_back([&] { g.pass(); });
    // A copy, so the jobs of both lists wait on the same gate.
    std::vector<KV::threadPool::job> three = two;
    three.push_back([] {});
    // The list is taken as a whole or not at all. Had two of the three jobs been queued, the next
    // call would find no room.
    EXPECT_FALSE(pool._add(std::move(three), true));
    EXPECT_TRUE(pool._add(std::move(two), true));
    std::vector<KV::threadPool::job> more;
    more.push_back([] {});
    // The two held jobs take up both workers, so even a single job is refused.
    EXPECT_FALSE(pool._add(std::move(more), true));
    g.open();
    pool.shutdown(true);
}

TEST(KvThreadPool, KnowsItsOwnWorkersAndNamesThem) {
    KV::threadPool pool(poolArgs(1, false, "a pool with a long name"));
    std::promise<std::pair<bool, std::string>> seen;
    pool.add([&] {
        // Linux limits thread names to 16 bytes with the terminator. The system therefore shows
        // the first 15 characters, while KV::currentThreadName() returns the full name.
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        seen.set_value({pool.isOwnThread(), std::string(name) + "|" + KV::currentThreadName()});
    });
    const auto result = seen.get_future().get();
    EXPECT_TRUE(result.first);
    EXPECT_EQ(result.second, "a pool with a l|a pool with a long name");
    EXPECT_FALSE(pool.isOwnThread());
}

TEST(KvThreadPool, CpuPoolSizeFollowsHardwareThreads) {
    // The rows follow three quarters of the hardware threads, rounded down, but at least one: 16
    // gives 12 and 2 gives 1. The row with 0 matters because hardware_concurrency() may return 0
    // when the number is not known.
    struct {
        uint64_t hardware, workers;
    } cases[] = {{0, 1}, {1, 1}, {2, 1}, {4, 3}, {16, 12}};
    for (const auto& c : cases)
        EXPECT_EQ(KV::cpuPoolThreadsFor(c.hardware), c.workers) << c.hardware;
    EXPECT_EQ(KV::cpuPool().maxThreads(), KV::cpuPoolThreadsFor(std::thread::hardware_concurrency()));
    KV::threadPool four(poolArgs(4));
    // The wish is clamped to the range from 1 to the size of the pool: 0 becomes 1 and 9 becomes
    // 4.
    EXPECT_EQ(KV::numThreads(four, 0), 1u);
    EXPECT_EQ(KV::numThreads(four, 3), 3u);
    EXPECT_EQ(KV::numThreads(four, 9), 4u);
}

TEST(KvRunMulti, FromASaturatedWorkerRunsEverythingOnTheCaller) {
    KV::threadPool pool(poolArgs(1));
    std::promise<std::vector<std::thread::id>> result;
    pool.add([&] {
        std::mutex lock;
        std::vector<std::thread::id> ran;
        // The only worker is running this very job, so waiting for a pool thread to take the runs
        // would never end. The caller has to do all four itself.
        KV::runMulti(
            pool,
            [&] {
                std::lock_guard<std::mutex> guard(lock);
                ran.push_back(std::this_thread::get_id());
            },
            4, true);
        for (auto& id : ran)
            EXPECT_EQ(id, std::this_thread::get_id());
        result.set_value(ran);
    });
    EXPECT_EQ(result.get_future().get().size(), 4u);
}

TEST(KvRunMulti, RethrowsTheFailureOfTheLowestRunAfterAllEnded) {
    KV::threadPool pool(poolArgs(1));
    std::promise<std::string> result;
    pool.add([&] {
        // Inside a full pool the runs go one after another on this thread, in
        // index order, so the call count is the run's index.
        std::atomic<int> call{0};
        // Counted before the throw, so failed runs are included in the total.
        std::atomic<int> ended{0};
        try {
            KV::runMulti(
                pool,
                [&] {
                    const int index = call++;
                    ++ended;
                    if (index == 1 || index == 3) throw std::runtime_error("run " + std::to_string(index));
                },
                4, true);
            result.set_value("no failure");
        } catch (const std::exception& e) {
            // Both branches fill the promise; otherwise the test thread would wait on it forever.
            result.set_value(std::string(e.what()) + " after " + std::to_string(ended.load()));
        }
    });
    // Runs 1 and 3 both fail and the lower index wins. The total of 4 shows that a failure does
    // not cancel the runs behind it.
    EXPECT_EQ(result.get_future().get(), "run 1 after 4");
}

TEST(KvRunMulti, SpreadsRunsOverTheWorkersAndWaits) {
    KV::threadPool pool(poolArgs(4));
    std::atomic<int> count{0};
    std::mutex lock;
    std::set<std::thread::id> threads;
    KV::runMulti(
        pool,
        [&] {
            ++count;
            std::lock_guard<std::mutex> guard(lock);
            threads.insert(std::this_thread::get_id());
        },
        16, true);
    EXPECT_EQ(count, 16);
    // With free workers the calling thread only waits. How many workers took part is left open, as
    // that depends on scheduling.
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(KvRunMulti, OnAStoppedPoolStillRunsEveryRun) {
    KV::threadPool pool(poolArgs(2));
    pool.shutdown(true);
    std::atomic<int> count{0};
    // The pool accepts no more jobs, yet a caller that waits must still get all of its runs done.
    KV::runMulti(
        pool, [&] { ++count; }, 3, true);
    EXPECT_EQ(count, 3);
}

// Counts the tokens handed out and those still held. The deleter of a token lowers live when its
// last owner lets go; it points back to the counter, which therefore has to outlive its tokens.
struct tokenCounter {
    std::atomic<int> live{0}, taken{0};
    KV::taskToken take() {
        ++live;
        ++taken;
        return KV::taskToken(new int(0), [this](int* p) {
            delete p;
            --live;
        });
    }
};

TEST(KvRunSingle, HoldsATaskTokenUntilTheRunEnded) {
    tokenCounter tokens;
    KV::setTaskTokenSource([&] { return tokens.take(); });
    KV::threadPool pool(poolArgs(1));
    gate g;
    KV::runSingle(pool, [&] { g.pass(); });
    // The job is held by the gate or not even started, so the token must have been taken before
    // runSingle returned.
    EXPECT_EQ(tokens.live, 1);
    g.open();
    pool.shutdown(true);
    // The worker has ended by now, so its copy of the token is gone as well.
    EXPECT_EQ(tokens.live, 0);
    KV::runMulti(
        pool, [] {}, 3, false);
    EXPECT_EQ(tokens.taken, 2); // one token for all runs without wait
    // The source refers to the local counter and must be removed before that goes out of scope.
    KV::setTaskTokenSource(nullptr);
}

TEST(KvRunSingle, RefusedTokenMeansNothingRuns) {
    KV::setTaskTokenSource([]() -> KV::taskToken { throw KV::user_abort(); });
    KV::threadPool pool(poolArgs(1));
    std::atomic<bool> ran{false};
    // The exception of the source reaches the caller, which shows that the token is asked for on
    // the calling thread before the run is handed over.
    EXPECT_THROW(KV::runSingle(pool, [&] { ran = true; }), KV::user_abort);
    EXPECT_THROW(KV::runMulti(
                     pool, [&] { ran = true; }, 2, false),
                 KV::user_abort);
    // Would run a job that had been queued in spite of the exception, so the check below also
    // covers late runs.
    pool.shutdown(true);
    EXPECT_FALSE(ran);
    KV::setTaskTokenSource(nullptr);
}

TEST(KvRunSingle, SwallowsTheRunsFailure) {
    KV::threadPool pool(poolArgs(1));
    std::atomic<bool> after{false};
    KV::runSingle(pool, [] { throw std::runtime_error("ignored"); });
    // The same worker has to run this job after the failing one, so it runs only if the exception
    // did not end the worker.
    pool.add([&] { after = true; });
    pool.shutdown(true);
    EXPECT_TRUE(after);
}

TEST(KvThreadPool, OneWorkerRunsEveryJobOnTheSameThread) {
    KV::threadPool pool(poolArgs(1));
    std::mutex lock;
    std::set<std::thread::id> threads;
    for (int i = 0; i < 20; ++i)
        pool.add([&] {
            std::lock_guard<std::mutex> guard(lock);
            threads.insert(std::this_thread::get_id());
        });
    pool.shutdown(true);
    EXPECT_EQ(threads.size(), 1u);
}

TEST(KvThreadPool, OnlyIfFreeNeedsAnIdleOrUnstartedWorkerPerJob) {
    KV::threadPool pool(poolArgs(8));
    // Two gates, so that one worker can be let go while the other seven stay busy.
    gate hold, releaseOne;
    std::mutex lock;
    std::set<std::thread::id> busyThreads;
    std::atomic<int> started{0};
    for (int i = 0; i < 8; ++i)
        pool.add([&, i] {
            {
                std::lock_guard<std::mutex> guard(lock);
                busyThreads.insert(std::this_thread::get_id());
            }
            // Raised only after the thread id is stored, so a count of 8 means that the set is
            // complete.
            ++started;
            if (i == 0)
                releaseOne.pass();
            else
                hold.pass();
        });
    // One limit of five seconds for both waiting loops, so that a failure ends the test instead of
    // hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (started.load() < 8 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(started.load(), 8);
    {
        // Eight busy workers, none idle, none left to start.
        std::vector<KV::threadPool::job> one;
        one.push_back([] {});
        EXPECT_FALSE(pool._add(std::move(one), true));
    }
    releaseOne.open();
    // Once the released worker is idle again, one job fits, on that worker.
    std::promise<std::thread::id> ranOn;
    bool accepted = false;
    // The worker needs a moment to become idle after its gate opens, so a refusal here is expected
    // and the call is repeated.
    while (!accepted && std::chrono::steady_clock::now() < deadline) {
        // Built anew for each try because the list is moved into the call. A refused job never
        // runs, so the promise is set only once.
        std::vector<KV::threadPool::job> one;
        one.push_back([&] { ranOn.set_value(std::this_thread::get_id()); });
        accepted = pool._add(std::move(one), true);
        if (!accepted) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(accepted);
    const std::thread::id id = ranOn.get_future().get();
    {
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(busyThreads.count(id), 1u); // no ninth worker
    }
    // The seven held jobs have to be released first, since the shutdown waits for them.
    hold.open();
    pool.shutdown(true);
}

TEST(KvThreadPool, ShutdownWithoutFinishingEndsARunningSleepInUserAbort) {
    KV::threadPool pool(poolArgs(1, true));
    std::promise<void> started;
    std::promise<std::string> outcome;
    std::atomic<bool> queuedRan{false};
    pool.add([&] {
        started.set_value();
        try {
            // Would return after a minute and report "slept"; the shutdown has to end it early
            // with an exception.
            KV::sleep(60);
            outcome.set_value("slept");
        } catch (const KV::user_abort& e) {
            outcome.set_value(e.what());
        }
    });
    pool.add([&] { queuedRan = true; });
    started.get_future().wait();
    pool.shutdown(false);
    EXPECT_EQ(outcome.get_future().get(), "user abort");
    EXPECT_FALSE(queuedRan);
    // Shutdown can be repeated, also with the other argument, although the pool has already
    // stopped.
    pool.shutdown(false); // a second call returns at once
    pool.shutdown(true);
}

TEST(KvThreadPool, ShutdownFinishingRunsEveryQueuedJob) {
    KV::threadPool pool(poolArgs(3));
    std::atomic<int> ran{0};
    for (int i = 0; i < 30; ++i)
        pool.add([&] {
            // The short sleep makes it likely that jobs are still queued when the shutdown begins.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++ran;
        });
    pool.shutdown(true);
    EXPECT_EQ(ran.load(), 30);
}

TEST(KvThreadPool, AFailingJobEndsOnlyItself) {
    KV::threadPool pool(poolArgs(1));
    std::promise<std::thread::id> first, after;
    pool.add([&] {
        first.set_value(std::this_thread::get_id());
        throw std::runtime_error("job failed");
    });
    pool.add([&] { after.set_value(std::this_thread::get_id()); });
    // Equal ids show that the thread which ran the failing job also ran the next one.
    EXPECT_EQ(first.get_future().get(), after.get_future().get());
    pool.shutdown(true);
}

} // namespace
