// Hooks into the main thread's message loop: message filters that see
// messages before they are dispatched, idle handlers, and modeless dialogs.
#pragma once

#include <cstdint>

#include "platform/system/main_loop.h"
#include "sdk/service/service.h"

// Sees the messages of its range before they are dispatched. Not counted:
// the owner unregisters it before destroying it.
class message_filter {
public:
    // Position 0. True consumes the message: it is not dispatched. May remove
    // this or another filter. Main thread.
    virtual bool filter_message(platform::message* msg) = 0;

protected:
    ~message_filter() = default;
};

// Runs once each time the message queue has become empty after real input.
// Not counted: the owner unregisters it before destroying it.
class idle_hook {
public:
    // Position 0. May remove this or another handler. Main thread.
    virtual void run_when_idle() = 0;

protected:
    ~idle_hook() = default;
};

// The main loop's lists of filters and idle handlers. The single service of
// its class. Every operation is main-thread only (the fatal check elsewhere);
// add and remove may be called from inside a filter or handler.
class message_loop_registry : public service_base {
    TAM_SERVICE_INTERFACE(message_loop_registry, service_base,
                          {0x5CD49B5D, 0xD604, 0x4C07, {0xA8, 0xFA, 0xFF, 0xD8, 0x51, 0x2A, 0xFD, 0x2B}})
public:
    // Position 3. A filter for every message number.
    virtual void add_message_filter_all(message_filter* filter) = 0;
    // Position 4. Removes every registration of the filter; unknown filters
    // are ignored.
    virtual void remove_message_filter(message_filter* filter) = 0;
    // Position 5. Appends the handler; added twice, it runs twice.
    virtual void add_idle_handler(idle_hook* handler) = 0;
    // Position 6. Removes every registration of the handler.
    virtual void remove_idle_handler(idle_hook* handler) = 0;
};

// Adds filters for a range of message numbers.
class message_loop_registry_v2 : public message_loop_registry {
    TAM_SERVICE_INTERFACE(message_loop_registry_v2, message_loop_registry,
                          {0x5D438080, 0xB269, 0x406D, {0x94, 0xAF, 0xEF, 0xD9, 0x29, 0x9F, 0x32, 0x5C}})
public:
    // Position 7. A filter for the message numbers lowest to highest,
    // inclusive.
    virtual void add_message_filter(message_filter* filter, uint32_t lowest, uint32_t highest) = 0;
};

// The windows that get dialog keyboard handling from the main loop. The
// single service of its class. Main thread only (the fatal check elsewhere).
class modeless_dialog_registry : public service_base {
    TAM_SERVICE_INTERFACE(modeless_dialog_registry, service_base,
                          {0xC71B99BD, 0x12C5, 0x48FE, {0xA9, 0xC0, 0x46, 0x9F, 0x6F, 0xEA, 0x88, 0xBF}})
public:
    // Position 3. Appends the window.
    virtual void add_modeless_dialog(platform::window_handle window) = 0;
    // Position 4. Removes every entry of the window, keeping the order of
    // the rest.
    virtual void remove_modeless_dialog(platform::window_handle window) = 0;

    // Adds the window (add) or removes it, when a registry exists; nothing
    // otherwise. Main thread.
    static void set_registered(platform::window_handle window, bool add) {
        service_ptr_t<modeless_dialog_registry> registry;
        if (!std_api_try_get(registry)) return;
        if (add)
            registry->add_modeless_dialog(window);
        else
            registry->remove_modeless_dialog(window);
    }

    // Registers window in place of the one its holder keeps (which is
    // removed) and keeps it in the holder; an empty window only removes.
    // The fatal check unless exactly one registry exists. Main thread.
    static void set_window(platform::window_handle& holder, platform::window_handle window) {
        service_ptr_t<modeless_dialog_registry> registry = service_get_checked<modeless_dialog_registry>();
        if (holder) registry->remove_modeless_dialog(holder);
        holder = window;
        if (window) registry->add_modeless_dialog(window);
    }

    // For a dialog going away: removes the window its holder keeps, when it
    // keeps one, and empties the holder. The fatal check unless exactly one
    // registry exists. Main thread.
    static void remove_window(platform::window_handle& holder) {
        if (holder) service_get_checked<modeless_dialog_registry>()->remove_modeless_dialog(holder);
        holder = {};
    }
};
