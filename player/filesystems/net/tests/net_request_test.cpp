#include "player/filesystems/net/net_request.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "foundation/kv/exceptions.h"
#include "foundation/kv/net/http_request.h"
#include "foundation/kv/tests/support/http_peers.h"
#include "foundation/kv/tests/support/temp_folder.h"
#include "player/filesystems/net/net_settings.h"
#include "player/filesystems/tests/support/net_test_support.h"
#include "sdk/service/abort_callback.h"
#include "sdk/config/cfg_var.h"
#include "sdk/service/exceptions.h"

using namespace tamberlyne_io;

namespace {

const bool registered = nettest::registerStore();

std::string readBody(KV::httpRequest& request) {
    std::string body;
    char buffer[4096];
    while (std::size_t n = request.readSome(buffer, sizeof buffer))
        body.append(buffer, n);
    return body;
}

// Runs a GET with a request from initRequest; the body, or the failure's text.
std::string fetch(const std::string& url) {
    auto request = tlyn_net::initRequest();
    request->connection.setTimeout(20);
    return tlyn_net::run_net_operation_value(
        [&] {
            request->run(url);
            return readBody(*request);
        },
        g_abort_dummy);
}

class NetRequest : public ::testing::Test {
protected:
    void SetUp() override {
        nettest::clearProxyEnvironment();
        tlyn_net::proxy_mode_setting().set(tlyn_net::proxy_mode_system);
        tlyn_net::proxy_address_setting().set("");
        nettest::setBool(tlyn_net::key_proxy_connect, false);
    }
    void TearDown() override { SetUp(); }
    kvtest::tempFolder folder;
};

TEST(DomainWhiteList, MatchesWholeNamesInAnyCaseOnly) {
    const char* list = "example.com, A.example.com;b.example.com";
    const struct {
        const char* host;
        bool listed;
    } cases[] = {
        {"a.example.com", true},    {"b.example.com", true}, {"example.com", true}, {"c.example.com", false},
        {"x.a.example.com", false}, {"ample.com", false},    {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tlyn_net::domain_list_contains(list, c.host), c.listed) << c.host;
    EXPECT_TRUE(tlyn_net::domain_list_contains(std::string_view("x\0y.org", 7), "y.org")) << "NUL separates";
    EXPECT_FALSE(tlyn_net::domain_list_contains(" ,;; ,", "")) << "separators alone list nothing";
    EXPECT_FALSE(tlyn_net::domain_list_contains(" ,;; ,", "example.com"));
}

TEST_F(NetRequest, ASelfSignedCertificatePassesOnlyOnceItsHostIsListed) {
    kvtest::testAuthority authority(folder.path());
    authority.selfSigned("self", "localhost");
    kvtest::tlsServer server(folder.path(), authority.pem("self"), authority.key("self"), {"-www"});
    const std::string url = "https://localhost:" + std::to_string(server.port()) + "/";

    nettest::setString(tlyn_net::key_domain_white_list, "example.com,www.example.com");
    EXPECT_THROW(fetch(url), exception_io_net);
    nettest::setString(tlyn_net::key_domain_white_list, "example.com; LOCALHOST");
    EXPECT_NE(fetch(url).find("s_server"), std::string::npos);
    nettest::setString(tlyn_net::key_domain_white_list, "example.com,www.example.com");
    EXPECT_THROW(fetch(url), exception_io_net) << "the list is read for every connection";
}

const char* okRoutes = "{'*': [{'raw': b'HTTP/1.1 200 OK\\r\\nContent-Length: 2\\r\\n\\r\\nok'}]}";

TEST_F(NetRequest, PlainHttpGoesThroughAConnectTunnelWhenTheSettingAsks) {
    kvtest::httpStub target(folder.path(), okRoutes);
    kvtest::proxyServer proxy(folder.path());
    tlyn_net::proxy_mode_setting().set(tlyn_net::proxy_mode_explicit);
    tlyn_net::proxy_address_setting().set(("user:secret@127.0.0.1:" + std::to_string(proxy.port())).c_str());

    EXPECT_EQ(fetch(target.url("/forwarded")), "ok");
    nettest::setBool(tlyn_net::key_proxy_connect, true);
    EXPECT_EQ(fetch(target.url("/tunnelled")), "ok");

    const auto requests = target.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Forwarded by the proxy, a request carries its Via line; through a
    // tunnel the target sees the client's own bytes.
    EXPECT_EQ(requests[0].requestLine(), "GET /forwarded HTTP/1.1");
    EXPECT_TRUE(requests[0].hasHeader("Via"));
    EXPECT_EQ(requests[1].requestLine(), "GET /tunnelled HTTP/1.1");
    EXPECT_FALSE(requests[1].hasHeader("Via"));
}

TEST_F(NetRequest, SystemModeWithoutProxySettingsConnectsDirectly) {
    kvtest::httpStub target(folder.path(), okRoutes);
    EXPECT_EQ(fetch(target.url("/direct")), "ok");
    ASSERT_EQ(target.requests().size(), 1u);
    EXPECT_EQ(target.requests()[0].requestLine(), "GET /direct HTTP/1.1");
}

// A listener that never accepts; connections land in its backlog.
class backlogListener {
public:
    backlogListener(int family, const char* address) {
        fd_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_storage storage{};
        socklen_t length;
        if (family == AF_INET) {
            auto* a = reinterpret_cast<sockaddr_in*>(&storage);
            a->sin_family = AF_INET;
            ::inet_pton(AF_INET, address, &a->sin_addr);
            length = sizeof *a;
        } else {
            auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
            a->sin6_family = AF_INET6;
            ::inet_pton(AF_INET6, address, &a->sin6_addr);
            length = sizeof *a;
        }
        ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&storage), length) == 0 && ::listen(fd_, 16) == 0 &&
              ::getsockname(fd_, reinterpret_cast<sockaddr*>(&storage), &length) == 0;
        port_ = family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port)
                                  : ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
    }
    ~backlogListener() { ::close(fd_); }
    bool ok() const { return ok_; }
    unsigned port() const { return port_; }
    int fd() const { return fd_; }
    // Whether a connection is waiting.
    bool pending() {
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return false;
        ::close(client);
        return true;
    }

private:
    int fd_ = -1;
    bool ok_ = false;
    unsigned port_ = 0;
};

// Answers every connection with "ok" until it goes.
class answeringServer {
public:
    answeringServer(int family, const char* address) : listener_(family, address) {
        thread_ = std::thread([this] {
            while (!stop_) {
                const int client = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    continue;
                }
                std::string head;
                char c;
                while (head.find("\r\n\r\n") == std::string::npos && ::read(client, &c, 1) == 1)
                    head += c;
                const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
                (void)!::write(client, reply, sizeof reply - 1);
                ::close(client);
            }
        });
    }
    ~answeringServer() {
        stop_ = true;
        thread_.join();
    }
    bool ok() const { return listener_.ok(); }
    unsigned port() const { return listener_.port(); }

private:
    backlogListener listener_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST_F(NetRequest, SystemModeSendsLoopbackHostsDirectlyWhateverTheEnvironmentSays) {
    backlogListener proxy(AF_INET, "127.0.0.2");
    ASSERT_TRUE(proxy.ok());
    const std::string proxyUrl = "http://127.0.0.2:" + std::to_string(proxy.port()) + "/";
    ::setenv("http_proxy", proxyUrl.c_str(), 1);
    ::setenv("HTTP_PROXY", proxyUrl.c_str(), 1);
    answeringServer v4(AF_INET, "127.0.0.1");
    answeringServer v6(AF_INET6, "::1");
    ASSERT_TRUE(v4.ok());
    const std::string p4 = std::to_string(v4.port());
    EXPECT_EQ(fetch("http://127.0.0.1:" + p4 + "/"), "ok");
    EXPECT_EQ(fetch("http://localhost:" + p4 + "/"), "ok");
    if (v6.ok()) EXPECT_EQ(fetch("http://[::1]:" + std::to_string(v6.port()) + "/"), "ok");
    EXPECT_FALSE(proxy.pending()) << "the proxy of the environment was contacted";
}

TEST_F(NetRequest, AProxyTextOfAnotherSchemeFailsBeforeAnythingConnects) {
    kvtest::loopbackListener target;
    tlyn_net::proxy_mode_setting().set(tlyn_net::proxy_mode_explicit);
    tlyn_net::proxy_address_setting().set("ftp://p:1");
    EXPECT_THROW(fetch("http://127.0.0.1:" + std::to_string(target.port()) + "/"), KV::invalid_proxy_url);
    EXPECT_EQ(target.acceptPending(), -1);
}

TEST(NetHelpers, OnlyPlainWebAddressesAreOpened) {
    EXPECT_TRUE(tlyn_net::is_openable_web_url("https://example.com/a?b=c"));
    EXPECT_TRUE(tlyn_net::is_openable_web_url("HTTP://example.com/"));
    for (const char* url :
         {"file:///etc/passwd", "javascript:alert(1)", "--help", "https://a/\nb", "ftp://x/"})
        EXPECT_FALSE(tlyn_net::is_openable_web_url(url)) << url;
    EXPECT_STREQ(tlyn_net::make_https_url("example.com/x").c_str(), "https://example.com/x");
}

} // namespace
