// Core services that SDK code calls and tests stand in for: the background
// task counter, the main-thread queue (held until the test runs it, as the
// main loop would) and a console that keeps its lines. Header only.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/service/abort_callback.h"
#include "sdk/threads/async_task_manager.h"
#include "sdk/service/console.h"
#include "sdk/threads/main_thread_callback.h"
#include "sdk/service/service.h"
#include "sdk/testing/main_thread_fakes.h"

namespace sdk_test {

// Counts the tokens of running background tasks.
class counting_task_manager : public async_task_manager {
public:
    tamberlyne_io::abort_callback& get_shutdown_abort() override { return m_shutdown; }
    service_ptr acquire() override {
        std::lock_guard g(m_lock);
        ++m_running;
        return new service_impl_t<token>(this);
    }

    int running() {
        std::lock_guard g(m_lock);
        return m_running;
    }
    // Waits until no task runs; false when that has not happened within the
    // time (a generous bound for a hang, not a timing check).
    bool wait_idle(std::chrono::seconds limit = std::chrono::seconds(60)) {
        std::unique_lock g(m_lock);
        return m_idle.wait_for(g, limit, [&] { return m_running == 0; });
    }

private:
    class token : public service_base {
    public:
        explicit token(counting_task_manager* owner) : m_owner(owner) {}
        ~token() {
            std::lock_guard g(m_owner->m_lock);
            if (--m_owner->m_running == 0) m_owner->m_idle.notify_all();
        }

    private:
        counting_task_manager* m_owner;
    };

    tamberlyne_io::abort_callback_impl m_shutdown;
    std::mutex m_lock; // guards m_running
    std::condition_variable m_idle;
    int m_running = 0;
};

using tam_testing::held_queue;

// Keeps every line printed to the console.
class recording_console : public console_sink {
public:
    void print(const char* text, std::ptrdiff_t length) override {
        std::lock_guard g(m_lock);
        m_lines.push_back(length < 0 ? std::string(text)
                                     : std::string(text, static_cast<std::size_t>(length)));
    }
    std::vector<std::string> lines() {
        std::lock_guard g(m_lock);
        return m_lines;
    }
    void clear() {
        std::lock_guard g(m_lock);
        m_lines.clear();
    }

private:
    std::mutex m_lock; // guards m_lines
    std::vector<std::string> m_lines;
};

} // namespace sdk_test
