// The main thread's message loop: idle handlers, message filters, modeless
// dialogs and the main-thread callbacks run after every message.
#pragma once

#include <cstdint>

#include "platform/system/main_loop.h"
#include "player/core/startup/app_state.h"
#include "sdk/threads/message_loop.h"

namespace tlyn_core {

// Runs the main thread's loop (platform::message_loop::current(), which must
// exist) until state.quit_requested is set, then returns state.exit_code; or
// until WM_QUIT is taken, which is posted again so that an enclosing loop
// ends too, recorded in state, and answered with -1. Exceptions of filters,
// idle handlers, window procedures and main-thread callbacks leave the loop.
// Main thread (the fatal check elsewhere), never inside no_modal_ops_scope.
int app_mainloop(app_mainloop_state& state);

// Offers the message to the filters of its range and to the modeless dialogs,
// and translates (ui::TranslateMessage) and dispatches it when none consumed
// it. While the program shuts down, filters and dialogs are skipped. Main
// thread.
void pretranslate_message(platform::message& msg);

// The registry's operations for the core's own use; main thread only (the
// fatal check elsewhere). The services message_loop_registry and
// modeless_dialog_registry forward to them.
void add_message_filter(message_filter* filter, uint32_t lowest, uint32_t highest);
void remove_message_filter(message_filter* filter);
void add_idle_handler(idle_hook* handler);
void remove_idle_handler(idle_hook* handler);
void add_modeless_dialog(platform::window_handle window);
void remove_modeless_dialog(platform::window_handle window);

// Marks code inside which no message loop may run (dispatching playback and
// playlist notifications, say): a loop iteration there is the fatal check.
// Nests; main thread.
class no_modal_ops_scope {
public:
    no_modal_ops_scope();
    ~no_modal_ops_scope();
    no_modal_ops_scope(const no_modal_ops_scope&) = delete;
    no_modal_ops_scope& operator=(const no_modal_ops_scope&) = delete;

    // The fatal check off the main thread or inside a scope.
    static void g_check();

private:
    bool m_previous;
};

} // namespace tlyn_core
