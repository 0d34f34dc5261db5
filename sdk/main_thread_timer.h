// Repeating timers on the main thread, and the adapter that turns a function
// into the callback object the timer service calls.
#pragma once

#include <functional>

#include "sdk/main_thread_calls.h"
#include "sdk/service.h"

// The core's timers on the main thread's message loop. One static instance.
class main_thread_timer_service : public service_base {
    TAM_SERVICE_INTERFACE(main_thread_timer_service, service_base,
                          {0xA93C35E3, 0x3A61, 0x40B2, {0xA5, 0x29, 0x26, 0x49, 0xD9, 0xAB, 0x7D, 0x06}})
public:
    // Position 3. Calls callback->on_completion(0) every seconds (rounded to
    // whole milliseconds, at least 1 ms) from the main thread's loop until the
    // returned handle's last reference goes. Released on the main thread, the
    // timer stops at once; released elsewhere, once the main thread has
    // handled the release. Main thread.
    virtual service_ptr add_timer(double seconds, const completion_notify::ptr& callback) = 0;
};

namespace tlyn {

// Calls fn on the main thread every seconds while the returned handle lives.
// The timer repeats: a caller that wants one call releases the handle inside
// fn. Main thread; the fatal check unless exactly one timer service exists.
service_ptr registerTimer(double seconds, std::function<void()> fn);

} // namespace tlyn
