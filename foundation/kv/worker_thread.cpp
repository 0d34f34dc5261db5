#include "foundation/kv/worker_thread.h"

#include "foundation/kv/exceptions.h"
#include "foundation/zcl/threads/threads.h"

#include <algorithm>
#include <cerrno>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>

namespace KV {

namespace {

int priorityToNice(int priority) {
    return std::clamp(-5 * priority, -20, 19);
}

int niceToPriority(int nice) {
    // Rounded towards normal, so that a nice level set by someone else maps
    // to the nearest step.
    const int step = nice >= 0 ? (nice + 2) / 5 : -((-nice + 2) / 5);
    return -step;
}

thread_local std::string threadName;

} // namespace

int currentThreadId() {
    return static_cast<int>(::syscall(SYS_gettid));
}

int threadPriority(int tid) {
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (errno != 0) return 0;
    return niceToPriority(nice);
}

void setThreadPriority(int tid, int priority) {
    // Refused when it would raise the priority without the right to; the
    // thread then keeps running at the priority it has.
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), priorityToNice(priority));
}

int currentThreadPriority() {
    return threadPriority(currentThreadId());
}

void setCurrentThreadPriority(int priority) {
    setThreadPriority(currentThreadId(), priority);
}

void setThreadName(const std::string& name) {
    threadName = name;
    ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
}

const std::string& currentThreadName() {
    return threadName;
}

void runDetached(std::function<void()> function, int priority) {
    zcl::thread_start_detached(
        [function = std::move(function)] {
            try {
                if (function) function();
            } catch (...) {
                // Fire and forget: nobody is left to hear of the failure.
            }
        },
        priority);
}

workerThread::workerThread(std::string name, unsigned flags) : name_(std::move(name)), flags_(flags) {}

workerThread::~workerThread() {
    if ((flags_ & flagAbortOnDestroy) && abort_) abort_->set();
    waitTillDone();
}

void workerThread::start(std::function<void()> function, int priority) {
    if (thread_.joinable() && abort_) abort_->set();
    waitTillDone();
    if (flags_ & flagOwnAbort) {
        if (abort_)
            abort_->reset();
        else
            abort_ = std::make_unique<waitable>();
    } else {
        abort_.reset();
    }
    waitable* abort = abort_.get();
    try {
        thread_ = std::thread([this, function = std::move(function), priority, abort] {
            {
                std::lock_guard<std::mutex> guard(tidLock_);
                tid_ = currentThreadId();
            }
            setCurrentThreadPriority(priority);
            if (!name_.empty()) setThreadName(name_);
            try {
                if (abort) {
                    abortScope scope(*abort); // throws user_abort when already signalled
                    function();
                } else {
                    function();
                }
            } catch (...) {
                // A worker's failure ends the worker; whoever needs the
                // outcome captures it inside the function.
            }
            std::lock_guard<std::mutex> guard(tidLock_);
            tid_ = 0;
        });
    } catch (const std::system_error&) {
        throw bug_check();
    }
    id_ = thread_.get_id();
}

void workerThread::waitTillDone() {
    if (!thread_.joinable()) return;
    {
        // While the lock is held the thread cannot pass its last statement,
        // so its id still names it and not some newer thread.
        std::lock_guard<std::mutex> guard(tidLock_);
        const int mine = currentThreadPriority();
        if (tid_ != 0 && threadPriority(tid_) < mine) setThreadPriority(tid_, mine);
    }
    thread_.join();
    id_ = std::thread::id();
}

} // namespace KV
