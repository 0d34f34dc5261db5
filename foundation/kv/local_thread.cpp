#include "foundation/kv/local_thread.h"

#include "foundation/kv/exceptions.h"

namespace KV {

localThread::~localThread() {
    if (!started_) return;
    abort_.set();
    worker_.waitTillDone();
}

void localThread::start(std::function<void()> function) {
    if (started_) throw bug_check();
    worker_.start(
        [this, function = std::move(function)] {
            try {
                abortScope scope(abort_); // throws user_abort when already signalled
                function();
            } catch (...) {
                captured_ = std::current_exception();
            }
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
        captured_ = nullptr;
        std::rethrow_exception(failure);
    }
}

} // namespace KV
