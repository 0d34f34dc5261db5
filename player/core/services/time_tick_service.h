// The SDK's time-tick service over the core's wall-clock callbacks.
#pragma once

#include <map>
#include <memory>

#include "player/core/services/serializer.h"
#include "sdk/threads/time_tick.h"

namespace tlyn {

// Serves time_tick_service from a wall_clock_service (the process's own, or
// one with an injected clock in tests). Main thread.
class time_tick_service_impl : public time_tick_service {
public:
    explicit time_tick_service_impl(wall_clock_service& clock = wall_clock_service::get());
    ~time_tick_service_impl();

    void register_client(time_tick_client* client, uint64_t interval) override;
    void unregister_client(time_tick_client* client) override;

private:
    class adapter;
    wall_clock_service& m_clock;
    // One adapter per registered client. Main thread only.
    std::map<time_tick_client*, std::unique_ptr<adapter>> m_clients;
};

} // namespace tlyn
