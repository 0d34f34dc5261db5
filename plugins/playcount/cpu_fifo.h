// The plug-in's serial background queue: tasks run one at a time, in the
// order they were added, on threads of the core's CPU pool.
#pragma once

#include <functional>

namespace tlyn {

class CPUFIFO {
public:
    // Queues the task and, unless a drain is already on its way, hands one to
    // the CPU pool. A task's exception is logged and dropped; the next task
    // runs. Throws what the pool throws when it takes no more work (the
    // program is shutting down); the task then waits for a later add. Any
    // thread; never blocks on a running task.
    static void add(std::function<void()> task);
};

} // namespace tlyn
