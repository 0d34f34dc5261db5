#include "sdk/main_thread_timer.h"

namespace tlyn {

service_ptr registerTimer(double seconds, std::function<void()> fn) {
    service_ptr_t<main_thread_timer_service> timers = service_get_checked<main_thread_timer_service>();
    // The timer's result code means nothing to a plain function.
    completion_notify::ptr callback = callback_from_function([fn = std::move(fn)](uint32_t) { fn(); });
    return timers->add_timer(seconds, callback);
}

} // namespace tlyn
