// The thread message loop: posted and sent window messages, WM_QUIT, timers on
// timerfd and watched descriptors, all waited for with one epoll descriptor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace platform {

// Message numbers of the system that the loop and its users rely on.
inline constexpr uint32_t WM_NULL = 0x0000;
inline constexpr uint32_t WM_DESTROY = 0x0002;
inline constexpr uint32_t WM_PAINT = 0x000F;
inline constexpr uint32_t WM_QUIT = 0x0012;
inline constexpr uint32_t WM_NCMOUSEMOVE = 0x00A0;
inline constexpr uint32_t WM_KEYDOWN = 0x0100;
inline constexpr uint32_t WM_TIMER = 0x0113;
inline constexpr uint32_t WM_SYSTIMER = 0x0118; // the caret-blink timer
inline constexpr uint32_t WM_MOUSEMOVE = 0x0200;
inline constexpr uint32_t WM_USER = 0x0400;

// Names a window; stays unique for the life of the process, so a handle of a
// destroyed window never reaches a newer one. Zero is no window.
struct window_handle {
    uint64_t value = 0;
    explicit operator bool() const { return value != 0; }
    friend bool operator==(window_handle, window_handle) = default;
};

struct message {
    window_handle window; // empty for thread messages such as WM_QUIT
    uint32_t id = WM_NULL;
    uintptr_t wparam = 0;
    intptr_t lparam = 0;
};

enum class post_result {
    ok,
    invalid_window, // no such window (never created or destroyed)
    queue_full,     // the owner's queue holds its limit of posted messages
    closed,         // the owner's loop has ended
};

namespace detail {
class message_queue;
}

// Messages a loop makes up instead of taking them from its queue (input,
// painting, timers of a window layer). A loop asks its source once its posted
// messages are taken and no quit is pending. Owner thread of the loop.
class message_source {
public:
    virtual ~message_source() = default;
    // The next generated message, or false when none is due now. With remove
    // false nothing may change: the same message is expected again.
    virtual bool next(message& out, bool remove) = 0;
};

// One per thread that owns windows, created by that thread and used only by it
// except where noted. Loops nest: a dispatched message may run get_message
// again until it takes WM_QUIT.
class message_loop {
public:
    // Makes this the calling thread's loop. A thread has at most one loop:
    // throws std::logic_error when it already has one, std::system_error when
    // the descriptors cannot be made. queue_limit bounds the posted messages
    // not yet taken.
    explicit message_loop(std::size_t queue_limit = 10000);
    // Ends the loop: later posts fail with post_result::closed, waiting
    // senders are released with the message not handled, and the windows of
    // this loop are forgotten (their procedures see no WM_DESTROY).
    ~message_loop();
    message_loop(const message_loop&) = delete;
    message_loop& operator=(const message_loop&) = delete;

    // The calling thread's loop, or null.
    static message_loop* current();

    // Waits for the next message. Messages sent from other threads are
    // handled inside the wait. Returns false, with out holding WM_QUIT and
    // the exit code in wparam, when the quit message is taken: either a
    // posted WM_QUIT or, once the queue is empty, post_quit_message's.
    bool get_message(message& out);
    // Like get_message without waiting; returns false when nothing is there.
    // With remove false the message stays queued.
    bool peek_message(message& out, bool remove);
    // Calls the target window's procedure and returns its result; messages
    // for windows that are gone, and thread messages, are dropped (0).
    // Exceptions from the procedure pass to the caller.
    intptr_t dispatch_message(const message& msg);
    // Marks the quit message, taken once the queue has become empty.
    void post_quit_message(int exit_code);

    // Any thread. Posts a message to this loop's queue.
    post_result post(const message& msg);

    // A repeating timer of a window of this loop: WM_TIMER with wparam = id
    // is posted every interval, never more than one waiting at a time.
    // Setting an existing id again restarts it. Throws std::system_error when
    // no timerfd can be made.
    void set_timer(window_handle window, uintptr_t id, double interval_seconds);
    void kill_timer(window_handle window, uintptr_t id);
    void kill_timers(window_handle window);

    // Calls handler(revents) from inside get_message/peek_message whenever
    // the descriptor is ready for the epoll events asked for. The descriptor
    // stays the caller's; unwatch it before closing it. Throws
    // std::system_error when epoll refuses it.
    void watch_descriptor(int fd, uint32_t events, std::function<void(uint32_t revents)> handler);
    void unwatch_descriptor(int fd);

    // Runs the calls sent by other threads that are waiting; used by a
    // sender that waits for another thread while its own thread has a loop.
    void handle_sent_messages();

    // Installs the source of generated messages (replacing and destroying any
    // earlier one; null removes it). The loop owns it and destroys it when it
    // ends, after its windows are forgotten. Owner thread.
    void set_source(std::unique_ptr<message_source> source);
    message_source* source() const { return source_.get(); }

    const std::shared_ptr<detail::message_queue>& queue() const { return queue_; }

private:
    void collect_ready(int timeout_ms);
    bool take_posted(message& out, bool remove);
    bool take_generated(message& out, bool remove);

    struct timer {
        int fd;
        window_handle window;
        uintptr_t id;
    };
    struct watched {
        int fd;
        std::function<void(uint32_t)> handler;
    };

    std::shared_ptr<detail::message_queue> queue_;
    int epoll_fd_ = -1;
    uint64_t next_key_ = 1; // epoll data of timers and descriptors; 0 is the wake-up
    std::map<uint64_t, timer> timers_;
    std::map<uint64_t, watched> watched_;
    std::unique_ptr<message_source> source_;
};

// Posts WM_QUIT to the calling thread's loop (see post_quit_message); does
// nothing on a thread without a loop.
void post_quit_message(int exit_code);

} // namespace platform
