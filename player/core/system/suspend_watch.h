// Playback across a system sleep: playback that is playing when the system
// goes to sleep is paused, and unpaused when it wakes up; playback paused by
// the user stays paused. The sleep and wake-up come from logind's
// PrepareForSleep signal (true, then false) on the system bus. Pausing at
// the signal alone could lose the race with the sleep itself, so while
// playback plays unpaused a "delay" inhibitor lock for sleep is held, and it
// is let go once the pause is done: the system then sleeps with playback
// paused.
//
// Playback control is reached through its service; without one nothing
// pauses. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "player/core/system/power_request.h"

namespace tlyn_core {

class suspend_watch {
public:
    // inhibitor: the delay lock, switched on while playback plays unpaused.
    explicit suspend_watch(std::unique_ptr<power_request> inhibitor);
    virtual ~suspend_watch() = default;
    suspend_watch(const suspend_watch&) = delete;
    suspend_watch& operator=(const suspend_watch&) = delete;

    // PrepareForSleep: true as the system goes to sleep, false when it wakes.
    void on_prepare_for_sleep(bool sleeping);
    // Playback started, stopped, paused or unpaused: the lock follows.
    void on_playback_changed();

    // Whether the last sleep paused playback.
    bool paused_by_suspend() const { return m_paused_by_suspend; }

private:
    std::unique_ptr<power_request> m_inhibitor;
    bool m_sleeping = false;
    bool m_paused_by_suspend = false;
};

// The watch over the system bus: a connection of its own, watched by the
// main loop as a descriptor, that hears PrepareForSleep and takes the delay
// lock from logind. Without a system bus (a container, a build machine) it
// writes one console line and does nothing. Needs the main thread's loop.
std::unique_ptr<suspend_watch> suspend_watch_start();

} // namespace tlyn_core
