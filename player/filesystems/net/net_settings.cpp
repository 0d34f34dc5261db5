// The Network settings: the branch and its entries, the proxy configuration
// values, and the cached reads the network code uses.
#include "player/filesystems/net/net_settings.h"

#include <algorithm>

#include "sdk/config/advconfig_impl.h"
#include "sdk/config/cfg_var.h"
#include "sdk/config/config_cache.h"
#include "sdk/config/config_store.h"

namespace tlyn_net {
namespace {

// Shared by the entry and by domain_white_list, so both fall back to the same list when nothing is
// stored.
constexpr const char* default_white_list = tamberlyne_io::https_white_list_default;

advconfig_branch_factory g_network_branch("Network", network_branch_guid, advconfig_root_guid, 0.0);

// The default of 10 seconds is repeated in g_reconnect_cache below; the two have to change
// together. The same holds for each entry here that has a cache.
advconfig_integer_factory
    g_reconnect("Retry interrupted connections for this many seconds", key_reconnect_seconds,
                {0x8A30AEF4, 0x73C5, 0x4768, {0xA4, 0x2A, 0x74, 0x46, 0x0D, 0x09, 0x2E, 0x2B}},
                network_branch_guid, 0.0, 10);
advconfig_checkbox_factory
    g_proxy_connect("Force plain HTTP connections through the proxy with CONNECT", key_proxy_connect,
                    {0xC6DABCF1, 0xA3F2, 0x4664, {0x8C, 0x2A, 0x60, 0xEC, 0x38, 0xB1, 0xE4, 0x52}},
                    network_branch_guid, 0.0, false);
advconfig_string_factory
    g_white_list("Do not check HTTPS certificates of these hosts (comma-separated)", key_domain_white_list,
                 {0x567CF8A4, 0x7865, 0x47EA, {0xA2, 0x38, 0xAE, 0xAC, 0x92, 0xA2, 0xB0, 0x13}},
                 network_branch_guid, 0.0, default_white_list);
advconfig_checkbox_factory
    g_http_seeking("Allow seeking in HTTP resources", key_http_seeking,
                   {0x088ABB9E, 0x868F, 0x4E7A, {0x89, 0xF8, 0xC5, 0xE7, 0xA3, 0x67, 0x61, 0x66}},
                   network_branch_guid, 0.0, true);
advconfig_integer_factory
    g_meta_codepage("Code page of stream titles (0 = default)", key_meta_codepage,
                    {0xB225B59F, 0x44DC, 0x4395, {0x84, 0x07, 0x24, 0x9B, 0x01, 0xBB, 0xD8, 0xCB}},
                    network_branch_guid, 10.0, 0);
advconfig_checkbox_factory
    g_meta_disable_over_proxy("Do not ask for stream titles through a proxy", key_meta_disable_over_proxy,
                              {0x838F3AA1, 0x9C94, 0x4E99, {0x92, 0xBF, 0xED, 0xCD, 0xD8, 0x3C, 0x39, 0xDC}},
                              network_branch_guid, 0.0, true);

// Read by the main message loop; registered with the network entries.
advconfig_checkbox_factory
    g_alt_mouse_wheel("Mouse wheel scrolls the object under the pointer, not the focused one",
                      "ui.altMouseWheel",
                      {0x0374333B, 0xEBC0, 0x4A7F, {0xAD, 0x72, 0x4F, 0x40, 0x26, 0xD0, 0xF3, 0x50}},
                      advconfig_branch_display, 0.0, true);

// Unlike the entries above, the proxy mode and address are configuration values under their own
// GUIDs and have no place in the advanced-settings branch.
config_int_value g_proxy_mode({0x2E0D3BBF, 0xAA33, 0x4455, {0x88, 0x81, 0xBF, 0x90, 0xD5, 0x5A, 0x71, 0x28}},
                              proxy_mode_system);
config_string_value
    g_proxy_address({0x39B672B5, 0x5B5C, 0x46F7, {0x9F, 0x66, 0x40, 0xDE, 0x12, 0x95, 0x13, 0xB4}}, "");

// constinit makes these caches constant-initialized, so they exist before any dynamic initializer
// runs and can be read from one. Each names its store key and the value that holds while nothing
// is stored.
constinit tlyn::configIntCache g_reconnect_cache(key_reconnect_seconds, 10);
constinit tlyn::configBoolCache g_proxy_connect_cache(key_proxy_connect, false);
constinit tlyn::configBoolCache g_http_seeking_cache(key_http_seeking, true);
constinit tlyn::configIntCache g_meta_codepage_cache(key_meta_codepage, 0);
constinit tlyn::configBoolCache g_meta_disable_over_proxy_cache(key_meta_disable_over_proxy, true);
// This key has no entry among the factories above; the cache reads it by name and takes it as true
// while nothing is stored.
constinit tlyn::configBoolCache g_http_meta_enabled_cache(key_http_meta_enabled, true);

} // namespace

int64_t reconnect_seconds() {
    // The stored number can lie outside the range, so it is clamped at each read: -5 gives 0, and
    // 1000000 gives 604800, which is 7 days of 86400 seconds.
    return std::clamp<int64_t>(g_reconnect_cache.get(), 0, 604800);
}
bool proxy_connect() {
    return g_proxy_connect_cache.get();
}
bool http_seeking() {
    return g_http_seeking_cache.get();
}
int64_t meta_codepage() {
    // Clamped like the reconnect time: a negative number becomes 0, the default code page, and
    // 65001 becomes 9999.
    return std::clamp<int64_t>(g_meta_codepage_cache.get(), 0, 9999);
}
bool meta_disable_over_proxy() {
    return g_meta_disable_over_proxy_cache.get();
}
bool http_meta_enabled() {
    return g_http_meta_enabled_cache.get();
}

std::string domain_white_list() {
    // Goes past the caches to the store, with the entry's own default for a missing value.
    return tlyn::configStore::get()->getConfigStringText(key_domain_white_list, default_white_list);
}

config_int_value& proxy_mode_setting() {
    // Hands out the one object itself, not a copy, so callers read and change the same setting.
    // The address below works the same way.
    return g_proxy_mode;
}
config_string_value& proxy_address_setting() {
    return g_proxy_address;
}

} // namespace tlyn_net
