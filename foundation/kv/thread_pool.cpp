#include "foundation/kv/thread_pool.h"

#include "foundation/kv/exceptions.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>

namespace KV {

threadPool::threadPool(threadPoolArgs args)
    : priority_(args.priority), abort_(args.withAbort ? std::make_unique<waitable>() : nullptr),
      maxThreads_(args.maxThreads), name_(std::move(args.name)) {}

threadPool::~threadPool() {
    shutdown(false);
}

void threadPool::add(job j) {
    std::vector<job> jobs;
    jobs.push_back(std::move(j));
    _add(std::move(jobs), false);
}

bool threadPool::_add(std::vector<job> jobs, bool checkCapacity) {
    std::unique_lock<std::mutex> guard(lock_);
    if (stopping_) return false;
    if (checkCapacity) {
        const int64_t free = static_cast<int64_t>(maxThreads_) - static_cast<int64_t>(workers_.size()) +
                             idle_ - static_cast<int64_t>(queue_.size());
        if (free < static_cast<int64_t>(jobs.size())) return false;
    }
    for (job& j : jobs) {
        queue_.push_back(std::move(j));
        wake_.notify_one();
        if (idle_ < static_cast<int64_t>(queue_.size()) && workers_.size() < maxThreads_) {
            workers_.push_back(std::make_unique<workerThread>());
            ++idle_;
            try {
                workers_.back()->start([this] { workerBody(); }, priority_);
            } catch (...) {
                // The job stays queued for the workers that exist; the ones
                // after it in this call are not queued.
                workers_.pop_back();
                --idle_;
                guard.unlock();
                throw;
            }
        }
    }
    return true;
}

void threadPool::workerBody() {
    std::optional<abortScope> scope;
    if (abort_) scope.emplace(*abort_); // throws user_abort when already signalled
    if (!name_.empty()) setThreadName(name_);
    bool idle = true;
    for (;;) {
        job j;
        {
            std::unique_lock<std::mutex> guard(lock_);
            if (!queue_.empty()) {
                if (idle) --idle_, idle = false;
            } else {
                if (!idle) ++idle_, idle = true;
                wake_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
                --idle_;
                idle = false;
                if (queue_.empty()) return; // stopping with nothing left
            }
            j = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            j();
        } catch (...) {
            // Jobs report their own failures; a pool has no one to give them to.
        }
    }
}

void threadPool::shutdown(bool finishQueued) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (stopping_) return;
        if (!finishQueued) {
            queue_.clear();
            if (abort_) abort_->set();
        }
        stopping_ = true;
        wake_.notify_all();
    }
    // Workers take the lock to leave, so they are joined outside it; the list
    // no longer changes once stopping_ is set.
    for (auto& worker : workers_)
        worker->waitTillDone();
    std::lock_guard<std::mutex> guard(lock_);
    workers_.clear();
    idle_ = 0;
}

bool threadPool::isOwnThread() {
    const auto me = std::this_thread::get_id();
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& worker : workers_)
        if (worker->id() == me) return true;
    return false;
}

uint64_t cpuPoolThreadsFor(uint64_t hardwareThreads) {
    return std::max<uint64_t>(1, 3 * hardwareThreads / 4);
}

threadPool& cpuPool() {
    static threadPool pool(threadPoolArgs{cpuPoolThreadsFor(std::thread::hardware_concurrency()), -1, false,
                                          "tlyn::cpuThreadPool"});
    return pool;
}

namespace {

std::mutex tokenSourceLock;
std::function<taskToken()> tokenSource; // guarded by tokenSourceLock

taskToken acquireToken() {
    std::function<taskToken()> source;
    {
        std::lock_guard<std::mutex> guard(tokenSourceLock);
        source = tokenSource;
    }
    return source ? source() : nullptr;
}

// Whether this thread may go back to `priority` after lowering its own: a
// raised nice level can be lowered again only within RLIMIT_NICE.
bool canReturnTo(int priority) {
    if (::geteuid() == 0) return true;
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NICE, &limit) != 0) return false;
    if (limit.rlim_cur == RLIM_INFINITY) return true;
    return std::clamp(-5 * priority, -20, 19) >= 20 - static_cast<int>(limit.rlim_cur);
}

// Runs the job at the submitter's priority and puts the worker's back. A job
// from a lower-priority thread runs at the worker's own priority when the
// worker could not return from the lower one, so that workers never sink for
// good.
void runAtPriority(int priority, const std::function<void()>& run) {
    const int own = currentThreadPriority();
    const bool change = priority > own || (priority < own && canReturnTo(own));
    if (change) setCurrentThreadPriority(priority);
    try {
        run();
    } catch (...) {
        if (change) setCurrentThreadPriority(own);
        throw;
    }
    if (change) setCurrentThreadPriority(own);
}

} // namespace

void setTaskTokenSource(std::function<taskToken()> source) {
    std::lock_guard<std::mutex> guard(tokenSourceLock);
    tokenSource = std::move(source);
}

void runSingle(threadPool& pool, std::function<void()> run) {
    const int priority = currentThreadPriority();
    taskToken token = acquireToken();
    pool.add([priority, run = std::move(run), token = std::move(token)]() mutable {
        try {
            runAtPriority(priority, run);
        } catch (...) {
            // A background run has no caller left to report to.
        }
        run = nullptr;
        token.reset();
    });
}

namespace {

struct completion {
    explicit completion(std::size_t count) : remaining(count), failures(count) {}
    std::atomic<uint8_t> done{0};
    std::atomic<std::size_t> remaining;
    std::vector<std::exception_ptr> failures; // each written by its own run only
};

} // namespace

void runMulti(threadPool& pool, std::function<void()> run, std::size_t count, bool wait) {
    if (count == 0) return;
    const int priority = currentThreadPriority();
    auto shared = std::make_shared<std::function<void()>>(std::move(run));
    if (!wait) {
        taskToken token = acquireToken();
        std::vector<threadPool::job> jobs;
        for (std::size_t i = 0; i < count; ++i) {
            jobs.push_back([priority, shared, token] {
                try {
                    runAtPriority(priority, *shared);
                } catch (...) {
                    // Nobody waits for these runs.
                }
            });
        }
        pool._add(std::move(jobs), false);
        return;
    }

    const bool inside = pool.isOwnThread();
    auto record = std::make_shared<completion>(count);
    auto makeRun = [priority, shared, record](std::size_t index) {
        return [priority, shared, record, index] {
            try {
                runAtPriority(priority, *shared);
            } catch (...) {
                record->failures[index] = std::current_exception();
            }
            if (record->remaining.fetch_sub(1) == 1) {
                record->done.store(1);
                record->done.notify_all();
            }
        };
    };
    if (inside) {
        // A worker waiting for runs queued behind it could wait forever, so
        // only what the pool has free room for is handed out.
        std::size_t handed = 0;
        while (handed + 1 < count) {
            std::vector<threadPool::job> one;
            one.push_back(makeRun(handed));
            if (!pool._add(std::move(one), true)) break;
            ++handed;
        }
        for (std::size_t i = handed; i < count; ++i)
            makeRun(i)();
    } else {
        std::vector<threadPool::job> jobs;
        for (std::size_t i = 0; i < count; ++i)
            jobs.push_back(makeRun(i));
        if (!pool._add(std::move(jobs), false)) {
            // A stopped pool runs nothing; the caller still gets every run.
            for (std::size_t i = 0; i < count; ++i)
                makeRun(i)();
        }
    }
    record->done.wait(0);
    for (const auto& failure : record->failures)
        if (failure) std::rethrow_exception(failure);
}

std::size_t numThreads(const threadPool& pool, std::size_t n) {
    const auto result = std::min<uint64_t>(pool.maxThreads(), n);
    return result == 0 ? 1 : static_cast<std::size_t>(result);
}

} // namespace KV
