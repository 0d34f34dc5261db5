/*
 * Keeps the quit record, built on first use, and atomics that other threads may read. request_exit
 * ties them together: it raises both flags, posts WM_QUIT, then fills the record.
 */
#include "player/core/startup/app_state.h"

#include <atomic>

#include "platform/system/window.h"

namespace tlyn_core {

namespace {

// Single words written on the main thread and read by any thread through the
// core API object.
std::atomic<bool> g_shutting_down{false};
std::atomic<bool> g_exit_requested{false};
std::atomic<uint64_t> g_main_window{0};

} // namespace

app_mainloop_state& g_app_mainloop_state() {
    static app_mainloop_state state;
    return state;
}

bool is_shutting_down() {
    return g_shutting_down.load(std::memory_order_acquire);
}
bool is_exit_requested() {
    return g_exit_requested.load(std::memory_order_acquire);
}

void set_shutting_down() {
    // Two separate stores: a reader may briefly see the first flag without the second.
    g_shutting_down.store(true, std::memory_order_release);
    g_exit_requested.store(true, std::memory_order_release);
}

platform::window_handle main_window() {
    return platform::window_handle{g_main_window.load()};
}
void set_main_window(platform::window_handle window) {
    g_main_window.store(window.value);
}

void request_exit(int code) {
    set_shutting_down();
    const platform::window_handle window = main_window();
    if (!window || platform::post_message(window, platform::WM_QUIT, static_cast<uintptr_t>(code), 0) !=
                       platform::post_result::ok) {
        platform::post_quit_message(code);
    }
    app_mainloop_state& state = g_app_mainloop_state();
    // The first request wins: after request_exit(0), request_exit(3) posts another WM_QUIT, but
    // exit_code stays 0.
    if (!state.quit_requested) {
        state.exit_code = code;
        state.quit_requested = 1;
    }
}

} // namespace tlyn_core
