// Calls on wall-clock boundaries: a client registered for an interval hears
// the system time rounded down to that interval, at once and then each time
// the rounded time has moved on by at least one interval.
#pragma once

#include <cstdint>

#include "sdk/service/service.h"

// Told the rounded time: a Windows file time (100 ns units since 1601, UTC).
// Main thread.
class time_tick_client {
public:
    virtual void on_time_tick(uint64_t time) = 0;

protected:
    ~time_tick_client() = default;
};

// One static instance. Main thread only (the fatal check
// "core_api::ensure_main_thread" elsewhere).
class time_tick_service : public service_base {
    TAM_SERVICE_INTERFACE(time_tick_service, service_base,
                          {0xDC5D4938, 0x7927, 0x48BA, {0xBF, 0x84, 0xDA, 0x2F, 0xB1, 0x0B, 0x36, 0xF2}})
public:
    // Position 3. interval in 100 ns units, at least one second (else
    // zcl::exception_invalid_params). Calls the client before returning.
    // Registering again replaces the interval.
    virtual void register_client(time_tick_client* client, uint64_t interval) = 0;
    // Position 4. The client hears nothing more.
    virtual void unregister_client(time_tick_client* client) = 0;

    static service_ptr_t<time_tick_service> get() { return service_get_checked<time_tick_service>(); }
};
