// Work handed to one thread's loop from other threads: each task runs on the
// owner thread, from inside its loop's wait (an eventfd watched by the
// loop wakes it), in the order posted.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace ui::gtk {

class thread_tasks {
public:
    // Owner thread, whose loop must exist. Throws std::system_error when the
    // eventfd cannot be made.
    static std::shared_ptr<thread_tasks> for_this_thread();
    ~thread_tasks();
    thread_tasks(const thread_tasks&) = delete;
    thread_tasks& operator=(const thread_tasks&) = delete;

    // Any thread. False, dropping the task, once the owner closed.
    bool post(std::function<void()> task);
    // Owner thread: runs no more tasks, drops those waiting, and stops
    // watching; later posts fail.
    void close();

private:
    thread_tasks() = default;
    void run_waiting();

    std::mutex mutex_; // guards waiting_ and closed_, which posters and the owner share
    std::deque<std::function<void()>> waiting_;
    bool closed_ = false;
    int fd_ = -1;
};

} // namespace ui::gtk
