// A broadcast hub for main-thread listeners, registered beside the file lock
// manager: listeners sign up with broadcast_registry, and whatever is sent
// through broadcast_sender reaches every listener, in address order. The hub
// only carries the notifications; what they and their arguments mean is for
// senders and listeners to agree on.
#pragma once

#include <cstdint>

#include "sdk/service/service.h"

// Not counted: the owner removes it from the registry before destroying it.
class broadcast_listener {
public:
    // Positions 0 to 2. Main thread. A listener may add or remove listeners
    // (itself included) while it is notified.
    virtual void on_notify_1(uintptr_t arg) = 0;
    virtual void on_notify_2(uintptr_t arg1, uintptr_t arg2) = 0;
    virtual void on_notify_3(uintptr_t arg1, uintptr_t arg2) = 0;

protected:
    ~broadcast_listener() = default;
};

// The single service of its class. Main thread only: any other thread is the
// fatal check.
class broadcast_registry : public service_base {
    TAM_SERVICE_INTERFACE(broadcast_registry, service_base,
                          {0x1CB3A4DC, 0x7D79, 0x45CF, {0x82, 0x2E, 0xF8, 0x67, 0x7B, 0x8D, 0xDE, 0x37}})
public:
    // Position 3. Adding a listener already present does nothing.
    virtual void add_listener(broadcast_listener* listener) = 0;
    // Position 4. Unknown listeners are ignored.
    virtual void remove_listener(broadcast_listener* listener) = 0;

    static service_ptr_t<broadcast_registry> get() { return service_get_checked<broadcast_registry>(); }
};

// The single service of its class. Main thread only: any other thread is the
// fatal check. Each send passes its arguments unchanged to the matching
// operation of every listener registered when the send starts and still
// registered when its turn comes.
class broadcast_sender : public service_base {
    TAM_SERVICE_INTERFACE(broadcast_sender, service_base,
                          {0x5570A2D2, 0x8F9E, 0x48A7, {0xAF, 0xAC, 0xDA, 0xC0, 0x0A, 0x3C, 0x16, 0x36}})
public:
    // Position 3.
    virtual void send_notify_1(uintptr_t arg) = 0;
    // Position 4.
    virtual void send_notify_2(uintptr_t arg1, uintptr_t arg2) = 0;
    // Position 5.
    virtual void send_notify_3(uintptr_t arg1, uintptr_t arg2) = 0;

    static service_ptr_t<broadcast_sender> get() { return service_get_checked<broadcast_sender>(); }
};
