#include "foundation/kv/abort.h"
#include "foundation/kv/exceptions.h"
#include "foundation/kv/net/net_socket.h"
#include "platform/shared/system_error.h"
#include "support/net_peers.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// The socket address bytes of an IPv4 or (with a ':') IPv6 literal.
std::vector<uint8_t> addressOf(const char* text, unsigned port = 0) {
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

KV::resolvedAddress resolved(std::vector<uint8_t> address, int family) {
    KV::resolvedAddress a;
    a.family = family;
    a.socketType = SOCK_STREAM;
    a.protocol = IPPROTO_TCP;
    a.address = std::move(address);
    return a;
}

// Puts an address lookup in place for one test and the system's back after.
struct lookupOverride {
    explicit lookupOverride(KV::addressLookupFunction f) { KV::setAddressLookup(std::move(f)); }
    ~lookupOverride() { KV::setAddressLookup({}); }
};

TEST(KvAddressText, WritesIpv4AndShortestIpv6) {
    struct {
        std::vector<uint8_t> address;
        unsigned port;
        const char* text;
    } cases[] = {
        {addressOf("192.0.2.7"), 8080, "192.0.2.7:8080"},
        {addressOf("192.0.2.7"), 0, "192.0.2.7"},
        {addressOf("2001:db8:0:0:1:0:0:1"), 0, "[2001:db8::1:0:0:1]"},
        {addressOf("2001:db8:0:1:1:1:1:1"), 0, "[2001:db8::1:1:1:1:1]"},
        {addressOf("::"), 0, "[::]"},
        {addressOf("::1"), 443, "[::1]:443"},
        {addressOf("fe80:0:0:1::"), 0, "[fe80:0:0:1::]"},
        {addressOf("2001:db8:aa:bb:cc:dd:ee:ff"), 0, "[2001:db8:aa:bb:cc:dd:ee:ff]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KV::addressToText(c.address, c.port), c.text) << c.text;
}

TEST(KvAddressText, RejectsBytesThatAreNoAddress) {
    auto shortBlock = addressOf("192.0.2.7");
    shortBlock.resize(12);
    EXPECT_THROW(KV::addressToText(shortBlock, 0), KV::invalid_input);
    auto longV4 = addressOf("192.0.2.7");
    longV4.resize(28);
    EXPECT_THROW(KV::addressToText(longV4, 0), KV::invalid_input);
    auto localFamily = addressOf("192.0.2.7");
    const sa_family_t local = AF_UNIX;
    std::memcpy(localFamily.data(), &local, sizeof local);
    EXPECT_THROW(KV::addressToText(localFamily, 0), KV::invalid_input);
}

TEST(KvLanAddress, PrivateRangesAndOnlyTheFirstLoopbackAddress) {
    for (const char* lan :
         {"10.1.2.3", "172.31.0.1", "192.168.1.1", "169.254.10.10", "127.0.0.1", "172.16.0.0"})
        EXPECT_TRUE(KV::isLanAddress(addressOf(lan))) << lan;
    for (const char* wan :
         {"172.32.0.1", "127.0.0.2", "8.8.8.8", "11.0.0.1", "192.169.0.1", "172.15.255.255"})
        EXPECT_FALSE(KV::isLanAddress(addressOf(wan))) << wan;
    for (const char* v6 : {"::1", "fe80::1", "fd00::1"})
        EXPECT_FALSE(KV::isLanAddress(addressOf(v6))) << v6;
}

TEST(KvLanAddress, LoopbackNetOptionTakesTheWholeOf127) {
    for (const char* lan : {"127.0.0.2", "127.255.255.255", "127.0.0.1", "192.168.77.1"})
        EXPECT_TRUE(KV::isLanAddress(addressOf(lan), KV::lanLoopbackNet)) << lan;
    for (const char* wan : {"128.0.0.1", "126.255.255.255", "8.8.8.8"})
        EXPECT_FALSE(KV::isLanAddress(addressOf(wan), KV::lanLoopbackNet)) << wan;
}

TEST(KvLocalOnlyAddress, LoopbackUnspecifiedAndLinkLocalInEveryForm) {
    for (const char* local :
         {"127.0.0.1", "127.255.0.9", "0.0.0.0", "0.1.2.3", "169.254.1.1", "::1", "::", "fe80::1", "febf::1",
          "::ffff:127.0.0.1", "::ffff:0.0.0.0", "::ffff:169.254.0.1", "::127.0.0.1"})
        EXPECT_TRUE(KV::isLocalOnlyAddress(addressOf(local, 80))) << local;
    for (const char* other : {"192.168.77.1", "10.0.0.1", "172.16.0.1", "128.0.0.1", "169.253.255.255",
                              "169.255.0.1", "1.0.0.0", "2001:db8::1", "fec0::1", "::ffff:192.0.2.1"})
        EXPECT_FALSE(KV::isLocalOnlyAddress(addressOf(other, 80))) << other;
    EXPECT_FALSE(KV::isLocalOnlyAddress({}));
    EXPECT_FALSE(KV::isLocalOnlyAddress(std::vector<uint8_t>(3, 0)));
}

TEST(KvWinsockErrors, SocketAndLookupNumbersComeFromOneTable) {
    EXPECT_EQ(uWinsockErrorFromErrno(EAGAIN), 10035);
    EXPECT_EQ(uWinsockErrorFromErrno(EWOULDBLOCK), 10035);
    EXPECT_EQ(uWinsockErrorFromErrno(EINVAL), 10022);
    EXPECT_EQ(uWinsockErrorFromErrno(ECONNREFUSED), 10061);
    EXPECT_EQ(uWinsockErrorFromErrno(ETIMEDOUT), 10060);
    EXPECT_EQ(uWinsockErrorFromLookup(EAI_AGAIN, 0), 11002);
    EXPECT_EQ(uWinsockErrorFromLookup(EAI_NONAME, 0), 11001);
    EXPECT_EQ(uWinsockErrorFromLookup(EAI_SYSTEM, ECONNRESET), 10054);
}

TEST(KvSocket, ReadFromASilentPeerTimesOut) {
    kvtest::loopbackListener silent;
    KV::netSocket socket;
    socket.setTimeout(0.5);
    socket.connect("127.0.0.1", std::to_string(silent.port()), 0);
    char buffer[16];
    const double start = KV::monotonicSeconds();
    EXPECT_THROW(socket.read(buffer, sizeof buffer), KV::network_error_timeout);
    EXPECT_GE(KV::monotonicSeconds() - start, 0.45);
}

TEST(KvSocket, FallsBackFromAnUnreachableIpv6AddressToIpv4) {
    kvtest::loopbackListener listening;
    const unsigned closed = kvtest::freePort();
    lookupOverride lookup(
        [&](const std::string& host, const std::string&, std::vector<KV::resolvedAddress>& out) {
            if (host != "dual.test") return EAI_NONAME;
            out.push_back(resolved(addressOf("::1", closed), AF_INET6));
            out.push_back(resolved(addressOf("127.0.0.1", listening.port()), AF_INET));
            return 0;
        });
    KV::netSocket socket;
    socket.setTimeout(5);
    socket.connect("dual.test", "80", 0);
    ASSERT_TRUE(socket.isOpen());
    const auto local = KV::localAddress(socket.native().socket);
    EXPECT_EQ(reinterpret_cast<const sockaddr*>(local.data())->sa_family, AF_INET);
    const int accepted = listening.acceptWithin(10);
    EXPECT_GE(accepted, 0);
    ::close(accepted);
}

TEST(KvSocket, ClosedPortsOnEveryAddressGiveConnectError) {
    const unsigned closed = kvtest::freePort();
    KV::netSocket socket;
    try {
        lookupOverride lookup(
            [&](const std::string&, const std::string&, std::vector<KV::resolvedAddress>& out) {
                out.push_back(resolved(addressOf("::1", closed), AF_INET6));
                out.push_back(resolved(addressOf("127.0.0.1", closed), AF_INET));
                return 0;
            });
        socket.connect("nowhere.test", "80", 0);
        FAIL() << "connected to a closed port";
    } catch (const KV::network_error_connect& e) {
        EXPECT_EQ(std::string(e.what()).rfind("could not connect: ", 0), 0u) << e.what();
    }
    EXPECT_FALSE(socket.isOpen());
    // The same object connects once something listens.
    kvtest::loopbackListener listening;
    socket.connect("127.0.0.1", std::to_string(listening.port()), 0);
    EXPECT_TRUE(socket.isOpen());
}

TEST(KvSocket, BadPortsFailBeforeAnyLookup) {
    int lookups = 0;
    lookupOverride lookup([&](const std::string&, const std::string&, std::vector<KV::resolvedAddress>&) {
        ++lookups;
        return EAI_NONAME;
    });
    for (const char* port : {"8a", "99999", "0", "65536", "", "-1", "80 "}) {
        KV::netSocket socket;
        EXPECT_THROW(socket.connect("127.0.0.1", port, 0), KV::network_error_connect) << port;
        EXPECT_FALSE(socket.isOpen()) << port;
    }
    EXPECT_EQ(lookups, 0);
}

TEST(KvSocket, ResolvesAnIpv6LiteralWrittenInBrackets) {
    const auto addresses = KV::resolve("[::1]", "80", 0);
    ASSERT_FALSE(addresses.empty());
    EXPECT_EQ(addresses[0].family, AF_INET6);
    EXPECT_EQ(KV::addressToText(addresses[0].address, 0), "[::1]");
}

TEST(KvSocket, TemporaryLookupFailuresRetryUntilTheTimeOut) {
    int lookups = 0;
    lookupOverride lookup([&](const std::string&, const std::string&, std::vector<KV::resolvedAddress>& out) {
        if (++lookups < 3) return EAI_AGAIN;
        out.push_back(resolved(addressOf("127.0.0.1", 9), AF_INET));
        return 0;
    });
    EXPECT_EQ(KV::resolve("flaky.test", "80", 0.5).size(), 1u);
    EXPECT_EQ(lookups, 3);
    lookups = -1000;
    EXPECT_THROW(KV::resolve("flaky.test", "80", 0), KV::network_error_timeout);
    EXPECT_THROW(KV::resolve("flaky.test", "80", 0.05), KV::network_error_timeout);
}

TEST(KvSocket, SecureConnectIsNotForAPlainSocket) {
    KV::netSocket socket;
    EXPECT_THROW(socket.connect("127.0.0.1", "443", KV::connectSecure), KV::not_implemented);
}

TEST(KvSocket, WriteSomeHandsAtMost16384BytesToTheSystem) {
    kvtest::loopbackListener listening;
    KV::netSocket socket;
    socket.connect("127.0.0.1", std::to_string(listening.port()), 0);
    const std::vector<char> data(100000, 'x');
    const std::size_t sent = socket.writeSome(data.data(), data.size());
    EXPECT_GT(sent, 0u);
    EXPECT_LE(sent, 16384u);
}

TEST(KvSocket, WriteAndReadCarryEveryByte) {
    kvtest::loopbackListener listening;
    KV::netSocket socket;
    socket.setTimeout(10);
    socket.connect("127.0.0.1", std::to_string(listening.port()), 0);
    const int peer = listening.acceptWithin(10);
    ASSERT_GE(peer, 0);
    // The peer echoes everything back, then closes.
    std::thread echo([peer] {
        std::vector<char> buffer(65536);
        std::size_t total = 0;
        while (total < 300000) {
            const ssize_t got = ::recv(peer, buffer.data(), buffer.size(), 0);
            if (got <= 0) break;
            ::send(peer, buffer.data(), static_cast<std::size_t>(got), MSG_NOSIGNAL);
            total += static_cast<std::size_t>(got);
        }
        ::close(peer);
    });
    std::vector<char> data(300000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    std::thread writer([&] { socket.write(data.data(), data.size()); });
    std::vector<char> back(data.size() + 10);
    const std::size_t got = socket.read(back.data(), back.size());
    writer.join();
    echo.join();
    ASSERT_EQ(got, data.size());
    back.resize(got);
    EXPECT_EQ(back, data);
}

TEST(KvSocket, AbortEndsABlockedRead) {
    kvtest::loopbackListener silent;
    KV::waitable abort;
    KV::netSocket socket;
    socket.connect("127.0.0.1", std::to_string(silent.port()), 0);
    std::thread trigger([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        abort.set();
    });
    char buffer[4];
    {
        KV::abortScope scope(abort);
        EXPECT_THROW(socket.read(buffer, sizeof buffer), KV::user_abort);
    }
    trigger.join();
}

TEST(KvSocket, ReadEndsWhenThePeerCloses) {
    kvtest::loopbackListener listening;
    KV::netSocket socket;
    socket.setTimeout(10);
    socket.connect("127.0.0.1", std::to_string(listening.port()), 0);
    const int peer = listening.acceptWithin(10);
    ASSERT_GE(peer, 0);
    ::send(peer, "abc", 3, MSG_NOSIGNAL);
    ::close(peer);
    char buffer[16];
    EXPECT_EQ(socket.read(buffer, sizeof buffer), 3u);
    EXPECT_EQ(socket.read(buffer, sizeof buffer), 0u);
}

TEST(KvSocket, SendUntilAnswerStopsWhenThePeerSpeaksFirst) {
    kvtest::loopbackListener listening;
    KV::netSocket socket;
    socket.setTimeout(10);
    socket.connect("127.0.0.1", std::to_string(listening.port()), 0);
    const int peer = listening.acceptWithin(10);
    ASSERT_GE(peer, 0);
    const std::vector<char> body(1 << 20, 'b');
    EXPECT_EQ(socket.sendUntilAnswer(body.data(), 0), 0u);

    // A peer that reads everything and says nothing gets the whole body.
    std::thread reader([peer] {
        std::vector<char> buffer(65536);
        std::size_t total = 0;
        while (total < (1u << 20)) {
            const ssize_t got = ::recv(peer, buffer.data(), buffer.size(), 0);
            if (got <= 0) break;
            total += static_cast<std::size_t>(got);
        }
        ::send(peer, "HTTP/1.1 413 Too Large\r\n", 24, MSG_NOSIGNAL);
    });
    EXPECT_EQ(socket.sendUntilAnswer(body.data(), body.size()), body.size());
    reader.join();
    // Once the peer has answered, nothing more goes out.
    socket.waitForData();
    EXPECT_EQ(socket.sendUntilAnswer(body.data(), body.size()), 0u);
    ::close(peer);
}

} // namespace
