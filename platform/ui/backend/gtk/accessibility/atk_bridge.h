// The window layer's accessibility model on the desktop's accessibility
// bus: each top-level GTK window's accessible object is a frame whose
// children are the layer window's accessible tree, made object by object
// as a client asks for them, and the model's event log comes out as ATK's
// signals. GTK's own bridge carries the ATK objects to AT-SPI, in-process.
//
// Threads: the GTK thread only.
#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <functional>

#include "platform/ui/core/types.h"

namespace ui::gtk::a11y {

// Whether the desktop asks for accessibility, as GTK reads it: off when
// NO_AT_BRIDGE is "1" or GTK_A11Y is "none". Null arguments are unset
// variables.
bool wanted(const char* no_at_bridge, const char* gtk_a11y);

// Binds ATK, registers the bridge's types and follows the event log of the
// calling thread, for owner (a backend). defer runs a function once GTK's
// dispatch is over (what a client's action does may open a dialog with a
// loop of its own); with several owners, the newest one's. False, with
// nothing changed, when ATK cannot be bound.
bool start(const void* owner, std::function<void(std::function<void()>)> defer);
// The owner is done; when it was the last, the log is no longer followed
// and objects clients still hold turn defunct.
void stop(const void* owner);

// The GtkWindow type whose accessible object is the bridge's frame; 0
// before start.
GType window_type();

// The window shows the layer's top-level window: its frame reads hwnd's
// tree. detach before the widget goes: every object made for the window
// turns defunct and drops what it holds of the model.
void attach(GtkWidget* window, HWND hwnd);
void detach(HWND hwnd);

// How many objects of the bridge are alive (frames included): a reader of
// one row of a long list makes a handful, not one per row.
std::size_t objects_made();

} // namespace ui::gtk::a11y
