// The hosts whose HTTPS certificates go unchecked: the "Network" setting that
// every TLS client of the player and its components consults, the built-in
// HTTP and FTP clients as well as the programs a decoder hands a URL to.
#pragma once

#include <string>
#include <string_view>

namespace tamberlyne_io {

inline constexpr const char* https_white_list_key = "network.https.domainWhiteList";
inline constexpr const char* https_white_list_default = "example.com,www.example.com";

// Whether the white list (words separated by NUL, blank, ',' and ';', any
// case) names the host exactly. No suffix matching, no name resolution.
bool domain_list_contains(std::string_view list, std::string_view host);

// Whether the certificate of a TLS connection to host goes unchecked: the
// current setting names it. Read from the configuration store at every call,
// so that a change applies to the next connection; may throw what the store
// throws.
bool https_certificate_unchecked(const std::string& host);

// The host of scheme://[user[:password]@]host[:port]/..., without brackets
// around an IPv6 address; empty when the text has no authority.
std::string url_host(std::string_view url);

} // namespace tamberlyne_io
