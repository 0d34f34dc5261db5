// An exit that waits for the running tasks. Without a display nobody can be
// asked whether to drop the tasks that block quitting (a tag update, a busy
// Preferences page): the answer that loses nothing is to finish them first,
// so the exit waits until none is left and then goes ahead. While it waits,
// every question still open takes its answer that loses nothing, so that
// none waits for an answer nobody can give.
//
// Main thread.
#pragma once

#include <functional>
#include <memory>

namespace tlyn_core {

// True once a wait has begun; never cleared, the program then ends.
bool is_exit_waiting();

// Begins the wait with the restart mode of request_exit_with_restart: calls
// every watcher's function, then requests the exit once no quit blocker is
// registered and the quit checks agree (looked at every tenth of a second).
// A second call while the wait runs changes nothing.
void begin_exit_wait(int restart_mode);

// While the returned handle lives, fn is called when the wait begins, and
// through the main thread's queue at once when it has begun already. The
// handle goes on the main thread.
std::shared_ptr<void> watch_exit_wait(std::function<void()> fn);

} // namespace tlyn_core
