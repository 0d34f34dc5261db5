// Focus, activation, capture, the key state, mouse hooks, leave tracking, and
// the input queue that turns device input into messages as they are taken.
#include "platform/ui/core/input.h"

#include "platform/ui/core/accessibility.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <unistd.h>
#include <utility>

#include "platform/ui/core/geometry.h"
#include "platform/ui/core/last_error.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"

namespace ui {

namespace {

// The hover rectangle (SM_CXMOUSEHOVER by SM_CYMOUSEHOVER). A second press
// within the backend's double-click time, inside a square of its double-click
// distance centred on the first, is a double click.
constexpr int hover_width = 4;
constexpr int hover_height = 4;

// Bit 0x80 of a key's byte means held and bit 0x01 is the toggle that set_key flips. The mask
// keeps the index within the 256 keys.
bool down(const detail::thread_state& st, UINT vk) {
    return (st.keys[vk & 0xFF] & 0x80) != 0;
}

// The key whose state a left or right variant also moves.
UINT generic_key(UINT vk) {
    switch (vk) {
    case VK_LSHIFT:
    case VK_RSHIFT:
        return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL:
        return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU:
        return VK_MENU;
    default:
        return vk;
    }
}

// The toggle bit flips on the change from up to down, so the repeated presses of a held key leave
// it alone. From 0x00 a press gives 0x81, the release 0x01, the next press 0x80 and its release
// 0x00.
void set_key(detail::thread_state& st, UINT vk, bool is_down) {
    BYTE& k = st.keys[vk & 0xFF];
    if (is_down) {
        if (!(k & 0x80)) k ^= 0x01;
        k |= 0x80;
    } else {
        k &= static_cast<BYTE>(~0x80);
    }
}

// Reads the thread's key state, which take_input moves as it takes events, so the flags belong to
// the message being made and not to what the devices report at this moment.
WPARAM mouse_flags(const detail::thread_state& st) {
    WPARAM f = 0;
    if (down(st, VK_LBUTTON)) f |= MK_LBUTTON;
    if (down(st, VK_RBUTTON)) f |= MK_RBUTTON;
    if (down(st, VK_MBUTTON)) f |= MK_MBUTTON;
    if (down(st, VK_XBUTTON1)) f |= MK_XBUTTON1;
    if (down(st, VK_XBUTTON2)) f |= MK_XBUTTON2;
    if (down(st, VK_SHIFT)) f |= MK_SHIFT;
    if (down(st, VK_CONTROL)) f |= MK_CONTROL;
    return f;
}

UINT button_message(UINT button, bool is_down, bool double_click) {
    const UINT base = button == VK_RBUTTON                              ? WM_RBUTTONDOWN
                      : button == VK_MBUTTON                            ? WM_MBUTTONDOWN
                      : button == VK_XBUTTON1 || button == VK_XBUTTON2 ? WM_XBUTTONDOWN
                                                                        : WM_LBUTTONDOWN;
    // Relies on each button's messages being numbered down, up, double click in a row:
    // WM_LBUTTONDOWN is 0x201, so a release gives 0x202 and a double click 0x203.
    return base + (double_click ? 2 : is_down ? 0 : 1);
}

// Null when nothing holds the mouse and the pointer is over no window of this thread; take_input
// then drops the event.
HWND mouse_target(POINT pt) {
    detail::thread_state& st = detail::state();
    return st.capture ? st.capture : WindowFromPoint(pt);
}

// A window covered by another at this point does not count, even if the point lies in its client
// rectangle. The right and bottom edges are outside: a client area 100 wide takes x from 0 to 99.
bool over_client(HWND hwnd, POINT screen) {
    if (WindowFromPoint(screen) != hwnd) return false;
    RECT client;
    POINT p = screen;
    return GetClientRect(hwnd, &client) && ScreenToClient(hwnd, &p) && p.x >= 0 && p.y >= 0 &&
           p.x < client.right && p.y < client.bottom;
}

// Hover requests follow the pointer: leaving the window's client area ends
// them, moving beyond the hover rectangle starts the time again.
void follow_hover(detail::thread_state& st, POINT screen) {
    bool changed = false;
    std::erase_if(st.timers, [&](detail::timer& t) {
        if (!t.hover) return false;
        // The assignment is also the answer: it notes the change and has erase_if remove the
        // timer.
        if (!over_client(t.hwnd, screen)) return changed = true;
        if (std::abs(screen.x - t.hover_from.x) > hover_width / 2 ||
            std::abs(screen.y - t.hover_from.y) > hover_height / 2) {
            // With a width of 4 the pointer may stray 2 pixels either way; at 3 the rectangle is
            // centred anew on the pointer and the full period runs again.
            t.hover_from = screen;
            t.due = st.clock().now_ms() + t.period;
            changed = true;
        }
        return false;
    });
    if (changed) st.timers_changed();
}

void push(detail::thread_state& st, detail::input_event::kind what, UINT code) {
    // Position and time are stamped as the event is queued. Messages taken later, double-click
    // tests and GetMessagePos thus use where the pointer was then, not where it has moved since.
    st.input.push_back(detail::input_event{what, code, st.backend().cursor_pos(), st.clock().now_ms()});
}

// Makes top the active window; a focus window outside it loses the focus
// (the window's own activation usually moved it inside already).
void activate_keeping_focus(detail::thread_state& st, detail::window& top, WORD how) {
    detail::activate(st, top, how);
    // A hook may have refused the activation, or a handler may have activated another window. In
    // both cases the focus is not this call's to move.
    if (st.active != top.hwnd || !st.focus) return;
    const detail::window* f = detail::live(st.focus);
    while (f && f->parent)
        f = f->parent;
    if (f != &top) SetFocus(nullptr);
}

// A press in a window whose top-level window is not the active one
// activates that window, as the window's answer to WM_MOUSEACTIVATE says
// (pop-ups such as menus and drop-down lists answer that they stay
// inactive). False when the answer eats the press or the window went.
bool mouse_activate(detail::thread_state& st, HWND target, int hit, UINT press) {
    detail::window* w = detail::live(target);
    if (!w) return false;
    detail::window* top = w;
    while (top->parent)
        top = top->parent;
    // These presses need no activation and simply go on to the window: its top-level window is
    // already active, is disabled, or is message-only.
    if (top->message_only || top->hwnd == st.active || (top->style & WS_DISABLED)) return true;
    // Kept as a handle because the window's answer may destroy the top-level window; it is looked
    // up again before it is activated.
    const HWND top_hwnd = top->hwnd;
    const LRESULT answer =
        detail::send(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top_hwnd), MAKELPARAM(hit, press));
    if (answer == MA_ACTIVATE || answer == MA_ACTIVATEANDEAT) {
        if (detail::window* t = detail::live(top_hwnd); t && !t->destroying)
            activate_keeping_focus(st, *t, WA_CLICKACTIVE);
    }
    // Activating and eating are separate: MA_NOACTIVATE lets the press through without activation,
    // MA_ACTIVATEANDEAT activates and drops it. The target is checked last because the activation
    // messages may have destroyed it.
    return answer != MA_ACTIVATEANDEAT && answer != MA_NOACTIVATEANDEAT && detail::live(target);
}

// Calls the newest live hook below upper in the list (mouse or CBT hooks).
LRESULT call_hooks_from(const std::vector<std::shared_ptr<detail::hook>>& hooks, size_t upper, int code,
                        WPARAM wparam, LPARAM lparam) {
    // upper is exclusive and is cut to the list's size. With three hooks, a first call with 3 runs
    // index 2; when that hook passes on, CallNextHookEx comes back with 2 and index 1 runs. With
    // none left the result is 0, which callers take as permission.
    for (size_t i = std::min(upper, hooks.size()); i-- > 0;) {
        // The copy of the shared pointer keeps the hook alive while its procedure runs, even if
        // that procedure unhooks itself.
        std::shared_ptr<detail::hook> h = hooks[i];
        if (h->removed) continue;
        return h->proc(code, wparam, lparam);
    }
    return 0;
}

} // namespace

namespace detail {

// Remembers the focus only when it is on a descendant of top. When top itself or a window
// elsewhere has the focus, the earlier last_focus stays.
void keep_focus_of(const thread_state& st, window& top) {
    const window* f = live(st.focus);
    if (f && f != &top && is_descendant(top, *f)) top.last_focus = f->hwnd;
}

// False means a CBT hook refused. True does not promise that top is now active, since a hook or a
// handler may have activated another window, so callers that depend on it compare st.active.
bool activate(thread_state& st, window& top, WORD how) {
    if (st.active == top.hwnd) return true;
    const HWND old = st.active;
    if (!st.cbt_hooks.empty()) {
        CBTACTIVATESTRUCT about{how == WA_CLICKACTIVE ? TRUE : FALSE, old};
        const HWND hwnd = top.hwnd;
        if (call_hooks_from(st.cbt_hooks, st.cbt_hooks.size(), HCBT_ACTIVATE, reinterpret_cast<WPARAM>(hwnd),
                            reinterpret_cast<LPARAM>(&about)) != 0)
            return false;
        // The hook may have destroyed the window or activated another.
        window* again = live(hwnd);
        if (!again || again->gone || again != &top || st.active == hwnd) return true;
    }
    // Set before any message goes out, so that a handler asking for the active window gets the new
    // one, and a nested activation of the same window returns at once.
    st.active = top.hwnd;
    if (auto it = std::find(st.top_levels.begin(), st.top_levels.end(), &top); it != st.top_levels.end()) {
        st.top_levels.erase(it);
        // The front of top_levels is the top of the stacking. Owned windows are lifted above top
        // next, and the topmost band is restored last: with T topmost, activating B in T, A, B
        // gives B, T, A and then T, B, A.
        st.top_levels.insert(st.top_levels.begin(), &top);
        keep_owned_above(st, top);
        keep_topmost_band(st);
        stacking_changed(st);
    }
    // Must come before WM_ACTIVATE, whose handler may move the focus and so lose the place to
    // remember.
    if (window* was = live(old)) keep_focus_of(st, *was);
    if (old && live(old)) send(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(top.hwnd));
    // The old window's handler may have activated something else; top is then not told that it
    // became active.
    if (st.active == top.hwnd && !top.gone) send(top.hwnd, WM_ACTIVATE, how, reinterpret_cast<LPARAM>(old));
    return true;
}

// A window counts as topmost when it or any owner up its chain has the style. Owned windows
// therefore land in the same band as a topmost owner and are not split from it by
// keep_topmost_band.
bool in_topmost_band(const window& w) {
    const window* x = &w;
    // Owners form no cycle when made; the bound guards a corrupt chain.
    for (int depth = 0; x && depth < 64; ++depth) {
        if (x->ex_style & WS_EX_TOPMOST) return true;
        x = x->owner ? live(x->owner) : nullptr;
    }
    return false;
}

void keep_topmost_band(thread_state& st) {
    // The partition is stable, so the order inside each of the two bands stays as it was.
    std::stable_partition(st.top_levels.begin(), st.top_levels.end(),
                          [](const window* w) { return in_topmost_band(*w); });
}

void stacking_changed(thread_state& st) {
    st.backend().stacking_changed();
}

// Owned windows are those whose owner chain reaches owner, directly or through other windows. They
// keep their order among themselves: if B owns C, the list A, B, C becomes A, C, B.
void keep_owned_above(thread_state& st, window& owner) {
    auto owned_by_it = [&](const window* w) {
        int depth = 0;
        for (HWND o = w->owner; o && depth < 64; ++depth) {
            if (o == owner.hwnd) return true;
            const window* next = live(o);
            o = next ? next->owner : nullptr;
        }
        return false;
    };
    std::vector<window*> owned;
    for (window* w : st.top_levels)
        if (w != &owner && owned_by_it(w)) owned.push_back(w);
    if (owned.empty()) return;
    std::erase_if(st.top_levels,
                  [&](window* w) { return std::find(owned.begin(), owned.end(), w) != owned.end(); });
    // Looked up after the erase, which moves the elements and makes earlier iterators useless.
    auto at = std::find(st.top_levels.begin(), st.top_levels.end(), &owner);
    st.top_levels.insert(at, owned.begin(), owned.end());
}

// Keys go to key_target while it lives, then to the focus, then to the active window. With none of
// them the result is null and take_input drops the key.
HWND thread_state::key_window() const {
    if (key_target && live(key_target)) return key_target;
    return focus ? focus : active;
}

// With remove false this is a look: nothing is sent, no hook is called, and the key state, last
// press and leave tracking stay as they are. With remove true the index stays 0, because each
// event is erased as it is dealt with, which is why the erases name the front of the queue.
bool thread_state::take_input(platform::message& out, bool remove) {
    for (size_t i = 0; i < input.size();) {
        // A copy, because the event is erased from the queue before its last use.
        const input_event ev = input[i];
        // A running move and size loop takes the mouse (and Escape) first.
        if (sizing && !remove && ev.what != input_event::kind::key_down &&
            ev.what != input_event::kind::key_up && ev.what != input_event::kind::character) {
            // A look may not feed the move and size loop, so mouse events are stepped over and
            // only keys and characters are reported.
            ++i;
            continue;
        }
        // Events the loop uses up vanish here without becoming messages; the others go on as
        // usual.
        if (sizing && remove && size_move_input(*this, ev)) {
            input.erase(input.begin());
            continue;
        }
        HWND target = nullptr;
        UINT id = 0;
        WPARAM wparam = 0;
        LPARAM lparam = 0;
        switch (ev.what) {
        case input_event::kind::key_down:
        case input_event::kind::key_up: {
            const bool is_down = ev.what == input_event::kind::key_down;
            // Read before set_key changes the state, since bit 30 of lparam tells how the key was
            // before this event.
            const bool was_down = down(*this, ev.code);
            if (remove) {
                // Left and right variants also move the generic key, so that the VK_SHIFT,
                // VK_CONTROL and VK_MENU tests of mouse_flags and GetKeyState see them.
                set_key(*this, ev.code, is_down);
                if (generic_key(ev.code) != ev.code) set_key(*this, generic_key(ev.code), is_down);
            }
            // Alt held (or Alt itself) makes the system's key messages.
            const bool alt = generic_key(ev.code) == VK_MENU || down(*this, VK_MENU);
            id = is_down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
            wparam = ev.code;
            DWORD bits = 1; // repeat count
            // The scan code sits in bits 16 to 23. For a scan code of 0x1E without Alt, a first
            // press gives 0x001E0001, a repeat 0x401E0001 and the release 0xC01E0001.
            bits |= (backend().scan_code(ev.code) & 0xFF) << 16;
            if (alt && generic_key(ev.code) != VK_MENU) bits |= 1u << 29;
            if (was_down) bits |= 1u << 30;
            if (!is_down) bits |= 1u << 31;
            lparam = static_cast<LPARAM>(bits);
            target = key_window();
            break;
        }
        case input_event::kind::character:
            id = WM_CHAR;
            wparam = ev.code;
            lparam = 1;
            target = key_window();
            break;
        case input_event::kind::mouse_move:
        case input_event::kind::button_down:
        case input_event::kind::button_up: {
            // A scroll bar press in progress comes before everything, even a capture: its window
            // gets the mouse wherever the pointer is.
            target =
                scroll_bar_tracking && live(scroll_bar_tracking) ? scroll_bar_tracking : mouse_target(ev.pt);
            if (remove && ev.what == input_event::kind::mouse_move && tracking &&
                !over_client(tracking, ev.pt)) {
                // A leave request is good for one message. It is cleared first, so the window must
                // ask again with TrackMouseEvent to hear of the next leaving.
                const HWND left = std::exchange(tracking, nullptr);
                PostMessage(left, WM_MOUSELEAVE, 0, 0);
            }
            if (remove && ev.what == input_event::kind::mouse_move) follow_hover(*this, ev.pt);
            if (ev.what == input_event::kind::mouse_move) {
                id = WM_MOUSEMOVE;
            } else {
                const bool is_down = ev.what == input_event::kind::button_down;
                bool double_click = false;
                if (is_down && target) {
                    window* w = live(target);
                    const pointer_gestures rules = backend().gestures();
                    // Needs the class style, the same window and the same button, as well as time
                    // and distance. A distance of 4 allows 2 pixels either way on each axis.
                    // Without CS_DBLCLKS the second press arrives as a plain press.
                    double_click = w && (w->cls->style & CS_DBLCLKS) && last_press.hwnd == target &&
                                   last_press.button == ev.code &&
                                   ev.time - last_press.time <= rules.double_click_ms &&
                                   std::abs(ev.pt.x - last_press.pt.x) <= rules.double_click_distance / 2 &&
                                   std::abs(ev.pt.y - last_press.pt.y) <= rules.double_click_distance / 2;
                }
                if (remove) {
                    set_key(*this, ev.code, is_down);
                    // A double click ends the sequence: a third press starts anew.
                    if (is_down) last_press = double_click ? press{} : press{target, ev.code, ev.pt, ev.time};
                }
                id = button_message(ev.code, is_down, double_click);
            }
            // Read after set_key, so a press that is taken carries its own button's flag and a
            // release that is taken no longer does.
            wparam = mouse_flags(*this);
            if (ev.code == VK_XBUTTON1 || ev.code == VK_XBUTTON2)
                wparam |= static_cast<WPARAM>(ev.code == VK_XBUTTON1 ? XBUTTON1 : XBUTTON2) << 16;
            // The window says what part of it the pointer is over (while
            // nothing holds the mouse). The left button on a window's own
            // scroll bar, and the mouse while that press lasts, go to the
            // bar as non-client messages; so does the mouse over a menu bar
            // and over any other non-client part the window names.
            int hit = HTCLIENT;
            window* w = target ? live(target) : nullptr;
            if (w && scroll_bar_tracking != target && !capture) {
                if (remove) {
                    // This runs the window's own code, which may destroy the window; w is looked
                    // up again before it is used.
                    hit =
                        static_cast<int>(detail::send(target, WM_NCHITTEST, 0, MAKELPARAM(ev.pt.x, ev.pt.y)));
                    w = live(target);
                    if (!w) {
                        input.erase(input.begin());
                        continue; // the window went as it answered
                    }
                } else {
                    // Asking the window would run its code during a mere look, so the layer's own
                    // hit test stands in for its answer.
                    hit = default_hit_test(*w, ev.pt);
                }
                if (hit == HTNOWHERE) hit = HTCLIENT;
                // Moves over a scroll bar reach the window as client moves.
                if ((hit == HTHSCROLL || hit == HTVSCROLL) && id == WM_MOUSEMOVE) hit = HTCLIENT;
            }
            // From here the event becomes a non-client message, either because a bar press in this
            // window is still going on or because the pointer is over a non-client part.
            if (w && (scroll_bar_tracking == target || hit != HTCLIENT)) {
                const bool left = ev.code == VK_LBUTTON;
                if (ev.what == input_event::kind::mouse_move) {
                    id = WM_NCMOUSEMOVE;
                } else if (!left) {
                    if (remove)
                        input.erase(input.begin());
                    else
                        ++i;
                    continue; // other buttons do nothing on a bar
                } else {
                    id = ev.what == input_event::kind::button_down ? WM_NCLBUTTONDOWN : WM_NCLBUTTONUP;
                }
                const bool own_bar =
                    scroll_bar_tracking == target || hit == HTHSCROLL || hit == HTVSCROLL || hit == HTMENU;
                // While the press lasts the window was not asked, so the part of the bar is worked
                // out from the pointer for each event.
                if (scroll_bar_tracking == target) hit = scroll_bar_hit(*w, ev.pt);
                // Widening through the signed type keeps negative hit codes intact: HTTRANSPARENT,
                // -1, becomes all ones and reads back as -1 where the hit code is taken out of
                // wparam further down.
                wparam = static_cast<WPARAM>(static_cast<LONG_PTR>(hit));
                // Non-client messages carry screen coordinates, whereas the client messages below
                // are converted to the target's own.
                lparam = MAKELPARAM(ev.pt.x, ev.pt.y);
                // Mouse hooks see the frame's and the caption's messages,
                // as they see the client's (the bars keep theirs).
                if (remove && !own_bar) {
                    MOUSEHOOKSTRUCT info{ev.pt, target, static_cast<UINT>(hit), 0};
                    if (call_hooks_from(mouse_hooks, mouse_hooks.size(), HC_ACTION, id,
                                        reinterpret_cast<LPARAM>(&info)) != 0)
                        target = nullptr; // dropped by a hook
                }
                break;
            }
            if (target) {
                POINT p = ev.pt;
                ScreenToClient(target, &p);
                // Each coordinate keeps its low 16 bits. A captured window can get points outside
                // itself: x of -5 is stored as 0xFFFB, so a receiver must read the words as
                // signed.
                lparam = MAKELPARAM(p.x, p.y);
            }
            if (remove && target) {
                MOUSEHOOKSTRUCT info{ev.pt, target, HTCLIENT, 0};
                if (call_hooks_from(mouse_hooks, mouse_hooks.size(), HC_ACTION, id,
                                    reinterpret_cast<LPARAM>(&info)) != 0)
                    target = nullptr; // dropped by a hook
            }
            break;
        }
        case input_event::kind::wheel:
        case input_event::kind::hwheel:
            // To the window under the pointer (or the capture), whatever the focus.
            id = ev.what == input_event::kind::wheel ? WM_MOUSEWHEEL : WM_MOUSEHWHEEL;
            target = mouse_target(ev.pt);
            // The distance travels as the low word of the event's code and ends in the high word
            // of wparam: -120 becomes 0xFF88 there and reads back as -120 when taken as signed.
            wparam = mouse_flags(*this) | (static_cast<WPARAM>(static_cast<WORD>(ev.code)) << 16);
            // Wheel messages give the pointer in screen coordinates, unlike the other client mouse
            // messages.
            lparam = MAKELPARAM(ev.pt.x, ev.pt.y);
            // Mouse hooks see the wheel too, with the window it goes to.
            if (remove && target) {
                MOUSEHOOKSTRUCTEX info;
                info.pt = ev.pt;
                info.hwnd = target;
                info.wHitTestCode = HTCLIENT;
                info.mouseData = static_cast<DWORD>(static_cast<WORD>(ev.code)) << 16;
                if (call_hooks_from(mouse_hooks, mouse_hooks.size(), HC_ACTION, id,
                                    reinterpret_cast<LPARAM>(&info)) != 0)
                    target = nullptr; // dropped by a hook
            }
            break;
        }
        if (remove)
            input.erase(input.begin());
        else
            ++i;
        // The event had no window or a hook dropped it. It is already off the queue when taking,
        // and the loop tries the next one.
        if (!target) continue;
        if (remove && !capture &&
            (ev.what == input_event::kind::mouse_move || ev.what == input_event::kind::button_down ||
             ev.what == input_event::kind::button_up)) {
            const bool nc = id == WM_NCMOUSEMOVE || id == WM_NCLBUTTONDOWN || id == WM_NCLBUTTONUP;
            const int hit = nc ? static_cast<int>(static_cast<LONG_PTR>(wparam)) : HTCLIENT;
            // Activation comes before WM_SETCURSOR and before the press itself. An eaten press is
            // already off the queue, so nothing of it reaches the window.
            if (ev.what == input_event::kind::button_down && !mouse_activate(*this, target, hit, id))
                continue;
            // The window under the pointer may set the cursor first; the
            // message still follows even when the window went away.
            // GetMessagePos answers the position of the message to come.
            generated = true;
            message_time = static_cast<DWORD>(ev.time);
            message_pos = ev.pt;
            detail::send(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target), MAKELPARAM(hit, id));
            // A window that was destroyed while it handled WM_SETCURSOR gets no message; the next
            // event is tried instead.
            if (!live(target)) continue;
        }
        out = platform::message{to_handle(target), id, wparam, lparam};
        if (remove) {
            // For keys, characters, the wheel and captured mouse events this is the first time
            // these are set. For other mouse events they are set again, since handlers run above
            // may have taken messages of their own.
            generated = true;
            message_time = static_cast<DWORD>(ev.time);
            message_pos = ev.pt;
        }
        return true;
    }
    return false;
}

WPARAM mouse_key_flags(const thread_state& st) {
    return mouse_flags(st);
}

} // namespace detail

HWND SetFocus(HWND hwnd) {
    detail::thread_state& st = detail::state();
    const HWND previous = st.focus;
    if (hwnd) {
        detail::window* w = detail::live(hwnd);
        // Null here means refused: the window is invalid, going away or disabled, and the focus
        // has not moved.
        if (!w || w->destroying || (w->style & WS_DISABLED)) return nullptr;
        if (hwnd == previous) return previous;
        detail::window* top = w;
        while (top->parent)
            top = top->parent;
        // The focus belongs inside the active window, so activation comes first. Its messages run
        // window code that may destroy hwnd or set the focus itself.
        if (!top->message_only && st.active != top->hwnd) {
            if (!detail::activate(st, *top)) return nullptr; // refused by a hook
            if (!detail::live(hwnd)) return previous;
        }
    }
    // Read again, because the activation may have moved the focus. If a handler already put it on
    // hwnd, the focus messages are not sent a second time.
    const HWND old = st.focus;
    if (old == hwnd) return previous;
    // Changed before WM_KILLFOCUS, so GetFocus in that handler already answers the new window.
    st.focus = hwnd;
    if (old && detail::live(old)) detail::send(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    // The WM_KILLFOCUS handler may have moved the focus on or destroyed hwnd; only a window that
    // still has the focus is told it got it. The same test guards the accessibility event.
    if (hwnd && st.focus == hwnd && detail::live(hwnd)) {
        detail::send(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
        if (st.focus == hwnd && detail::live(hwnd))
            NotifyWinEvent(EVENT_OBJECT_FOCUS, hwnd, OBJID_CLIENT, CHILDID_SELF);
    }
    return previous;
}

void input_deactivate() {
    detail::thread_state* st = detail::state_if_any();
    if (!st) return;
    // The active window hears first, while the focus is still where it was:
    // a dialog keeps its focus control to give the focus back to.
    if (detail::window* was = detail::live(st->active)) detail::keep_focus_of(*st, *was);
    // The active window is cleared before the message, so a handler asking for it gets null, and a
    // handler that activates a window is noticed by the check that follows.
    if (const HWND old = std::exchange(st->active, nullptr); old && detail::live(old))
        detail::send(old, WM_ACTIVATE, WA_INACTIVE, 0);
    if (st->active) return; // the window activated another of its own
    // Handles are collected first because the handlers of WM_ACTIVATEAPP may create, destroy or
    // reorder top-level windows, which would upset a walk over the list itself.
    std::vector<HWND> tops;
    for (detail::window* w : st->top_levels)
        if (!w->destroying) tops.push_back(w->hwnd);
    for (HWND top : tops)
        if (detail::live(top)) detail::send(top, WM_ACTIVATEAPP, FALSE, 0);
    // A handler may have activated a window meanwhile; the focus then stays with it.
    if (st->active) return;
    if (const HWND old = std::exchange(st->focus, nullptr); old && detail::live(old))
        detail::send(old, WM_KILLFOCUS, 0, 0);
}

HWND GetFocus() {
    return detail::state().focus;
}

HWND GetActiveWindow() {
    return detail::state().active;
}

HWND SetActiveWindow(HWND hwnd) {
    detail::thread_state& st = detail::state();
    const HWND previous = st.active;
    // A child stands for its top-level window, which is the one that becomes active.
    detail::window* w = detail::live(hwnd);
    if (!w || w->destroying || w->message_only) return nullptr;
    detail::window* top = w;
    while (top->parent)
        top = top->parent;
    // The focus stays inside the active window: one outside it is taken away.
    activate_keeping_focus(st, *top, WA_ACTIVE);
    return previous;
}

BOOL SetForegroundWindow(HWND hwnd) {
    if (!detail::live(hwnd)) return FALSE;
    SetActiveWindow(hwnd);
    return GetActiveWindow() != nullptr;
}

BOOL FlashWindow(HWND hwnd, BOOL invert) {
    detail::window* w = detail::live(hwnd);
    if (!w || w->message_only) return FALSE;
    while (w->parent)
        w = w->parent;
    const bool was = w->flashed;
    // TRUE swaps the state and FALSE ends the flashing. Starting unflashed, three calls with TRUE
    // leave it on, off and on, and return FALSE, TRUE and FALSE, the state before each call.
    w->flashed = invert ? !was : false;
    if (w->flashed != was) detail::state().backend().flash_changed(w->hwnd, w->flashed);
    return was ? TRUE : FALSE;
}

HWND SetCapture(HWND hwnd) {
    detail::thread_state& st = detail::state();
    if (!detail::live(hwnd)) return nullptr;
    const HWND old = st.capture;
    // Set before WM_CAPTURECHANGED, so the window losing the mouse already sees the new holder.
    // Setting the capture to its present holder sends nothing.
    st.capture = hwnd;
    if (old && old != hwnd && detail::live(old))
        detail::send(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    detail::size_move_capture_lost(st);
    return old;
}

BOOL ReleaseCapture() {
    detail::thread_state& st = detail::state();
    // Cleared before the message, so a handler that calls ReleaseCapture again finds nothing to
    // release and the message is not repeated.
    const HWND old = std::exchange(st.capture, nullptr);
    if (old && detail::live(old)) detail::send(old, WM_CAPTURECHANGED, 0, 0);
    detail::size_move_capture_lost(st);
    return TRUE;
}

HWND GetCapture() {
    return detail::state().capture;
}

SHORT GetKeyState(int vk) {
    const BYTE k = detail::state().keys[static_cast<UINT>(vk) & 0xFF];
    // The held bit becomes the sign: a stored 0x81 gives 0x8001, which is negative, and the low
    // bit is the toggle. The state is that of the input taken so far, so events still queued do
    // not show.
    return static_cast<SHORT>(((k & 0x80) ? 0x8000 : 0) | (k & 0x01));
}

HHOOK SetWindowsHookEx(int id, HOOKPROC proc, HINSTANCE, DWORD thread_id) {
    detail::thread_state& st = detail::state();
    if ((id != WH_MOUSE && id != WH_CBT) || !proc) return nullptr;
    // Hooks belong to the calling thread: its own id or 0 is accepted, any other is refused.
    if (thread_id != 0 && thread_id != static_cast<DWORD>(::gettid())) return nullptr;
    auto h = std::make_shared<detail::hook>(detail::hook{proc});
    (id == WH_CBT ? st.cbt_hooks : st.mouse_hooks).push_back(h);
    // The handle is the hook's address, which find_hook compares with the list entries; it is not
    // followed as a pointer.
    return reinterpret_cast<HHOOK>(h.get());
}

namespace {

// The hook's list and its place in it; a null list for a handle of no hook.
std::pair<std::vector<std::shared_ptr<detail::hook>>*, size_t> find_hook(detail::thread_state& st, HHOOK hook) {
    for (auto* list : {&st.mouse_hooks, &st.cbt_hooks}) {
        auto it = std::find_if(list->begin(), list->end(),
                               [&](const auto& h) { return reinterpret_cast<HHOOK>(h.get()) == hook; });
        if (it != list->end()) return {list, static_cast<size_t>(it - list->begin())};
    }
    return {nullptr, 0};
}

} // namespace

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wparam, LPARAM lparam) {
    const auto [list, at] = find_hook(detail::state(), hook);
    if (!list) return 0;
    // The caller's own index is the exclusive upper bound, so the search starts at the hook
    // installed just before it. A hook already taken off the list has no place to go on from and
    // gets 0.
    return call_hooks_from(*list, at, code, wparam, lparam);
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
    const auto [list, at] = find_hook(detail::state(), hook);
    if (!list) return FALSE;
    (*list)[at]->removed = true;
    // Erasing moves later hooks down by one, so a place in the list must not be kept; find_hook
    // works it out anew for each call.
    list->erase(list->begin() + static_cast<std::ptrdiff_t>(at));
    return TRUE;
}

BOOL TrackMouseEvent(TRACKMOUSEEVENT* track) {
    // The structure's size must match exactly, at least one flag is needed, and any flag other
    // than leave and hover makes the whole request fail.
    if (!track || track->cbSize != sizeof(TRACKMOUSEEVENT) || track->dwFlags == 0 ||
        (track->dwFlags & ~(TME_LEAVE | TME_HOVER)) != 0)
        return FALSE;
    detail::thread_state& st = detail::state();
    if (!detail::live(track->hwndTrack)) return FALSE;
    if (track->dwFlags & TME_HOVER) {
        // A new request replaces the window's earlier one; none is made while
        // the pointer is elsewhere.
        const HWND hwnd = track->hwndTrack;
        std::erase_if(st.timers, [&](const detail::timer& t) { return t.hover && t.hwnd == hwnd; });
        const POINT at = st.backend().cursor_pos();
        if (over_client(hwnd, at)) {
            const uint64_t period =
                track->dwHoverTime == HOVER_DEFAULT ? st.backend().gestures().hover_ms : track->dwHoverTime;
            detail::timer t{hwnd, 0, period, st.clock().now_ms() + period};
            t.hover = true;
            t.hover_from = at;
            st.timers.push_back(t);
        }
        // Called even when no timer was added, since an earlier request of this window may just
        // have been removed.
        st.timers_changed();
        if (!(track->dwFlags & TME_LEAVE)) return TRUE;
    }
    // The pointer is already outside, so there is no leaving to wait for: the message is posted at
    // once and the request counts as answered.
    if (!over_client(track->hwndTrack, st.backend().cursor_pos())) {
        PostMessage(track->hwndTrack, WM_MOUSELEAVE, 0, 0);
        if (st.tracking == track->hwndTrack) st.tracking = nullptr;
        return TRUE;
    }
    // The thread tracks one window for leaving; a later request takes the place of another
    // window's.
    st.tracking = track->hwndTrack;
    return TRUE;
}

void input_key(UINT vk, bool is_down) {
    push(detail::state(), is_down ? detail::input_event::kind::key_down : detail::input_event::kind::key_up,
         vk & 0xFF);
}

// Decodes UTF-8 and queues one character event per code point, without splitting those above
// U+FFFF. Each call stands alone: a character cut off at the end of the text gives U+FFFD for each
// of its bytes and is not joined with the next call.
void input_text(std::string_view text) {
    detail::thread_state& st = detail::state();
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t n = lead < 0x80           ? 1
                   : (lead >> 5) == 0x6  ? 2
                   : (lead >> 4) == 0xE  ? 3
                   : (lead >> 3) == 0x1E ? 4
                                         : 0;
        if (n == 0 || i + n > text.size()) {
            // A byte that starts no character stands for U+FFFD.
            push(st, detail::input_event::kind::character, 0xFFFD);
            ++i;
            continue;
        }
        // The mask strips the length marker from the lead byte. For C3 A9, n is 2 and the mask
        // 0x1F, leaving 3; shifting by 6 and adding 0x29 gives 0xE9.
        char32_t c = n == 1 ? lead : lead & (0x7F >> n);
        bool ok = true;
        for (size_t k = 1; k < n; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            ok = ok && (b & 0xC0) == 0x80;
            c = (c << 6) | (b & 0x3F);
        }
        push(st, detail::input_event::kind::character, ok ? static_cast<UINT>(c) : 0xFFFD);
        // After a bad sequence only the lead byte is passed over, so the bytes behind it get their
        // own try: C3 41 gives U+FFFD and then the letter A.
        i += ok ? n : 1;
    }
}

void input_mouse_move(POINT screen) {
    detail::thread_state& st = detail::state();
    // Must come before push, which stamps the event with the backend's cursor position.
    st.backend().set_cursor_pos(screen);
    push(st, detail::input_event::kind::mouse_move, 0);
}

void input_button(UINT button, bool is_down) {
    if (button != VK_LBUTTON && button != VK_RBUTTON && button != VK_MBUTTON && button != VK_XBUTTON1 &&
        button != VK_XBUTTON2)
        return;
    push(detail::state(),
         is_down ? detail::input_event::kind::button_down : detail::input_event::kind::button_up, button);
}

void input_wheel(int distance) {
    // The sign survives the cast as far as it matters: take_input uses the low 16 bits, so
    // distances should fit a signed 16-bit word.
    push(detail::state(), detail::input_event::kind::wheel, static_cast<UINT>(distance));
}

BOOL GetCursorPos(POINT* p) {
    if (!p) return FALSE;
    *p = detail::state().backend().cursor_pos();
    return TRUE;
}

void input_hwheel(int distance) {
    push(detail::state(), detail::input_event::kind::hwheel, static_cast<UINT>(distance));
}

namespace {

// One finger's touch and the pan it makes. Owner thread.
struct touch_state {
    // Stays true for the whole touch even when target is null, so that later updates of a touch
    // the layer does not want are answered the same way.
    bool tracking = false;
    int id = 0;
    HWND target = nullptr; // the window that asked for pan gestures; null: not the layer's
    POINT start{};
    bool panning = false;
    bool refused = false; // first moved in a direction the window does not pan
};
thread_local touch_state g_touch;
// The gestures being handled, by handle: a handle reads only while its
// message is handled.
thread_local std::map<HGESTUREINFO, GESTUREINFO> g_gestures;
// Counted up before use, so the first handle is 1 and not null.
thread_local uintptr_t g_last_gesture = 0;
// Goes up once per touch that finds a window, so all gesture messages of one touch share it; the
// sequence number below goes up with each message and runs on from touch to touch.
thread_local DWORD g_gesture_instance = 0;
thread_local DWORD g_gesture_sequence = 0;

// Starts at the window under the point and climbs to the nearest one with a pan configuration, so
// a plain child inside a panning parent still pans the parent.
HWND pan_target(POINT p) {
    for (const detail::window* w = detail::live(WindowFromPoint(p)); w; w = w->parent)
        if (w->pan_configured) return w->hwnd;
    return nullptr;
}

bool pans(const detail::window& w, DWORD direction) {
    // A block beats a wish, and GC_PAN alone wants both directions. With GC_PAN wanted and the
    // horizontal direction blocked, vertical moves pan and horizontal ones do not.
    return !(w.pan_blocked & direction) && (w.pan_wanted & (GC_PAN | direction));
}

SHORT short_of(LONG v) {
    // Clamped rather than cut: 40000 becomes 32767, where a bare cast would give -25536.
    return static_cast<SHORT>(std::clamp<LONG>(v, -32768, 32767));
}

void send_gesture(HWND hwnd, DWORD id, DWORD flags, POINT at) {
    if (!detail::live(hwnd)) return;
    GESTUREINFO gi;
    gi.cbSize = sizeof gi;
    gi.dwFlags = flags;
    gi.dwID = id;
    gi.hwndTarget = hwnd;
    gi.ptsLocation = POINTS{short_of(at.x), short_of(at.y)};
    gi.dwInstanceID = g_gesture_instance;
    gi.dwSequenceID = ++g_gesture_sequence;
    const auto handle = reinterpret_cast<HGESTUREINFO>(++g_last_gesture);
    g_gestures.emplace(handle, gi);
    // The gesture is in the map for just as long as this call runs. The handler may close the
    // handle itself, and the erase that follows then finds nothing to do.
    detail::send(hwnd, WM_GESTURE, id, reinterpret_cast<LPARAM>(handle));
    g_gestures.erase(handle);
}

} // namespace

BOOL SetGestureConfig(HWND hwnd, DWORD, UINT count, const GESTURECONFIG* config, UINT size) {
    detail::window* w = detail::live(hwnd);
    if (!w || !config || size != sizeof(GESTURECONFIG)) {
        SetLastError(EINVAL);
        return FALSE;
    }
    for (UINT i = 0; i < count; ++i) {
        // Entries for other gestures are passed over without an error. Of several pan entries the
        // last one counts, and a count of 0 changes nothing.
        if (config[i].dwID != GID_PAN) continue;
        w->pan_configured = true;
        w->pan_wanted = config[i].dwWant & ~config[i].dwBlock;
        w->pan_blocked = config[i].dwBlock;
    }
    return TRUE;
}

BOOL GetGestureInfo(HGESTUREINFO handle, GESTUREINFO* info) {
    auto it = g_gestures.find(handle);
    // The caller must fill in cbSize first. The lookup fails once the message has been handled or
    // the handle closed.
    if (!info || info->cbSize != sizeof(GESTUREINFO) || it == g_gestures.end()) {
        SetLastError(EINVAL);
        return FALSE;
    }
    *info = it->second;
    return TRUE;
}

BOOL CloseGestureInfoHandle(HGESTUREINFO handle) {
    return g_gestures.erase(handle) ? TRUE : FALSE;
}

// True tells the caller that the touch belongs to a window that asked for pans; false leaves it to
// the caller. A single finger is followed from its begin to its end.
bool input_touch(touch_phase phase, int id, POINT screen) {
    touch_state& t = g_touch;
    if (phase == touch_phase::begin) {
        if (t.tracking) return t.target != nullptr; // another finger of the same touch
        t = touch_state{};
        t.tracking = true;
        t.id = id;
        t.start = screen;
        t.target = pan_target(screen);
        if (!t.target) return false;
        ++g_gesture_instance;
        send_gesture(t.target, GID_BEGIN, GF_BEGIN, screen);
        return true;
    }
    if (!t.tracking) return false;
    // Other fingers get the first one's answer and change nothing; lifting one of them does not
    // end the touch.
    if (id != t.id) return t.target != nullptr;
    const HWND target = t.target;
    if (phase == touch_phase::update) {
        const detail::window* w = detail::live(target);
        // A touch whose window went away, or whose direction was refused, is still taken until the
        // finger lifts, but makes no more pan messages.
        if (!w || t.refused) return target != nullptr;
        if (!t.panning) {
            const LONG dx = screen.x - t.start.x, dy = screen.y - t.start.y;
            const int reach = detail::state().backend().gestures().drag_distance;
            // Within the drag distance on both axes the touch may still be a tap. For a distance
            // of 10, a move of 10 changes nothing and one of 11 settles the direction.
            if (std::abs(dx) <= reach && std::abs(dy) <= reach) return true;
            // The direction is judged once, by the longer axis, and an even diagonal counts as
            // vertical.
            if (!pans(*w, std::abs(dx) > std::abs(dy) ? GC_PAN_WITH_SINGLE_FINGER_HORIZONTALLY
                                                      : GC_PAN_WITH_SINGLE_FINGER_VERTICALLY)) {
                t.refused = true;
                return true;
            }
            t.panning = true;
            // The pan begins where the finger crossed the drag distance, not where it touched
            // down.
            send_gesture(target, GID_PAN, GF_BEGIN, screen);
            return true;
        }
        send_gesture(target, GID_PAN, 0, screen);
        return true;
    }
    // Both flags are copied out and the touch is reset before any message goes out, so a handler
    // that feeds in a new touch starts from a fresh state.
    const bool panned = t.panning, refused = t.refused;
    t = touch_state{};
    if (!target) return false;
    // The pan is closed before the touch as a whole, mirroring the begin order.
    if (panned) send_gesture(target, GID_PAN, GF_END, screen);
    send_gesture(target, GID_END, 0, screen);
    // A tap becomes a left click. A pan, a refused direction or a touch that finished in a phase
    // other than end makes none.
    if (phase == touch_phase::end && !panned && !refused) {
        // The move comes first because it sets the cursor position with which the press and
        // release are stamped.
        input_mouse_move(screen);
        input_button(VK_LBUTTON, true);
        input_button(VK_LBUTTON, false);
    }
    return true;
}

} // namespace ui
