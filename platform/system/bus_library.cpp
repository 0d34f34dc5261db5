/*
 * Opens the bus function table on first use, and judges from environment variables and socket
 * paths alone whether a bus is there to connect to.
 */
#include "platform/system/bus_library.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace platform {

const bus_api& bus_library() {
    static const bus_api api;
    return api;
}

namespace {

bool named(const char* address_variable, const std::string& socket) {
    const char* address = std::getenv(address_variable);
    if (address != nullptr && *address != 0) return true;
    struct stat st;
    return !socket.empty() && ::stat(socket.c_str(), &st) == 0;
}

} // namespace

bool session_bus_named() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Without a runtime directory the socket path is empty, and named then decides by the address
    // variable.
    return named("DBUS_SESSION_BUS_ADDRESS",
                 runtime != nullptr && *runtime != 0 ? std::string(runtime) + "/bus" : "");
}

bool system_bus_named() {
    return named("DBUS_SYSTEM_BUS_ADDRESS", "/run/dbus/system_bus_socket");
}

} // namespace platform
