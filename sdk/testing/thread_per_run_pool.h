// A CPU pool for tests: each run gets a thread of its own, joined by
// join_all or when the pool goes (a waiting multiple run joins its own).
// Header only.
#pragma once

#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "sdk/threads/main_thread_timer.h"

namespace tam_testing {

class thread_per_run_pool : public tlyn::cpuThreadPool {
public:
    ~thread_per_run_pool() { join_all(); }
    void runSingle(const tlyn::threadEntry::ptr& entry) override {
        std::lock_guard<std::mutex> guard(lock);
        threads.emplace_back([entry] { entry->run(); });
    }
    // With wait, the runs get threads of their own that are joined before
    // this returns; the first run's failure is rethrown.
    void runMulti(const tlyn::threadEntry::ptr& entry, std::size_t count, bool wait) override {
        if (!wait) {
            for (std::size_t i = 0; i < count; ++i) runSingle(entry);
            return;
        }
        std::vector<std::exception_ptr> failures(count);
        std::vector<std::thread> runs;
        for (std::size_t i = 0; i < count; ++i)
            runs.emplace_back([&entry, &failures, i] {
                try {
                    entry->run();
                } catch (...) {
                    failures[i] = std::current_exception();
                }
            });
        for (auto& t : runs) t.join();
        for (const auto& failure : failures)
            if (failure) std::rethrow_exception(failure);
    }
    std::size_t numThreads(std::size_t n) override { return n ? n : 1; }
    void join_all() {
        std::vector<std::thread> running;
        {
            std::lock_guard<std::mutex> guard(lock);
            running.swap(threads);
        }
        for (auto& t : running) t.join();
    }
    // How many runs were started and not yet joined.
    std::size_t started() {
        std::lock_guard<std::mutex> guard(lock);
        return threads.size();
    }

    std::mutex lock;
    std::vector<std::thread> threads;
};

} // namespace tam_testing
