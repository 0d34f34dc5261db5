// Tasks for a thread's loop from other threads.
#include "platform/ui/backend/gtk/thread_tasks.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/system/main_loop.h"

namespace ui::gtk {

std::shared_ptr<thread_tasks> thread_tasks::for_this_thread() {
    platform::message_loop* loop = platform::message_loop::current();
    if (!loop) throw std::logic_error("tasks go to the thread of a message loop");
    std::shared_ptr<thread_tasks> t(new thread_tasks);
    // Non-blocking, so that the read in run_waiting cannot hang the loop when the counter is
    // already zero. The descriptor is not passed on to programs the process executes.
    t->fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (t->fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    // The loop holds the tasks only weakly: they go with their last holder.
    std::weak_ptr<thread_tasks> weak = t;
    // The locked pointer also keeps the object alive through run_waiting, even if a task drops the
    // last other holder.
    loop->watch_descriptor(t->fd_, EPOLLIN, [weak](uint32_t) {
        if (std::shared_ptr<thread_tasks> self = weak.lock()) self->run_waiting();
    });
    return t;
}

thread_tasks::~thread_tasks() {
    if (fd_ >= 0) ::close(fd_);
}

bool thread_tasks::post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) return false;
        waiting_.push_back(std::move(task));
    }
    // The task is queued before the wake-up, so the owner finds it. Three posts before a wake
    // simply add up to a count of 3, which one read clears.
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
    return true;
}

void thread_tasks::close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) return;
        closed_ = true;
        waiting_.clear();
    }
    // Only the watch ends here. The descriptor stays open until the destructor, so a post that
    // passed the closed_ check just before still writes to a valid one.
    if (platform::message_loop* loop = platform::message_loop::current()) loop->unwatch_descriptor(fd_);
}

void thread_tasks::run_waiting() {
    uint64_t count;
    // The counter is cleared before the queue is drained: a post arriving later raises it again
    // and wakes the loop once more.
    [[maybe_unused]] ssize_t n = ::read(fd_, &count, sizeof count);
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (closed_ || waiting_.empty()) return;
            next = std::move(waiting_.front());
            waiting_.pop_front();
        }
        // Run without the lock, so a task may itself call post or close. Closing takes effect
        // before the next task, since closed_ is checked on each turn.
        next();
    }
}

} // namespace ui::gtk
