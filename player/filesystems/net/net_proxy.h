// The proxy of a URL by the player's own network settings; the rules behind
// it live with the SDK, so that components decide the same way.
#pragma once

#include <string>

#include "sdk/net/net_proxy.h"

namespace tlyn_net {

// proxy_for_url_in_mode with the proxy mode and address settings. May throw
// what the configuration store throws.
std::string proxy_for_url(const std::string& url);

} // namespace tlyn_net
