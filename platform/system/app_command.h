// Application commands: the message that carries a multimedia key's meaning
// to the windows, and the one table that turns the desktop's media keys
// (X keysyms) into its command numbers. Any thread.
#pragma once

#include <cstdint>

namespace platform {

// lparam: the command number in bits 16 to 27, as app_command_lparam makes.
inline constexpr uint32_t WM_APPCOMMAND = 0x0319;

// The application-command number of a media or volume keysym; 0 for any
// other key.
uint32_t app_command_from_keysym(uint32_t keysym);

// The WM_APPCOMMAND lparam of a command from a key (no device or key-state
// bits).
inline intptr_t app_command_lparam(uint32_t command) {
    return static_cast<intptr_t>((command & 0xFFF) << 16);
}

} // namespace platform
