/*
 * Checks how socket addresses are written as text, how the machine's own addresses are chosen for
 * announcing, and how names are resolved and connected to. Most tests replace the adapter list or
 * the name lookup with a fixed one through small guard objects, so the results do not depend on
 * the machine. These replacements are global to the process, and each guard puts the system's
 * version back when its scope ends. The last test uses the real adapter reader and therefore runs
 * itself again inside a private network namespace.
 */
#include "foundation/kv/exceptions.h"
#include "foundation/kv/net/net_socket.h"
#include "plugins/upnp/upnplib/local_addresses.h"
#include "plugins/upnp/upnplib/tests/support/netns.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The socket address bytes of an IPv4 or (with a ':') IPv6 literal.
std::vector<uint8_t> addressOf(const char* text, unsigned port = 0) {
    // Both structures live outside the branches because bytes points into one of them until the
    // return copies it.
    sockaddr_in in{};
    sockaddr_in6 in6{};
    const uint8_t* bytes;
    std::size_t size;
    if (std::strchr(text, ':')) {
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET6, text, &in6.sin6_addr);
        bytes = reinterpret_cast<const uint8_t*>(&in6);
        size = sizeof in6;
    } else {
        in.sin_family = AF_INET;
        in.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, text, &in.sin_addr);
        bytes = reinterpret_cast<const uint8_t*>(&in);
        size = sizeof in;
    }
    return {bytes, bytes + size};
}

std::string textOf(const std::vector<uint8_t>& address) {
    return KV::addressToText(address, 0);
}

// The defaults describe an ordinary adapter that no filter drops. The name is built from the
// address so that a test can tell which entry came through.
KV::addrInfo adapter(const char* address, int32_t type = KV::interfaceTypeOther, bool noDns = false) {
    KV::addrInfo entry;
    entry.family = AF_INET;
    entry.address = addressOf(address);
    entry.adapterName = std::string("if-") + address;
    entry.interfaceType = type;
    entry.noDns = noDns;
    return entry;
}

// Puts an adapter list in place for one test and the system's back after.
struct adapterOverride {
    explicit adapterOverride(std::vector<KV::addrInfo> list) {
        // The function keeps its own copy of the list, so it stays valid after the constructor's
        // argument is gone.
        KV::setAdapterList([list] { return list; });
    }
    // Runs on a failed assertion too, so one test's list does not leak into the next.
    ~adapterOverride() { KV::setAdapterList({}); }
};

struct lookupOverride {
    explicit lookupOverride(KV::addressLookupFunction f) { KV::setAddressLookup(std::move(f)); }
    ~lookupOverride() { KV::setAddressLookup({}); }
};

TEST(UpnpAddressText, GroupsPortsAndNativeBytes) {
    // IPv6 text has brackets even without a port, and port 0 is left out. In 1:0:2:0:3:0:4:0 all
    // four zero runs have length one and the first is dropped, giving 1::2:0:3:0:4:0. In
    // 0:0:1:0:0:0:0:1 the run of four beats the run of two.
    struct {
        const char* address;
        unsigned port;
        const char* text;
    } cases[] = {
        // The longest run of zero groups goes, even a run of one (where the
        // usual IPv6 text would keep the lone zero).
        {"0:0:1:0:0:0:0:1", 0, "[0:0:1::1]"},
        {"1:0:2:0:3:0:4:0", 0, "[1::2:0:3:0:4:0]"},
        {"1:2:3:4:5:6:7:8", 0, "[1:2:3:4:5:6:7:8]"},
        {"::1", 80, "[::1]:80"},
        {"192.0.2.7", 0, "192.0.2.7"},
        {"192.0.2.7", 1900, "192.0.2.7:1900"},
    };
    for (const auto& c : cases) {
        const auto bytes = addressOf(c.address, c.port);
        EXPECT_EQ(KV::addressToString(bytes), c.text) << c.address;
    }
    // Blocks keep the system's own sockaddr layout: AF_INET6 is 10 here.
    const auto six = addressOf("::1");
    EXPECT_EQ(six.size(), 28u);
    // Puts the family together from its two bytes, low byte first.
    EXPECT_EQ(six[0] | six[1] << 8, 10);
    EXPECT_EQ(addressOf("127.0.0.1").size(), 16u);
}

TEST(UpnpAddressText, PortFieldsAndAddressTests) {
    auto address = addressOf("192.168.1.20", 80);
    // Overwrites the 80 in place; both readers below must then see the new port and an unchanged
    // address.
    KV::setAddressPort(address, 49152);
    EXPECT_EQ(KV::addressPort(address), 49152u);
    EXPECT_EQ(KV::splitHostPort(address), (std::pair<std::string, std::string>{"192.168.1.20", "49152"}));
    auto six = addressOf("fe80::1", 1);
    EXPECT_EQ(KV::splitHostPort(six), (std::pair<std::string, std::string>{"[fe80::1]", "1"}));
    EXPECT_TRUE(KV::isLoopbackAddress(addressOf("127.0.0.1")));
    EXPECT_FALSE(KV::isLoopbackAddress(addressOf("127.0.0.2")));
    EXPECT_TRUE(KV::isAnyAddress(addressOf("0.0.0.0")));
    // An IPv6 address is refused with an exception rather than answered with false.
    EXPECT_THROW(KV::isAnyAddress(six), KV::invalid_input);
    // Eight bytes are too short for a socket address, and the family field in them is zero.
    EXPECT_THROW(KV::addressPort(std::vector<uint8_t>(8)), KV::invalid_input);
}

TEST(UpnpAdapters, PreferredAddressFromTheAdapterList) {
    using list = std::vector<KV::addrInfo>;
    struct {
        const char* what;
        list adapters;
        const char* preferred;
    } cases[] = {
        {"one public address", {adapter("203.0.113.9")}, "203.0.113.9"},
        {"192.168 before 10", {adapter("10.0.0.5"), adapter("192.168.1.20")}, "192.168.1.20"},
        {"172.16 before 10", {adapter("10.0.0.5"), adapter("172.20.0.1")}, "172.20.0.1"},
        {"link-local last of the ranges", {adapter("169.254.3.3"), adapter("10.1.1.1")}, "10.1.1.1"},
        {"filtered kinds dropped",
         {adapter("192.168.9.1", KV::interfaceTypePointToPoint),
          adapter("192.168.9.2", KV::interfaceTypeLoopback), adapter("192.168.9.3", KV::interfaceTypeVirtual),
          adapter("192.168.9.4", KV::interfaceTypeTunnel), adapter("10.0.0.5")},
         "10.0.0.5"},
        {"adapters that lead beyond their network first",
         {adapter("192.168.1.20", KV::interfaceTypeOther, true), adapter("10.0.0.5")},
         "10.0.0.5"},
        {"every private address when none leads beyond",
         {adapter("192.168.1.20", KV::interfaceTypeOther, true),
          adapter("10.0.0.5", KV::interfaceTypeOther, true)},
         "192.168.1.20"},
        {"nothing private: the whole list", {adapter("203.0.113.9"), adapter("198.51.100.1")}, "203.0.113.9"},
    };
    for (const auto& c : cases) {
        // Lives for one pass of the loop, so each case starts from its own list.
        adapterOverride adapters(c.adapters);
        EXPECT_EQ(textOf(KV::preferredLocalAddress()), c.preferred) << c.what;
    }
    adapterOverride none({});
    // Having no adapter at all is an error, not an empty address.
    EXPECT_THROW(KV::preferredLocalAddress(), KV::network_error);
}

TEST(UpnpAdapters, LocalListKeepsOnlyWhatIsWorthAnnouncing) {
    // Three of the four drop out, each for its own reason: a loopback adapter, an address outside
    // the private ranges, and a tunnel.
    adapterOverride adapters({adapter("127.0.0.1", KV::interfaceTypeLoopback), adapter("192.168.1.20"),
                              adapter("203.0.113.9"), adapter("10.0.0.5", KV::interfaceTypeTunnel)});
    const auto local = KV::listLocalAddresses();
    ASSERT_EQ(local.size(), 1u);
    EXPECT_EQ(textOf(local[0].address), "192.168.1.20");
    EXPECT_EQ(local[0].adapterName, "if-192.168.1.20");
}

// SSDP runs on every network the machine is on, whatever its range, and on
// loopback when there is no other.
TEST(UpnpAdapters, SsdpRunsOnEveryNetworkOrOnLoopback) {
    using list = std::vector<KV::addrInfo>;
    struct {
        const char* what;
        list adapters;
        std::vector<std::string> ssdp;
    } cases[] = {
        {"two networks",
         {adapter("127.0.0.1", KV::interfaceTypeLoopback), adapter("127.0.0.2", KV::interfaceTypeLoopback),
          adapter("192.168.77.1", KV::interfaceTypeLoopback), adapter("10.0.2.15"),
          adapter("192.0.2.1", KV::interfaceTypeOther, true), adapter("203.0.113.9"),
          adapter("10.8.0.1", KV::interfaceTypeTunnel), adapter("10.9.0.1", KV::interfaceTypePointToPoint),
          adapter("10.7.0.1", KV::interfaceTypeVirtual)},
         {"192.168.77.1", "10.0.2.15", "192.0.2.1", "203.0.113.9"}},
        {"loopback alone",
         {adapter("127.0.0.1", KV::interfaceTypeLoopback), adapter("10.8.0.1", KV::interfaceTypeTunnel)},
         {"127.0.0.1"}},
        {"nothing", {}, {}},
    };
    for (const auto& c : cases) {
        adapterOverride adapters(c.adapters);
        std::vector<std::string> texts;
        for (const auto& address : KV::listSsdpAddresses())
            texts.push_back(textOf(address));
        // Compares whole lists, so the addresses must also keep the order of the adapters.
        EXPECT_EQ(texts, c.ssdp) << c.what;
    }
}

TEST(UpnpAdapters, LocalAddressTowardsALoopbackPeer) {
    const auto local = KV::localAddressTowards(addressOf("127.0.0.1", 9));
    // The text shows no port, so the peer's port 9 was not carried over into the local address.
    EXPECT_EQ(KV::addressToString(local), "127.0.0.1");
    EXPECT_THROW(KV::localAddressTowards({}), KV::network_error);
}

TEST(UpnpResolve, NoTimeForATemporaryFailureFailsAtOnce) {
    int lookups = 0;
    // The lambda changes lookups by reference. The guard is declared after the counter and so is
    // destroyed first, which removes the lambda while the counter still exists.
    lookupOverride lookup([&](const std::string&, const std::string&, std::vector<KV::resolvedAddress>&) {
        ++lookups;
        return EAI_AGAIN;
    });
    KV::addrInfoList list;
    // EAI_AGAIN is a temporary failure that could be tried again. With no time allowed, the first
    // one must end the call as a timeout, after exactly one lookup.
    list.timeLimit = 0;
    EXPECT_THROW(list.resolve("slow.test", "80", 0), KV::network_error_timeout);
    EXPECT_EQ(lookups, 1);
}

TEST(UpnpResolve, FamilyFilterAndAddressesInOrder) {
    // Returns an IPv6 address ahead of two IPv4 ones and ignores the family asked for, so the
    // filtering has to happen in resolve itself.
    lookupOverride lookup([&](const std::string&, const std::string&, std::vector<KV::resolvedAddress>& out) {
        for (const char* a : {"::1", "127.0.0.1", "127.0.0.2"}) {
            KV::resolvedAddress r;
            r.family = std::strchr(a, ':') ? AF_INET6 : AF_INET;
            r.address = addressOf(a, 80);
            out.push_back(r);
        }
        return 0;
    });
    KV::addrInfoList list;
    list.resolve("dual.test", "80", AF_INET);
    const auto addresses = list.addresses();
    // ::1 is gone and the other two keep the order in which the lookup gave them.
    ASSERT_EQ(addresses.size(), 2u);
    EXPECT_EQ(KV::addressToString(addresses[0]), "127.0.0.1:80");
    EXPECT_EQ(KV::addressToString(addresses[1]), "127.0.0.2:80");
}

// A port on loopback that nothing listens on.
unsigned closedPort() {
    // Binds to port 0 so that the system picks a free port, reads the number back, and closes the
    // socket without ever listening. A connection to that port is then refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&in), sizeof in);
    // Holds the size of the buffer going in and the size of the address coming out.
    socklen_t length = sizeof in;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&in), &length);
    ::close(fd);
    return ntohs(in.sin_port);
}

TEST(UpnpConnect, EveryAddressFailingReportsTheLastFailure) {
    const unsigned closed = closedPort();
    // Ignores the requested port 80 and gives both addresses the closed one, so the connection
    // attempt fails on each of them.
    lookupOverride lookup([&](const std::string&, const std::string&, std::vector<KV::resolvedAddress>& out) {
        for (const char* a : {"::1", "127.0.0.1"}) {
            KV::resolvedAddress r;
            r.family = std::strchr(a, ':') ? AF_INET6 : AF_INET;
            r.socketType = SOCK_STREAM;
            r.protocol = IPPROTO_TCP;
            r.address = addressOf(a, closed);
            out.push_back(r);
        }
        return 0;
    });
    KV::netSocket socket;
    socket.setTimeout(5);
    try {
        // Family 0 lets both IPv6 and IPv4 through, so there is more than one address to try.
        socket.connect("nowhere.test", "80", 0);
        FAIL() << "connected to a closed port";
    } catch (const KV::network_error_connect& e) {
        // The whole text is compared, number included, so a change in how the error is mapped or
        // worded shows up here.
        EXPECT_STREQ(e.what(), "could not connect: network error (10061)");
    }
}

// The system reader inside a private network namespace: lo up with
// 192.168.77.1/24 and a multicast route, nothing else.
TEST(UpnpAdapters, SystemReaderListsThePrivateNamespaceAddress) {
    // Outside the namespace this block is skipped and the test runs itself again inside. In there
    // the addresses are known in advance, and the return keeps it from starting another copy.
    if (upnptest::insideNetworkNamespace()) {
        const auto adapters = KV::readSystemAdapters();
        bool found = false;
        for (const auto& a : adapters) {
            if (textOf(a.address) != "192.168.77.1") continue;
            found = true;
            EXPECT_EQ(a.adapterName, "lo");
            EXPECT_EQ(a.interfaceType, KV::interfaceTypeLoopback);
            EXPECT_TRUE(a.noDns); // no default route in here
            EXPECT_EQ(a.socketType, SOCK_STREAM);
        }
        // Without this the test would pass when the reader returned nothing, since the loop would
        // then check nothing.
        EXPECT_TRUE(found);
        // Loopback adapters are filtered, so the whole list decides.
        EXPECT_EQ(textOf(KV::preferredLocalAddress()), "192.168.77.1");
        return;
    }
    // The name has to match this test exactly, because it selects what runs inside.
    const auto result =
        upnptest::runInNetworkNamespace("UpnpAdapters.SystemReaderListsThePrivateNamespaceAddress");
    if (result == upnptest::netnsResult::unavailable)
        GTEST_SKIP() << "user and network namespaces are refused here";
    EXPECT_EQ(result, upnptest::netnsResult::passed);
}

} // namespace
