// The program's run state that the main loop and the exit request share: the
// main loop's quit record, the shutting-down and exit-requested flags, and
// the main window that the exit request posts to.
#pragma once

#include "platform/system/main_loop.h"

namespace tlyn_core {

// Written and read by app_mainloop and request_exit. Main thread.
struct app_mainloop_state {
    int quit_requested = 0;
    // What app_mainloop returns when it ends because quit_requested was set.
    int exit_code = 0;
    bool quit_message_received = false;
    // The wparam of the WM_QUIT that ended the loop.
    int quit_message_code = 0;
};

// The program's one record.
app_mainloop_state& g_app_mainloop_state();

// Set on the main thread, never cleared; read from any thread.
bool is_shutting_down();
bool is_exit_requested();
// Both flags at once: the exit request and the exit-callback runner do this.
void set_shutting_down();

// The main window, empty while there is none. Set on the main thread when the
// user interface creates or destroys it; read from any thread.
platform::window_handle main_window();
void set_main_window(platform::window_handle window);

// Asks the program to end: sets both flags, posts WM_QUIT with the code to
// the main window (or to the thread's loop when there is none) and, unless a
// quit was already requested, records the exit code and the quit request.
// The main loop leaves after the message it is dispatching. Main thread.
void request_exit(int code = 0);

} // namespace tlyn_core
