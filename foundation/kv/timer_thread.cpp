/*
 * Runs periodic callbacks on one background thread, which a registration starts when none is
 * running. Registering appends a record to a list and returns a handle whose destruction erases
 * it. The loop serves the first record that is due, starts over with a fresh clock reading, and
 * sleeps only when nothing is due. One mutex guards the list and the flags; times are seconds
 * since an epoch taken when the thread is started.
 */
#include "foundation/kv/timer_thread.h"

#include "foundation/kv/exceptions.h"
#include "foundation/kv/worker_thread.h"
#include "foundation/zcl/debug_text.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <list>
#include <mutex>
#include <time.h>

namespace KV {

namespace {

// Owned jointly by the list, the handle's cancel function and, during a call, the loop, so
// cancelling a timer while its callback runs does not destroy that callback.
struct timerRecord {
    std::function<void()> callback;
    double interval = 0;
    uint64_t fired = 0;             // written by the timer thread only
    std::atomic<uint8_t> active{1}; // cleared under the lock, read without it
    double start = 0;               // seconds after the epoch
    bool callUnderLock = false;
};

uint64_t monotonicMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

} // namespace

// Shared with every handle's cancel function, so that a handle released after
// the service is gone still finds its list.
struct timerService::state {
    std::function<uint64_t()> tickMs;
    // Guards everything below.
    std::mutex lock;
    std::condition_variable wakeUp;
    std::list<std::shared_ptr<timerRecord>> timers;
    bool wake = false;
    bool running = false;
    // While the thread waits: the time (seconds after the epoch) at which it
    // looks at the timers again by itself. Negative while it does not wait.
    double plannedLook = -1;
    std::atomic<bool> shutdown{false};
    uint64_t epoch = 0;
    workerThread thread{"timer thread"};

    void loop();
    void serve(timerRecord& record, uint64_t due);
};

void timerService::state::serve(timerRecord& record, uint64_t due) {
    for (uint64_t i = 0; i < std::min<uint64_t>(due, 2); ++i) {
        // Tested before each call because the first one may have cancelled the timer, as may
        // another thread while the lock is free.
        if (!record.active.load()) continue;
        try {
            record.callback();
        } catch (const std::exception& e) {
            zcl::send_debug_text((std::string("timer thread: timer callback failed: ") + e.what()).c_str());
        } catch (...) {
            zcl::send_debug_text("timer thread: timer callback failed with an unknown exception");
        }
    }
    record.fired += due;
}

void timerService::state::loop() {
    std::unique_lock<std::mutex> guard(lock);
    bool wasEmpty = false;
    for (;;) {
        // Clearing a wake that was set while a callback ran unlocked loses nothing, since the list
        // and the clock are read afresh below.
        wake = false;
        const bool empty = timers.empty();
        // The thread ends only on the second empty look in a row, so a timer registered during the
        // short wait between them reuses it. The flag changes under the lock, so a registration
        // never counts on a thread that has decided to leave.
        if (empty && wasEmpty) {
            running = false;
            return;
        }
        wasEmpty = empty;
        const double elapsed = static_cast<double>(tickMs() - epoch) * 0.001;
        std::shared_ptr<timerRecord> dueRecord;
        uint64_t due = 0;
        double waitTime = -1;
        for (const auto& record : timers) {
            // Measured from the registration, not from the last call, so delays do not add up.
            const double remaining =
                static_cast<double>(record->fired + 1) * record->interval - (elapsed - record->start);
            if (remaining > 0) {
                if (waitTime < 0 || remaining < waitTime) waitTime = remaining;
            } else {
                dueRecord = record;
                // Counts the periods that have passed. With interval 1, fired 0 and 3.5 s since
                // the start, remaining is -2.5 and due is 3: serve calls back twice, sets fired to
                // 3, and the next firing falls at 4 s.
                due = static_cast<uint64_t>(-remaining / record->interval) + 1;
                break;
            }
        }
        if (dueRecord) {
            if (dueRecord->callUnderLock) {
                serve(*dueRecord, due);
                dueRecord.reset();
                continue;
            }
            guard.unlock();
            serve(*dueRecord, due);
            // Dropped before the lock is retaken: after a cancel this may be the last copy, and
            // destroying the callback can release handles whose cancel functions take the lock.
            dueRecord.reset();
            guard.lock();
            continue;
        }
        if (waitTime < 0) waitTime = 0.1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(waitTime);
        plannedLook = elapsed + waitTime;
        wakeUp.wait_until(guard, deadline, [this] { return wake || shutdown.load(); });
        plannedLook = -1;
        if (shutdown.load()) {
            running = false;
            return;
        }
    }
}

timerService::timerService(std::function<uint64_t()> tickMs) : state_(std::make_shared<state>()) {
    state_->tickMs = tickMs ? std::move(tickMs) : monotonicMs;
}

timerService::~timerService() {
    shutdown();
}

std::shared_ptr<onLeaving> timerService::registerTimer(double interval, std::function<void()> callback,
                                                       bool callUnderLock) {
    if (state_->shutdown.load()) return nullptr;
    // A period that is not positive would make the thread spin on one timer.
    if (!(interval > 0)) throw invalid_input();
    auto record = std::make_shared<timerRecord>();
    record->callback = std::move(callback);
    record->interval = interval;
    record->callUnderLock = callUnderLock;
    std::list<std::shared_ptr<timerRecord>>::iterator node;
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        node = state_->timers.insert(state_->timers.end(), record);
        if (state_->running) {
            record->start = static_cast<double>(state_->tickMs() - state_->epoch) * 0.001;
            // A thread that will look again before the new timer's first
            // firing is left asleep: many short-lived timers (one per file a
            // scan reads) would otherwise wake it for each.
            const double plannedLook = state_->plannedLook;
            // With a look planned at 10 s and 4 s elapsed, an interval of 2 falls due at 6 and
            // wakes the thread, while one of 8 falls due at 12 and does not.
            if (plannedLook < 0 || record->start + interval < plannedLook) {
                state_->wake = true;
                state_->wakeUp.notify_all();
            }
        } else {
            state_->running = true;
            state_->epoch = state_->tickMs();
            record->start = 0;
            state_->thread.waitTillDone(); // an earlier thread has already left its loop
            state_->thread.start(
                [s = state_.get()] {
                    try {
                        s->loop();
                    } catch (const std::exception& e) {
                        // The next registration must start a fresh thread.
                        std::lock_guard<std::mutex> guard(s->lock);
                        s->running = false;
                        zcl::send_debug_text((std::string("timer thread: ") + e.what()).c_str());
                    }
                },
                0);
        }
    }
    std::weak_ptr<state> weak = state_;
    return std::make_shared<onLeaving>([weak, record, node] {
        auto s = weak.lock();
        if (!s) return;
        // For a timer called under the lock this waits out a call in progress; for the others a
        // call may still be running when the release returns.
        std::lock_guard<std::mutex> guard(s->lock);
        record->active.store(0);
        s->timers.erase(node);
        if (s->timers.empty()) {
            s->wake = true;
            s->wakeUp.notify_all();
        }
    });
}

void timerService::shutdown() {
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        // Set under the lock so that the thread cannot miss it between testing its condition and
        // falling asleep.
        state_->shutdown.store(true);
        state_->wakeUp.notify_all();
    }
    // Joined with the lock free, because the thread must retake it to come out of its wait.
    state_->thread.waitTillDone();
}

bool timerService::isRunning() {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->running;
}

void timerService::wake() {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->wake = true;
    state_->wakeUp.notify_all();
}

timerService& globalTimerService() {
    static timerService service;
    return service;
}

std::shared_ptr<onLeaving> registerTimer(double interval, std::function<void()> callback,
                                         bool callUnderLock) {
    return globalTimerService().registerTimer(interval, std::move(callback), callUnderLock);
}

} // namespace KV
