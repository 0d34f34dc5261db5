/*
 * Picks the proxy for a URL: the mode is read once, the address in explicit mode alone, and the
 * SDK's rules decide.
 */
#include "player/filesystems/net/net_proxy.h"

#include "player/filesystems/net/net_settings.h"
#include "sdk/config/cfg_var.h"

namespace tlyn_net {

std::string proxy_for_url(const std::string& url) {
    const int64_t mode = proxy_mode_setting().get();
    return proxy_for_url_in_mode(
        mode, mode == proxy_mode_explicit ? proxy_address_setting().get() : std::string(), url);
}

} // namespace tlyn_net
