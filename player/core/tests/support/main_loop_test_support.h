// The test program's main loop, for tests that wait for main-thread work
// (a threaded process's end, posted callbacks). Header only.
#pragma once

#include <functional>

#include "player/core/services/main_loop.h"
#include "player/core/services/main_thread_callback.h"

namespace core_test {

// The loop, made on first use, with the hidden window that wakes it for
// main-thread callbacks, made whenever there is none (a case that leaves no
// windows behind destroys it at its end). Main thread.
inline platform::message_loop& test_main_loop() {
    static platform::message_loop made;
    if (!tlyn_core::main_thread_window()) tlyn_core::create_main_thread_window();
    return made;
}

// Runs the main thread's loop until done() holds.
inline void pump_until(const std::function<bool()>& done) {
    while (!done()) {
        platform::message msg;
        if (!test_main_loop().get_message(msg)) break;
        tlyn_core::pretranslate_message(msg);
        tlyn_core::run_main_thread_callbacks(false);
    }
}

} // namespace core_test
