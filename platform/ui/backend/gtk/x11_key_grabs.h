// Keys taken on the whole desktop: passive grabs on the root window of GDK's
// X display, whose presses reach the GTK thread through a GDK event filter.
// GTK thread only.
#pragma once

#include <functional>
#include <map>
#include <utility>

#include <gdk/gdk.h>

#include "platform/ui/core/types.h"

namespace ui::gtk {

class x11_key_grabs {
public:
    explicit x11_key_grabs(GdkDisplay* display) : display_(display) {}
    ~x11_key_grabs();
    x11_key_grabs(const x11_key_grabs&) = delete;
    x11_key_grabs& operator=(const x11_key_grabs&) = delete;

    // The key with exactly the modifiers (grab_* bits), whatever Caps Lock
    // and Num Lock are; false when another client holds it (the X error is
    // trapped) or the key has no key code here.
    bool grab(UINT vk, UINT modifiers, std::function<void()> on_press);
    void release(UINT vk, UINT modifiers);

private:
    struct held {
        unsigned keycode = 0;
        unsigned mask = 0;
        std::function<void()> on_press;
    };
    static GdkFilterReturn filter(GdkXEvent* event, GdkEvent*, gpointer self);
    // X key code and modifier mask of a key; false when it has none.
    bool x_key(UINT vk, UINT modifiers, unsigned& keycode, unsigned& mask) const;
    void ungrab(const held& h);

    GdkDisplay* display_;
    std::map<std::pair<UINT, UINT>, held> held_;
    bool filtering_ = false;
};

// The layer's virtual key of a GDK key value (0 when none): the table the
// backend turns key events with.
UINT vk_of_keyval(guint keyval);

} // namespace ui::gtk
