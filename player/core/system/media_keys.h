// Multimedia keys: application commands from the windows (the hidden window,
// the main window) become main-menu commands queued for the main thread,
// each press once even when the desktop delivers it twice.
#pragma once

#include <cstdint>
#include <functional>

namespace tlyn_core {

// Handles the application command of a WM_APPCOMMAND lparam: false when the
// setting "ui.appCommand.global" is off or the command is not a media
// command (volume keys and the rest are left to the caller); otherwise true,
// with the command queued unless it repeats the last one within 50 ms. Main
// thread.
bool media_key_command(uint32_t param);

// The millisecond tick count the repeat filter reads (monotonic, wrapping at
// 32 bits); null restores the system clock. For tests. Main thread.
void set_media_key_clock(std::function<uint32_t()> now);

} // namespace tlyn_core
