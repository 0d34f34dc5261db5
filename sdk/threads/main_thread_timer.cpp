#include "sdk/threads/main_thread_timer.h"

namespace {

class function_entry : public tlyn::threadEntry {
public:
    explicit function_entry(std::function<void()> fn) : m_fn(std::move(fn)) {}
    void run() override { m_fn(); }

private:
    std::function<void()> m_fn;
};

} // namespace

namespace tlyn {

service_ptr registerTimer(double seconds, std::function<void()> fn) {
    service_ptr_t<main_thread_timer_service> timers = std_api_get<main_thread_timer_service>();
    // The timer's result code means nothing to a plain function.
    completion_notify::ptr callback = callback_from_function([fn = std::move(fn)](uint32_t) { fn(); });
    return timers->add_timer(seconds, callback);
}

threadEntry::ptr threadEntry::make(std::function<void()> fn) {
    return new service_impl_t<function_entry>(std::move(fn));
}

} // namespace tlyn

void cpuThreadPoolRunSingle(std::function<void()> fn) {
    tlyn::cpuThreadPool::ptr pool = std_api_get<tlyn::cpuThreadPool>();
    pool->runSingle(tlyn::threadEntry::make(std::move(fn)));
}

void cpuThreadPoolRunMulti(std::function<void()> fn, std::size_t count) {
    if (count == 0) return;
    tlyn::cpuThreadPool::ptr pool = std_api_get<tlyn::cpuThreadPool>();
    pool->runMulti(tlyn::threadEntry::make(std::move(fn)), count, true);
}
