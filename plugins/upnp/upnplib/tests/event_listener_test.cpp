// The GENA subscriber against a python3 publisher on loopback: the exact
// SUBSCRIBE, renewal and UNSUBSCRIBE requests, the renewal timing on an
// injected clock, and the NOTIFY receiver's checks with requests sent from
// this test (from the publisher's address and from another one).
#include "plugins/upnp/upnplib/event_listener.h"

#include "foundation/kv/abort.h"
#include "foundation/kv/exceptions.h"
#include "foundation/kv/tests/support/temp_folder.h"
#include "plugins/upnp/upnplib/tests/support/gena_publisher.h"
#include "plugins/upnp/upnplib/tests/support/hosted_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <sstream>
#include <strings.h>
#include <thread>

namespace {

using KV::UPnP::eventedProperties;
using KV::UPnP::eventListenerUnicast;

// Polls `check` until it holds or `seconds` pass.
template <typename F> bool eventually(F check, double seconds = 10) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!check()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A subscriber that keeps what it is told, with a fake clock: every wait for
// the desync event returns at once as timed out (the seconds are recorded)
// until `realWaitsAfter` waits were made; later waits block until the
// subscriber stops (or, with realDesync, until the desync event). Pauses are
// recorded; the first returns at once, the second blocks until the stop.
class recordingListener : public eventListenerUnicast {
public:
    explicit recordingListener(std::size_t realWaitsAfter, bool realDesync = false) {
        hooks.waitDesync = [this, realWaitsAfter, realDesync](KV::waitable& desync, double seconds) {
            {
                std::lock_guard<std::mutex> guard(mutex);
                waits.push_back(seconds);
                if (!realDesync && waits.size() <= realWaitsAfter) return false;
            }
            KV::waitable* objects[] = {&desync};
            return zcl::wait_handles_abortable(objects, 1, -1) == 0;
        };
        hooks.pause = [this](double seconds) {
            std::size_t count;
            {
                std::lock_guard<std::mutex> guard(mutex);
                pauses.push_back(seconds);
                count = pauses.size();
            }
            // Two cycles show the rule; the third waits for the stop.
            if (count >= 2) KV::sleep(-1);
        };
        logger = [this](const std::string& text) {
            std::lock_guard<std::mutex> guard(mutex);
            logged.push_back(text);
        };
    }
    ~recordingListener() override { stopEventListener(); }

    void onProperties(const eventedProperties& properties) override {
        std::lock_guard<std::mutex> guard(mutex);
        received.push_back(properties);
    }

    std::mutex mutex;
    std::vector<double> waits;
    std::vector<double> pauses;
    std::vector<std::string> logged;
    std::vector<eventedProperties> received;

    template <typename T> T copy(const T& member) {
        std::lock_guard<std::mutex> guard(mutex);
        return member;
    }
};

struct loggedRequest {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string header(const std::string& name) const {
        for (const auto& [k, v] : headers)
            if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
        return {};
    }
};

// The publisher's request lines, read from its JSON log with a small regex
// reader (names and values hold no quotes here).
std::vector<loggedRequest> requests(const upnptest::genaPublisher& publisher) {
    std::vector<loggedRequest> out;
    std::istringstream lines(publisher.log());
    std::string line;
    static const std::regex head(R"re(\{"method": "([A-Z]+)", "path": "([^"]*)", "headers": \[(.*)\]\})re");
    static const std::regex pair(R"re(\["([^"]*)", "([^"]*)"\])re");
    while (std::getline(lines, line)) {
        std::smatch m;
        if (!std::regex_match(line, m, head)) continue;
        loggedRequest r{m[1], m[2], {}};
        const std::string list = m[3];
        for (std::sregex_iterator it(list.begin(), list.end(), pair), end; it != end; ++it)
            r.headers.emplace_back((*it)[1], (*it)[2]);
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<std::string> methods(const std::vector<loggedRequest>& list) {
    std::vector<std::string> out;
    for (const auto& r : list)
        out.push_back(r.method + (r.method == "SUBSCRIBE" && !r.header("SID").empty() ? " renew" : ""));
    return out;
}

TEST(UpnpEventSubscriber, RenewalWaitAndGrantRules) {
    struct {
        uint32_t timeout;
        int64_t wait; // -1: too short
    } const waits[] = {{300, 290}, {15, 7}, {8, 4}, {9, 4}, {7, -1}, {0, -1}, {1800, 1790}, {20, 10}};
    for (const auto& row : waits) {
        SCOPED_TRACE(row.timeout);
        if (row.wait < 0)
            EXPECT_THROW(KV::UPnP::renewalWait(row.timeout), KV::invalid_input);
        else
            EXPECT_EQ(KV::UPnP::renewalWait(row.timeout), uint32_t(row.wait));
    }
    EXPECT_EQ(KV::UPnP::parseGrantedTimeout("Second-300"), 300u);
    EXPECT_EQ(KV::UPnP::parseGrantedTimeout("second-15"), 15u);
    EXPECT_EQ(KV::UPnP::parseGrantedTimeout("Second-"), 0u);
    EXPECT_EQ(KV::UPnP::parseGrantedTimeout("Second-4294967295"), 4294967295u);
    EXPECT_EQ(KV::UPnP::parseGrantedTimeout("Second-infinite"), KV::UPnP::infiniteGrant);
    EXPECT_EQ(KV::UPnP::parseGrantedTimeout("SECOND-INFINITE"), 1800u);
    EXPECT_THROW(KV::UPnP::parseGrantedTimeout("Second-4294967296"), KV::overflow);
    EXPECT_THROW(KV::UPnP::parseGrantedTimeout("Second-30s"), KV::invalid_input);
    EXPECT_THROW(KV::UPnP::parseGrantedTimeout("Minute-3"), KV::invalid_input);
    EXPECT_EQ(KV::UPnP::nextEventSeq(0), 1u);
    EXPECT_EQ(KV::UPnP::nextEventSeq(41), 42u);
    EXPECT_EQ(KV::UPnP::nextEventSeq(4294967295u), 1u);
}

TEST(UpnpEventSubscriber, BadEventURLs) {
    recordingListener listener(0);
    for (const char* url :
         {"", "no url", "https://127.0.0.1:9/evt", "http://user@127.0.0.1:9/evt", "ftp://h/x"}) {
        SCOPED_TRACE(url);
        EXPECT_THROW(listener.initEventListener(url), KV::invalid_input);
    }
}

TEST(UpnpEventSubscriber, SubscribeRenewAndUnsubscribeOnDestruction) {
    kvtest::tempFolder folder;
    upnptest::genaPublisher publisher(folder.path());
    {
        recordingListener listener(2);
        listener.initEventListener(publisher.eventURL() + "?x=1");
        ASSERT_TRUE(eventually([&] { return listener.copy(listener.waits).size() == 3; }));
        EXPECT_EQ(listener.sid(), "uuid:stub-1");
        EXPECT_EQ(listener.copy(listener.waits), (std::vector<double>{290, 290, 290}));
    }
    const auto list = requests(publisher);
    ASSERT_EQ(methods(list),
              (std::vector<std::string>{"SUBSCRIBE", "SUBSCRIBE renew", "SUBSCRIBE renew", "UNSUBSCRIBE"}));
    const std::string host = "127.0.0.1:" + std::to_string(publisher.port());
    const loggedRequest& first = list[0];
    EXPECT_EQ(first.path, "/evt/rc?x=1");
    ASSERT_EQ(first.headers.size(), 6u);
    EXPECT_EQ(first.headers[0], (std::pair<std::string, std::string>{"HOST", host}));
    EXPECT_EQ(first.headers[1], (std::pair<std::string, std::string>{"CONNECTION", "close"}));
    EXPECT_TRUE(std::regex_match(first.headers[2].second, std::regex(R"(<http://127\.0\.0\.1:[0-9]+/>)")))
        << first.headers[2].second;
    EXPECT_EQ(first.headers[2].first, "CALLBACK");
    EXPECT_EQ(first.headers[3], (std::pair<std::string, std::string>{"NT", "upnp:event"}));
    EXPECT_EQ(first.headers[4], (std::pair<std::string, std::string>{"TIMEOUT", "Second-300"}));
    EXPECT_EQ(first.headers[5], (std::pair<std::string, std::string>{"CONTENT-LENGTH", "0"}));
    const std::vector<std::pair<std::string, std::string>> renewal = {{"HOST", host},
                                                                      {"CONNECTION", "close"},
                                                                      {"SID", "uuid:stub-1"},
                                                                      {"TIMEOUT", "Second-300"},
                                                                      {"CONTENT-LENGTH", "0"}};
    EXPECT_EQ(list[1].headers, renewal);
    const std::vector<std::pair<std::string, std::string>> unsubscribe = {
        {"HOST", host}, {"CONNECTION", "close"}, {"SID", "uuid:stub-1"}, {"CONTENT-LENGTH", "0"}};
    EXPECT_EQ(list[3].headers, unsubscribe);
}

TEST(UpnpEventSubscriber, ARestartUnsubscribesAndFollowsTheNewURL) {
    kvtest::tempFolder one, two;
    upnptest::genaPublisher first(one.path()), second(two.path());
    recordingListener listener(0);
    listener.initEventListener(first.eventURL());
    ASSERT_TRUE(eventually([&] { return listener.copy(listener.waits).size() == 1; }));
    listener.initEventListener(second.eventURL());
    ASSERT_TRUE(eventually([&] { return listener.copy(listener.waits).size() == 2; }));
    EXPECT_EQ(methods(requests(first)), (std::vector<std::string>{"SUBSCRIBE", "UNSUBSCRIBE"}));
    EXPECT_EQ(methods(requests(second)), (std::vector<std::string>{"SUBSCRIBE"}));
    EXPECT_EQ(requests(second).at(0).header("HOST"), "127.0.0.1:" + std::to_string(second.port()));
}

TEST(UpnpEventSubscriber, GrantsDecideTheRenewalTime) {
    struct {
        const char* grant;
        std::vector<double> waits;
        std::vector<std::string> requests; // after the subscriber stopped
        std::vector<double> pauses;
    } const table[] = {
        {"Second-300", {290, 290}, {"SUBSCRIBE", "SUBSCRIBE renew", "UNSUBSCRIBE"}, {}},
        {"Second-15", {7, 7}, {"SUBSCRIBE", "SUBSCRIBE renew", "UNSUBSCRIBE"}, {}},
        {"Second-8", {4, 4}, {"SUBSCRIBE", "SUBSCRIBE renew", "UNSUBSCRIBE"}, {}},
        // An infinite grant is renewed like one of 1800 s, not resubscribed.
        {"Second-infinite", {1790, 1790}, {"SUBSCRIBE", "SUBSCRIBE renew", "UNSUBSCRIBE"}, {}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.grant);
        kvtest::tempFolder folder;
        upnptest::genaPublisher publisher(folder.path(), std::string("{\"timeout\": \"") + row.grant + "\"}");
        {
            recordingListener listener(1);
            listener.initEventListener(publisher.eventURL());
            ASSERT_TRUE(eventually([&] { return listener.copy(listener.waits).size() == row.waits.size(); }));
            EXPECT_EQ(listener.copy(listener.waits), row.waits);
            EXPECT_EQ(listener.copy(listener.pauses), row.pauses);
            EXPECT_TRUE(listener.copy(listener.logged).empty());
        }
        EXPECT_EQ(methods(requests(publisher)), row.requests);
    }
}

TEST(UpnpEventSubscriber, TooShortAGrantOrFailedRenewalsResubscribeAfterOneSecond) {
    kvtest::tempFolder folder;
    {
        // Seven seconds leave no time to renew: the grant fails at once.
        upnptest::genaPublisher publisher(folder.path(), R"({"timeout": "Second-7"})");
        {
            recordingListener listener(0);
            listener.initEventListener(publisher.eventURL());
            ASSERT_TRUE(eventually([&] { return listener.copy(listener.pauses).size() == 2; }));
            EXPECT_EQ(listener.copy(listener.pauses), (std::vector<double>{1.0, 1.0}));
            EXPECT_TRUE(listener.copy(listener.waits).empty());
        }
        EXPECT_EQ(methods(requests(publisher)),
                  (std::vector<std::string>{"SUBSCRIBE", "UNSUBSCRIBE", "SUBSCRIBE", "UNSUBSCRIBE"}));
        const auto list = requests(publisher);
        EXPECT_EQ(list[1].header("SID"), "uuid:stub-1");
        EXPECT_EQ(list[3].header("SID"), "uuid:stub-2");
    }
    {
        // Three refused renewals in a row give the subscription up.
        kvtest::tempFolder other;
        upnptest::genaPublisher publisher(other.path(), R"({"renewStatus": 412})");
        {
            recordingListener listener(1);
            listener.initEventListener(publisher.eventURL());
            ASSERT_TRUE(eventually([&] { return listener.copy(listener.waits).size() == 2; }));
            EXPECT_EQ(listener.copy(listener.pauses), (std::vector<double>{1.0}));
            EXPECT_EQ(listener.sid(), "uuid:stub-2");
        }
        EXPECT_EQ(methods(requests(publisher)),
                  (std::vector<std::string>{"SUBSCRIBE", "SUBSCRIBE renew", "SUBSCRIBE renew",
                                            "SUBSCRIBE renew", "UNSUBSCRIBE", "SUBSCRIBE", "UNSUBSCRIBE"}));
    }
    {
        // A refused SUBSCRIBE holds no SID: nothing to unsubscribe.
        kvtest::tempFolder other;
        upnptest::genaPublisher publisher(other.path(), R"({"status": 503})");
        {
            recordingListener listener(0);
            listener.initEventListener(publisher.eventURL());
            ASSERT_TRUE(eventually([&] { return listener.copy(listener.pauses).size() == 2; }));
            EXPECT_TRUE(listener.sid().empty());
        }
        EXPECT_EQ(methods(requests(publisher)), (std::vector<std::string>{"SUBSCRIBE", "SUBSCRIBE"}));
    }
}

std::string notify(const std::string& sid, const std::string& seq, const std::string& body) {
    return "NOTIFY / HTTP/1.1\r\nHOST: x\r\nNT: upnp:event\r\nNTS: upnp:propchange\r\nSID: " + sid +
           "\r\nSEQ: " + seq +
           "\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(UpnpEventSubscriber, NotifyChecks) {
    kvtest::tempFolder folder;
    const std::string first = upnptest::propertySet({{"Volume", "1"}});
    upnptest::genaPublisher publisher(folder.path(),
                                      "{\"notifyFirst\": [{\"seq\": 0, \"body\": \"" + first + "\"}]}");
    recordingListener listener(0, true);
    listener.initEventListener(publisher.eventURL());
    // SEQ 0 came before the SID was known, and was taken.
    ASSERT_TRUE(eventually([&] { return !listener.sid().empty(); }));
    ASSERT_EQ(listener.copy(listener.received).size(), 1u);
    EXPECT_EQ(listener.copy(listener.received)[0], (eventedProperties{{"Volume", "1"}}));
    publisher.configure("{}");

    const std::string callback = requests(publisher).at(0).header("CALLBACK");
    const unsigned port = unsigned(std::stoul(callback.substr(callback.rfind(':') + 1)));
    const std::string sid = listener.sid();
    auto send = [&](const std::string& request, const char* from = "127.0.0.1") {
        return upnptest::rawExchange(port, request, from).status;
    };
    auto received = [&] { return listener.copy(listener.received); };

    // The next SEQ with the SID: two properties in document order.
    EXPECT_EQ(send(notify(sid, "1", upnptest::propertySet({{"Volume", "2"}, {"Mute", "0"}}))), 200);
    ASSERT_EQ(received().size(), 2u);
    EXPECT_EQ(received()[1], (eventedProperties{{"Volume", "2"}, {"Mute", "0"}}));

    struct {
        const char* what;
        std::string request;
        const char* from;
        int status;
    } const ignored[] = {
        {"another SID", notify("uuid:other", "2", upnptest::propertySet({{"Volume", "9"}})), "127.0.0.1",
         200},
        {"another host", notify(sid, "2", upnptest::propertySet({{"Volume", "9"}})), "127.0.0.2", 412},
        {"a nested value drops the whole event",
         notify(sid, "2", upnptest::propertySet({{"Volume", "9"}, {"A", "<b>c</b>"}})), "127.0.0.1", 200},
        {"a body above 1 MiB",
         "NOTIFY / HTTP/1.1\r\nSID: " + sid + "\r\nSEQ: 3\r\nContent-Length: 1048577\r\n\r\n", "127.0.0.1",
         400},
        {"no SEQ", "NOTIFY / HTTP/1.1\r\nSID: " + sid + "\r\nContent-Length: 0\r\n\r\n", "127.0.0.1", 500},
        {"a GET", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", "127.0.0.1", 500},
        {"no body", "NOTIFY / HTTP/1.1\r\nSID: " + sid + "\r\nSEQ: 3\r\n\r\n", "127.0.0.1", 500},
    };
    for (const auto& row : ignored) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(send(row.request, row.from), row.status);
        EXPECT_EQ(received().size(), 2u);
    }
    // The nested event was taken all the same: SEQ 3 follows it.
    EXPECT_EQ(send(notify(sid, "3", upnptest::propertySet({{"Volume", "4"}}))), 200);
    ASSERT_EQ(received().size(), 3u);
    EXPECT_EQ(received()[2], (eventedProperties{{"Volume", "4"}}));
    EXPECT_TRUE(listener.copy(listener.logged).empty());

    // A second SEQ 0 on the subscription: dropped, and the subscriber starts
    // over.
    EXPECT_EQ(send(notify(sid, "0", upnptest::propertySet({{"Volume", "5"}}))), 200);
    ASSERT_TRUE(eventually([&] { return listener.sid() == "uuid:stub-2"; }));
    EXPECT_EQ(received().size(), 3u);
    EXPECT_EQ(listener.copy(listener.logged), (std::vector<std::string>{"Desync detected, resubscribing"}));
    EXPECT_EQ(listener.copy(listener.pauses), (std::vector<double>{1.0}));
    const auto list = requests(publisher);
    EXPECT_EQ(methods(list), (std::vector<std::string>{"SUBSCRIBE", "UNSUBSCRIBE", "SUBSCRIBE"}));
    EXPECT_EQ(list.at(1).header("SID"), sid);
    // Each subscription has a callback server of its own.
    EXPECT_NE(list.at(2).header("CALLBACK"), callback);
}

// SEQ 1 overtakes SEQ 0 before the SUBSCRIBE reply: SEQ 0 is taken, but the
// values of SEQ 1 would be lost, so the subscriber starts over once it holds
// the SID. The publisher does the same to the second subscription; the
// listener's second pause then holds it till the stop.
TEST(UpnpEventSubscriber, AGapBeforeTheReplyResubscribes) {
    kvtest::tempFolder folder;
    const std::string initial = upnptest::propertySet({{"Volume", "1"}});
    const std::string change = upnptest::propertySet({{"Volume", "2"}});
    upnptest::genaPublisher publisher(folder.path(), "{\"notifyFirst\": [{\"seq\": 1, \"body\": \"" + change +
                                                         "\"}, {\"seq\": 0, \"body\": \"" + initial +
                                                         "\"}]}");
    recordingListener listener(0, true);
    listener.initEventListener(publisher.eventURL());
    ASSERT_TRUE(eventually([&] { return listener.copy(listener.pauses).size() == 2; }));
    EXPECT_EQ(listener.copy(listener.logged),
              (std::vector<std::string>{"Desync detected, resubscribing", "Desync detected, resubscribing"}));
    const auto list = requests(publisher);
    EXPECT_EQ(methods(list),
              (std::vector<std::string>{"SUBSCRIBE", "UNSUBSCRIBE", "SUBSCRIBE", "UNSUBSCRIBE"}));
    EXPECT_EQ(list.at(1).header("SID"), "uuid:stub-1");
    EXPECT_EQ(list.at(3).header("SID"), "uuid:stub-2");
    // Each subscription's SEQ 0, and never the SEQ 1 that came first.
    EXPECT_EQ(listener.copy(listener.received),
              (std::vector<eventedProperties>{{{"Volume", "1"}}, {{"Volume", "1"}}}));
}

} // namespace
