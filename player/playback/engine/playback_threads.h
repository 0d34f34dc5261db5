// The threads of playback: starting a playback worker at the configured
// priority inside the configured scheduler task, dropping an abandoned worker
// to idle priority, and the crash-on-error frame around playback work.
#pragma once

#include <atomic>
#include <functional>

namespace tlyn {

// Starts fn on a new detached thread that first takes the priority of
// "playback.threadPriority" (1..7, default 7: time critical) and joins the
// scheduler task of the playback settings (none when it is switched off or
// its name is empty), and leaves the task when fn returns. fn handles its own
// errors. The settings are read by the calling thread. Any thread.
void startPlaybackThread(std::function<void()> fn);

// The thread priority (zcl numbering) for a value of
// "playback.threadPriority"; values outside 1..7 are clamped.
int playbackThreadPriority(long long setting);

// Captures the calling thread. Calling the result (from any thread) moves that
// thread to the normal scheduling policy, since a nice value means nothing to
// a real-time thread, and then to nice 19, so that it runs on at idle
// priority. The caller must make sure the thread still runs when it calls:
// a thread id that ended may already name another thread.
std::function<void()> makeThreadPriorityDropper();

// The debug switch "crash on playback error": off at every start, held in
// memory only.
std::atomic<bool>& crashOnPlaybackError();

} // namespace tlyn

// Runs fn. With the debug switch on, fn runs in the "Crash-on-error" scope and
// every exception but exception_aborted (rethrown) ends the process through
// the fatal check with the exception's text.
void run_crash_on_error(const std::function<void()>& fn);
