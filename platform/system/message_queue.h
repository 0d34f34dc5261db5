// The part of a thread's message loop that other threads reach: the posted
// messages, the sent calls waiting for the owner, and the wake-up descriptor.
// Internal to the loop and window layer.
#pragma once

#include <atomic>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/system/event.h"
#include "platform/system/main_loop.h"

namespace platform::detail {

// A message sent from another thread, waiting to be handled by the owner.
struct sent_call {
    message msg;
    intptr_t result = 0;
    bool handled = false; // the procedure ran
    std::exception_ptr error;
    // Stored (release) after the fields above, before done is set; the
    // sender loads it (acquire) once done is set, which orders the fields and
    // everything the procedure wrote before the sender's reads.
    std::atomic<bool> finished{false};
    event done{true, false};

    void finish() {
        finished.store(true, std::memory_order_release);
        done.set();
    }
    void wait_finished() {
        while (!finished.load(std::memory_order_acquire))
            done.wait_for(-1);
    }
};

// Shared between the owning loop, the window table and any poster, so that a
// post racing with the end of the loop finds it closed, never freed.
class message_queue {
public:
    explicit message_queue(std::size_t limit) : limit_(limit), owner_(std::this_thread::get_id()) {}

    std::thread::id owner() const { return owner_; }
    // The owner waits on this; readable while posts or sends wait.
    event& wake() { return wake_; }

    post_result post(const message& msg) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (closed_) return post_result::closed;
            if (posted_.size() >= limit_) return post_result::queue_full;
            posted_.push_back(msg);
        }
        wake_.set();
        return post_result::ok;
    }

    // False when the loop has ended; the call is then never handled.
    bool push_sent(const std::shared_ptr<sent_call>& call) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (closed_) return false;
            sent_.push_back(call);
        }
        wake_.set();
        return true;
    }

    std::shared_ptr<sent_call> pop_sent() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (sent_.empty()) return nullptr;
        auto call = sent_.front();
        sent_.pop_front();
        return call;
    }

    // Owner thread.
    bool take_posted(message& out, bool remove) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (posted_.empty()) return false;
        out = posted_.front();
        if (remove) posted_.pop_front();
        return true;
    }

    bool has_posted(window_handle window, uint32_t id, uintptr_t wparam) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const message& m : posted_)
            if (m.window == window && m.id == id && m.wparam == wparam) return true;
        return false;
    }

    void close() {
        std::deque<std::shared_ptr<sent_call>> abandoned;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
            posted_.clear();
            abandoned.swap(sent_);
        }
        for (auto& call : abandoned)
            call->finish();
    }

    // Owner thread only: the quit message marked by post_quit_message.
    bool quit_pending = false;
    int quit_code = 0;

private:
    const std::size_t limit_;
    const std::thread::id owner_;
    event wake_{true, false};
    std::mutex mutex_; // guards posted_, sent_ and closed_
    std::deque<message> posted_;
    std::deque<std::shared_ptr<sent_call>> sent_;
    bool closed_ = false;
};

} // namespace platform::detail
