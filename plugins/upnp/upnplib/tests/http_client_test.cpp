// The general library's HTTP client as the UPnP plug-in uses it, against the
// loopback stub.
#include "foundation/kv/net/http_request.h"

#include "foundation/kv/net/file_http.h"

#include "foundation/kv/exceptions.h"
#include "foundation/kv/net/net_stream_secure.h"
#include "foundation/kv/tests/support/http_peers.h"
#include "foundation/kv/tests/support/net_peers.h"
#include "foundation/kv/tests/support/temp_folder.h"
#include "plugins/upnp/upnplib/http_client.h"
#include "soap_stub.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using upnptest::everyPath;
using upnptest::pythonBytes;

class UpnpHttpClient : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "HTTP_PROXY",
                                 "HTTPS_PROXY", "FTP_PROXY", "ALL_PROXY"})
            unsetenv(name);
        setenv("no_proxy", "127.0.0.0/8,localhost,::1", 1);
    }
    kvtest::tempFolder folder;
};

std::string raw(const std::string& reply, bool close = true) {
    return "{'raw': " + pythonBytes(reply) + (close ? "" : ", 'close': False") + "}";
}

const std::string okTwo = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

std::string bodyOf(KV::httpRequest& request) {
    return KV::readAllText(request, 1 << 20, false);
}

TEST_F(UpnpHttpClient, CallerHeadersThatTheClientOwns) {
    kvtest::httpStub stub(folder.path(), everyPath(raw(okTwo)));
    KV::httpRequest request;
    request.addHeader("Connection: keep-alive");
    request.run(stub.url("/a"));
    EXPECT_EQ(bodyOf(request), "ok");
    const auto seen = stub.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("Connection"), "close");
    EXPECT_EQ(seen[0].head.find("keep-alive"), std::string::npos) << seen[0].head;

    KV::httpRequest ranged;
    ranged.addHeader("Range: bytes=0-");
    EXPECT_THROW(ranged.run(stub.url("/b")), KV::invalid_input);
    EXPECT_EQ(stub.requests().size(), 1u);
}

TEST_F(UpnpHttpClient, RepliesThatEndTheRequest) {
    struct replyCase {
        const char* name;
        std::string routes;
        const char* method;
        std::string message; // empty: no error
    };
    const std::string redirect = "HTTP/1.1 302 Found\r\nLocation: /next\r\nContent-Length: 0\r\n\r\n";
    const std::vector<replyCase> cases = {
        {"302 after POST", everyPath(raw(redirect)), "POST", "invalid server response"},
        {"eleventh redirect", everyPath(raw(redirect)), "GET", "invalid server response"},
        {"tenth redirect is followed",
         "{'*': [" +
             [&] {
                 std::string list;
                 for (int i = 0; i < 10; ++i)
                     list += raw(redirect) + ", ";
                 return list + raw(okTwo);
             }() +
             "]}",
         "GET", ""},
        {"status without reason", everyPath(raw("HTTP/1.1 500\r\nContent-Length: 0\r\n\r\n")), "GET",
         "Unspecified HTTP Response (500)"},
        {"four-digit status", everyPath(raw("HTTP/1.1 2000 OK\r\nContent-Length: 0\r\n\r\n")), "GET",
         "invalid server response"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::httpStub stub(folder.path(), c.routes);
        KV::httpRequest request;
        try {
            request.run(stub.url("/start"), c.method);
            EXPECT_EQ(c.message, "") << "no error";
            EXPECT_EQ(bodyOf(request), "ok");
        } catch (const KV::httpRequest::error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST_F(UpnpHttpClient, BodiesAsTheyAreFramed) {
    const std::string routes =
        "{'/missing': [" + raw("HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone") + "], '/ext': [" +
        raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;ext=1\r\nhello\r\n0\r\n\r\n") +
        "], '/head': [" + raw("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n") + "]}";
    kvtest::httpStub stub(folder.path(), routes);
    KV::httpRequest request;
    request.acceptAnyStatus = true;
    request.run(stub.url("/missing"));
    EXPECT_EQ(request.statusCode, 404);
    EXPECT_EQ(bodyOf(request), "gone");

    request.run(stub.url("/ext"));
    char buffer[16];
    EXPECT_THROW(request.readSome(buffer, sizeof buffer), KV::httpRequest::invalid_reply);

    request.run(stub.url("/head"), "HEAD");
    EXPECT_EQ(request.content_length(), 1000);
    EXPECT_EQ(request.readSome(buffer, sizeof buffer), 0u);
}

TEST_F(UpnpHttpClient, KeptConnectionsAndAnUnreadBody) {
    kvtest::httpStub stub(folder.path(), everyPath(raw(okTwo, false)));
    KV::httpRequest request;
    request.keepAlive = true;
    request.run(stub.url("/1"));
    EXPECT_EQ(bodyOf(request), "ok");
    request.run(stub.url("/2"));
    EXPECT_EQ(bodyOf(request), "ok");
    request.run(stub.url("/3")); // body left unread
    request.run(stub.url("/4"));
    EXPECT_EQ(bodyOf(request), "ok");
    const auto seen = stub.requests();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[1].connection, seen[0].connection);
    EXPECT_EQ(seen[2].connection, seen[0].connection);
    EXPECT_NE(seen[3].connection, seen[2].connection);
}

TEST(UpnpSocketStream, ReadingAStreamThatIsNotConnected) {
    KV::netStreamSecure stream;
    char buffer[4];
    try {
        stream.readSome(buffer, sizeof buffer);
        ADD_FAILURE() << "read on a closed stream";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Socket not open");
    }
}

} // namespace

namespace {

// A file of `size` bytes whose every byte tells its offset.
std::string patterned(std::size_t size) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        data[i] = char((i * 7 + i / 251) & 0xff);
    return data;
}

std::string readUpTo(KV::fileHttp& file, std::size_t count) {
    std::string out;
    char buffer[4096];
    while (out.size() < count) {
        const std::size_t got = file.readSome(buffer, std::min(sizeof buffer, count - out.size()));
        if (got == 0) break;
        out.append(buffer, got);
    }
    return out;
}

class UpnpHttpFile : public UpnpHttpClient {
protected:
    const std::string data = patterned(40000);
    std::string fileEntry(const std::string& extra = "") {
        std::ofstream(folder / "f.bin", std::ios::binary) << data;
        return "{'file': '" + folder / "f.bin" + "'" + extra + "}";
    }
};

TEST_F(UpnpHttpFile, ALengthWithoutRangesIsNotSeekable) {
    kvtest::httpStub stub(folder.path(), everyPath(fileEntry(", 'accept': 'none'")));
    KV::fileHttp file;
    file.openAtOffset(stub.url("/f"), 0);
    EXPECT_FALSE(file.canSeek());
    EXPECT_EQ(file.request().connection.timeout(), 60.0);
    EXPECT_THROW(file.seek(100), KV::invalid_input);
}

TEST_F(UpnpHttpFile, ACutConnectionIsResumedWithARange) {
    kvtest::httpStub stub(folder.path(), everyPath(fileEntry(", 'cut': 20000")));
    KV::fileHttp file;
    file.openAtOffset(stub.url("/f"), 0);
    EXPECT_TRUE(file.canSeek());
    EXPECT_EQ(file.size(), data.size());
    EXPECT_EQ(readUpTo(file, data.size() + 1), data);
    const auto seen = stub.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[0].hasHeader("Range"));
    EXPECT_EQ(seen[1].header("Range"), "bytes=20000-");
}

TEST_F(UpnpHttpFile, NearSeeksReadThroughFarOnesReopen) {
    kvtest::httpStub stub(folder.path(), everyPath(fileEntry()));
    KV::fileHttp file;
    file.openAtOffset(stub.url("/f"), 0);
    EXPECT_EQ(readUpTo(file, 100), data.substr(0, 100));
    file.seek(10100);
    EXPECT_EQ(stub.requests().size(), 1u);
    EXPECT_EQ(readUpTo(file, 100), data.substr(10100, 100));
    file.seek(10200 + 20000);
    EXPECT_EQ(readUpTo(file, 100), data.substr(30200, 100));
    auto seen = stub.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].header("Range"), "bytes=30200-");

    file.seek(data.size());
    EXPECT_FALSE(file.request().connection.isOpen());
    char buffer[8];
    EXPECT_EQ(file.readSome(buffer, sizeof buffer), 0u);
    EXPECT_EQ(stub.requests().size(), 2u);
}

} // namespace

namespace {

TEST_F(UpnpHttpClient, BasicIsAnsweredOnceAndItsChallengeServesTheNextRequest) {
    const std::string challenge =
        raw("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\nContent-Length: 0\r\n\r\n");
    {
        kvtest::httpStub stub(folder.path(), everyPath(challenge));
        const std::string url = "http://u:p@127.0.0.1:" + std::to_string(stub.port()) + "/x";
        KV::httpRequest request;
        EXPECT_THROW(request.run(url), KV::httpRequest::auth_error);
        const auto seen = stub.requests();
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_FALSE(seen[0].hasHeader("Authorization"));
        EXPECT_EQ(seen[1].header("Authorization"), "Basic dTpw");
    }
    {
        kvtest::httpStub stub(folder.path(), "{'*': [" + challenge + ", " + raw(okTwo) + "]}");
        const std::string url = "http://u:p@127.0.0.1:" + std::to_string(stub.port()) + "/x";
        KV::httpRequest first;
        first.run(url);
        EXPECT_EQ(bodyOf(first), "ok");
        KV::httpRequest second;
        second.run(url);
        EXPECT_EQ(bodyOf(second), "ok");
        const auto seen = stub.requests();
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_EQ(seen[2].header("Authorization"), "Basic dTpw");
    }
}

TEST_F(UpnpHttpClient, DigestAnswersCarryTheFirstCountAndAClientNonce) {
    const std::string challenge = raw("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"r\", "
                                      "nonce=\"abc\", qop=\"auth\"\r\nContent-Length: 0\r\n\r\n");
    kvtest::httpStub stub(folder.path(), "{'*': [" + challenge + ", " + raw(okTwo) + "]}");
    KV::httpRequest request;
    request.run("http://u:p@127.0.0.1:" + std::to_string(stub.port()) + "/d");
    EXPECT_EQ(bodyOf(request), "ok");
    const auto seen = stub.requests();
    ASSERT_EQ(seen.size(), 2u);
    const std::string answer = seen[1].header("Authorization");
    EXPECT_EQ(answer.substr(0, 7), "Digest ") << answer;
    EXPECT_NE(answer.find("nc=00000001"), std::string::npos) << answer;
    const std::size_t cnonce = answer.find("cnonce=\"");
    ASSERT_NE(cnonce, std::string::npos) << answer;
    const std::string value = answer.substr(cnonce + 8, answer.find('"', cnonce + 8) - cnonce - 8);
    EXPECT_EQ(value.size(), 32u) << value;
    EXPECT_EQ(value.find_first_not_of("0123456789abcdef"), std::string::npos) << value;
}

} // namespace

namespace {

class UpnpHttpsProxy : public UpnpHttpClient {
protected:
    static void SetUpTestSuite() {
        shared = new kvtest::tempFolder;
        authority = new kvtest::testAuthority(shared->path());
        authority->issue("good", "localhost");
        authority->trust();
    }
    static void TearDownTestSuite() {
        delete authority;
        delete shared;
    }
    static kvtest::tempFolder* shared;
    static kvtest::testAuthority* authority;
};
kvtest::tempFolder* UpnpHttpsProxy::shared;
kvtest::testAuthority* UpnpHttpsProxy::authority;

TEST_F(UpnpHttpsProxy, HttpsGoesThroughATunnelAndChecksTheTargetsName) {
    kvtest::tlsServer server(shared->path(), authority->pem("good"), authority->key("good"), {"-www"});
    kvtest::proxyServer proxy(shared->path());
    const std::string proxyUrl = "http://user:secret@127.0.0.1:" + std::to_string(proxy.port());
    {
        KV::httpRequest request;
        request.proxyResolver = [&](const std::string&) { return proxyUrl; };
        request.run("https://localhost:" + std::to_string(server.port()) + "/");
        EXPECT_EQ(request.statusCode, 200);
        // s_server's status page: the request came through the tunnel in TLS.
        const std::string page = bodyOf(request);
        EXPECT_NE(page.find("s_server"), std::string::npos) << page.substr(0, 300);
        EXPECT_EQ(request.proxyUrl, proxyUrl);
    }
    {
        // The certificate names localhost, the URL another name.
        KV::httpRequest request;
        request.proxyResolver = [&](const std::string&) { return proxyUrl; };
        EXPECT_ANY_THROW(request.run("https://127.0.0.1:" + std::to_string(server.port()) + "/"));
    }
    {
        KV::httpRequest request;
        request.proxyResolver = [](const std::string&) { return std::string("ftp://127.0.0.1:21"); };
        try {
            request.run("https://localhost:" + std::to_string(server.port()) + "/");
            ADD_FAILURE() << "ran through an ftp proxy";
        } catch (const KV::invalid_proxy_url& e) {
            EXPECT_STREQ(e.what(), "invalid proxy URL");
        }
    }
}

TEST_F(UpnpHttpsProxy, AProxyAskingTwiceForCredentialsEndsTheRequest) {
    const char* script = R"PY(
import socket
srv = socket.socket()
srv.bind(('127.0.0.1', 0))
srv.listen(4)
print(srv.getsockname()[1], flush=True)
while True:
    conn, _ = srv.accept()
    request = b''
    while b'\r\n\r\n' not in request:
        chunk = conn.recv(4096)
        if not chunk: break
        request += chunk
    conn.sendall(b'HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n'
                 b'Proxy-Authenticate: Basic realm="p"\r\n\r\n')
    conn.close()
)PY";
    kvtest::scriptedServer proxy(shared->path(), script, {});
    KV::httpRequest request;
    request.proxyResolver = [&](const std::string&) {
        return "http://user:wrong@127.0.0.1:" + std::to_string(proxy.port());
    };
    try {
        request.run("https://localhost:9/");
        ADD_FAILURE() << "no error";
    } catch (const KV::httpRequest::error& e) {
        EXPECT_STREQ(e.what(), "Proxy Authentication Required (407)");
    }
}

} // namespace

namespace {

TEST_F(UpnpHttpClient, ChallengesWithoutAnAnswerSendNoPasswordOverPlainHttp) {
    for (const char* challenge :
         {"NTLM", "Negotiate abc", "Digest realm=\"r\", nonce=\"n\", qop=\"auth-int\"",
          "Digest realm=\"r\", nonce=\"n\", algorithm=SHA-256", "Digest nonce=\"n\""}) {
        SCOPED_TRACE(challenge);
        kvtest::httpStub stub(folder.path(),
                              everyPath(raw(std::string("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: ") +
                                            challenge + "\r\nContent-Length: 0\r\n\r\n")));
        KV::httpRequest request;
        EXPECT_THROW(request.run("http://u:p@127.0.0.1:" + std::to_string(stub.port()) + "/x"),
                     KV::httpRequest::error);
        for (const auto& seen : stub.requests())
            EXPECT_FALSE(seen.hasHeader("Authorization")) << seen.head;
    }
}

} // namespace

namespace {

TEST_F(UpnpHttpClient, DigestIsAcceptedByLighttpd) {
    ::chmod(folder.path().c_str(), 0755);
    const std::string root = folder / "root";
    ::mkdir(root.c_str(), 0755);
    ::mkdir((root + "/private").c_str(), 0755);
    kvtest::writeFile(root + "/private/desc.xml", "<root/>");
    kvtest::lighttpdServer server(folder.path(), root);
    KV::httpRequest request;
    request.run("http://user:secret@127.0.0.1:" + std::to_string(server.port()) + "/private/desc.xml");
    EXPECT_EQ(request.statusCode, 200);
    EXPECT_EQ(bodyOf(request), "<root/>");
    KV::httpRequest wrong;
    EXPECT_THROW(
        wrong.run("http://user:wrong@127.0.0.1:" + std::to_string(server.port()) + "/private/desc.xml"),
        KV::httpRequest::auth_error);
}

} // namespace

namespace {

// Where the plug-in's requests behave otherwise than the main program's: each
// case runs with the client's defaults and with the plug-in's options.
TEST_F(UpnpHttpClient, ThePluginsOptionsAgainstTheMainProgramsDefaults) {
    struct optionCase {
        const char* name;
        std::string routes;
        std::vector<std::string> paths; // run in turn on one request object
        bool keepAlive;
        // The last run's outcome: "body:" and the body, or the error's text.
        std::string mainProgram;
        std::string plugin;
    };
    const std::vector<optionCase> cases = {
        {"a status line of another protocol",
         everyPath(raw("ICY 200 OK\r\nContent-Length: 2\r\n\r\nok")),
         {"/a"},
         false,
         "invalid server response",
         "body:ok"},
        {"a kept connection closed unanswered",
         "{'*': [" + raw(okTwo, false) + ", {'raw': b''}, " + raw(okTwo) + "]}",
         {"/k", "/k"},
         true,
         "body:ok",
         "The server closed the connection without a reply"},
        {"a redirect path with a bad escape",
         "{'/start': [" + raw("HTTP/1.1 302 Found\r\nLocation: /a%zz\r\nContent-Length: 0\r\n\r\n") +
             "], '*': [" + raw(okTwo) + "]}",
         {"/start"},
         false,
         "body:ok",
         "invalid input"},
        {"a redirect to another scheme",
         everyPath(raw("HTTP/1.1 301 Moved\r\nLocation: ftp://127.0.0.1/a\r\nContent-Length: 0\r\n\r\n")),
         {"/start"},
         false,
         "invalid server response",
         "invalid URL"},
    };
    for (const auto& c : cases) {
        for (const bool plugin : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (plugin ? ", plug-in" : ", main program"));
            kvtest::httpStub stub(folder.path(), c.routes);
            KV::httpRequest request;
            if (plugin) KV::UPnP::useClientOptions(request);
            request.keepAlive = c.keepAlive;
            std::string outcome;
            for (const std::string& path : c.paths) {
                try {
                    request.run(stub.url(path));
                    outcome = "body:" + bodyOf(request);
                } catch (const std::exception& e) {
                    outcome = e.what();
                }
            }
            EXPECT_EQ(outcome, plugin ? c.plugin : c.mainProgram);
        }
    }
}

TEST_F(UpnpHttpClient, TheMainProgramFollowsABadEscapeAsText) {
    kvtest::httpStub stub(folder.path(), "{'/start': [" +
                                             raw("HTTP/1.1 302 Found\r\nLocation: /a%zz\r\n"
                                                 "Content-Length: 0\r\n\r\n") +
                                             "], '*': [" + raw(okTwo) + "]}");
    KV::httpRequest request;
    request.run(stub.url("/start"));
    const auto seen = stub.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].requestLine(), "GET /a%25zz HTTP/1.1");
}

TEST_F(UpnpHttpClient, ACallerProxyCarriesTheRequestInAbsoluteFormWithoutCredentials) {
    kvtest::httpStub target(folder.path(), everyPath(raw(okTwo)));
    kvtest::tempFolder proxyFolder;
    kvtest::httpStub proxy(proxyFolder.path(), everyPath(raw(okTwo)));
    const std::string address = "127.0.0.1:" + std::to_string(target.port());
    const std::string url = "http://u:secret@" + address + "/p?q";
    {
        // Without a resolver the main program's client goes direct.
        KV::httpRequest request;
        request.proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.port());
        request.run(url);
        EXPECT_EQ(bodyOf(request), "ok");
        EXPECT_EQ(request.proxyUrl, "");
        ASSERT_EQ(target.requests().size(), 1u);
        EXPECT_EQ(target.requests()[0].requestLine(), "GET /p?q HTTP/1.1");
        EXPECT_TRUE(proxy.requests().empty());
    }
    {
        KV::httpRequest request;
        KV::UPnP::useClientOptions(request);
        request.proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.port());
        request.run(url);
        EXPECT_EQ(bodyOf(request), "ok");
        EXPECT_EQ(target.requests().size(), 1u);
        const auto seen = proxy.requests();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].requestLine(), "GET http://" + address + "/p?q HTTP/1.1");
        EXPECT_EQ(seen[0].head.find("secret"), std::string::npos) << seen[0].head;
    }
}

// The stub stands in for the proxy and for the server behind a tunnel.
TEST_F(UpnpHttpClient, TunnelsAndAbsoluteFormThroughAProxy) {
    struct tunnelCase {
        const char* name;
        const char* url;
        bool tunnelHttps;
        bool tunnelAll;
        std::vector<std::string> requestLines;
    };
    const std::vector<tunnelCase> cases = {
        {"http in absolute form", "http://127.0.0.1:9/p", true, false, {"GET http://127.0.0.1:9/p HTTP/1.1"}},
        {"http tunnelled with tunnelAll",
         "http://127.0.0.1:9/p",
         true,
         true,
         {"CONNECT 127.0.0.1:9 HTTP/1.1", "GET /p HTTP/1.1"}},
        {"https in absolute form without tunnelHttps",
         "https://127.0.0.1:9/p",
         false,
         false,
         {"GET https://127.0.0.1:9/p HTTP/1.1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::httpStub proxy(folder.path(), "{'127.0.0.1:9': [" +
                                                  raw("HTTP/1.1 200 Connection established\r\n\r\n", false) +
                                                  "], '*': [" + raw(okTwo) + "]}");
        KV::httpRequest request;
        KV::UPnP::useClientOptions(request);
        request.tunnelHttps = c.tunnelHttps;
        request.tunnelAll = c.tunnelAll;
        request.proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.port());
        request.run(c.url);
        EXPECT_EQ(bodyOf(request), "ok");
        const auto seen = proxy.requests();
        ASSERT_EQ(seen.size(), c.requestLines.size());
        for (std::size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].requestLine(), c.requestLines[i]);
            EXPECT_EQ(seen[i].connection, seen[0].connection);
        }
    }
}

TEST_F(UpnpHttpClient, EachUserAgentTextOnceWithThePluginsOptions) {
    const KV::userAgentPart first("probe/1", -5.0);
    const KV::userAgentPart second("probe/1", -5.0);
    kvtest::httpStub stub(folder.path(), everyPath(raw(okTwo)));
    for (const bool plugin : {false, true}) {
        KV::httpRequest request;
        if (plugin) KV::UPnP::useClientOptions(request);
        request.run(stub.url("/ua"));
    }
    const auto seen = stub.requests();
    ASSERT_EQ(seen.size(), 2u);
    const auto count = [](const std::string& agent) {
        std::size_t n = 0;
        for (std::size_t at = agent.find("probe/1"); at != std::string::npos;
             at = agent.find("probe/1", at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count(seen[0].header("User-Agent")), 2u) << seen[0].header("User-Agent");
    EXPECT_EQ(count(seen[1].header("User-Agent")), 1u) << seen[1].header("User-Agent");
}

TEST_F(UpnpHttpClient, CookiesMatchThePathWithoutItsQuery) {
    kvtest::httpStub stub(folder.path(), "{'/a': [" +
                                             raw("HTTP/1.1 200 OK\r\nSet-Cookie: c=1; Path=/a\r\n"
                                                 "Content-Length: 2\r\n\r\nok") +
                                             "], '*': [" + raw(okTwo) + "]}");
    KV::httpRequest request;
    KV::UPnP::useClientOptions(request);
    for (const char* path : {"/a", "/a?x=1", "/ax?x=1"}) {
        request.run(stub.url(path));
        EXPECT_EQ(bodyOf(request), "ok");
    }
    const auto seen = stub.requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].header("Cookie"), "c=1");
    EXPECT_FALSE(seen[2].hasHeader("Cookie"));
}

} // namespace
