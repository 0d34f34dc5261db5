/*
 * Runs the worker's loop on a thread the tests own and can join, with jobs that write to a shared
 * journal. A test queues jobs, waits for the journal to reach a count, and only then reads the
 * entries. Stopping aborts first and joins second, since the join waits for the loop to end.
 */
#include "player/filesystems/radio/radio_worker.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "sdk/service/abort_callback.h"

namespace {

// A worker whose loop runs on a thread the test joins.
class worker_under_test {
public:
    worker_under_test()
        : worker([this](tlyn_radio::radio_worker::job loop) { thread = std::thread(std::move(loop)); }, abort) {}
    ~worker_under_test() { stop(); }
    void stop() {
        abort.abort();
        if (thread.joinable()) thread.join();
    }

    // These two stand above worker because members are built in order, and the worker's start
    // function writes to thread.
    tamberlyne_io::abort_callback_impl abort;
    std::thread thread;
    tlyn_radio::radio_worker worker;
};

// Records what the jobs saw, and lets the test wait for a count of them.
struct journal {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> entries;

    void add(std::string entry) {
        std::lock_guard<std::mutex> guard(lock);
        entries.push_back(std::move(entry));
        changed.notify_all();
    }
    // False after 60 seconds, so a stuck worker fails the test instead of hanging it.
    bool wait_for(std::size_t count) {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(60), [&] { return entries.size() >= count; });
    }
};

std::string thread_name() {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

TEST(RadioWorker, JobsRunInOrderOnOneThreadNamedRadioWorker) {
    worker_under_test w;
    journal seen;
    std::thread::id first;
    for (int k = 0; k < 50; ++k)
        w.worker.enqueue([&, k] {
            // The test thread reads this only after wait_for has returned, so the journal's lock
            // orders the two accesses.
            if (k == 0) first = std::this_thread::get_id();
            seen.add(std::to_string(k) + (std::this_thread::get_id() == first ? "" : " elsewhere"));
        });
    ASSERT_TRUE(seen.wait_for(50));
    for (int k = 0; k < 50; ++k)
        EXPECT_EQ(seen.entries[k], std::to_string(k));
    w.worker.enqueue([&] { seen.add(thread_name()); });
    ASSERT_TRUE(seen.wait_for(51));
    EXPECT_EQ(seen.entries.back(), "radio worker");
    EXPECT_NE(first, std::this_thread::get_id());
}

TEST(RadioWorker, ShutDownDropsQueuedJobsAndAFailingJobDoesNotStopTheWorker) {
    worker_under_test w;
    journal seen;
    std::mutex gate;
    std::unique_lock<std::mutex> held(gate);
    w.worker.enqueue([] { throw std::runtime_error("job failed"); });
    w.worker.enqueue([&] {
        seen.add("blocking");
        std::lock_guard<std::mutex> wait(gate);
    });
    ASSERT_TRUE(seen.wait_for(1)) << "the job after a failing one runs";
    w.worker.enqueue([&] { seen.add("dropped"); });
    // The abort comes while the blocking job still holds up the worker. Unlocking first would let
    // the dropped job start.
    w.abort.abort();
    held.unlock();
    w.stop();
    EXPECT_EQ(seen.entries, std::vector<std::string>{"blocking"});
}

} // namespace
