// A window manager for desktop tests: openbox started on the test's own X
// server before GTK first looks for one, and what the manager tells the X
// server about the windows it frames.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/ui/core/types.h"

// Last: Xlib's macros (None, True, Status) would change the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace desktop_test {

inline Display* xdisplay() {
    static Display* d = XOpenDisplay(nullptr);
    return d;
}

inline Atom atom(const char* name) {
    return XInternAtom(xdisplay(), name, False);
}

// Whether a window manager announces itself on the root window.
inline bool manager_runs() {
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    const bool found =
        XGetWindowProperty(xdisplay(), DefaultRootWindow(xdisplay()), atom("_NET_SUPPORTING_WM_CHECK"), 0, 1,
                           False, XA_WINDOW, &type, &format, &n, &after, &data) == Success &&
        n == 1;
    if (data) XFree(data);
    return found;
}

// The frame's thicknesses the manager gives a window (left, top, right,
// bottom); all -1 when it gives none.
inline ui::RECT manager_extents(Window w) {
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    ui::RECT r{-1, -1, -1, -1};
    if (XGetWindowProperty(xdisplay(), w, atom("_NET_FRAME_EXTENTS"), 0, 4, False, XA_CARDINAL, &type,
                           &format, &n, &after, &data) == Success &&
        n == 4) {
        const long* v = reinterpret_cast<const long*>(data);
        r = ui::RECT{static_cast<ui::LONG>(v[0]), static_cast<ui::LONG>(v[2]), static_cast<ui::LONG>(v[1]),
                     static_cast<ui::LONG>(v[3])};
    }
    if (data) XFree(data);
    return r;
}

// A list property of an X window: atoms, windows or numbers, by type.
inline std::vector<unsigned long> x_list(Window w, const char* property, Atom type) {
    Atom actual;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(xdisplay(), w, atom(property), 0, 1024, False, type, &actual, &format, &n, &after,
                           &data) == Success &&
        data) {
        const long* v = reinterpret_cast<const long*>(data);
        for (unsigned long i = 0; i < n; ++i)
            out.push_back(static_cast<unsigned long>(v[i]));
    }
    if (data) XFree(data);
    return out;
}

// Whether the manager gave the window the state (_NET_WM_STATE_ABOVE, ...).
inline bool has_state(Window w, const char* state) {
    const std::vector<unsigned long> states = x_list(w, "_NET_WM_STATE", XA_ATOM);
    return std::find(states.begin(), states.end(), atom(state)) != states.end();
}

// The window the manager made the active one, or 0.
inline Window active_window() {
    const std::vector<unsigned long> a =
        x_list(DefaultRootWindow(xdisplay()), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    return a.empty() ? 0 : a.front();
}

// A window's client part on the screen as the X server has it.
inline ui::RECT x_content(Window w) {
    XWindowAttributes a{};
    XGetWindowAttributes(xdisplay(), w, &a);
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(xdisplay(), w, DefaultRootWindow(xdisplay()), 0, 0, &x, &y, &child);
    return ui::RECT{x, y, x + a.width, y + a.height};
}

// Starts openbox and waits until it names itself and frames a window of
// its own; the process, or -1 without an X server.
inline pid_t start_window_manager() {
    if (!xdisplay()) return -1;
    const pid_t wm = ::fork();
    if (wm == 0) {
        ::execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    for (int i = 0; i < 400 && !manager_runs(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The manager names itself before it takes the windows mapped, and a
    // window mapped in between is never shown: a window of the test's own
    // is made afresh until the manager frames one.
    Display* d = xdisplay();
    bool framed = false;
    for (int tries = 0; tries < 40 && !framed; ++tries) {
        const Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 50, 50, 0, 0, 0);
        XMapWindow(d, probe);
        XFlush(d);
        for (int i = 0; i < 10 && !(framed = manager_extents(probe).top >= 0); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        XDestroyWindow(d, probe);
        XFlush(d);
    }
    return wm;
}

inline void stop_window_manager(pid_t& wm) {
    if (wm <= 0) return;
    ::kill(wm, SIGTERM);
    ::waitpid(wm, nullptr, 0);
    wm = -1;
}

} // namespace desktop_test
