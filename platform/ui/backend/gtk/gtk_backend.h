// The backend on a desktop: GTK 3 over GDK's X11 backend, used only as the
// window system. Every top-level window of the layer is one GTK window that
// shows the window's backing store; keys, text from the input method, the
// mouse and the wheel come back as the layer's device input. GTK's main
// context runs inside the thread's message loop: before each wait its poll
// descriptors are watched by the loop and its next time-out arms a timer
// descriptor, so the loop stays the one loop, nested loops included.
//
// GTK decides nothing for the layer: focus, activation, key routing and
// double clicks stay the layer's rules; GTK reports what the desktop did.
// GTK is used on the main thread only; other threads keep headless windows.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/core/backend.h"

namespace ui::gtk {

enum class backend_kind { headless, gtk };

// The backend the environment asks for: TAMBERLYNE_UI_BACKEND ("headless"
// or "gtk") when set, else GTK when there is an X display or a Wayland one
// (through XWayland), else headless. Null arguments are unset variables.
backend_kind wanted_backend(const char* override_name, const char* display, const char* wayland_display);

// Takes out of the environment what GTK would take out at its start (the
// desktop's start-up notice, DESKTOP_STARTUP_ID, which GTK keeps from its
// children) and keeps it for open_backend, which hands it to GDK. Called while
// the program has one thread: once other threads run, a change of the
// environment can move it under their getenv.
void settle_environment();

// Starts GTK on the calling thread (its X11 backend, a window scale of 1;
// the environment is left as it is) and makes a backend on its default display; null, with the reason in
// error, when the display cannot be opened. GTK starts once per process:
// that first time, while_starting (when given) is called once GTK's
// libraries are open, before GTK starts and reads its theme, to set work
// going on other threads beside them.
std::unique_ptr<backend> open_backend(std::string& error, const std::function<void()>& while_starting = {});

// Chooses the calling thread's backend from the environment and installs
// it for the thread's loop, which must exist. When GTK is wanted but the
// display does not open, prints one line to standard error and stays
// headless. True when the desktop is used. while_starting: as open_backend's,
// called only when GTK is started.
bool use_desktop_backend(const std::function<void()>& while_starting = {});

// Whether the main thread's windows are shown on a desktop (the backend
// above is installed there); any thread.
bool desktop_in_use();

// Calls fn once, from the loop, as soon as no window of the calling thread
// is shown on the desktop (at once when none is): a program that only shows
// a message ends when the user has closed it. False, calling nothing, on a
// thread without the desktop backend.
bool when_no_window_shown(std::function<void()> fn);

// The X11 window id of a top-level window shown on the desktop, or 0 (not
// shown by GTK, not top-level).
unsigned long native_window(HWND window);

// What the program does when the connection to the X server breaks (the
// server ended): called once on the thread that noticed, where no window
// may be touched any more; then one line goes to standard error and the
// process ends with status 1.
void on_display_lost(std::function<void()> fn);

} // namespace ui::gtk
