#include "plugins/upnp/output/device_config_file.h"

#include "sdk/service/core_api.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tlyn::UPnP {

namespace {

// All under quirkLock().
std::vector<KV::UPnP::deviceConfigBlock> g_config;
bool g_loaded = false;
std::chrono::steady_clock::time_point g_loadedAt;
std::filesystem::file_time_type g_stamp;

} // namespace

std::string deviceConfigPath() {
    return std::string(core_api::get_profile_path()) + "/tam_out_upnp-config-v2.txt";
}

std::mutex& quirkLock() {
    static std::mutex lock;
    return lock;
}

void loadDeviceConfig() {
    const auto now = std::chrono::steady_clock::now();
    if (g_loaded && now - g_loadedAt < std::chrono::seconds(1)) return;
    const std::string path = deviceConfigPath();
    std::error_code error;
    const auto stamp = std::filesystem::last_write_time(path, error);
    if (error) {
        g_config.clear();
    } else {
        if (g_loaded && stamp == g_stamp) return;
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::string content = text.str();
        if (content.compare(0, 3, "\xEF\xBB\xBF") == 0) content.erase(0, 3);
        g_config = KV::UPnP::parseDeviceConfig(content);
        g_stamp = stamp;
    }
    g_loaded = true;
    g_loadedAt = now;
}

KV::UPnP::deviceQuirks quirksFor(const KV::UPnP::deviceInfo& device) {
    return KV::UPnP::deviceConfigFor(g_config, device);
}

} // namespace tlyn::UPnP
