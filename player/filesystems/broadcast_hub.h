// The program's broadcast hub (sdk/filesystem/broadcast_hub.h): one object
// answering both broadcast_registry and broadcast_sender, with one set of
// listeners. Main thread only, so nothing here is locked.
#pragma once

#include <set>

#include "sdk/filesystem/broadcast_hub.h"

class broadcast_hub_impl : public broadcast_registry, public broadcast_sender {
public:
    using t_service_interfaces = service_interface_list<broadcast_registry, broadcast_sender>;

    void add_listener(broadcast_listener* listener) override;
    void remove_listener(broadcast_listener* listener) override;
    void send_notify_1(uintptr_t arg) override;
    void send_notify_2(uintptr_t arg1, uintptr_t arg2) override;
    void send_notify_3(uintptr_t arg1, uintptr_t arg2) override;

private:
    template <typename Call> void send(Call call);

    // Ordered by address; not owned.
    std::set<broadcast_listener*> m_listeners;
};
