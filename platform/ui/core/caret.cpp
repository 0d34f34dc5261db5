// The thread's caret and what the backend hears of it.
#include "platform/ui/core/caret.h"

#include "platform/ui/core/geometry.h"
#include "platform/ui/core/state.h"

namespace ui {

namespace {

struct caret_state {
    HWND window = nullptr;
    SIZE size{1, 1};
    POINT pos{0, 0};
    int hidden = 1; // HideCaret calls not yet undone; the caret starts hidden
};

void window_gone(HWND hwnd);

caret_state& caret_of_thread() {
    thread_local caret_state c;
    static const bool observed = [] {
        detail::on_window_gone(window_gone);
        return true;
    }();
    (void)observed;
    return c;
}

// The caret's window when it is still a live window of the thread (the
// thread's windows may have been forgotten without messages).
HWND owner() {
    caret_state& c = caret_of_thread();
    if (c.window && !detail::live(c.window)) c = caret_state{};
    return c.window;
}

// Tells the backend where the caret is now, in screen coordinates; an empty
// rectangle once the window has none.
void tell_backend(HWND window) {
    detail::thread_state* st = detail::state_if_any();
    if (!st) return;
    const caret_state& c = caret_of_thread();
    RECT rect{0, 0, 0, 0};
    if (c.window == window) {
        POINT at = c.pos;
        ClientToScreen(window, &at);
        rect = RECT{at.x, at.y, at.x + c.size.cx, at.y + c.size.cy};
    }
    st->backend().caret_changed(window, rect);
}

void window_gone(HWND hwnd) {
    caret_state& c = caret_of_thread();
    if (c.window != hwnd) return;
    c = caret_state{};
    if (detail::thread_state* st = detail::state_if_any())
        st->backend().caret_changed(hwnd, RECT{0, 0, 0, 0});
}

// The caret when hwnd names it (null: whichever window has it).
caret_state* named(HWND hwnd) {
    const HWND has = owner();
    if (!has || (hwnd && hwnd != has)) return nullptr;
    return &caret_of_thread();
}

} // namespace

BOOL CreateCaret(HWND hwnd, HBITMAP bitmap, int width, int height) {
    (void)bitmap;
    if (!detail::state_if_any() || !detail::live(hwnd)) return FALSE;
    DestroyCaret();
    caret_state& c = caret_of_thread();
    c.window = hwnd;
    c.size = SIZE{width > 0 ? width : 1, height > 0 ? height : 1};
    tell_backend(hwnd);
    return TRUE;
}

BOOL DestroyCaret() {
    const HWND had = owner();
    if (!had) return FALSE;
    caret_of_thread() = caret_state{};
    tell_backend(had);
    return TRUE;
}

BOOL SetCaretPos(int x, int y) {
    caret_state* c = named(nullptr);
    if (!c) return FALSE;
    if (c->pos.x == x && c->pos.y == y) return TRUE;
    c->pos = POINT{x, y};
    tell_backend(c->window);
    return TRUE;
}

BOOL GetCaretPos(POINT* p) {
    caret_state* c = named(nullptr);
    if (!c || !p) return FALSE;
    *p = c->pos;
    return TRUE;
}

BOOL HideCaret(HWND hwnd) {
    caret_state* c = named(hwnd);
    if (!c) return FALSE;
    ++c->hidden;
    return TRUE;
}

BOOL ShowCaret(HWND hwnd) {
    caret_state* c = named(hwnd);
    if (!c) return FALSE;
    if (c->hidden > 0) --c->hidden;
    return TRUE;
}

namespace detail {

caret_info caret() {
    caret_info out;
    if (caret_state* c = named(nullptr)) {
        out.window = c->window;
        out.rect = RECT{c->pos.x, c->pos.y, c->pos.x + c->size.cx, c->pos.y + c->size.cy};
        out.shown = c->hidden == 0;
    }
    return out;
}

} // namespace detail

} // namespace ui
