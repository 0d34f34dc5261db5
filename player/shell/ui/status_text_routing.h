// Temporary texts in the status area: the override objects handed to
// clients, the list that decides which of them shows (the oldest active one),
// and the status hosts that show it. A window tree that has a status area of
// its own registers a host; while one of its windows is active the text goes
// there, otherwise to the running module's status bar.
//
// Main thread only; nothing here locks.
#pragma once

#include <list>
#include <map>
#include <string>

#include "sdk/ui_control.h"

namespace tlyn_shell {

class status_text_router {
public:
    // target: the host that shows the text when no registered window is
    // active (the running module's status bar).
    explicit status_text_router(status_text_override& fallback) : m_fallback(fallback) {}
    status_text_router(const status_text_router&) = delete;
    status_text_router& operator=(const status_text_router&) = delete;
    ~status_text_router();

    // A new override object; listed unless the program is shutting down.
    service_ptr_t<status_text_override> create_override();

    // Replaces the host of window (releasing the old one), then pushes.
    void register_host(platform::window_handle window, service_ptr_t<status_text_override> host);
    // Removes the host of window, then pushes.
    void unregister_host(platform::window_handle window);

    // Tells every host what it shows now: the host of the outermost
    // registered ancestor of the active window (or the fallback) gets the
    // shown text, every other one is reverted.
    void push();

    // The text shown now and whether an override shows at all.
    bool override_active() const { return m_active; }
    const std::string& shown_text() const { return m_shown; }

private:
    class override_object;
    friend class override_object;

    void recompute();
    void remove(override_object* object);
    status_text_override& target();

    status_text_override& m_fallback;
    // Oldest first; the entries do not own their objects (an object removes
    // its entry when its last reference goes).
    std::list<override_object*> m_overrides;
    std::map<uint64_t, service_ptr_t<status_text_override>> m_hosts;
    bool m_active = false;
    std::string m_shown;
};

// The process's router, whose fallback host is the running module's status
// area (nothing while no module runs).
status_text_router& status_text_routing();

} // namespace tlyn_shell
