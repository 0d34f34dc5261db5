// Proxy selection: which proxy a connection to a URL goes through, by the
// proxy mode of the network settings, and the system proxy of a URL. On this
// platform the system settings are the environment (http_proxy, https_proxy,
// no_proxy and their upper-case forms); configuration scripts and automatic
// detection are not available and count as failed detection. Components that
// hand URLs to programs of their own give them the same decision. Any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "foundation/zcl/guid.h"

namespace tlyn_net {

// Proxy modes of the proxy mode setting.
enum : int64_t {
    proxy_mode_none = 0,
    proxy_mode_explicit = 1,
    proxy_mode_system = 2,
};

// The proxy configuration values of the network preferences: the mode
// (default proxy_mode_system) and the explicit proxy address.
inline constexpr GUID proxy_mode_guid = {
    0x2E0D3BBF, 0xAA33, 0x4455, {0x88, 0x81, 0xBF, 0x90, 0xD5, 0x5A, 0x71, 0x28}};
inline constexpr GUID proxy_address_guid = {
    0x39B672B5, 0x5B5C, 0x46F7, {0x9F, 0x66, 0x40, 0xDE, 0x12, 0x95, 0x13, 0xB4}};

// The proxy of a URL in a mode: the explicit address in mode 1,
// proxy_for_url_system in mode 2, empty text otherwise. Empty text means a
// direct connection.
std::string proxy_for_url_in_mode(int64_t mode, const std::string& address, const std::string& url);

// proxy_for_url_in_mode with the mode and address as the configuration store
// holds them now, for code outside the player's network layer. May throw
// what the store throws.
std::string stored_proxy_for_url(const std::string& url);

// The environment variables through which programs pick a proxy of their
// own; a child that is given its proxy explicitly must not inherit them.
inline constexpr const char* proxy_environment_variables[] = {
    "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
    "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY",
};

// The system's proxy for the URL as host and port (with "user:password@"
// when the list holds one), or empty text for a direct connection and when
// nothing could be determined. Hosts of the loopback network (127.0.0.0/8,
// ::1, "localhost") always connect directly. Never throws.
std::string proxy_for_url_system(const std::string& url);

// ---- The pieces, pure functions ----

// Scheme and host of a URL, both in lower case: the host follows "://" (or
// ":") and any user information up to the last '@' before the path, and ends
// at ':' or '/' (an IPv6 literal keeps its brackets). False when the URL has
// no scheme, or scheme or host are too long (32 and 256 characters).
bool proxy_target_of_url(std::string_view url, std::string& scheme, std::string& host);

// Whether the lower-case host matches the bypass list: tokens separated by
// tab, CR, LF, blank and ';', compared in lower case; "<local>" matches a host
// without '.' and "127.0.0.1"; other tokens are patterns over the whole host
// where '*' matches any run of characters.
bool proxy_bypass_matches(std::string_view bypass_list, std::string_view host);

// Applies a proxy list to a connection of the scheme to the host. True with
// empty `proxy` when the bypass list sends the host directly; true with the
// proxy (host and port) of the first usable entry; false when no entry
// serves. Entries "scheme=proxy" serve only their scheme; an entry written as
// "http://host:port" is reduced to "host:port"; entries of other proxy
// schemes are skipped.
bool apply_proxy_list(std::string_view scheme, std::string_view host, std::string_view proxy_list,
                      std::string_view bypass_list, std::string& proxy);

// Whether the host (lower case, IPv6 literal in brackets or not) lies on the
// loopback network: 127.0.0.0/8, ::1, "localhost".
bool is_loopback_host(std::string_view host);

// ---- The system facility ----

// The user's proxy configuration.
struct system_proxy_config {
    bool auto_detect = false;
    std::string script_url;
    std::string proxy_list;
    std::string bypass_list;
};

// What one question to the automatic facility asks.
struct autoproxy_request {
    bool auto_detect = false; // detection by DHCP and DNS
    std::string script_url;   // a configuration script; empty: none
    bool auto_logon = false;  // sends the user's logon when the script asks
};

// Its answer: either a direct connection or a proxy list with bypass list.
struct autoproxy_answer {
    bool named_proxy = false;
    std::string proxy_list;
    std::string bypass_list;
};

// Error codes of the automatic facility.
inline constexpr uint32_t autoproxy_detection_failed = 12180;
inline constexpr uint32_t autoproxy_login_failure = 12015;

// Where the system settings come from. Called from any thread; ask is called
// by one thread at a time.
class system_proxy_source {
public:
    virtual ~system_proxy_source() = default;
    // False when the configuration cannot be read.
    virtual bool read_config(system_proxy_config& out) = 0;
    // 0 with the answer, or an error code.
    virtual uint32_t ask(const std::string& url, const autoproxy_request& request, autoproxy_answer& out) = 0;
};

// The environment's settings: http_proxy and https_proxy (lower case first)
// become the entries "http=" and "https=" of the proxy list, no_proxy the
// bypass list. No script, no detection: ask always fails with
// autoproxy_detection_failed.
class environment_proxy_source final : public system_proxy_source {
public:
    bool read_config(system_proxy_config& out) override;
    uint32_t ask(const std::string& url, const autoproxy_request& request, autoproxy_answer& out) override;
};

// The system proxy lookup over a source. Remembers a failed detection for
// its whole life, so that a network without a detection service costs one
// failed detection per process. Thread-safe.
class system_proxy_resolver {
public:
    explicit system_proxy_resolver(std::unique_ptr<system_proxy_source> source);
    // As proxy_for_url_system, without the loopback rule.
    std::string lookup(const std::string& url);

private:
    bool ask(const std::string& url, const std::string& scheme, const std::string& host,
             autoproxy_request request, std::string& proxy);

    std::unique_ptr<system_proxy_source> source_;
    std::mutex lock_; // serialises questions to the source; guards detection_failed_
    bool detection_failed_ = false;
};

} // namespace tlyn_net
