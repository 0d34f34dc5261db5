// The main-thread callback queue and the hidden window that drains it.
#pragma once

#include <cstdint>

#include "platform/system/main_loop.h"
#include "sdk/threads/main_thread_callback.h"

namespace tlyn_core {

// Posted to the hidden window to make it drain the queue; it acts only when
// both parameters carry the two values below.
inline constexpr uint32_t WM_MAIN_THREAD_WAKEUP = platform::WM_USER + 177; // 1201
inline constexpr uintptr_t main_thread_wakeup_wparam = 0x4D544342;
inline constexpr intptr_t main_thread_wakeup_lparam = 0x57414B45;
// Sent to the hidden window to run the waiting synchronous calls.
inline constexpr uint32_t WM_MAIN_THREAD_SYNC = platform::WM_USER + 178; // 1202
// A desktop setting changed; with the text below as lParam, the colour set
// (light or dark scheme), which the hidden window passes on to the one
// user-interface configuration manager.
inline constexpr uint32_t WM_SETTINGCHANGE = 0x001A;
inline constexpr const char* color_set_setting = "ImmersiveColorSet";

inline constexpr const char* main_thread_window_class = "{53229DFC-A273-45cd-A3A4-161FA9FC6414}";
inline constexpr const char* main_thread_window_title = "uninteresting";

// Queues the callback (the queue keeps the reference until it has run) and
// makes sure one wake-up is on its way to the hidden window. Never takes a
// kernel lock on the way in; at most one wake-up is outstanding however many
// callbacks are queued. Any thread.
void queue_main_thread_callback(service_ptr_t<main_thread_callback> callback);

// Runs queued callbacks in queue order. With drain_all false only as many as
// were queued when it started, so callbacks queued by callbacks wait for the
// next run; with drain_all true until the queue is empty. An exception from a
// callback leaves the function; that callback is already off the queue.
// Main thread.
void run_main_thread_callbacks(bool drain_all);

// Creates the hidden window in the calling thread's message loop (which must
// exist: std::logic_error otherwise). Main thread.
void create_main_thread_window();
// Destroys it; later wake-ups fail and leave their callbacks queued. Main
// thread.
void destroy_main_thread_window();
// Empty while there is no hidden window. Any thread.
platform::window_handle main_thread_window();

class main_thread_callback_backend {
public:
    // Runs the callback on the main thread and returns when it has run,
    // rethrowing here whatever it threw. On the main thread it runs at once;
    // elsewhere the caller waits for the hidden window to run it. The fatal
    // check when the main thread never ran it (the hidden window is gone).
    // Any thread.
    static void g_run_synchronously(service_ptr_t<main_thread_callback> callback);
};

// The start-up step that brings up the hidden window. Ending it runs every
// queued callback, then destroys the window. Main thread.
class main_thread_callback_init_scope {
public:
    main_thread_callback_init_scope();
    ~main_thread_callback_init_scope();
    main_thread_callback_init_scope(const main_thread_callback_init_scope&) = delete;
    main_thread_callback_init_scope& operator=(const main_thread_callback_init_scope&) = delete;
};

} // namespace tlyn_core
