#include "player/filesystems/net/net_proxy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

namespace {

using namespace tlyn_net;

struct listCase {
    const char* url;
    const char* list;
    const char* bypass;
    bool found;
    const char* proxy;
};

std::string proxyOf(const listCase& c) {
    std::string scheme, host;
    EXPECT_TRUE(proxy_target_of_url(c.url, scheme, host));
    std::string proxy = "unset";
    const bool found = apply_proxy_list(scheme, host, c.list, c.bypass, proxy);
    if (!found) return "<none>";
    return proxy;
}

TEST(ProxyList, PicksTheEntryOfTheSchemeAndReducesHttpUrls) {
    const listCase cases[] = {
        {"http://a.b/x", "http=p1:8080;https=p2:8443", "", true, "p1:8080"},
        {"https://a.b/x", "http=p1:8080;https=p2:8443", "", true, "p2:8443"},
        {"https://a.b/x", "gopher=g:70 https=p2:8443", "", true, "p2:8443"},
        {"ftp://a.b/x", "http=p1:8080;https=p2:8443", "", false, ""},
        {"http://a.b/", "http://p3:3128", "", true, "p3:3128"},
        {"http://a.b/", "socks://s:1080;http://p3:3128", "", true, "p3:3128"},
        {"http://a.b/", "https://s:443", "", false, ""},
        {"http://a.b/", "\tplain:1\r\n", "", true, "plain:1"},
        {"http://a.b/", "HTTP=p1:8080", "", false, ""}, // scheme names compare exactly
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " with " + c.list);
        EXPECT_EQ(proxyOf(c), c.found ? std::string(c.proxy) : std::string("<none>"));
    }
}

TEST(ProxyList, BypassedHostsConnectDirectly) {
    const struct {
        const char* url;
        const char* bypass;
        bool bypassed;
    } cases[] = {
        {"http://intranet/", "<local>", true},
        {"http://127.0.0.1:8080/", "<local>", true},
        {"http://a.b/", "<local>", false},
        {"http://x.example.com/", "*.example.com", true},
        {"http://example.com/", "*.example.com", false},
        {"http://X.Example.COM/", "*.EXAMPLE.com", true},
        {"http://user:pw@x.example.com/", "*.example.com", true},
        {"http://x.example.com@other.org/", "*.example.com", false}, // the host follows the '@'
        {"http://x.example.com:8080", "*.example.com", true},        // no path, a port
        {"http://a.b/", "foo;<local> a.*", true},
        {"http://ab/", "a*b*c", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " bypass " + c.bypass);
        std::string scheme, host;
        ASSERT_TRUE(proxy_target_of_url(c.url, scheme, host));
        std::string proxy = "unset";
        ASSERT_TRUE(apply_proxy_list(scheme, host, "p:1", c.bypass, proxy));
        EXPECT_EQ(proxy, c.bypassed ? "" : "p:1");
    }
}

TEST(ProxyList, UrlsWithoutAUsableSchemeOrHostGetNoTarget) {
    std::string scheme, host;
    EXPECT_FALSE(proxy_target_of_url("no-colon-here", scheme, host));
    EXPECT_FALSE(proxy_target_of_url(std::string(32, 'a') + "://h/", scheme, host));
    EXPECT_FALSE(proxy_target_of_url("http://" + std::string(256, 'h') + "/", scheme, host));
    ASSERT_TRUE(proxy_target_of_url("http://[::1]:8080/x", scheme, host));
    EXPECT_EQ(host, "[::1]");
}

TEST(ProxyLoopback, RecognisesTheLoopbackNetworkOnly) {
    for (const char* host : {"localhost", "127.0.0.1", "127.5.6.7", "[::1]", "::1"})
        EXPECT_TRUE(is_loopback_host(host)) << host;
    for (const char* host : {"128.0.0.1", "localhost.example", "10.0.0.1", "[::2]", "example.com"})
        EXPECT_FALSE(is_loopback_host(host)) << host;
}

// A facility with automatic detection on and a static list behind it.
class scriptedSource final : public system_proxy_source {
public:
    int asked = 0;
    uint32_t answer = autoproxy_detection_failed;
    autoproxy_answer reply;
    system_proxy_config config{true, "", "http=static:3128", ""};

    bool read_config(system_proxy_config& out) override {
        out = config;
        return true;
    }
    uint32_t ask(const std::string&, const autoproxy_request& request, autoproxy_answer& out) override {
        ++asked;
        if (answer == autoproxy_login_failure && request.auto_logon) {
            out = reply;
            return 0;
        }
        out = reply;
        return answer;
    }
};

TEST(SystemProxy, AFailedDetectionIsNotTriedAgain) {
    auto source = std::make_unique<scriptedSource>();
    scriptedSource& facility = *source;
    system_proxy_resolver resolver(std::move(source));
    EXPECT_EQ(resolver.lookup("http://a.b/"), "static:3128");
    EXPECT_EQ(resolver.lookup("http://c.d/"), "static:3128");
    EXPECT_EQ(facility.asked, 1);
}

TEST(SystemProxy, DetectionAnswersAreAppliedAsLists) {
    auto source = std::make_unique<scriptedSource>();
    scriptedSource& facility = *source;
    facility.answer = 0;
    facility.reply = {true, "http=auto:8080", "*.inside"};
    system_proxy_resolver resolver(std::move(source));
    EXPECT_EQ(resolver.lookup("http://a.b/"), "auto:8080");
    EXPECT_EQ(resolver.lookup("http://x.inside/"), "");
    facility.reply = {false, "", ""};
    EXPECT_EQ(resolver.lookup("http://a.b/"), "") << "a direct answer";
    // A login failure is asked once more with the logon.
    facility.answer = autoproxy_login_failure;
    facility.reply = {true, "http=logon:1", ""};
    facility.asked = 0;
    EXPECT_EQ(resolver.lookup("http://a.b/"), "logon:1");
    EXPECT_EQ(facility.asked, 2);
}

// Sets environment variables for its life and restores them afterwards.
class environmentScope {
public:
    void set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~environmentScope() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(SystemProxy, TheEnvironmentGivesTheListAndTheBypass) {
    environmentScope env;
    for (const char* name : {"HTTP_PROXY", "HTTPS_PROXY", "NO_PROXY"})
        env.set(name, nullptr);
    env.set("http_proxy", "http://user:pw@proxy.lan:3128/");
    env.set("https_proxy", "");
    env.set("HTTPS_PROXY", "secure.lan:8443");
    env.set("no_proxy", "intern.lan, .corp.example,10.0.0.0/8,host.lan:8080");
    system_proxy_resolver resolver(std::make_unique<environment_proxy_source>());
    EXPECT_EQ(resolver.lookup("http://a.b/"), "user:pw@proxy.lan:3128");
    EXPECT_EQ(resolver.lookup("https://a.b/"), "secure.lan:8443") << "upper case when lower case is empty";
    EXPECT_EQ(resolver.lookup("ftp://a.b/"), "");
    for (const char* url : {"http://intern.lan/", "http://x.intern.lan/", "http://corp.example/",
                            "http://a.corp.example/", "http://host.lan/"})
        EXPECT_EQ(resolver.lookup(url), "") << url;
    EXPECT_EQ(resolver.lookup("http://notintern.lan/"), "user:pw@proxy.lan:3128");
}

TEST(SystemProxy, LoopbackHostsNeverGoThroughTheEnvironmentsProxy) {
    environmentScope env;
    env.set("http_proxy", "http://127.0.0.2:9/");
    env.set("no_proxy", nullptr);
    env.set("NO_PROXY", nullptr);
    for (const char* url : {"http://127.0.0.1:80/", "http://127.1.2.3/", "http://[::1]:80/",
                            "http://localhost/", "http://LOCALHOST:8080/x"})
        EXPECT_EQ(proxy_for_url_system(url), "") << url;
    EXPECT_EQ(proxy_for_url_system("http://a.b/"), "127.0.0.2:9");
}

} // namespace
