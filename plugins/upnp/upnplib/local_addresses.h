// This machine's IPv4 adapter addresses, the one the UPnP plug-in names
// itself by, the local address towards a peer, and the small operations on
// socket address blocks (raw sockaddr bytes, as foundation/kv's sockets keep
// them) that go with them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace KV {

// Interface types of the adapter list, on the numbering the plug-in's
// filters use.
inline constexpr int32_t interfaceTypeOther = 1;
inline constexpr int32_t interfaceTypePointToPoint = 23;
inline constexpr int32_t interfaceTypeLoopback = 24;
inline constexpr int32_t interfaceTypeVirtual = 53;
inline constexpr int32_t interfaceTypeTunnel = 131;

// One resolved or listed address.
struct addrInfo {
    int32_t flags = 0;
    int32_t family = 0;
    int32_t socketType = 0;
    int32_t protocol = 0;
    std::vector<uint8_t> address; // the raw sockaddr bytes
    std::string adapterName;      // empty for resolved names
    int32_t interfaceType = interfaceTypeOther;
    bool noDns = false; // the adapter leads nowhere beyond its own network
};

// Addresses in order, and the time limit for resolve (seconds; negative: no
// limit, 0: a temporary failure is not waited out).
struct addrInfoList {
    std::vector<addrInfo> entries;
    double timeLimit = -1;

    // Replaces the entries by the addresses of host and service (TCP),
    // keeping only `family` when it is not 0 (AF_INET, AF_INET6). Throws what
    // KV::resolve throws: network_error, network_error_timeout, user_abort.
    // Blocks.
    void resolve(const std::string& host, const std::string& service, int family);
    // The address blocks, moved out of the entries, in order.
    std::vector<std::vector<uint8_t>> addresses();
};

// The reader behind listAdapterAddresses; tests put in a list of their own.
using adapterListFunction = std::function<std::vector<addrInfo>()>;
// Replaces the process-wide reader (empty: readSystemAdapters) and returns the
// old one. Thread-safe.
adapterListFunction setAdapterList(adapterListFunction reader);

// Every IPv4 address of every interface, from getifaddrs: socket type
// SOCK_STREAM, protocol TCP, the interface's name, its type from
// /sys/class/net/<name>/type (loopback 772 gives interfaceTypeLoopback, any
// other kind interfaceTypeOther) and noDns unless the interface carries the
// IPv4 default route. Throws network_error when the system cannot list them.
std::vector<addrInfo> readSystemAdapters();
// The adapter list through the reader in place.
std::vector<addrInfo> listAdapterAddresses();
// The adapters worth announcing: private addresses of adapters that lead
// beyond their own network, else every private address, in both passes
// leaving out point-to-point, loopback, virtual and tunnel adapters; when both
// keep nothing, the whole list.
std::vector<addrInfo> listLocalAddresses();
// The addresses SSDP searches and announces from, in the adapter list's
// order: every address of every adapter but point-to-point, virtual and
// tunnel ones, whatever its range, so that a machine on two networks
// searches and hears both, and the addresses outside 127.0.0.0/8 given to
// the loopback adapter. 127.0.0.1 only when there is nothing else: the
// machine's other programs hear what goes out on its adapters, and one
// device announced under two addresses to them would change its location
// with every message.
std::vector<std::vector<uint8_t>> listSsdpAddresses();
// The IPv4 address the plug-in names itself by to other devices: the only
// one, or the first in 192.168.0.0/16, then 172.16.0.0/12, 10.0.0.0/8,
// 169.254.0.0/16, then the first of all. Throws network_error when there is
// none, invalid_input for a block that is no IPv4 address.
std::vector<uint8_t> preferredLocalAddress();
// The local address (port 0) through which the system's routing reaches
// `peer`. Throws network_error (no peer, no route), user_abort, invalid_input.
// Does not send anything.
std::vector<uint8_t> localAddressTowards(const std::vector<uint8_t>& peer);

// The port of an IPv4 or IPv6 block; invalid_input for anything else.
unsigned addressPort(const std::vector<uint8_t>& address);
void setAddressPort(std::vector<uint8_t>& address, unsigned port);
// addressToText with the block's own port.
std::string addressToString(const std::vector<uint8_t>& address);
// The host text (port left out; IPv6 keeps its brackets) and the port in
// decimal.
std::pair<std::string, std::string> splitHostPort(const std::vector<uint8_t>& address);
// IPv4 blocks only (invalid_input otherwise): 127.0.0.1 alone, and 0.0.0.0.
bool isLoopbackAddress(const std::vector<uint8_t>& address);
bool isAnyAddress(const std::vector<uint8_t>& address);

} // namespace KV
