/*
 * Turns the system's interface list into raw IPv4 socket address blocks and picks among them:
 * which to announce, which to search from and which one to name the machine by. Both pickers,
 * listLocalAddresses and listSsdpAddresses, draw on listAdapterAddresses, which calls either a
 * replacement reader or readSystemAdapters. The system reader joins getifaddrs with the interface
 * types from sysfs and the routing table, and the pickers filter on those marks.
 * localAddressTowards takes no part in this and asks the kernel's routing through a datagram
 * socket. The shared state is the replacement reader, guarded by a mutex.
 */
#include "plugins/upnp/upnplib/local_addresses.h"

#include "foundation/kv/abort.h"
#include "foundation/kv/exceptions.h"
#include "foundation/kv/net/net_socket.h"
#include "platform/shared/system_error.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <ifaddrs.h>
#include <mutex>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace KV {

namespace {

std::mutex readerLock; // guards readerOverride
adapterListFunction readerOverride;

[[noreturn]] void throwSocketError(int error) {
    throw network_error(networkErrorText(uWinsockErrorFromErrno(error)));
}

sa_family_t familyOf(const std::vector<uint8_t>& address) {
    // 16 is the size of sockaddr_in, so an IPv4 block passes, while an empty or shorter one throws
    // before the copy reads from it.
    if (address.size() < 16) throw invalid_input();
    sa_family_t family;
    std::memcpy(&family, address.data(), sizeof family);
    return family;
}

uint32_t ipv4Of(const std::vector<uint8_t>& address) {
    if (address.size() != sizeof(sockaddr_in) || familyOf(address) != AF_INET) throw invalid_input();
    sockaddr_in in;
    std::memcpy(&in, address.data(), sizeof in);
    return ntohl(in.sin_addr.s_addr);
}

std::vector<uint8_t> ipv4Block(uint32_t address) {
    // Zeroing the block leaves port 0 and clears the padding, so two blocks of one address are
    // equal byte for byte.
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(address);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&in);
    return {bytes, bytes + sizeof in};
}

// The interface's kind from sysfs: ARPHRD_LOOPBACK (772) is the loopback
// adapter; every other kind counts as "other", which no filter drops.
int32_t interfaceTypeOf(const std::string& name) {
    // An alias ("eth0:1") shares its interface's entry.
    const std::string device = name.substr(0, name.find(':'));
    std::ifstream file("/sys/class/net/" + device + "/type");
    int type = 0;
    // A missing or unreadable entry is no error: the read fails and the interface counts as
    // "other".
    if (file >> type && type == 772) return interfaceTypeLoopback;
    return interfaceTypeOther;
}

// The interfaces that carry an IPv4 default route (destination 0, up). These
// are the adapters that reach beyond their own network, as one with a name
// server does.
std::vector<std::string> defaultRouteInterfaces() {
    std::vector<std::string> names;
    std::ifstream routes("/proc/net/route");
    std::string line;
    std::getline(routes, line); // the column titles
    while (std::getline(routes, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway;
        unsigned flags = 0;
        // Only the flags are read as a number, in hexadecimal as the table writes them; a line
        // with fewer fields is skipped.
        if (!(fields >> name >> destination >> gateway >> std::hex >> flags)) continue;
        // Bit 0 is the "up" flag: 0003 counts, 0002 does not. An interface with two default routes
        // is listed twice, which does not matter to a list that is only searched.
        if (destination == "00000000" && (flags & 1)) names.push_back(name);
    }
    return names;
}

bool isFilteredType(int32_t type) {
    return type == interfaceTypePointToPoint || type == interfaceTypeLoopback ||
           type == interfaceTypeVirtual || type == interfaceTypeTunnel;
}

} // namespace

void addrInfoList::resolve(const std::string& host, const std::string& service, int family) {
    // Cleared before the lookup, so a resolve that throws leaves no entries of an earlier host
    // behind.
    entries.clear();
    for (auto& found : KV::resolve(host, service, timeLimit)) {
        if (family != 0 && found.family != family) continue;
        addrInfo entry;
        entry.flags = found.flags;
        entry.family = found.family;
        entry.socketType = found.socketType;
        entry.protocol = found.protocol;
        entry.address = std::move(found.address);
        entries.push_back(std::move(entry));
    }
    // A host that has addresses of the other family only fails in the same way as one with none.
    if (entries.empty()) throw network_error();
}

// The entries stay in the list with their other fields, but their address blocks are empty
// afterwards.
std::vector<std::vector<uint8_t>> addrInfoList::addresses() {
    std::vector<std::vector<uint8_t>> out;
    out.reserve(entries.size());
    for (auto& entry : entries)
        out.push_back(std::move(entry.address));
    return out;
}

adapterListFunction setAdapterList(adapterListFunction reader) {
    std::lock_guard<std::mutex> guard(readerLock);
    // After the swap the parameter holds the old reader, which is what the caller gets back and
    // can put in again later.
    std::swap(readerOverride, reader);
    return reader;
}

std::vector<addrInfo> readSystemAdapters() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) throwSocketError(errno);
    // Read once for the whole list instead of once per interface.
    const std::vector<std::string> routed = defaultRouteInterfaces();
    std::vector<addrInfo> out;
    out.reserve(16);
    for (ifaddrs* p = list; p; p = p->ifa_next) {
        // getifaddrs gives a null address for an interface that has none, so the pointer is tested
        // before the family.
        if (!p->ifa_addr || p->ifa_addr->sa_family != AF_INET) continue;
        addrInfo entry;
        entry.family = AF_INET;
        entry.socketType = SOCK_STREAM;
        entry.protocol = IPPROTO_TCP;
        const auto* bytes = reinterpret_cast<const uint8_t*>(p->ifa_addr);
        entry.address.assign(bytes, bytes + sizeof(sockaddr_in));
        entry.adapterName = p->ifa_name;
        entry.interfaceType = interfaceTypeOf(entry.adapterName);
        const std::string device = entry.adapterName.substr(0, entry.adapterName.find(':'));
        // The routing table names the device, not the alias: "eth0:1" is looked up as "eth0".
        entry.noDns = std::find(routed.begin(), routed.end(), device) == routed.end();
        out.push_back(std::move(entry));
    }
    ::freeifaddrs(list);
    return out;
}

std::vector<addrInfo> listAdapterAddresses() {
    adapterListFunction reader;
    {
        // The reader is copied under the lock and called after its release, so a reader may itself
        // call setAdapterList, and a slow listing holds nobody up.
        std::lock_guard<std::mutex> guard(readerLock);
        reader = readerOverride;
    }
    return reader ? reader() : readSystemAdapters();
}

std::vector<addrInfo> listLocalAddresses() {
    std::vector<addrInfo> all = listAdapterAddresses();
    for (const bool needDns : {true, false}) {
        std::vector<addrInfo> kept;
        for (const auto& entry : all)
            if (isLanAddress(entry.address) && !(needDns && entry.noDns) &&
                !isFilteredType(entry.interfaceType))
                kept.push_back(entry);
        if (!kept.empty()) return kept;
    }
    return all;
}

std::vector<std::vector<uint8_t>> listSsdpAddresses() {
    std::vector<std::vector<uint8_t>> out;
    bool loopback = false;
    for (addrInfo& entry : listAdapterAddresses()) {
        // A replacement reader may list other families; skipping them here keeps ipv4Of from
        // throwing.
        if (entry.address.size() != sizeof(sockaddr_in) || familyOf(entry.address) != AF_INET) continue;
        const uint32_t address = ipv4Of(entry.address);
        if (address == 0x7F000001u)
            loopback = true;
        else if (entry.interfaceType == interfaceTypeLoopback ? (address >> 24) != 127
                                                              : !isFilteredType(entry.interfaceType))
            out.push_back(std::move(entry.address));
    }
    if (out.empty() && loopback) out.push_back(ipv4Block(0x7F000001u));
    return out;
}

std::vector<uint8_t> preferredLocalAddress() {
    addrInfoList list;
    list.entries = listLocalAddresses();
    std::vector<std::vector<uint8_t>> addresses = list.addresses();
    if (addresses.empty()) throw network_error();
    if (addresses.size() == 1) return addresses.front();
    struct range {
        uint32_t first, mask;
    };
    static constexpr range preference[] = {
        {0xC0A80000u, 0xFFFF0000u}, // 192.168.0.0/16
        {0xAC100000u, 0xFFF00000u}, // 172.16.0.0/12
        {0x0A000000u, 0xFF000000u}, // 10.0.0.0/8
        {0xA9FE0000u, 0xFFFF0000u}, // 169.254.0.0/16
    };
    for (const range& r : preference)
        for (const auto& address : addresses)
            if ((ipv4Of(address) & r.mask) == r.first) return address;
    return addresses.front();
}

std::vector<uint8_t> localAddressTowards(const std::vector<uint8_t>& peer) {
    if (peer.empty()) throw network_error();
    const sa_family_t family = familyOf(peer);
    const int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throwSocketError(errno);
    // Closes the socket on every way out, also when abortCheck or one of the later steps throws.
    struct closer {
        int fd;
        ~closer() {
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
        }
    } guard{fd};
    abortCheck();
    // A datagram socket's connect only picks the route; nothing is sent.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(peer.data()), static_cast<socklen_t>(peer.size())) !=
        0)
        throwSocketError(errno);
    // The kernel chooses the source address during connect, so it can only be read after that.
    std::vector<uint8_t> local = localAddress(fd);
    if (local.size() < 16) throw invalid_input();
    // Clears the port the kernel gave this short-lived socket; callers put in their own.
    setAddressPort(local, 0);
    return local;
}

unsigned addressPort(const std::vector<uint8_t>& address) {
    const sa_family_t family = familyOf(address);
    if (family != AF_INET && family != AF_INET6) throw invalid_input();
    // sin_port and sin6_port share their place after the family.
    static_assert(offsetof(sockaddr_in, sin_port) == offsetof(sockaddr_in6, sin6_port));
    uint16_t port;
    std::memcpy(&port, address.data() + offsetof(sockaddr_in, sin_port), sizeof port);
    return ntohs(port);
}

void setAddressPort(std::vector<uint8_t>& address, unsigned port) {
    const sa_family_t family = familyOf(address);
    if (family != AF_INET && family != AF_INET6) throw invalid_input();
    // Network byte order: port 1900, 0x076C, is stored as the bytes 07 6C.
    const uint16_t value = htons(static_cast<uint16_t>(port));
    std::memcpy(address.data() + offsetof(sockaddr_in, sin_port), &value, sizeof value);
}

std::string addressToString(const std::vector<uint8_t>& address) {
    return addressToText(address, addressPort(address));
}

std::pair<std::string, std::string> splitHostPort(const std::vector<uint8_t>& address) {
    return {addressToText(address, 0), std::to_string(addressPort(address))};
}

bool isLoopbackAddress(const std::vector<uint8_t>& address) {
    return ipv4Of(address) == 0x7F000001u;
}

bool isAnyAddress(const std::vector<uint8_t>& address) {
    return ipv4Of(address) == 0;
}

} // namespace KV
