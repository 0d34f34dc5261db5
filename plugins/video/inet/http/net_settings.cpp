// The network settings' applier and its start-up registration.
#include "plugins/video/inet/http/net_settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/inet/http/cookies.h"
#include "plugins/video/inet/http/manager.h"
#include "sdk/service/component.h"

namespace inet {

// Runs after the request's own fields are copied, so a setting written here replaces the request's
// value; with proxy type "none" the request's proxy fields stay as they are.
void ApplyNetworkSettings(Task& task) {
    const auto proxy = static_cast<int32_t>(settings::net_proxy_type.get());
    if (proxy != kProxyNone) {
        task.proxy_type = proxy;
        task.proxy_server = settings::net_proxy_server.get();
        task.proxy_port = static_cast<int32_t>(settings::net_proxy_port.get());
        // With the login setting off, a user and password that came with the request remain in the
        // task.
        if (settings::net_proxy_login.get()) {
            task.proxy_user = settings::net_proxy_user.get();
            task.proxy_password = settings::net_proxy_pass.get();
        }
    }
    std::string agent = settings::net_user_agent.get();
    if (!IsHeaderText(agent)) {
        // Stored before the page refused such text: the request keeps its own.
        util::log::Logger(util::log::Severity::warning)
            << "the User-Agent setting holds a control character and is not used";
    } else if (!agent.empty()) {
        task.user_agent = std::move(agent);
    }
    // Assigned without a condition, unlike proxy and agent: a setting of 0 also replaces the
    // request's time-out.
    task.zero_speed_timeout = static_cast<int32_t>(settings::net_zero_speed_timeout.get());
    switch (settings::net_doh_type.get()) {
    case Doh::none:
        break;
    case Doh::custom:
        task.doh_url = settings::net_doh_url.get();
        break;
    case Doh::preset1:
        task.doh_url = kDohPreset1;
        break;
    case Doh::preset2:
        task.doh_url = kDohPreset2;
        break;
    }
    if (settings::net_store_cookies.get()) task.cookie_file = CookiesFilePath();
}

namespace {

bool exists(const std::string& path) {
    // lstat does not follow links, so a dangling symlink counts as present, and unlink then
    // removes the link itself. A failure for another reason, such as denied access, reads as
    // absent.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

void remove_or_throw(const std::string& path) {
    if (::unlink(path.c_str()) != 0)
        throw std::runtime_error(std::string(std::strerror(errno)) + ": " + path);
}

} // namespace

void DeleteCookiesIfMarked() {
    try {
        const std::string marker = CookiesDeleteMarkerPath();
        if (!exists(marker)) return;
        // The marker goes first: if it cannot be removed, the throw leaves the cookie file alone,
        // so a stuck marker does not wipe the cookies at each start. If the second removal fails,
        // the next start does not retry it.
        remove_or_throw(marker);
        const std::string file = CookiesFilePath();
        if (exists(file)) remove_or_throw(file);
    } catch (const std::exception& e) {
        util::log::Logger(util::log::Severity::warning) << "failed to delete cookie file: " << e.what();
    }
}

namespace {

class InetInit : public init_stage_callback {
public:
    void on_init_stage(uint32_t stage) override {
        // Stage 10 precedes the worker's start at stage 40, so the old cookie file is gone and the
        // defaults are registered before a request can be queued.
        if (stage != 10) return;
        DeleteCookiesIfMarked();
        std_api_get<Manager>()->AddTaskDefaults(&ApplyNetworkSettings);
    }
};
service_factory_single_t<InetInit> g_inet_init;

} // namespace

} // namespace inet
