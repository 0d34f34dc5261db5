// SSDP datagrams as the discovery client reads and writes them: the split
// into lines with its size limits, header lookup, the max-age of
// CACHE-CONTROL, the device-type comparison, the M-SEARCH request, and the
// test of who may send them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KV::UPnP {

inline constexpr const char* ssdpGroup = "239.255.255.250";
inline constexpr unsigned ssdpPort = 1900;
// A message longer than one datagram of this size is dropped unread: devices
// send far less, and nothing beyond it is ever parsed.
inline constexpr std::size_t ssdpMessageLimit = 8192;
// Header lines (request line included) above this length drop the message.
inline constexpr std::size_t ssdpLineLimit = 1024;
inline constexpr const char* defaultSsdpUserAgent = "ZCL/2.0 UPnP/1.1 DLNADOC/1.50";

// One datagram split at CR LF. Views into the caller's bytes.
struct ssdpMessage {
    enum kind_t { other, notify, answer } kind = other;
    std::vector<std::string_view> lines; // request or status line first

    // The value of the first line starting with `name` and ':' (ASCII case
    // ignored), after the colon and any blanks; nullopt when none has it.
    std::optional<std::string_view> header(std::string_view name) const;
};

// Splits the bytes. A message above ssdpMessageLimit, or one with a line
// above ssdpLineLimit, gives kind `other` and no lines. The first line must
// be "NOTIFY * HTTP/1.1" or "HTTP/1.1 200 OK" exactly; anything else is
// `other`.
ssdpMessage splitSsdpMessage(const char* bytes, std::size_t length);

// The max-age of a CACHE-CONTROL value: parts split at ',' and trimmed,
// each "max-age" (any case), optional blanks, '=', optional blanks and
// decimal digits; the last such part counts. No such part, a non-digit, 0 or
// a value beyond 64 bits throws invalid_input.
uint64_t parseMaxAge(std::string_view value);

// Whether an offered device or service type serves a wanted one: equal
// texts; or the same ':'-separated fields but the last, and a wanted last
// field of "*" or an offered version at least the wanted one.
bool typeMatches(std::string_view offered, std::string_view wanted);

// The M-SEARCH request for a search target and user agent (empty: the
// defaults "ssdp:all" and defaultSsdpUserAgent), lines ending in CR LF.
std::string buildMSearch(const std::string& searchTarget, const std::string& userAgent);

// One IPv4 network of this machine: an address block and its prefix length.
struct localNetwork {
    std::vector<uint8_t> address;
    unsigned prefix = 32;
};
// The IPv4 addresses of the interfaces with their netmasks. Throws
// network_error when the system cannot list them.
std::vector<localNetwork> listLocalNetworks();
// Whether an IPv4 address lies inside one of the networks.
bool insideNetworks(const std::vector<uint8_t>& address, const std::vector<localNetwork>& networks);

// Whether a datagram's sender may be listened to by its range alone:
// private, link-local and loopback IPv4 senders, so that nothing from beyond
// the local network makes the player fetch or control anything. A sender on
// one of the machine's own networks is local too, whatever its range; the
// discovery asks that of its own list.
bool isAcceptedSsdpSender(const std::vector<uint8_t>& sender);
// Whether a LOCATION URL names the sender's own address as its host: a
// device describes itself, never sends the player to fetch from a third
// host.
bool locationMatchesSender(const std::string& location, const std::vector<uint8_t>& sender);

} // namespace KV::UPnP
