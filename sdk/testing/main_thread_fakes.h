// The main thread's queue and timers for tests that run the main thread's
// work by hand: posted callbacks wait until the test runs them, timers fire
// when the test says so. Header only.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "sdk/threads/main_thread_callback.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/threads/main_thread_timer.h"

namespace tam_testing {

// A service object whose references the test holds; it is deleted with the
// last one.
class counted_object : public service_base {
public:
    virtual ~counted_object() = default;
    int add_ref() noexcept override { return ++m_refs; }
    int release() noexcept override {
        const int left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    bool service_query(service_ptr&, const GUID&) override { return false; }

private:
    std::atomic<int> m_refs{0};
};

// Holds posted callbacks, from any thread, until the test runs them.
class held_queue : public main_thread_queue {
public:
    void queue_main_thread_callback(service_ptr_t<main_thread_callback> callback) override {
        std::lock_guard g(m_lock);
        m_queue.push_back(std::move(callback));
    }
    std::size_t size() {
        std::lock_guard g(m_lock);
        return m_queue.size();
    }
    // Runs callbacks, those they post included, until none is left.
    void run_all() {
        for (;;) {
            service_ptr_t<main_thread_callback> next;
            {
                std::lock_guard g(m_lock);
                if (m_queue.empty()) return;
                next = std::move(m_queue.front());
                m_queue.pop_front();
            }
            next->callback_run();
        }
    }

private:
    std::mutex m_lock; // guards m_queue
    std::deque<service_ptr_t<main_thread_callback>> m_queue;
};

// Timers that run when the test says so. Main thread.
class manual_timers : public main_thread_timer_service {
public:
    struct timer {
        double seconds;
        completion_notify::ptr callback;
        std::shared_ptr<bool> alive;
    };

    service_ptr add_timer(double seconds, const completion_notify::ptr& callback) override {
        auto alive = std::make_shared<bool>(true);
        timers.push_back({seconds, callback, alive});
        return service_ptr(new handle(alive));
    }
    // Timers whose handle still lives.
    std::size_t armed() const {
        std::size_t n = 0;
        for (const timer& t : timers)
            if (*t.alive) ++n;
        return n;
    }
    // Fires every live timer once.
    void fire() {
        const std::vector<timer> now = timers;
        for (const timer& t : now)
            if (*t.alive) t.callback->on_completion(0);
    }
    std::vector<timer> timers;

private:
    // Stops its timer with its last reference.
    class handle final : public counted_object {
    public:
        explicit handle(std::shared_ptr<bool> alive) : m_alive(std::move(alive)) {}
        ~handle() override { *m_alive = false; }

    private:
        std::shared_ptr<bool> m_alive;
    };
};

} // namespace tam_testing
