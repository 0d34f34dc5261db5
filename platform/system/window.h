// Window objects: a procedure that receives the system's messages, reached
// through a handle from any thread. Windows have no screen presence here; the
// user interface decides later how they are shown.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/system/main_loop.h"

namespace platform {

class window {
public:
    using procedure = std::function<intptr_t(window& self, uint32_t id, uintptr_t wparam, intptr_t lparam)>;

    // Owner thread: the thread of the loop. Creates the window in the calling
    // thread's loop; throws std::logic_error when the thread has none.
    window(procedure proc, std::string class_name = {}, std::string title = {}, window_handle parent = {});
    // Destroys the window when it still exists.
    ~window();
    window(const window&) = delete;
    window& operator=(const window&) = delete;

    // Owner thread. Sends WM_DESTROY to the procedure, then removes the
    // handle: later posts fail with post_result::invalid_window and later
    // sends return 0 without calling the procedure. Does nothing the second
    // time.
    void destroy();

    window_handle handle() const { return handle_; }
    window_handle parent() const { return parent_; }
    const std::string& class_name() const { return class_name_; }
    const std::string& title() const { return title_; }

    // The keyboard navigation of a dialog: called by is_dialog_message for
    // messages aimed at this window or its descendants; returns true when it
    // consumed the message. Owner thread.
    void set_dialog_handler(std::function<bool(const message&)> handler) {
        dialog_handler_ = std::move(handler);
    }

    // Calls the procedure directly. Owner thread.
    intptr_t call(uint32_t id, uintptr_t wparam, intptr_t lparam) { return proc_(*this, id, wparam, lparam); }

private:
    friend bool is_dialog_message(window_handle dialog, const message& msg);

    procedure proc_;
    std::string class_name_;
    std::string title_;
    window_handle parent_;
    window_handle handle_;
    message_loop* loop_;
    std::function<bool(const message&)> dialog_handler_;
};

// The default processing of messages a procedure does not handle.
intptr_t def_window_proc(window& self, uint32_t id, uintptr_t wparam, intptr_t lparam);

// Any thread. Queues the message for the window's loop and returns at once.
post_result post_message(window_handle target, uint32_t id, uintptr_t wparam, intptr_t lparam);

// Any thread. Runs the window's procedure on its loop's thread and returns
// its result: directly on that thread; from another thread the message is
// queued for the owner and the caller waits until it has been handled,
// handling messages sent to its own loop meanwhile. An exception thrown by
// the procedure is rethrown here. Returns 0 without running anything when the
// window does not exist or goes away before the owner gets to it; handled
// (when given) tells the two cases apart.
intptr_t send_message(window_handle target, uint32_t id, uintptr_t wparam, intptr_t lparam,
                      bool* handled = nullptr);

// Any thread.
bool is_window(window_handle target);

// Owner thread of the dialog. Offers the message to the dialog's handler when
// it is aimed at the dialog or one of its descendants.
bool is_dialog_message(window_handle dialog, const message& msg);

namespace detail {
// Owner thread: calls the procedure of a live window of the calling thread.
// Returns false, leaving result alone, when there is no such window.
bool call_window(window_handle target, uint32_t id, uintptr_t wparam, intptr_t lparam, intptr_t& result);
// Forgets every window of a loop that is ending.
void forget_windows(const message_loop* loop);
} // namespace detail

} // namespace platform
