#include "platform/system/window.h"

#include <mutex>
#include <poll.h>
#include <stdexcept>
#include <unordered_map>

#include "platform/system/message_queue.h"

namespace platform {

namespace {

struct window_entry {
    window* object;
    const message_loop* loop;
    std::shared_ptr<detail::message_queue> queue;
};

// Every live window of the process, so that handles can be used from any
// thread without reaching a window that is gone.
struct window_table {
    std::mutex mutex; // guards entries and next_handle
    std::unordered_map<uint64_t, window_entry> entries;
    uint64_t next_handle = 1;
};

window_table& table() {
    static window_table instance;
    return instance;
}

bool find(window_handle handle, window_entry& out) {
    window_table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.entries.find(handle.value);
    if (it == t.entries.end()) return false;
    out = it->second;
    return true;
}

// Waits for a sent call to be handled. A sender with a loop of its own keeps
// handling the calls sent to it, so two threads sending to each other do not
// wait for each other forever.
void wait_for(detail::sent_call& call) {
    message_loop* own = message_loop::current();
    if (!own) {
        call.wait_finished();
        return;
    }
    event& wake = own->queue()->wake();
    while (!call.done.is_set()) {
        pollfd fds[2] = {{call.done.fd(), POLLIN, 0}, {wake.fd(), POLLIN, 0}};
        ::poll(fds, 2, -1);
        if (fds[1].revents & POLLIN) {
            // Posted messages wait for the loop's next look at its queue;
            // clearing the wake-up here loses none of them.
            wake.reset();
            own->handle_sent_messages();
        }
    }
    call.wait_finished();
}

} // namespace

window::window(procedure proc, std::string class_name, std::string title, window_handle parent)
    : proc_(std::move(proc)), class_name_(std::move(class_name)), title_(std::move(title)), parent_(parent),
      loop_(message_loop::current()) {
    if (!loop_) throw std::logic_error("a window needs a message loop on its thread");
    window_table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    handle_ = window_handle{t.next_handle++};
    t.entries.emplace(handle_.value, window_entry{this, loop_, loop_->queue()});
}

window::~window() {
    destroy();
}

void window::destroy() {
    window_entry entry;
    if (!handle_ || !find(handle_, entry)) return; // destroyed, or its loop has ended
    proc_(*this, WM_DESTROY, 0, 0);
    loop_->kill_timers(handle_);
    window_table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.entries.erase(handle_.value);
}

intptr_t def_window_proc(window&, uint32_t, uintptr_t, intptr_t) {
    return 0;
}

post_result post_message(window_handle target, uint32_t id, uintptr_t wparam, intptr_t lparam) {
    window_entry entry;
    if (!find(target, entry)) return post_result::invalid_window;
    return entry.queue->post(message{target, id, wparam, lparam});
}

intptr_t send_message(window_handle target, uint32_t id, uintptr_t wparam, intptr_t lparam, bool* handled) {
    if (handled) *handled = false;
    window_entry entry;
    if (!find(target, entry)) return 0;
    if (entry.queue->owner() == std::this_thread::get_id()) {
        intptr_t result = 0;
        bool ran = detail::call_window(target, id, wparam, lparam, result);
        if (handled) *handled = ran;
        return result;
    }
    auto call = std::make_shared<detail::sent_call>();
    call->msg = message{target, id, wparam, lparam};
    if (!entry.queue->push_sent(call)) return 0;
    wait_for(*call);
    if (handled) *handled = call->handled;
    // Taken out of the call so that the exception lives on this thread only,
    // whichever thread lets go of the call last.
    if (std::exception_ptr error = std::move(call->error)) std::rethrow_exception(error);
    return call->result;
}

bool is_window(window_handle target) {
    window_entry entry;
    return find(target, entry);
}

bool is_dialog_message(window_handle dialog, const message& msg) {
    window_entry entry;
    if (!find(dialog, entry) || !entry.object->dialog_handler_) return false;
    // Aimed at the dialog or at a window below it.
    for (window_handle w = msg.window; w;) {
        if (w == dialog) return entry.object->dialog_handler_(msg);
        window_entry up;
        if (!find(w, up)) return false;
        // Parents are older than their children; anything else is no chain.
        window_handle parent = up.object->parent();
        if (parent.value >= w.value) return false;
        w = parent;
    }
    return false;
}

namespace detail {

bool call_window(window_handle target, uint32_t id, uintptr_t wparam, intptr_t lparam, intptr_t& result) {
    window_entry entry;
    if (!find(target, entry) || entry.queue->owner() != std::this_thread::get_id()) return false;
    result = entry.object->call(id, wparam, lparam);
    return true;
}

void forget_windows(const message_loop* loop) {
    window_table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    std::erase_if(t.entries, [&](const auto& e) { return e.second.loop == loop; });
}

} // namespace detail

} // namespace platform
