/*
 * Connects each time_tick_client to the wall clock through an adapter of its own, whose address
 * the clock knows as the callback. Registering creates or reuses the adapter; unregistering
 * detaches it from the clock before destroying it.
 */
#include "player/core/services/time_tick_service.h"

#include "sdk/service/core_api.h"

namespace tlyn {

class time_tick_service_impl::adapter final : public wall_clock_callback {
public:
    explicit adapter(time_tick_client* client) : m_client(client) {}
    void on_tick(uint64_t time) override { m_client->on_time_tick(time); }

private:
    time_tick_client* m_client;
};

time_tick_service_impl::time_tick_service_impl(wall_clock_service& clock) : m_clock(clock) {}
time_tick_service_impl::~time_tick_service_impl() = default;

void time_tick_service_impl::register_client(time_tick_client* client, uint64_t interval) {
    core_api::ensure_main_thread();
    std::unique_ptr<adapter>& slot = m_clients[client];
    // A repeated registration reuses the adapter, so the clock gets the same callback with the new
    // interval.
    const bool fresh = !slot;
    if (fresh) slot = std::make_unique<adapter>(client);
    try {
        m_clock.register_callback(slot.get(), interval);
    } catch (...) {
        // A refused interval leaves an earlier registration as it was.
        if (fresh) m_clients.erase(client);
        throw;
    }
}

void time_tick_service_impl::unregister_client(time_tick_client* client) {
    core_api::ensure_main_thread();
    const auto found = m_clients.find(client);
    // An unknown client, or one already unregistered, is ignored.
    if (found == m_clients.end()) return;
    m_clock.unregister_callback(found->second.get());
    m_clients.erase(found);
}

namespace {
service_factory_single_t<time_tick_service_impl, time_tick_service> g_time_tick_service;
} // namespace

} // namespace tlyn
