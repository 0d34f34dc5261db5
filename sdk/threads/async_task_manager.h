// Background work that the program's exit waits for, and the tasks the user is
// warned about before quitting.
#pragma once

#include "sdk/service/service.h"

namespace tamberlyne_io {
class abort_callback;
}
namespace zcl {
class string_base;
}

// Counts running background tasks. The single service of its class.
class async_task_manager : public service_base {
    TAM_SERVICE_INTERFACE(async_task_manager, service_base,
                          {0xEA055F49, 0x7C6D, 0x4695, {0x8C, 0x0F, 0xEB, 0xBD, 0x92, 0xDB, 0xA7, 0xA7}})
public:
    // Position 3. The token that is set when shut-down begins; already set
    // when asked for after that. Lives until the process ends. Any thread.
    virtual tamberlyne_io::abort_callback& get_shutdown_abort() = 0;
    // Position 4. A token whose existence makes shut-down wait; the task ends
    // when its last reference is released. Throws exception_aborted once
    // shut-down has begun. Any thread.
    virtual service_ptr acquire() = 0;

    static service_ptr_t<async_task_manager> get() { return service_get_checked<async_task_manager>(); }
};

// A running task that must not be cut off silently. Not counted: it must
// unregister itself before it is destroyed.
class quit_blocker {
public:
    // Position 0. A one-line description of the task (UTF-8). Main thread.
    virtual void get_description(zcl::string_base& out) = 0;

protected:
    ~quit_blocker() = default;
};

// Holds the blockers the quit question lists. The single service of its class.
class quit_blocker_registry : public service_base {
    TAM_SERVICE_INTERFACE(quit_blocker_registry, service_base,
                          {0x213F1454, 0x8A62, 0x44B6, {0xB0, 0xCB, 0xC1, 0xE1, 0x5D, 0xA7, 0x3B, 0xC8}})
public:
    // Position 3. Main thread only (the fatal check elsewhere).
    virtual void register_blocker(quit_blocker* blocker) = 0;
    // Position 4. Removes every registration of the blocker; one that is not
    // registered is ignored. Main thread only (the fatal check elsewhere).
    virtual void unregister_blocker(quit_blocker* blocker) = 0;

    static service_ptr_t<quit_blocker_registry> get() { return service_get_checked<quit_blocker_registry>(); }
};
