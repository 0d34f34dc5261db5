// The SDK's CPU thread pool service over the general library's process-wide
// pool.
#pragma once

#include "foundation/kv/thread_pool.h"
#include "sdk/threads/main_thread_timer.h"

namespace tlyn {

// Any thread. Benchmarks derive from it to cap the workers a caller gets.
class cpu_thread_pool_impl : public cpuThreadPool {
public:
    void runSingle(const threadEntry::ptr& entry) override {
        KV::runSingle(KV::cpuPool(), [entry] { entry->run(); });
    }
    void runMulti(const threadEntry::ptr& entry, std::size_t count, bool wait) override {
        KV::runMulti(
            KV::cpuPool(), [entry] { entry->run(); }, count, wait);
    }
    std::size_t numThreads(std::size_t n) override { return KV::numThreads(KV::cpuPool(), n); }
};

} // namespace tlyn
