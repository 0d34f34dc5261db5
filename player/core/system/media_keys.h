// Multimedia keys: application commands from the windows (the hidden window,
// the main window) become main-menu commands queued for the main thread,
// each press once even when the desktop delivers it twice.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/system/window.h"

namespace tlyn_core {

// Handles the application command of a WM_APPCOMMAND lparam: false when the
// setting "ui.appCommand.global" is off or the command is not a media
// command (volume keys and the rest are left to the caller); otherwise true,
// with the command queued unless it repeats the last one within 50 ms. Main
// thread.
bool media_key_command(uint32_t param);

// The core's message hook of the main window, which the user-interface
// module calls first for every message of that window. WM_APPCOMMAND: while
// "ui.appCommand.local" is on, the mouse buttons' commands (back, forward,
// stop, search) become previous, next, stop and search; every other command,
// and all of them while it is off, go to media_key_command. Handled when
// either took it. WM_GETOBJECT for the client object notes, for good, that an
// accessibility client reads the windows (ui::acc::client_object_requested)
// and leaves the message to the module, as every other. Main thread.
intptr_t main_window_hook(platform::window_handle window, uint32_t message, uintptr_t wparam, intptr_t lparam,
                          bool* handled);

// The millisecond tick count the repeat filter reads (monotonic, wrapping at
// 32 bits); null restores the system clock. For tests. Main thread.
void set_media_key_clock(std::function<uint32_t()> now);

} // namespace tlyn_core
