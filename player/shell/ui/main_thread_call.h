// A function queued for the main thread through the core's queue.
#pragma once

#include <functional>
#include <utility>

#include "sdk/threads/main_thread_callback.h"

namespace tlyn_shell {

class main_thread_call : public main_thread_callback {
public:
    explicit main_thread_call(std::function<void()> run) : m_run(std::move(run)) {}
    void callback_run() override { m_run(); }

private:
    std::function<void()> m_run;
};

// Queues run for the main thread; any thread.
inline void queue_main_thread(std::function<void()> run) {
    main_thread_callback_add(new service_impl_t<main_thread_call>(std::move(run)));
}

} // namespace tlyn_shell
