// Runs one function on a thread of its own while the creator goes on, then
// hands the creator the function's exception as if it had run in place.
#pragma once

#include "foundation/kv/abort.h"
#include "foundation/kv/worker_thread.h"

#include <exception>
#include <functional>

namespace KV {

// Owned and used by the creating thread. The function runs with an abort
// object of its own installed, so destroying an unfinished localThread ends
// the library's blocking calls inside it with user_abort.
class localThread {
public:
    localThread() = default;
    // Signals the abort object and joins the thread when it was started.
    ~localThread();
    localThread(const localThread&) = delete;
    localThread& operator=(const localThread&) = delete;

    // Starts the function at the creator's priority. Throws bug_check when no
    // thread can be created. Start once per object.
    void start(std::function<void()> function);
    // Waits for the function (the creator's own abort object interrupts the
    // wait with user_abort), joins the thread and rethrows the function's
    // exception, if any. May block.
    void wait();
    bool started() const { return started_; }

private:
    std::exception_ptr captured_;
    workerThread worker_;
    waitable done_;
    waitable abort_;
    bool started_ = false;
};

} // namespace KV
