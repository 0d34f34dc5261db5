// The general library's worker pool, and the process-wide CPU pool with its
// single and parallel runs.
#pragma once

#include "foundation/kv/worker_thread.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace KV {

struct threadPoolArgs {
    uint64_t maxThreads = 1;
    int priority = 0;       // Windows scale, see worker_thread.h
    bool withAbort = false; // the pool owns an abort object that shutdown(false) signals
    std::string name;       // when not empty, every worker names itself so
};

// A queue of jobs served by up to maxThreads workers, started on demand and
// kept until shutdown. With maxThreads 1 it is a serial background queue.
// Thread-safe; shutdown and destruction must not run on one of its workers.
class threadPool {
public:
    using job = std::function<void()>;

    explicit threadPool(threadPoolArgs args);
    virtual ~threadPool();
    threadPool(const threadPool&) = delete;
    threadPool& operator=(const threadPool&) = delete;

    // Queues one job; after shutdown the job is dropped. Exceptions of the
    // job are swallowed by the worker.
    void add(job j);
    // Queues all jobs, or none: returns false when the pool is stopping, or
    // when checkCapacity is set and fewer workers are free (started idle ones
    // plus ones not yet started, minus queued jobs) than there are jobs.
    // Throws bug_check when a worker cannot be started.
    bool _add(std::vector<job> jobs, bool checkCapacity);
    // Stops for good and joins every worker. finishQueued: the workers run
    // what is queued first; otherwise the queue is dropped and the pool's
    // abort object signalled. A second call does nothing.
    void shutdown(bool finishQueued);
    // Whether the caller is one of this pool's workers.
    bool isOwnThread();
    uint64_t maxThreads() const { return maxThreads_; }

protected:
    // Run by every worker thread.
    virtual void workerBody();

private:
    const int priority_;
    std::unique_ptr<waitable> abort_;
    std::vector<std::unique_ptr<workerThread>> workers_;
    std::condition_variable wake_;
    // Guards the queue, the counters, the worker list and stopping_.
    std::mutex lock_;
    std::deque<job> queue_;
    int64_t idle_ = 0;
    const uint64_t maxThreads_;
    bool stopping_ = false;
    const std::string name_;
};

// The CPU pool's worker count for a number of hardware threads:
// max(1, 3 * hardware / 4).
uint64_t cpuPoolThreadsFor(uint64_t hardwareThreads);

// The process-wide pool for CPU-bound work, "tlyn::cpuThreadPool", below
// normal priority. Created on first use, shut down at exit.
threadPool& cpuPool();

// A counted background-task token: while any copy lives, the program's exit
// waits. The program installs the source at start; without one, runs take no
// token. The source throws when the program is shutting down.
using taskToken = std::shared_ptr<void>;
void setTaskTokenSource(std::function<taskToken()> source);

// Runs `run` once on the pool in the background, at the caller's priority,
// holding a task token. Throws what the token source throws, before anything
// runs. Exceptions of the run are swallowed.
void runSingle(threadPool& pool, std::function<void()> run);
// Runs `run` `count` times in parallel. With wait it returns when all runs
// ended and rethrows the failure of the lowest-numbered run; a caller that is
// itself a worker of the pool runs the runs the pool has no room for. Without
// wait it holds one task token for all runs and returns at once.
void runMulti(threadPool& pool, std::function<void()> run, std::size_t count, bool wait);
// min(pool's maxThreads, n), and 1 when that is 0.
std::size_t numThreads(const threadPool& pool, std::size_t n);

} // namespace KV
