// Taking, translating and dispatching messages, posting and sending them.
#include "platform/ui/core/message.h"

#include <stdexcept>

#include "platform/system/window.h"
#include "platform/ui/core/state.h"

namespace ui {

namespace {

// Throws on a thread without a loop; PostMessage with a null window asks for the loop itself
// instead, so there the same case answers FALSE.
platform::message_loop& loop() {
    platform::message_loop* l = platform::message_loop::current();
    if (!l) throw std::logic_error("windows are used on the thread of their message loop");
    return *l;
}

// Messages taken from the queue carry the time and pointer of their taking;
// generated ones have set their own.
void stamp(detail::thread_state& st, MSG* msg) {
    if (!st.generated) {
        st.message_time = static_cast<DWORD>(st.clock().now_ms());
        st.message_pos = st.backend().cursor_pos();
    }
    msg->time = st.message_time;
    msg->pt = st.message_pos;
}

// Control with a letter gives the control characters 1 to 26.
char32_t key_char(detail::thread_state& st, UINT vk) {
    // Bit 0x80 of a key's state means down, bit 0x01 toggled. With Control alone, C (67) gives 67
    // - 65 + 1 = 3.
    const bool ctrl = (st.keys[VK_CONTROL] & 0x80) != 0;
    const bool alt = (st.keys[VK_MENU] & 0x80) != 0;
    // Ctrl with a letter gives its control character; Ctrl+Enter a line
    // feed, with which a multi-line edit breaks the line where Enter alone
    // would press the dialog's default button.
    if (ctrl && !alt) return vk >= 'A' && vk <= 'Z' ? vk - 'A' + 1 : vk == VK_RETURN ? U'\n' : 0;
    // Reached with Control and Alt both down: 0 makes TranslateMessage post no character.
    if (ctrl) return 0;
    // Caps Lock counts by its toggle bit, Shift by being held down.
    return st.backend().key_char(vk, (st.keys[VK_SHIFT] & 0x80) != 0, (st.keys[VK_CAPITAL] & 0x01) != 0);
}

} // namespace

MSG to_msg(const platform::message& m) {
    MSG out;
    out.hwnd = detail::to_hwnd(m.window);
    out.message = m.id;
    out.wParam = m.wparam;
    out.lParam = m.lparam;
    return out;
}

platform::message to_message(const MSG& m) {
    return platform::message{detail::to_handle(m.hwnd), m.message, m.wParam, m.lParam};
}

BOOL GetMessage(MSG* msg, HWND hwnd, UINT first, UINT last) {
    if (!msg || hwnd || first || last) return -1;
    platform::message_loop& l = loop();
    detail::thread_state& st = detail::state();
    // Cleared before the loop is asked, because take_paint sets it when it hands out a WM_PAINT.
    // Left over from an earlier paint, it would make stamp give this message the old time and
    // position.
    st.generated = false;
    platform::message m;
    // The message is copied out even when this is false, since modal_next reads the exit code from
    // the wParam of a quit message.
    const bool more = l.get_message(m);
    *msg = to_msg(m);
    stamp(st, msg);
    return more ? TRUE : FALSE;
}

BOOL PeekMessage(MSG* msg, HWND hwnd, UINT first, UINT last, UINT remove) {
    if (!msg || hwnd || first || last) return FALSE;
    platform::message_loop& l = loop();
    detail::thread_state& st = detail::state();
    st.generated = false;
    platform::message m;
    if (!l.peek_message(m, (remove & PM_REMOVE) != 0)) return FALSE;
    *msg = to_msg(m);
    if (remove & PM_REMOVE) {
        stamp(st, msg);
    } else {
        // The message stays queued, so just the caller's copy is stamped; GetMessageTime and
        // GetMessagePos go on describing the message last taken.
        msg->time = static_cast<DWORD>(st.clock().now_ms());
        msg->pt = st.backend().cursor_pos();
    }
    return TRUE;
}

LRESULT DispatchMessage(const MSG* msg) {
    if (!msg) return 0;
    return loop().dispatch_message(to_message(*msg));
}

BOOL TranslateMessage(const MSG* msg) {
    if (!msg) return FALSE;
    const UINT id = msg->message;
    if (id != WM_KEYDOWN && id != WM_KEYUP && id != WM_SYSKEYDOWN && id != WM_SYSKEYUP) return FALSE;
    if (!detail::live(msg->hwnd)) return FALSE; // not a window of this layer
    // A key going up counts as translated but gives no character.
    if (id == WM_KEYUP || id == WM_SYSKEYUP) return TRUE;
    detail::thread_state& st = detail::state();
    const char32_t c = key_char(st, static_cast<UINT>(msg->wParam & 0xFF));
    // Posted rather than sent: posted messages come before input, so the character is taken before
    // the next key waiting in the input queue. Keys without a character give 0 and post nothing.
    if (c) PostMessage(msg->hwnd, id == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR, c, msg->lParam);
    if (id == WM_KEYDOWN && msg->wParam == VK_F1) PostMessage(msg->hwnd, WM_KEYF1, 0, 0);
    return TRUE;
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (!hwnd) {
        platform::message_loop* l = platform::message_loop::current();
        return l && l->post(platform::message{{}, msg, wparam, lparam}) == platform::post_result::ok ? TRUE
                                                                                                     : FALSE;
    }
    // Uses the handle alone and touches no thread state, which is what lets other threads call it.
    return platform::post_message(detail::to_handle(hwnd), msg, wparam, lparam) == platform::post_result::ok
               ? TRUE
               : FALSE;
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (!hwnd) return 0;
    return platform::send_message(detail::to_handle(hwnd), msg, wparam, lparam);
}

void PostQuitMessage(int exit_code) {
    loop().post_quit_message(exit_code);
}

DWORD GetMessageTime() {
    return detail::state().message_time;
}

DWORD GetMessagePos() {
    // Each coordinate keeps its low 16 bits, x in the low word: (-5, 10) becomes 0x000AFFFB.
    // Readers must take the halves as signed to get -5 back.
    const POINT p = detail::state().message_pos;
    return static_cast<DWORD>(MAKELPARAM(p.x, p.y));
}

detail::modal_turn detail::modal_next(MSG& m, const std::function<void()>& idle, bool& idle_ran) {
    // Looks without waiting first, so that an empty queue is noticed and the idle function gets
    // its run before GetMessage blocks.
    if (!PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (idle && !idle_ran) {
            // Set before the call, so a nested turn sharing the flag, or one after an exception,
            // does not run the function again.
            idle_ran = true;
            std::function<void()> hook = idle; // the hook may be replaced while it runs
            hook();
            return modal_turn::idle;
        }
        // Zero is the quit message. It is posted again because taking it used it up, and the outer
        // loop has to end as well.
        if (GetMessage(&m, nullptr, 0, 0) <= 0) {
            PostQuitMessage(static_cast<int>(m.wParam));
            return modal_turn::quit;
        }
    }
    // PeekMessage answers TRUE for a quit message too, so on that path the number has to be tested
    // here.
    if (m.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(m.wParam));
        return modal_turn::quit;
    }
    return modal_turn::message;
}

} // namespace ui
