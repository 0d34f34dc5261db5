// The Network settings that every network file system and client of the
// player reads: advanced-settings entries under the "Network" branch, the
// proxy configuration values of the network preferences, and whether radio
// streams are asked for their stream titles. Any thread.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/zcl/guid.h"
#include "sdk/net/https_white_list.h"
#include "sdk/net/net_proxy.h"

class config_int_value;
class config_string_value;

namespace tlyn_net {

// The advanced-settings branch that holds the entries below.
inline constexpr GUID network_branch_guid = {
    0x82F09395, 0xCC71, 0x4878, {0xAE, 0xF3, 0xE4, 0x8E, 0x47, 0x33, 0x1E, 0x0F}};

// Store keys of the entries.
inline constexpr const char* key_reconnect_seconds = "network.reconnect.seconds";
inline constexpr const char* key_proxy_connect = "network.proxy.connect";
inline constexpr const char* key_domain_white_list = tamberlyne_io::https_white_list_key;
inline constexpr const char* key_http_seeking = "network.http.seeking";
inline constexpr const char* key_meta_codepage = "network.meta.codepage";
inline constexpr const char* key_meta_disable_over_proxy = "network.meta.disableOverProxy";
inline constexpr const char* key_http_meta_enabled = "network.http.meta.enabled";

// Cached reads: the first read loads the value and later changes reach the
// cache through the store's change notices. The first read may throw what
// the configuration store throws.
//
// Seconds for which an interrupted transfer is retried, 0 to 604800.
int64_t reconnect_seconds();
// Plain-HTTP requests through a proxy go through a CONNECT tunnel too.
bool proxy_connect();
// HTTP resources may be seeked with ranges.
bool http_seeking();
// Code page of stream titles, 0 for the default; 0 to 9999.
int64_t meta_codepage();
// No stream titles are asked for through a proxy.
bool meta_disable_over_proxy();
// Radio streams are asked for their stream titles.
bool http_meta_enabled();

// The host names whose HTTPS certificates are not checked, as stored: read
// from the store at every call, so that a change applies to the next
// connection.
std::string domain_white_list();

// The proxy configuration of the network preferences: the mode (default
// proxy_mode_system) and the explicit proxy address (host and port, perhaps
// with "user:password@", or an http or https URL of the proxy).
config_int_value& proxy_mode_setting();
config_string_value& proxy_address_setting();

} // namespace tlyn_net
