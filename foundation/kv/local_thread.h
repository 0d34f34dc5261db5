// Runs one function on a thread of its own while the creator goes on, then
// hands the creator the function's exception as if it had run in place; or,
// restarted at will, runs a named background loop that its owner stops.
#pragma once

#include "foundation/kv/abort.h"
#include "foundation/kv/worker_thread.h"

#include <exception>
#include <functional>
#include <string>

namespace KV {

// Owned and used by the creating thread. The function runs with an abort
// object of its own installed, so destroying an unfinished localThread ends
// the library's blocking calls inside it with user_abort.
class localThread {
public:
    enum : unsigned {
        // Install the thread's own abort object while the function runs.
        optionOwnAbort = 1,
        // Signal that abort object before the destructor joins.
        optionSignalOnDestruction = 2,
    };

    // name: when not empty, the thread names itself so (see setThreadName).
    explicit localThread(std::string name = {},
                         unsigned options = optionOwnAbort | optionSignalOnDestruction);
    // Signals the abort object (optionSignalOnDestruction) and joins the
    // thread when it was started.
    ~localThread();
    localThread(const localThread&) = delete;
    localThread& operator=(const localThread&) = delete;

    // Starts the function at the creator's priority. Throws bug_check when no
    // thread can be created, or when the object was started before: this
    // form runs once per object.
    void start(std::function<void()> function);
    // Waits for the function (the creator's own abort object interrupts the
    // wait with user_abort), joins the thread and rethrows the function's
    // exception, if any. May block.
    void wait();
    bool started() const { return started_; }

    // The restartable form: stops an earlier run first (signals the abort
    // object, then joins), then runs the function at `priority` (Windows
    // scale, see worker_thread.h). Every exception leaving the function,
    // user_abort included, ends the thread quietly; wait() has nothing to
    // rethrow. Throws bug_check when no thread can be created.
    void start(std::function<void()> function, int priority);
    // Joins the run, lifting its priority to the caller's first when lower;
    // returns at once when nothing runs. May block without limit.
    void join();
    // Whether a run was started and not yet joined.
    bool isRunning() const { return worker_.isRunning(); }
    // Sets the abort object (optionOwnAbort), so that the run's blocking
    // calls end in user_abort; does not wait.
    void signalAbort();

private:
    const unsigned options_;
    std::exception_ptr captured_;
    workerThread worker_;
    waitable done_;
    waitable abort_;
    bool started_ = false;
};

} // namespace KV
