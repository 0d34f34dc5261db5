#include "player/filesystems/broadcast_hub.h"

#include <vector>

#include "sdk/service/core_api.h"

namespace {

service_impl_single_t<broadcast_hub_impl> g_broadcast_hub;
service_factory_single_ref_t<broadcast_registry>
    g_broadcast_registry_factory(static_cast<broadcast_registry&>(g_broadcast_hub));
service_factory_single_ref_t<broadcast_sender>
    g_broadcast_sender_factory(static_cast<broadcast_sender&>(g_broadcast_hub));

} // namespace

void broadcast_hub_impl::add_listener(broadcast_listener* listener) {
    core_api::ensure_main_thread();
    m_listeners.insert(listener);
}

void broadcast_hub_impl::remove_listener(broadcast_listener* listener) {
    core_api::ensure_main_thread();
    m_listeners.erase(listener);
}

template <typename Call> void broadcast_hub_impl::send(Call call) {
    core_api::ensure_main_thread();
    // Listeners may add or remove listeners while they are notified. The walk
    // goes over a copy, and a listener removed meanwhile (and perhaps already
    // destroyed) is skipped; one added meanwhile waits for the next send.
    const std::vector<broadcast_listener*> listeners(m_listeners.begin(), m_listeners.end());
    for (broadcast_listener* listener : listeners)
        if (m_listeners.count(listener) != 0) call(listener);
}

void broadcast_hub_impl::send_notify_1(uintptr_t arg) {
    send([&](broadcast_listener* listener) { listener->on_notify_1(arg); });
}

void broadcast_hub_impl::send_notify_2(uintptr_t arg1, uintptr_t arg2) {
    send([&](broadcast_listener* listener) { listener->on_notify_2(arg1, arg2); });
}

void broadcast_hub_impl::send_notify_3(uintptr_t arg1, uintptr_t arg2) {
    send([&](broadcast_listener* listener) { listener->on_notify_3(arg1, arg2); });
}
