// Taking, translating, dispatching, posting and sending messages. Messages
// come in this order: messages sent from other threads, posted messages, the
// quit message of PostQuitMessage, input, WM_PAINT, WM_TIMER.
#pragma once

#include <functional>

#include "platform/system/main_loop.h"
#include "platform/ui/core/types.h"

namespace ui {

// Owner thread of the loop (std::logic_error without one). Only the whole
// queue can be read: hwnd must be null and both numbers 0, else the call
// fails (-1 for GetMessage, FALSE for PeekMessage). GetMessage returns 0 when
// it takes WM_QUIT.
BOOL GetMessage(MSG* msg, HWND hwnd, UINT first, UINT last);
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT first, UINT last, UINT remove);
// Calls the target window's chain; exceptions pass through to the caller.
LRESULT DispatchMessage(const MSG* msg);
// Posts WM_CHAR (WM_SYSCHAR with Alt) for a WM_KEYDOWN (WM_SYSKEYDOWN) of a
// window of this layer that gives a character on the keyboard layout, with
// Shift, Caps Lock and Control as the key state stands. Returns TRUE for any
// key message of such a window; ignores other windows' messages.
BOOL TranslateMessage(const MSG* msg);

// Any thread. Queues the message for the window's thread; a null window
// posts a message for the calling thread. FALSE when the window does not
// exist, its queue is full or its loop has ended.
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// Any thread. Runs the window's chain on its thread and returns the result;
// from another thread the caller waits, handling messages sent to its own
// thread meanwhile, and an exception thrown there is rethrown here. 0 when
// the window does not exist.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// Marks the quit message; taken once the posted messages are.
void PostQuitMessage(int exit_code);

// The time (clock milliseconds) and the screen position of the pointer of
// the message last taken; the position packed as two signed 16-bit numbers.
DWORD GetMessageTime();
DWORD GetMessagePos();

namespace detail {
// One turn of a modal loop run on the thread's loop. message: the next
// message is in m. idle: nothing was queued and the idle function ran
// (only when idle_ran was clear, which it then sets; a caller clears it to
// have the function run at a later wait too) and the caller checks again
// whether its loop goes on; the test driver scripts modal loops there.
// quit: the quit message came, and is posted again for the outer loop.
enum class modal_turn { message, idle, quit };
modal_turn modal_next(MSG& m, const std::function<void()>& idle, bool& idle_ran);
} // namespace detail

// Conversions between the loop's messages and this layer's.
MSG to_msg(const platform::message& m);
platform::message to_message(const MSG& m);

} // namespace ui
