/*
 * Runs a thread's message loop on one epoll set that holds the queue's wake event, a timerfd per
 * timer and the watched descriptors. Looking for a message first answers calls sent to this loop,
 * then hands out posted messages, a pending quit and last what the source generates. Due timers
 * become posted WM_TIMER messages, while watched descriptors run their handlers straight away.
 * Timers, watches and the source are kept without a lock, so they belong to the loop's own thread;
 * post goes through the queue.
 */
#include "platform/system/main_loop.h"

#include <cerrno>
#include <cmath>
#include <stdexcept>
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <system_error>
#include <unistd.h>

#include "platform/system/message_queue.h"
#include "platform/system/window.h"

namespace platform {

namespace {

thread_local message_loop* t_current = nullptr;

// Key of the queue's wake event in the epoll set. The keys that next_key_ gives to timers and
// watches must differ from it, or collect_ready would skip them.
constexpr uint64_t wake_key = 0;

[[noreturn]] void throw_errno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

} // namespace

message_loop::message_loop(std::size_t queue_limit) {
    if (t_current) throw std::logic_error("this thread already has a message loop");
    queue_ = std::make_shared<detail::message_queue>(queue_limit);
    epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (epoll_fd_ < 0) throw_errno("epoll_create1");
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = wake_key;
    if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, queue_->wake().fd(), &ev) != 0) {
        // The destructor does not run when the constructor throws, so the descriptor is closed
        // here; errno is saved first because close may change it.
        int err = errno;
        ::close(epoll_fd_);
        throw std::system_error(err, std::generic_category(), "epoll_ctl");
    }
    // Set last, so that a constructor that throws leaves the thread free to make another loop.
    t_current = this;
}

message_loop::~message_loop() {
    queue_->close();
    detail::forget_windows(this);
    // Before the descriptors go: the source may unwatch its own.
    source_.reset();
    for (auto& [key, t] : timers_)
        ::close(t.fd);
    ::close(epoll_fd_);
    if (t_current == this) t_current = nullptr;
}

message_loop* message_loop::current() {
    return t_current;
}

post_result message_loop::post(const message& msg) {
    return queue_->post(msg);
}

void message_loop::post_quit_message(int exit_code) {
    // A flag rather than a queued message: take_posted makes WM_QUIT from it once the queue has
    // nothing to give, so messages already posted are delivered first.
    queue_->quit_pending = true;
    queue_->quit_code = exit_code;
}

void post_quit_message(int exit_code) {
    if (message_loop* loop = message_loop::current()) loop->post_quit_message(exit_code);
}

void message_loop::handle_sent_messages() {
    while (auto call = queue_->pop_sent()) {
        try {
            call->handled = detail::call_window(call->msg.window, call->msg.id, call->msg.wparam,
                                                call->msg.lparam, call->result);
        } catch (...) {
            // The sender rethrows it on its own thread.
            call->handled = true;
            call->error = std::current_exception();
        }
        call->finish();
    }
}

bool message_loop::take_posted(message& out, bool remove) {
    if (queue_->take_posted(out, remove)) return true;
    if (!queue_->quit_pending) return false;
    out = message{window_handle{}, WM_QUIT, static_cast<uintptr_t>(queue_->quit_code), 0};
    // A look that does not remove leaves the quit pending for the get_message that ends the loop.
    if (remove) queue_->quit_pending = false;
    return true;
}

bool message_loop::take_generated(message& out, bool remove) {
    return source_ && source_->next(out, remove);
}

void message_loop::set_source(std::unique_ptr<message_source> source) {
    // Moved out first: the old source may unwatch descriptors as it goes.
    std::unique_ptr<message_source> old = std::move(source_);
    old.reset();
    source_ = std::move(source);
}

bool message_loop::get_message(message& out) {
    for (;;) {
        // Cleared before looking, so that a post made after the look is seen
        // by the wait below.
        queue_->wake().reset();
        handle_sent_messages();
        if (take_posted(out, true)) return out.id != WM_QUIT;
        if (take_generated(out, true)) return true;
        collect_ready(-1);
    }
}

bool message_loop::peek_message(message& out, bool remove) {
    queue_->wake().reset();
    handle_sent_messages();
    // Timers that are due are posted before the look, so this same call can find them.
    collect_ready(0);
    return take_posted(out, remove) || take_generated(out, remove);
}

intptr_t message_loop::dispatch_message(const message& msg) {
    intptr_t result = 0;
    if (msg.window) detail::call_window(msg.window, msg.id, msg.wparam, msg.lparam, result);
    return result;
}

void message_loop::collect_ready(int timeout_ms) {
    epoll_event events[16];
    int n = ::epoll_wait(epoll_fd_, events, 16, timeout_ms);
    if (n < 0) {
        if (errno == EINTR) return;
        throw_errno("epoll_wait");
    }
    for (int i = 0; i < n; ++i) {
        const uint64_t key = events[i].data.u64;
        if (key == wake_key) continue; // the caller looks at the queue next
        if (auto t = timers_.find(key); t != timers_.end()) {
            uint64_t expirations;
            // The read also makes the descriptor quiet again. It yields no count when a handler
            // earlier in this batch set the timer anew, and then no message is posted.
            if (::read(t->second.fd, &expirations, sizeof expirations) != sizeof expirations) continue;
            // Ticks that pass while one WM_TIMER waits are merged into it.
            const timer& tm = t->second;
            if (!queue_->has_posted(tm.window, WM_TIMER, tm.id)) {
                post(message{tm.window, WM_TIMER, tm.id, 0});
            }
            continue;
        }
        // A handler may unwatch this or another descriptor, so each one is
        // looked up again and run from a copy.
        if (auto w = watched_.find(key); w != watched_.end()) {
            auto handler = w->second.handler;
            handler(events[i].events);
        }
    }
}

void message_loop::set_timer(window_handle window, uintptr_t id, double interval_seconds) {
    int fd = -1;
    // A timer with the same window and id keeps its descriptor and is only given the new interval.
    for (auto& [key, t] : timers_) {
        if (t.window == window && t.id == id) fd = t.fd;
    }
    if (fd < 0) {
        fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
        if (fd < 0) throw_errno("timerfd_create");
        // The key is a counter, not the descriptor: the kernel reuses descriptor numbers, and an
        // event already collected for a killed timer must not match a newer one.
        const uint64_t key = next_key_++;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = key;
        if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev) != 0) {
            int err = errno;
            ::close(fd);
            throw std::system_error(err, std::generic_category(), "epoll_ctl");
        }
        timers_.emplace(key, timer{fd, window, id});
    }
    // A zero interval would disarm the timer; the shortest one is 1 ms.
    double seconds = std::isfinite(interval_seconds) && interval_seconds > 0.001 ? interval_seconds : 0.001;
    // 1.5 s becomes 1 s and 500000000 ns. NaN, infinite, zero and negative intervals have become 1
    // ms by now.
    itimerspec when{};
    when.it_interval.tv_sec = static_cast<time_t>(seconds);
    when.it_interval.tv_nsec = static_cast<long>((seconds - std::floor(seconds)) * 1e9);
    when.it_value = when.it_interval;
    ::timerfd_settime(fd, 0, &when, nullptr);
}

// A WM_TIMER already posted stays in the queue; only the timer itself goes.
void message_loop::kill_timer(window_handle window, uintptr_t id) {
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->second.window == window && it->second.id == id) {
            ::close(it->second.fd); // also leaves the epoll set
            timers_.erase(it);
            return;
        }
    }
}

void message_loop::kill_timers(window_handle window) {
    std::erase_if(timers_, [&](const auto& entry) {
        if (entry.second.window != window) return false;
        ::close(entry.second.fd);
        return true;
    });
}

void message_loop::watch_descriptor(int fd, uint32_t events, std::function<void(uint32_t)> handler) {
    // A descriptor has one handler at a time, so a new watch replaces the old one. If epoll_ctl
    // then fails, fd is left unwatched.
    unwatch_descriptor(fd);
    const uint64_t key = next_key_++;
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = key;
    if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev) != 0) throw_errno("epoll_ctl");
    watched_.emplace(key, watched{fd, std::move(handler)});
}

// Does nothing for a descriptor that is not watched, which lets watch_descriptor call it each
// time. fd itself is not closed.
void message_loop::unwatch_descriptor(int fd) {
    for (auto it = watched_.begin(); it != watched_.end(); ++it) {
        if (it->second.fd == fd) {
            ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
            watched_.erase(it);
            return;
        }
    }
}

} // namespace platform
