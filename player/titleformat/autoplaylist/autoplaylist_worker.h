// The one background thread of every autoplaylist, "autoplaylist worker", at
// the lowest thread priority, started when the first job arrives and joined
// at the program's exit.
#pragma once

#include <functional>

namespace autoplaylist {

// Queues job for the worker; runs it at once when called on the worker.
// Each job holds a background-task token, so the program's exit waits for
// it. Throws exception_aborted once shut-down has begun. The job must catch
// its own failures: the pool drops them.
void run_on_worker(std::function<void()> job);

} // namespace autoplaylist
