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
// Whether g_logging follows a store; set once the listener is in place.
std::atomic<bool> g_following{false};
std::mutex g_followMutex;
std::unique_ptr<config_change_listener_adapter> g_notice; // guarded by g_followMutex

bool readLogging() {
    return configStore::get()->getConfigInt(keyConsoleLogging, defaultConsoleLogging) != 0;
}

} // namespace

bool loggingEnabled() {
    if (!g_following.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(g_followMutex);
        if (!g_following.load(std::memory_order_relaxed)) {
            g_logging = readLogging();
            g_notice = configStore_addNotifyFunction(keyConsoleLogging, [] { g_logging = readLogging(); });
            g_following.store(true, std::memory_order_release);
        }
    }
    return g_logging.load(std::memory_order_relaxed);
}

void stopFollowingLogging() {
    std::unique_ptr<config_change_listener_adapter> notice;
    {
        std::lock_guard<std::mutex> lock(g_followMutex);
        notice = std::move(g_notice);
        g_following.store(false, std::memory_order_release);
        g_logging = false;
    }
    // Leaves the store's listener list outside the lock: the store may be
    // telling the listener at this moment.
    notice.reset();
}

void log(const std::string& text) {
    if (loggingEnabled()) logAlways(text);
}

void logAlways(const std::string& text) {
    console_broadcast(("[UPnP] " + text).c_str());
}

} // namespace tlyn::UPnP
