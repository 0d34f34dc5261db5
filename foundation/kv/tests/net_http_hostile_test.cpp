// The HTTP client against hostile peers: servers whose reply head never
// ends, header texts that would add lines to a request, and URLs from the
// network that lead back to this computer. Cases that need a second address
// run again inside a private network namespace.
#include "foundation/kv/abort.h"
#include "foundation/kv/exceptions.h"
#include "foundation/kv/net/http_request.h"
#include "foundation/kv/net/net_socket.h"
#include "support/http_peers.h"
#include "support/net_peers.h"
#include "support/netns.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>

namespace {

const KV::userAgentPart programPart("tamberlyne/2.25.10", 0);

// A server whose reply to every request is a status line and then, by its
// first argument: "flood" header lines as fast as the client takes them;
// "trickle" one header line every 50 ms, without end; "lines:N:W" N header
// lines of W bytes of value and a whole small reply. It prints the port, and
// "sent N" with the bytes of each reply once the client has gone.
const char* const headScript = R"PY(
import socket, sys, threading, time
mode, address = sys.argv[1], sys.argv[2]
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind((address, 0))
server.listen(8)
print(server.getsockname()[1], flush=True)
def serve(conn):
    sent = 0
    def send(data):
        nonlocal sent
        conn.sendall(data)
        sent += len(data)
    try:
        conn.recv(65536)
        send(b'HTTP/1.1 200 OK\r\n')
        if mode == 'flood':
            block = (b'X-Flood: ' + b'f' * 1000 + b'\r\n') * 16
            while True:
                send(block)
        elif mode == 'trickle':
            while True:
                send(b'X-Slow: 1\r\n')
                time.sleep(0.05)
        else:
            _, count, width = mode.split(':')
            send(b''.join(b'X-%d: %s\r\n' % (i, b'v' * int(width)) for i in range(int(count))) +
                 b'Content-Length: 2\r\n\r\nok')
            conn.recv(1)
    except OSError:
        pass
    finally:
        conn.close()
        print('sent %d' % sent, flush=True)
while True:
    conn, _ = server.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
)PY";

struct headServer {
    headServer(const std::string& folder, const std::string& mode, const std::string& address = "127.0.0.1")
        : address(address), server(folder, headScript, {mode, address}) {}
    std::string url() const { return "http://" + address + ":" + std::to_string(server.port()) + "/"; }
    std::string address;
    kvtest::scriptedServer server;
};

const char* const okReply =
    "{'raw': b'HTTP/1.1 200 OK\\r\\nContent-Length: 2\\r\\n\\r\\nok', 'close': False}";

double since(double start) {
    return KV::monotonicSeconds() - start;
}

TEST(KvHttpHostile, AHeadOfEndlessLinesFailsAtItsSizeWithBoundedMemory) {
    kvtest::tempFolder folder;
    headServer peer(folder.path(), "flood");
    KV::httpRequest request;
    const double start = KV::monotonicSeconds();
    try {
        request.run(peer.url());
        FAIL() << "an endless head was taken";
    } catch (const KV::httpRequest::invalid_reply& e) {
        EXPECT_STREQ(e.what(), "The server's reply head is larger than 65536 bytes");
    }
    // Within the bound, far below the connection's time-out.
    EXPECT_LT(since(start), 30.0);
    EXPECT_LE(request.replyHeaders.size(), KV::httpRequest::replyHeadBytes);
    EXPECT_FALSE(request.connection.isOpen());
}

TEST(KvHttpHostile, AHeadThatTricklesWithoutEndFailsWithinTheTimeOut) {
    kvtest::tempFolder folder;
    headServer peer(folder.path(), "trickle");
    KV::httpRequest request;
    // Every wait is answered well within the time-out; the head as a whole
    // is not.
    request.connection.setTimeout(1.5);
    const double start = KV::monotonicSeconds();
    try {
        request.run(peer.url());
        FAIL() << "a head without end was taken";
    } catch (const KV::network_error_timeout& e) {
        EXPECT_STREQ(e.what(), "The server's reply head did not end within 1.5 seconds");
    }
    EXPECT_GE(since(start), 1.5);
    EXPECT_LT(since(start), 20.0);
    EXPECT_FALSE(request.connection.isOpen());
}

TEST(KvHttpHostile, HeadsAreTakenUpToTheirLineAndByteLimits) {
    struct {
        const char* mode;
        const char* error; // empty: the reply is read
    } cases[] = {
        // With its Content-Length line: 256 lines.
        {"lines:255:200", ""},
        {"lines:257:1", "The server's reply head has more than 256 header lines"},
        {"lines:100:1000", "The server's reply head is larger than 65536 bytes"},
    };
    kvtest::tempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        headServer peer(folder.path(), c.mode);
        KV::httpRequest request;
        if (!*c.error) {
            request.run(peer.url());
            EXPECT_EQ(request.headerText("X-254"), std::string(200, 'v'));
            EXPECT_EQ(KV::readAllText(request, 16, false), "ok");
            continue;
        }
        try {
            request.run(peer.url());
            ADD_FAILURE() << "taken";
        } catch (const KV::httpRequest::invalid_reply& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

TEST(KvHttpHostile, HeaderTextsWithControlBytesAreRefusedBeforeAnythingIsSent) {
    kvtest::tempFolder folder;
    kvtest::httpStub stub(folder.path(), std::string("{'*': [") + okReply + "]}");
    const std::string injected[] = {
        "User-Agent: a\nInjected: 1\r\n",
        "User-Agent: a\rInjected: 1\r\n",
        "User-Agent: a\r\n\nInjected: 1\r\n",
        "X-A: \x01\r\n",
        "X-A: \x7f\r\n",
        std::string("X-A: a\0b\r\n", 10),
    };
    for (const std::string& lines : injected) {
        for (std::string KV::httpRequest::*field :
             {&KV::httpRequest::extraHeaders, &KV::httpRequest::directOnlyHeaders}) {
            KV::httpRequest request;
            request.*field = lines;
            try {
                request.run(stub.url("/x"));
                ADD_FAILURE() << "sent " << lines;
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), "invalid HTTP header");
            }
        }
        KV::httpRequest request;
        EXPECT_THROW(request.addHeader(lines.substr(0, lines.size() - 2)), std::invalid_argument);
        EXPECT_EQ(request.extraHeaders, "");
    }
    {
        KV::httpRequest request;
        request.rawBody = {'x'};
        request.rawBodyType = "text/plain\r\nInjected: 1";
        EXPECT_THROW(request.run(stub.url("/x"), "POST"), std::invalid_argument);
    }
    EXPECT_TRUE(stub.requests().empty());

    // A TAB stands in a value.
    KV::httpRequest request;
    request.addHeader("User-Agent: a\tb");
    request.run(stub.url("/x"));
    const auto seen = stub.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("User-Agent"), "a\tb");
    EXPECT_FALSE(seen[0].hasHeader("Injected"));
}

TEST(KvHttpHostile, UrlsFromTheNetworkNeverReachThisComputer) {
    kvtest::tempFolder folder;
    kvtest::httpStub stub(folder.path(), std::string("{'*': [") + okReply + "]}");
    const std::string port = std::to_string(stub.port());
    for (const std::string host :
         {"127.0.0.1", "localhost", "0.0.0.0", "2130706433", "127.1", "0x7f000001", "[::1]", "169.254.1.1"}) {
        KV::httpRequest request;
        request.refuseLocalHosts = true;
        try {
            request.run("http://" + host + ":" + port + "/secret");
            ADD_FAILURE() << "fetched " << host;
        } catch (const KV::denied& e) {
            EXPECT_NE(std::string(e.what()).find("the URL came from the network"), std::string::npos)
                << e.what();
        } catch (const std::exception& e) {
            ADD_FAILURE() << host << ": " << e.what();
        }
    }
    EXPECT_TRUE(stub.requests().empty());

    // The player's own requests still reach it.
    KV::httpRequest own;
    own.run("http://localhost:" + port + "/own");
    EXPECT_EQ(KV::readAllText(own, 16, false), "ok");
}

TEST(KvHttpHostile, ANameThatAnswersWithLoopbackTheSecondTimeIsRefusedAtTheConnection) {
    kvtest::loopbackListener local;
    std::atomic<int> lookups{0};
    const auto address = [](const char* text, unsigned port) {
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, text, &in.sin_addr);
        KV::resolvedAddress a;
        a.family = AF_INET;
        a.socketType = SOCK_STREAM;
        a.protocol = IPPROTO_TCP;
        const auto* bytes = reinterpret_cast<const uint8_t*>(&in);
        a.address.assign(bytes, bytes + sizeof in);
        return a;
    };
    const auto previous = KV::setAddressLookup(
        [&](const std::string& host, const std::string& service, std::vector<KV::resolvedAddress>& out) {
            if (host != "media.example") return KV::systemLookup(host, service, out);
            // First a documentation address, then this computer.
            out.push_back(++lookups == 1 ? address("192.0.2.1", 80) : address("127.0.0.1", local.port()));
            return 0;
        });
    KV::httpRequest request;
    request.refuseLocalHosts = true;
    request.connection.setTimeout(5);
    EXPECT_THROW(request.run("http://media.example/a.flac"), KV::denied);
    KV::setAddressLookup(previous);
    EXPECT_EQ(lookups.load(), 2);
    // The connection was made and closed without a byte of the request.
    const int accepted = local.acceptWithin(5);
    ASSERT_GE(accepted, 0);
    char byte;
    EXPECT_EQ(::recv(accepted, &byte, 1, 0), 0);
    ::close(accepted);
    EXPECT_FALSE(request.connection.isOpen());
}

// Inside the namespace: a peer on the second address, another host as far
// as the client can tell, and the loopback services it points at.
TEST(KvHttpHostile, InNamespace_RedirectsToThisComputerAreRefused) {
    if (!kvtest::insideNetworkNamespace()) GTEST_SKIP() << "runs inside the network namespace";
    kvtest::tempFolder folder;
    kvtest::httpStub local(folder.path(), std::string("{'*': [") + okReply + "]}");
    const std::string port = std::to_string(local.port());
    std::string routes = "{";
    const char* const targets[] = {"127.0.0.1", "localhost", "0.0.0.0", "2130706433"};
    for (const char* target : targets)
        routes += std::string("'/") + target + "': [{'raw': b'HTTP/1.1 302 Found\\r\\nLocation: http://" +
                  target + ":" + port + "/secret\\r\\nContent-Length: 0\\r\\n\\r\\n'}], ";
    routes += "'*': [" + std::string(okReply) + "]}";
    kvtest::httpStub remote(folder.path(), routes, kvtest::namespaceAddress);
    for (const char* target : targets) {
        KV::httpRequest request;
        request.refuseLocalHosts = true;
        EXPECT_THROW(request.run(remote.url(std::string("/") + target)), KV::denied) << target;
    }
    EXPECT_TRUE(local.requests().empty());
    EXPECT_EQ(remote.requests().size(), std::size(targets));

    // The other host itself is fetched; the player's own request follows the
    // redirect.
    KV::httpRequest fromNetwork;
    fromNetwork.refuseLocalHosts = true;
    fromNetwork.run(remote.url("/plain"));
    EXPECT_EQ(KV::readAllText(fromNetwork, 16, false), "ok");
    KV::httpRequest own;
    own.run(remote.url("/127.0.0.1"));
    EXPECT_EQ(KV::readAllText(own, 16, false), "ok");
    EXPECT_EQ(local.requests().size(), 1u);
}

// A hostile host on the second address, the client in the same namespace:
// the head bounds hold against a peer that is no loopback one.
TEST(KvHttpHostile, InNamespace_AnotherHostsEndlessHeadIsBounded) {
    if (!kvtest::insideNetworkNamespace()) GTEST_SKIP() << "runs inside the network namespace";
    kvtest::tempFolder folder;
    headServer flood(folder.path(), "flood", kvtest::namespaceAddress);
    KV::httpRequest request;
    EXPECT_THROW(request.run(flood.url()), KV::httpRequest::invalid_reply);
    EXPECT_LE(request.replyHeaders.size(), KV::httpRequest::replyHeadBytes);
}

TEST(KvHttpHostile, CasesWithASecondAddressPassInANetworkNamespace) {
    if (kvtest::insideNetworkNamespace()) GTEST_SKIP() << "already inside";
    switch (kvtest::runInNetworkNamespace("KvHttpHostile.InNamespace_*")) {
    case kvtest::netnsResult::passed:
        break;
    case kvtest::netnsResult::unavailable:
        GTEST_SKIP() << "user and network namespaces are refused here";
    case kvtest::netnsResult::failed:
        FAIL() << "the cases inside the namespace failed (their output is above)";
    }
}

} // namespace
