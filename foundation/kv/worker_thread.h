// Threads of the general library: a joinable worker with its own abort object,
// thread names and best-effort priorities.
#pragma once

#include "foundation/kv/abort.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace KV {

// Thread priorities keep the Windows scale (-15 idle, -2 lowest, -1 below
// normal, 0 normal, 1 above normal, 2 highest, 15 time critical) and map onto
// nice levels, five per step. Changes that the system refuses (raising a
// priority without the right to) are ignored.
int currentThreadPriority();
void setCurrentThreadPriority(int priority);
// For another thread, by its kernel thread id.
void setThreadPriority(int tid, int priority);
int threadPriority(int tid);
// The kernel id of the calling thread.
int currentThreadId();

// Names the calling thread. The system keeps 15 bytes; the full name stays
// available through currentThreadName() for logs.
void setThreadName(const std::string& name);
const std::string& currentThreadName();

// Runs a copy of `function` on a new thread at `priority` that nobody joins,
// without an abort object; every exception leaving it is dropped. Failing to
// create the thread is a fatal check.
void runDetached(std::function<void()> function, int priority);

// A joinable thread that runs one function at a time. Owned by one thread,
// which starts and joins it.
class workerThread {
public:
    enum : unsigned {
        // Give the thread an abort object of its own when it starts.
        flagOwnAbort = 1,
        // Signal that abort object when the thread object is destroyed.
        flagAbortOnDestroy = 2,
    };

    explicit workerThread(std::string name = {}, unsigned flags = 0);
    ~workerThread();
    workerThread(const workerThread&) = delete;
    workerThread& operator=(const workerThread&) = delete;

    // Ends an earlier run (signalling its abort object, then joining), then
    // runs `function` on a new thread at `priority`. Exceptions leaving the
    // function end the thread quietly. Throws bug_check when no thread can be
    // created.
    void start(std::function<void()> function, int priority);
    // Joins the thread, first lifting its priority to the caller's when lower.
    void waitTillDone();
    bool isRunning() const { return thread_.joinable(); }
    std::thread::id id() const { return id_.load(); }
    // The thread's own abort object, or null.
    waitable* abort() const { return abort_.get(); }

private:
    std::string name_;
    unsigned flags_;
    std::thread thread_;
    std::atomic<std::thread::id> id_{};
    // The running thread's kernel id, 0 once it has ended: an ended thread's
    // id may already name a thread of another process.
    std::mutex tidLock_;
    int tid_ = 0; // guarded by tidLock_
    std::unique_ptr<waitable> abort_;
};

} // namespace KV
