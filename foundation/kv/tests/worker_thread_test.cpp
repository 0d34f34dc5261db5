#include "foundation/kv/worker_thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

// The kernel hands out thread ids in turn from the last one given: writing
// the id before `wanted` there makes the next thread created get `wanted`, if
// no other process takes it first. Needs the right to write the file (root).
bool arrange_next_thread_id(int wanted) {
    std::ofstream last("/proc/sys/kernel/ns_last_pid");
    if (!last) return false;
    last << wanted - 1;
    last.close();
    return static_cast<bool>(last);
}

// A thread that lowers its own priority, then waits until released and tells
// the nice level it has then.
class victim {
public:
    void run() {
        tid_ = ::gettid();
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid_), 10);
        std::unique_lock<std::mutex> hold(lock_);
        ready_ = true;
        changed_.notify_all();
        changed_.wait(hold, [&] { return released_; });
        nice_ = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    }
    int tid() {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return ready_; });
        return tid_;
    }
    void release() {
        std::lock_guard<std::mutex> hold(lock_);
        released_ = true;
        changed_.notify_all();
    }
    int nice() const { return nice_; }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool ready_ = false, released_ = false;
    int tid_ = 0, nice_ = 0;
};

// Joining lifts a lower worker to the joiner's priority. Once the worker has
// ended, its id may name a thread of anyone: joining must leave that alone.
TEST(KvWorkerThread, JoiningAnEndedWorkerLeavesTheThreadThatReusedItsIdAlone) {
    KV::workerThread worker("ended worker");
    std::atomic<int> ended{0};
    worker.start([&] { ended = KV::currentThreadId(); }, 0);
    while (ended == 0 || std::filesystem::exists("/proc/self/task/" + std::to_string(ended.load())))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // Another thread takes the ended worker's id (other processes may take
    // it first: a few tries).
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (!arrange_next_thread_id(ended)) GTEST_SKIP() << "thread ids cannot be arranged here";
        victim other;
        std::thread thread([&] { other.run(); });
        const bool reused = other.tid() == ended;
        if (reused) worker.waitTillDone();
        other.release();
        thread.join();
        if (!reused) continue;
        EXPECT_EQ(other.nice(), 10) << "joining the ended worker changed another thread's priority";
        return;
    }
    GTEST_SKIP() << "no thread got the ended worker's id";
}

} // namespace
