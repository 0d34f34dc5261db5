// The logging switch: one byte written by the store's change notice and read
// by every thread that logs.
#include "plugins/upnp/output/upnp_settings.h"

#include "sdk/config/config_store.h"
#include "sdk/service/console.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace tlyn::UPnP {

namespace {

std::atomic<bool> g_logging{false};

bool readLogging() {
    return configStore::get()->getConfigInt(keyConsoleLogging, defaultConsoleLogging) != 0;
}

} // namespace

bool loggingEnabled() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_logging = readLogging();
        // Kept for the process: the switch follows the store as long as the
        // plug-in is loaded.
        static std::unique_ptr<config_change_listener_adapter> notice =
            configStore_addNotifyFunction(keyConsoleLogging, [] { g_logging = readLogging(); });
    });
    return g_logging.load(std::memory_order_relaxed);
}

void log(const std::string& text) {
    if (loggingEnabled()) logAlways(text);
}

void logAlways(const std::string& text) {
    console_broadcast(("[UPnP] " + text).c_str());
}

} // namespace tlyn::UPnP
