#include "foundation/kv/exceptions.h"
#include "foundation/kv/net/http_auth.h"
#include "foundation/kv/net/http_request.h"
#include "foundation/kv/net/net_stream_secure.h"
#include "foundation/kv/net/net_stream_tls.h"
#include "foundation/kv/net/url.h"
#include "support/net_peers.h"
#include "support/temp_folder.h"
#include "support/tls_script.h"

#include <dirent.h>
#include <gtest/gtest.h>

namespace {

std::string runtimeErrorOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

std::string readText(KV::netStreamBase& stream, std::size_t n) {
    std::string text(n, '\0');
    text.resize(stream.read(text.data(), n));
    return text;
}

std::size_t openDescriptors() {
    std::size_t count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir))
            ++count;
        ::closedir(dir);
    }
    return count;
}

// A proxy that answers every request by script and prints each request it got.
const char* proxyScript = R"PY(
import socket, sys
mode = sys.argv[1]
srv = socket.socket()
srv.bind(('127.0.0.1', 0))
srv.listen(4)
print(srv.getsockname()[1], flush=True)
replies = {
    'twice407': b'HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n'
                b'proxy-authenticate:  Basic realm="stub"\r\n\r\n',
    'forbidden': b'HTTP/1.1 403 Forbidden\r\n\r\n',
    'garbage': b'SSH-2.0-not-http\r\n\r\n',
    'longline': b'HTTP/1.1 200 OK\r\nX-Filler: ' + b'a' * 5000 + b'\r\n\r\n',
    'unterminated': b'HTTP/1.1 200 OK\r\nX-Half: yes',
    'many': b'HTTP/1.1 200 OK\r\n' + b'X-Line: 1\r\n' * 40 + b'\r\n',
    'empty': b'',
}
while True:
    conn, _ = srv.accept()
    request = b''
    while b'\r\n\r\n' not in request:
        chunk = conn.recv(4096)
        if not chunk:
            break
        request += chunk
    print(request.decode().replace('\r\n', '|'), flush=True)
    conn.sendall(replies[mode])
    conn.close()
)PY";

class KvStreamSecure : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new kvtest::tempFolder;
        authority = new kvtest::testAuthority(folder->path());
        authority->issue("good", "localhost");
        authority->selfSigned("self", "localhost");
        authority->trust();
    }
    static void TearDownTestSuite() {
        delete authority;
        delete folder;
    }
    static kvtest::tempFolder* folder;
    static kvtest::testAuthority* authority;
};

kvtest::tempFolder* KvStreamSecure::folder;
kvtest::testAuthority* KvStreamSecure::authority;

TEST_F(KvStreamSecure, ClosedObjectRefusesDataButNotEmptyWrites) {
    KV::netStreamSecure stream;
    char buffer[4];
    EXPECT_FALSE(stream.isOpen());
    EXPECT_NO_THROW(stream.write(buffer, 0));
    EXPECT_EQ(runtimeErrorOf([&] { stream.write(buffer, 1); }), "Socket not open");
    EXPECT_EQ(runtimeErrorOf([&] { stream.read(buffer, 4); }), "Socket not open");
    EXPECT_EQ(runtimeErrorOf([&] { stream.readSome(buffer, 4); }), "Socket not open");
    EXPECT_EQ(runtimeErrorOf([&] { stream.readAvailable(buffer, 4); }), "Socket not open");
    EXPECT_EQ(runtimeErrorOf([&] { stream.writeSome(buffer, 4); }), "Socket not open");
    EXPECT_EQ(runtimeErrorOf([&] { stream.native(); }), "Socket not open");
    EXPECT_NO_THROW(stream.waitForData());
    EXPECT_NO_THROW(stream.waitWritable());
    EXPECT_FALSE(stream.isDataReady());
    EXPECT_FALSE(stream.isWritable());
    EXPECT_NO_THROW(stream.setNoDelay(true));
    EXPECT_NO_THROW(stream.checkError());
    EXPECT_FALSE(stream.isInterface(KV::netStreamTLSInterface));
    EXPECT_EQ(runtimeErrorOf([&] { stream.startTLS("localhost"); }), "Not connected");
}

TEST_F(KvStreamSecure, StartTlsNeedsBothStreamsConnected) {
    kvtest::loopbackListener listening;
    KV::netStreamSecure stream, source;
    stream.connect("127.0.0.1", std::to_string(listening.port()), 0);
    EXPECT_EQ(runtimeErrorOf([&] { stream.startTLS("localhost", source); }), "Not connected");
    EXPECT_EQ(runtimeErrorOf([&] { source.startTLS("localhost", stream); }), "Not connected");
}

TEST_F(KvStreamSecure, FailedConnectLeavesItClosedAndReusable) {
    KV::netStreamSecure stream;
    const unsigned closed = kvtest::freePort();
    EXPECT_THROW(stream.connect("127.0.0.1", std::to_string(closed), 0), KV::network_error_connect);
    EXPECT_FALSE(stream.isOpen());
    kvtest::loopbackListener listening;
    stream.connect("127.0.0.1", std::to_string(listening.port()), 0);
    EXPECT_TRUE(stream.isOpen());
    stream.close();
    EXPECT_FALSE(stream.isOpen());
    stream.connect("127.0.0.1", std::to_string(listening.port()), KV::connectPlainDirect);
    EXPECT_TRUE(stream.isOpen());
}

TEST_F(KvStreamSecure, TimeOutAndHooksReachTheInnerSocket) {
    kvtest::loopbackListener listening;
    const std::string port = std::to_string(listening.port());
    KV::netStreamSecure stream;
    stream.connect("127.0.0.1", port, 0);
    EXPECT_EQ(stream.native().timeout, -1.0);

    std::vector<std::pair<int, int>> calls;
    stream.addOptionHook([&](int socket, int phase) { calls.emplace_back(socket, phase); });
    stream.setTimeout(2.5);
    EXPECT_EQ(stream.native().timeout, 2.5);
    stream.connect("127.0.0.1", port, 0);
    EXPECT_EQ(stream.native().timeout, 2.5);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], std::make_pair(stream.native().socket, 1));
    EXPECT_EQ(calls[1], std::make_pair(stream.native().socket, 2));
    stream.setTimeout(4);
    EXPECT_EQ(stream.native().timeout, 4.0);
}

TEST_F(KvStreamSecure, PredicateDecidesEveryTlsStart) {
    kvtest::tlsServer server(folder->path(), authority->pem("self"), authority->key("self"));
    const std::string port = std::to_string(server.port());
    std::vector<std::string> asked;
    bool answer = false;
    KV::netStreamSecure stream;
    stream.setTimeout(20);
    stream.skipCertificateCheck = true;
    stream.certificateCheckPredicate = [&](const std::string& host) {
        asked.push_back(host);
        return answer;
    };
    EXPECT_THROW(stream.connect("localhost", port, KV::connectSecure), KV::exception_network_authentication);
    EXPECT_FALSE(stream.isOpen());
    EXPECT_FALSE(stream.skipCertificateCheck);

    answer = true;
    stream.connect("localhost", port, KV::connectSecure);
    server.process().writeInput("trusted by choice\n");
    EXPECT_EQ(readText(stream, 18), "trusted by choice\n");
    EXPECT_EQ(asked, (std::vector<std::string>{"localhost", "localhost"}));
}

TEST_F(KvStreamSecure, ExplicitTlsOverAPlainConnection) {
    kvtest::tlsServer server(folder->path(), authority->pem("good"), authority->key("good"));
    KV::netStreamSecure stream;
    stream.setTimeout(20);
    stream.connect("localhost", std::to_string(server.port()), 0);
    stream.startTLS("localhost");
    const std::string hello = "hello after upgrade\n";
    stream.write(hello.data(), hello.size());
    EXPECT_TRUE(server.process().waitForOutput(hello));
    EXPECT_EQ(stream.sendUntilAnswer(hello.data(), hello.size()), hello.size());
}

// The way FTP opens a data connection: plain first, then TLS resuming the
// control connection's session.
TEST_F(KvStreamSecure, DataConnectionResumesTheControlConnectionsSession) {
    kvtest::scriptedServer server(folder->path(), kvtest::tlsScript,
                                  {authority->pem("good"), authority->key("good"), "resume"});
    const std::string port = std::to_string(server.port());
    KV::netStreamSecure control, data;
    control.setTimeout(20);
    data.setTimeout(20);
    control.connect("localhost", port, KV::connectSecure);
    EXPECT_EQ(readText(control, 3), "one");
    data.connect("localhost", port, 0);
    data.startTLS("localhost", control);
    EXPECT_EQ(readText(data, 6), "reused");
}

TEST_F(KvStreamSecure, TunnelThroughTinyproxyWithBasicAuthentication) {
    kvtest::tlsServer server(folder->path(), authority->pem("good"), authority->key("good"));
    kvtest::proxyServer proxy(folder->path());
    KV::netStreamSecure stream;
    stream.setTimeout(20);
    stream.proxy = "http://user:secret@127.0.0.1:" + std::to_string(proxy.port());
    stream.connect("localhost", std::to_string(server.port()), KV::connectSecure);
    const std::string hello = "through the tunnel\n";
    stream.write(hello.data(), hello.size());
    EXPECT_TRUE(server.process().waitForOutput(hello));
    server.process().writeInput("and back\n");
    EXPECT_EQ(readText(stream, 9), "and back\n");
    // The proxy's challenge is remembered under its host and port.
    const auto stored = KV::authStore::lookup("127.0.0.1:" + std::to_string(proxy.port()));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].rfind("Basic", 0), 0u);
}

TEST_F(KvStreamSecure, ProxyAsking407TwiceEndsInAnHttpError) {
    kvtest::scriptedServer proxy(folder->path(), proxyScript, {"twice407"});
    KV::netStreamSecure stream;
    stream.proxy = "user:secret@127.0.0.1:" + std::to_string(proxy.port());
    try {
        stream.connect("target.invalid", "443", 0);
        FAIL() << "the tunnel opened";
    } catch (const KV::httpRequest::error& e) {
        EXPECT_STREQ(e.what(), "Proxy Authentication Required (407)");
    }
    EXPECT_FALSE(stream.isOpen());
    const std::string requests = proxy.process().output();
    EXPECT_NE(requests.find("CONNECT target.invalid:443 HTTP/1.1|Host: target.invalid:443||"),
              std::string::npos)
        << requests;
    EXPECT_NE(requests.find("|Proxy-Authorization: Basic dXNlcjpzZWNyZXQ=||"), std::string::npos) << requests;
    std::size_t attempts = 0;
    for (std::size_t at = requests.find("CONNECT "); at != std::string::npos;
         at = requests.find("CONNECT ", at + 1))
        ++attempts;
    EXPECT_EQ(attempts, 2u);
}

TEST_F(KvStreamSecure, BadProxyRepliesAndUrls) {
    const std::size_t descriptors = openDescriptors();
    struct {
        const char* mode;
        const char* failure; // what the exception says
    } cases[] = {
        {"forbidden", "Forbidden (403)"},    {"garbage", "invalid server response"},
        {"longline", "invalid input"},       {"unterminated", "invalid server response"},
        {"many", "invalid server response"}, {"empty", "invalid server response"},
    };
    for (const auto& c : cases) {
        kvtest::scriptedServer proxy(folder->path(), proxyScript, {c.mode});
        KV::netStreamSecure stream;
        stream.proxy = "http://127.0.0.1:" + std::to_string(proxy.port());
        EXPECT_EQ(runtimeErrorOf([&] { stream.connect("target.invalid", "80", 0); }), c.failure) << c.mode;
        EXPECT_FALSE(stream.isOpen());
    }
    for (const char* bad : {"ftp://127.0.0.1:3128", "http://", "http://:8080"}) {
        KV::netStreamSecure stream;
        stream.proxy = bad;
        EXPECT_THROW(stream.connect("target.invalid", "80", 0), KV::invalid_proxy_url) << bad;
    }
    KV::netStreamSecure stream;
    stream.proxy = std::string("http://proxy\r\n.invalid:3128");
    EXPECT_THROW(stream.connect("target.invalid", "80", 0), KV::invalid_proxy_url);
    EXPECT_THROW(KV::parseUrlOrThrow("no scheme here"), KV::invalid_url);
    KV::netStreamSecure direct;
    EXPECT_THROW(direct.connect("127.0.0.1", "99999", 0), KV::network_error_connect);
    EXPECT_EQ(openDescriptors(), descriptors);
}

} // namespace
