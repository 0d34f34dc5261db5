// The SDK-facing services of the core's own timers and worker pool: the
// main-thread timer service over the timers of the main thread's loop, and
// the CPU thread pool over the general library's process-wide pool.
#include <memory>

#include "foundation/kv/thread_pool.h"
#include "player/core/services/cpu_thread_pool.h"
#include "player/core/services/serializer.h"
#include "sdk/threads/main_thread_timer.h"

namespace {

// Holding it keeps the timer; its last release stops it (on the main thread,
// forwarded there when released elsewhere).
class timer_handle_object : public service_base {
public:
    explicit timer_handle_object(tlyn::main_thread_timer_service::handle handle)
        : m_handle(std::move(handle)) {}

private:
    tlyn::main_thread_timer_service::handle m_handle;
};

class main_thread_timer_service_impl : public main_thread_timer_service {
public:
    service_ptr add_timer(double seconds, const completion_notify::ptr& callback) override {
        tlyn::main_thread_timer_service::handle handle = tlyn::main_thread_timer_service::get().add_timer(
            seconds, [callback] { callback->on_completion(0); });
        return service_ptr(new service_impl_t<timer_handle_object>(std::move(handle)));
    }
};

service_factory_single_t<main_thread_timer_service_impl> g_main_thread_timer_service_factory;

service_factory_single_t<tlyn::cpu_thread_pool_impl, tlyn::cpuThreadPool> g_cpu_thread_pool_factory;

} // namespace
