// Shortcut entries with the global flag work while another program has the
// focus: each distinct key of such entries is grabbed on the desktop through
// the window layer's backend, for a hidden window of its own, and a press
// runs the ordinary key dispatch later from the main loop.
//
// Main thread only; every operation checks it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/core/types.h"

namespace tlyn_shell {

struct hotkey_registration {
    // The grab's identifier, or -1 while the key is not grabbed.
    int32_t id = -1;
    // Virtual key and the Shift, Ctrl, Alt and Win bits; never the global
    // flag.
    int32_t key = 0;
    // How many global table entries asked for this key since the list was
    // last cleared.
    int32_t count = 0;
};

// Identifiers lie below this.
inline constexpr int32_t hotkey_id_limit = 0xC000;
// The private message a press becomes, posted to the hidden window.
inline constexpr ui::UINT hotkey_run_message = 0x0407;
// The message a press arrives as, wParam the identifier.
inline constexpr ui::UINT hotkey_press_message = 0x0312;
// lParam of hotkey_run_message: how the window knows its own posts.
inline constexpr ui::LPARAM hotkey_marker = 0x544C5948; // "TLYH"

// Drops every grab, empties the list and grabs the global keys of the
// shortcut table again, in table order. Individual refusals are ignored.
void reregister_global_hotkeys();
// Counts the key in and grabs it unless it is held already; false when the
// window system refuses it (no retry until the next re-registration). The
// hidden window is made on first use; its creation failing throws.
bool register_global_hotkey(uint32_t key);

// The list as it is now, in order.
const std::vector<hotkey_registration>& global_hotkey_registrations();
// The hidden window, or null before the first registration.
ui::HWND global_hotkey_window_handle();
// The process's exit handler, set once the hidden window exists: frees the
// list and unregisters the window class, which the window system refuses
// while the window is still there; either way the class is forgotten. Main
// thread.
void global_hotkeys_exit();
// Forgets the list and destroys the window (while it is one of the calling
// thread's) without releasing any grab: for tests that start a new run on a
// new thread state and leave no window behind.
void global_hotkeys_forget();

} // namespace tlyn_shell
