/*
 * Both start overloads wrap the caller's function in a lambda that runs on worker_ and sets done_
 * as its last step. The one without a priority keeps an escaping exception in captured_ for wait()
 * to rethrow; the other discards it. The destructor, signalAbort() and a restart reach a run
 * through abort_, which the lambda installs under optionOwnAbort.
 */
#include "foundation/kv/local_thread.h"

#include "foundation/kv/exceptions.h"

namespace KV {

localThread::localThread(std::string name, unsigned options) : options_(options), worker_(std::move(name)) {}

localThread::~localThread() {
    if (!worker_.isRunning()) return;
    if (options_ & optionSignalOnDestruction) abort_.set();
    // Joined here rather than left to the members: done_ and abort_ are destroyed before worker_,
    // and the thread still uses them.
    worker_.waitTillDone();
}

void localThread::start(std::function<void()> function) {
    if (started_) throw bug_check();
    worker_.start(
        [this, function = std::move(function)] {
            try {
                if (options_ & optionOwnAbort) {
                    abortScope scope(abort_); // throws user_abort when already signalled
                    function();
                } else {
                    function();
                }
            } catch (...) {
                captured_ = std::current_exception();
            }
            // Set after captured_ is written, so a woken wait() finds the exception in place.
            done_.set();
        },
        currentThreadPriority());
    started_ = true;
}

void localThread::wait() {
    waitable* done = &done_;
    zcl::wait_handles_abortable(&done, 1, -1);
    worker_.waitTillDone();
    if (captured_) {
        std::exception_ptr failure = captured_;
        // Cleared before the throw, so the exception is handed over once.
        captured_ = nullptr;
        std::rethrow_exception(failure);
    }
}

void localThread::start(std::function<void()> function, int priority) {
    if (worker_.isRunning()) {
        abort_.set();
        worker_.waitTillDone();
    }
    // Reset only after the join: sooner, the old run could miss its signal; left set, it would end
    // the new run at once.
    abort_.reset();
    done_.reset();
    captured_ = nullptr;
    worker_.start(
        [this, function = std::move(function)] {
            try {
                if (options_ & optionOwnAbort) {
                    abortScope scope(abort_); // an abort already set ends the run before it begins
                    function();
                } else {
                    function();
                }
            } catch (...) {
                // A background loop reports its failures through its own means.
            }
            done_.set();
        },
        priority);
    started_ = true;
}

void localThread::join() {
    worker_.waitTillDone();
}

void localThread::signalAbort() {
    abort_.set();
}

} // namespace KV
