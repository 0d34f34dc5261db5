/*
 * Takes key combinations on the X root window and runs a callback when one is pressed. A grab
 * turns the virtual key and modifiers into an X key code and mask, asks the server for it once per
 * mix of lock keys, and records it in held_. The event filter, added with the first successful
 * grab and kept until destruction, looks presses up in that record. Grabbing and ungrabbing run
 * inside GDK error traps, so a refusal by the server comes back as a result.
 */
#include "platform/ui/backend/gtk/x11_key_grabs.h"

#include <X11/X.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include "platform/system/shared_library.h"
#include "platform/ui/core/backend.h"

namespace ui::gtk {

namespace {

// Reached through GTK's handle, which finds the X library it was linked with.
struct x11_api {
    platform::shared_library library{"libgtk-3.so.0", "The desktop"};
    TAM_LIBRARY_ENTRY(XDefaultRootWindow)
    TAM_LIBRARY_ENTRY(XGrabKey)
    TAM_LIBRARY_ENTRY(XKeysymToKeycode)
    TAM_LIBRARY_ENTRY(XUngrabKey)
    TAM_LIBRARY_ENTRY(gdk_window_add_filter)
    TAM_LIBRARY_ENTRY(gdk_window_remove_filter)
    TAM_LIBRARY_ENTRY(gdk_x11_display_error_trap_pop)
    TAM_LIBRARY_ENTRY(gdk_x11_display_error_trap_push)
    TAM_LIBRARY_ENTRY(gdk_x11_display_get_xdisplay)
};

// The library is loaded on the first call, and the same table serves every later one.
const x11_api& xa() {
    static const x11_api api;
    return api;
}

// Caps Lock and the usual Num Lock modifier: a grab holds every mix of them.
constexpr unsigned lock_masks[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
// These bits are dropped from a press before matching. They have to cover the same locks as
// lock_masks, or a press with a lock on would be grabbed but match no record.
constexpr unsigned ignored_masks = LockMask | Mod2Mask;

// Letters give the lower-case keysym: 'C' becomes XK_a + 2, which is XK_c. For other keys the
// 0xFF00 range is searched first, so it wins when a printable keysym maps to the same virtual key.
KeySym keysym_of(UINT vk) {
    if (vk >= '0' && vk <= '9') return XK_0 + (vk - '0');
    if (vk >= 'A' && vk <= 'Z') return XK_a + (vk - 'A');
    // The rest by the backend's own table, read backwards.
    for (guint keyval = 0xFF00; keyval <= 0xFFFF; ++keyval)
        if (vk_of_keyval(keyval) == vk) return keyval;
    for (guint keyval = 0x20; keyval < 0x7F; ++keyval)
        if (vk_of_keyval(keyval) == vk) return keyval;
    return NoSymbol;
}

} // namespace

x11_key_grabs::~x11_key_grabs() {
    for (const auto& [key, h] : held_)
        ungrab(h);
    // The filter was registered with a raw pointer to this object, so it has to go before the
    // object does.
    if (filtering_) xa().gdk_window_remove_filter(nullptr, &filter, this);
}

bool x11_key_grabs::x_key(UINT vk, UINT modifiers, unsigned& keycode, unsigned& mask) const {
    const KeySym sym = keysym_of(vk);
    if (sym == NoSymbol) return false;
    Display* x = xa().gdk_x11_display_get_xdisplay(display_);
    keycode = xa().XKeysymToKeycode(x, sym);
    // XKeysymToKeycode gives 0 when no key of the current keyboard produces the keysym.
    if (!keycode) return false;
    mask = 0;
    if (modifiers & grab_alt) mask |= Mod1Mask;
    if (modifiers & grab_control) mask |= ControlMask;
    if (modifiers & grab_shift) mask |= ShiftMask;
    if (modifiers & grab_win) mask |= Mod4Mask;
    return true;
}

bool x11_key_grabs::grab(UINT vk, UINT modifiers, std::function<void()> on_press) {
    // A combination already held only gets the new callback; the server is not asked again.
    if (auto found = held_.find({vk, modifiers}); found != held_.end()) {
        found->second.on_press = std::move(on_press);
        return true;
    }
    held h;
    if (!x_key(vk, modifiers, h.keycode, h.mask)) return false;
    Display* x = xa().gdk_x11_display_get_xdisplay(display_);
    const Window root = xa().XDefaultRootWindow(x);
    // Another client's grab is a BadAccess: trapped, and the pop syncs so
    // that it is seen here.
    xa().gdk_x11_display_error_trap_push(display_);
    // X matches modifiers exactly, so each lock mix needs its own grab: Control (0x4) is taken as
    // 0x4, 0x6, 0x14 and 0x16.
    for (unsigned lock : lock_masks)
        xa().XGrabKey(x, static_cast<int>(h.keycode), h.mask | lock, root, False, GrabModeAsync, GrabModeAsync);
    if (xa().gdk_x11_display_error_trap_pop(display_) != 0) {
        // Some of the four may have succeeded, so all are given back. Nothing has been recorded in
        // held_ yet.
        ungrab(h);
        return false;
    }
    if (!filtering_) {
        xa().gdk_window_add_filter(nullptr, &filter, this);
        filtering_ = true;
    }
    h.on_press = std::move(on_press);
    held_.emplace(std::make_pair(vk, modifiers), std::move(h));
    return true;
}

void x11_key_grabs::ungrab(const held& h) {
    Display* x = xa().gdk_x11_display_get_xdisplay(display_);
    const Window root = xa().XDefaultRootWindow(x);
    xa().gdk_x11_display_error_trap_push(display_);
    for (unsigned lock : lock_masks)
        xa().XUngrabKey(x, static_cast<int>(h.keycode), h.mask | lock, root);
    // The pop syncs, so the keys are free when this returns.
    const gint ignored = xa().gdk_x11_display_error_trap_pop(display_);
    (void)ignored;
}

void x11_key_grabs::release(UINT vk, UINT modifiers) {
    auto found = held_.find({vk, modifiers});
    if (found == held_.end()) return;
    ungrab(found->second);
    held_.erase(found);
}

GdkFilterReturn x11_key_grabs::filter(GdkXEvent* event, GdkEvent*, gpointer data) {
    auto* self = static_cast<x11_key_grabs*>(data);
    const auto* e = static_cast<const XEvent*>(event);
    if (e->type != KeyPress) return GDK_FILTER_CONTINUE;
    // Reduced to the four modifiers x_key can set: Control with Num Lock, 0x14, becomes 0x4 and
    // equals the stored mask.
    const unsigned state = e->xkey.state & ~ignored_masks & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
    // A press reported on the root window comes from a grab there; one sent to an ordinary window
    // passes on to GDK. The loop returns right after the handler, because a release inside it may
    // have erased the entry being visited.
    for (auto& [key, h] : self->held_)
        if (h.keycode == e->xkey.keycode && h.mask == state && e->xkey.window == e->xkey.root) {
            // A copy: the handler may release the key.
            auto handler = h.on_press;
            if (handler) handler();
            return GDK_FILTER_REMOVE;
        }
    return GDK_FILTER_CONTINUE;
}

} // namespace ui::gtk
