// Finds the service and index that own a command GUID, for shortcuts, the
// command line and the SDK's run-by-GUID.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>

#include "foundation/zcl/guid.h"
#include "sdk/ui/mainmenu.h"

namespace tlyn_shell {

// Main thread only; every operation checks it. The program's instance is the
// command_locator service; its cache is built on first use and kept for the
// run, since services are all registered before anything asks.
class command_locator_impl : public command_locator {
public:
    // The instance registered as the service.
    static command_locator_impl& program();

    // The first command with the GUID over every contextmenu_item in
    // registry order.
    bool find_context_command(const GUID& command, service_ptr_t<contextmenu_item>& out,
                              uint32_t& index) override;
    // The cached owner when it still answers the GUID at that index; else
    // the first command with the GUID found by scanning all sets. Where two
    // commands share a GUID, the cache holds the later one.
    bool find_main_command(const GUID& command, service_ptr_t<mainmenu_commands>& out,
                           uint32_t& index) override;

private:
    void build_main_cache();

    // GUID to (service index in registry order, command index).
    std::map<GUID, std::pair<std::size_t, uint32_t>, zcl::guid_less> m_main;
    bool m_main_built = false;
};

} // namespace tlyn_shell
