// GENA on a hosted service: SUBSCRIBE, renewal and UNSUBSCRIBE through curl,
// events received by python3 listeners on loopback, LastChange, and the
// limits on callbacks, subscriptions and delivery threads.
#include "foundation/kv/tests/support/http_peers.h"
#include "foundation/kv/tests/support/net_peers.h"
#include "foundation/kv/tests/support/temp_folder.h"
#include "plugins/upnp/upnplib/hosted_device.h"
#include "soap_stub.h"
#include "support/hosted_fixture.h"
#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace KV::UPnP;
using upnptest::curl;
using upnptest::curlReply;
using upnptest::eventListener;

struct eventingDevice : upnptest::threeServiceDevice {
    eventingDevice() { startDevice(upnptest::ipv4Block("127.0.0.1", 0)); }
    service& rendering() { return *services[1]; }
    std::string eventUrl() { return url("/service/1/event"); }
};

curlReply subscribe(eventingDevice& device, const std::string& callback, const char* timeout = "Second-1800",
                    const char* from = "127.0.0.1") {
    std::vector<std::string> args = {"-X", "SUBSCRIBE", "--interface", from, "-H", "NT: upnp:event"};
    if (!callback.empty()) args.insert(args.end(), {"-H", "CALLBACK: " + callback});
    if (timeout) args.insert(args.end(), {"-H", std::string("TIMEOUT: ") + timeout});
    args.push_back(device.eventUrl());
    return curl(args);
}

curlReply unsubscribe(eventingDevice& device, const std::string& sid) {
    std::vector<std::string> args = {"-X", "UNSUBSCRIBE"};
    if (!sid.empty()) args.insert(args.end(), {"-H", "SID: " + sid});
    args.push_back(device.eventUrl());
    return curl(args);
}

TEST(UpnpHostedEvents, TimeoutsAndCallbackHeaders) {
    eventingDevice device;
    const std::string callback = "<http://127.0.0.1:9/>";
    struct timeoutCase {
        const char* timeout;
        std::string callback;
        int status;
        const char* granted;
    };
    const std::vector<timeoutCase> cases = {
        {"Second-1800", callback, 200, "Second-1800"},
        {"Second-999999", callback, 200, "Second-259200"},
        {"Second-infinite", callback, 400, nullptr},
        {"second-1800", callback, 400, nullptr},
        {nullptr, callback, 400, nullptr},
        {"Second-99999999999999999999999", callback, 400, nullptr},
        {"Second-10", "", 400, nullptr},
        {"Second-10", "http://127.0.0.1:9/", 400, nullptr},
        {"Second-10", "<http://127.0.0.1:9/><http://127.0.0.1:9/", 400, nullptr},
    };
    for (const auto& c : cases) {
        const auto reply = subscribe(device, c.callback, c.timeout);
        EXPECT_EQ(reply.status, c.status) << (c.timeout ? c.timeout : "(none)") << " " << c.callback;
        if (c.granted) {
            EXPECT_EQ(reply.header("TIMEOUT"), c.granted);
            EXPECT_EQ(reply.header("SID").size(), 41u) << reply.head;
            EXPECT_EQ(unsubscribe(device, reply.header("SID")).status, 200);
        }
    }
    EXPECT_EQ(device.rendering().subscriptionCount(), 0u);
    // "Second-" alone grants nothing: gone at the first purge a moment later.
    const auto zero = subscribe(device, callback, "Second-");
    EXPECT_EQ(zero.status, 200);
    EXPECT_EQ(zero.header("TIMEOUT"), "Second-0");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(device.rendering().subscriptionCount(), 0u);
}

TEST(UpnpHostedEvents, RenewalAndUnsubscribe) {
    eventingDevice device;
    eventListener listener;
    const auto first = subscribe(device, "<" + listener.stub.url("/e") + ">");
    ASSERT_EQ(first.status, 200);
    const std::string sid = first.header("SID");
    ASSERT_EQ(listener.waitFor(1).size(), 1u);

    const auto renewed =
        curl({"-X", "SUBSCRIBE", "-H", "SID: " + sid, "-H", "TIMEOUT: Second-60", device.eventUrl()});
    EXPECT_EQ(renewed.status, 200);
    EXPECT_EQ(renewed.header("SID"), sid);
    EXPECT_EQ(renewed.header("TIMEOUT"), "Second-60");
    const auto unknown =
        curl({"-X", "SUBSCRIBE", "-H", "SID: uuid:not-there", "-H", "TIMEOUT: Second-60", device.eventUrl()});
    EXPECT_EQ(unknown.status, 400);
    EXPECT_EQ(unsubscribe(device, "uuid:not-there").status, 200);
    EXPECT_EQ(unsubscribe(device, "").status, 400);
    EXPECT_EQ(device.rendering().subscriptionCount(), 1u);
    EXPECT_EQ(unsubscribe(device, sid).status, 200);
    EXPECT_EQ(device.rendering().subscriptionCount(), 0u);
    // A renewal sends no initial event; an event after UNSUBSCRIBE goes nowhere.
    device.rendering().setValues({{"Mute", "1"}});
    const auto marker = subscribe(device, "<" + listener.stub.url("/marker") + ">");
    const auto seen = listener.waitFor(2);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(seen[1].requestLine().find("/marker"), std::string::npos);
}

TEST(UpnpHostedEvents, InitialEventCarriesEverythingThenOnlyChanges) {
    eventingDevice device;
    service& rendering = device.rendering();
    rendering.setValues({{"A", "1"}, {"B", "2"}});
    EXPECT_EQ(rendering.getValue("A"), "1");
    eventListener one, two;
    const auto reply = subscribe(device, "<" + one.stub.url("/one") + "><" + two.stub.url("/two") + ">");
    ASSERT_EQ(reply.status, 200);
    const std::string sid = reply.header("SID");
    ASSERT_EQ(one.waitFor(1).size(), 1u);
    rendering.setValues({{"A", "3"}});
    ASSERT_EQ(one.waitFor(2).size(), 2u);
    rendering.setValues({{"B", "<4>"}});
    const auto seen = one.waitFor(3);
    ASSERT_EQ(seen.size(), 3u);
    const std::string head =
        "<?xml version=\"1.0\"?><e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\">";
    const std::vector<std::string> bodies = {
        head + "<e:property><A>1</A></e:property><e:property><B>2</B></e:property></e:propertyset>",
        head + "<e:property><A>3</A></e:property></e:propertyset>",
        head + "<e:property><B>&lt;4&gt;</B></e:property></e:propertyset>",
    };
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].requestLine(), "NOTIFY /one HTTP/1.1");
        EXPECT_EQ(seen[i].header("NT"), "upnp:event");
        EXPECT_EQ(seen[i].header("NTS"), "upnp:propchange");
        EXPECT_EQ(seen[i].header("SID"), sid);
        EXPECT_EQ(seen[i].header("SEQ"), std::to_string(i));
        EXPECT_EQ(seen[i].header("Content-Type"), "text/xml; charset=\"utf-8\"");
        EXPECT_EQ(seen[i].body, bodies[i]);
    }
    // The second callback got every event too.
    const auto other = two.waitFor(3);
    ASSERT_EQ(other.size(), 3u);
    EXPECT_EQ(other[0].body, bodies[0]);
}

TEST(UpnpHostedEvents, LastChangeSendsOnlyWhatChanged) {
    eventingDevice device;
    service& rendering = device.rendering();
    eventListener listener;
    ASSERT_EQ(subscribe(device, "<" + listener.stub.url("/e") + ">").status, 200);
    ASSERT_EQ(listener.waitFor(1).size(), 1u);
    const auto lastChangeOf = [](const std::string& body) {
        const std::string open = "<LastChange>", close = "</LastChange>";
        const auto start = body.find(open), end = body.find(close);
        return start == std::string::npos ? std::string()
                                          : body.substr(start + open.size(), end - start - open.size());
    };
    buildLastChange(rendering, {{"Volume", "10"}});
    buildLastChange(rendering, {{"Volume", "20"}});
    buildLastChange(rendering, {{"Volume", "20"}});
    buildLastChangeWithAttributes(rendering, {{"Volume", {{"channel", "Master"}}, "30"}});
    buildLastChangeWithAttributes(rendering, {{"Volume", {{"channel", "Master"}}, "30"}});
    buildLastChange(rendering, {{"Title", "a<b"}});
    const auto seen = listener.waitFor(5);
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[2].header("SEQ"), "2");
    EXPECT_EQ(lastChangeOf(seen[2].body),
              "&lt;Event xmlns=&quot;urn:schemas-upnp-org:metadata-1-0/RCS/&quot;&gt;&lt;InstanceID "
              "val=&quot;0&quot;&gt;&lt;Volume val=&quot;20&quot;&gt;&lt;/Volume&gt;&lt;/InstanceID&gt;&lt;/"
              "Event&gt;");
    const std::string master = lastChangeOf(seen[3].body);
    EXPECT_NE(master.find("channel=&quot;Master&quot;"), std::string::npos) << master;
    EXPECT_NE(master.find("val=&quot;30&quot;"), std::string::npos) << master;
    EXPECT_EQ(seen[3].header("SEQ"), "3");
    // The repeated values sent nothing: the title is the next event, escaped
    // once in the document and once more in the property set.
    EXPECT_EQ(seen[4].header("SEQ"), "4");
    EXPECT_NE(lastChangeOf(seen[4].body).find("val=&quot;a&amp;lt;b&quot;"), std::string::npos)
        << seen[4].body;
    EXPECT_EQ(rendering.getValue("Volume;channel=Master"), "30");
}

// A subscriber that comes late, or again after a missed event, learns the
// whole state from its first event, not only the last change.
TEST(UpnpHostedEvents, ANewSubscribersFirstLastChangeHoldsEveryValue) {
    eventingDevice device;
    service& rendering = device.rendering();
    buildLastChange(rendering, {{"TransportState", "PLAYING"}, {"AVTransportURI", "http://h/a.flac"}});
    buildLastChangeWithAttributes(rendering, {{"Volume", {{"channel", "Master"}}, "30"}});
    buildLastChange(rendering, {{"NextAVTransportURI", ""}});
    eventListener listener;
    ASSERT_EQ(subscribe(device, "<" + listener.stub.url("/e") + ">").status, 200);
    const auto seen = listener.waitFor(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("SEQ"), "0");
    const std::string body = seen[0].body;
    for (const char* part : {"&lt;TransportState val=&quot;PLAYING&quot;&gt;",
                             "&lt;AVTransportURI val=&quot;http://h/a.flac&quot;&gt;",
                             "&lt;Volume val=&quot;30&quot; channel=&quot;Master&quot;&gt;",
                             "&lt;NextAVTransportURI val=&quot;&quot;&gt;"})
        EXPECT_NE(body.find(part), std::string::npos) << part << " in " << body;
}

TEST(UpnpHostedEvents, CallbacksGoOnlyBackToTheSubscriber) {
    struct callbackCase {
        const char* url;
        const char* remote;
        bool accepted;
    };
    const std::vector<callbackCase> cases = {
        {"http://127.0.0.1:5000/e", "127.0.0.1", true},
        {"http://127.0.0.1/", "127.0.0.1", true},
        {"HTTP://127.0.0.1:80", "127.0.0.1", true},
        {"http://127.0.0.3:5000/e", "127.0.0.1", false},
        {"https://127.0.0.1:5000/e", "127.0.0.1", false},
        {"http://127.0.0.1@127.0.0.3:5000/", "127.0.0.1", false},
        {"http://127.0.0.1.example.org/", "127.0.0.1", false},
        {"http://127.0.0.1:x/", "127.0.0.1", false},
        {"http://127.0.0.1\\@127.0.0.3/", "127.0.0.1", false},
        {"", "127.0.0.1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isAcceptedCallback(c.url, c.remote), c.accepted) << c.url;

    eventingDevice device;
    eventListener third("127.0.0.3");
    const auto refused = subscribe(device, "<" + third.stub.url("/e") + ">");
    EXPECT_EQ(refused.status, 412);
    std::string five;
    for (int i = 0; i < 5; ++i)
        five += "<http://127.0.0.1:9/" + std::to_string(i) + ">";
    EXPECT_EQ(subscribe(device, five).status, 412);
    EXPECT_EQ(device.rendering().subscriptionCount(), 0u);
    // The one allowed subscriber reaches its own listener, never the third.
    eventListener own;
    ASSERT_EQ(subscribe(device, "<" + own.stub.url("/e") + ">").status, 200);
    EXPECT_EQ(own.waitFor(1).size(), 1u);
    EXPECT_TRUE(third.stub.requests().empty());
}

TEST(UpnpHostedEvents, SubscriptionsAreLimitedPerAddressAndPerService) {
    eventingDevice device;
    const auto from = [](int n) { return "127.0.0." + std::to_string(n); };
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(subscribe(device, "<http://127.0.0.1:9/>").status, 200) << i;
    EXPECT_EQ(subscribe(device, "<http://127.0.0.1:9/>").status, 503);
    for (int host = 2; host <= 4; ++host)
        for (int i = 0; i < 8; ++i)
            ASSERT_EQ(
                subscribe(device, "<http://" + from(host) + ":9/>", "Second-1800", from(host).c_str()).status,
                200)
                << host << " " << i;
    EXPECT_EQ(device.rendering().subscriptionCount(), 32u);
    EXPECT_EQ(subscribe(device, "<http://127.0.0.5:9/>", "Second-1800", "127.0.0.5").status, 503);
}

// The first event goes on its own connection and may overtake the answer
// that tells the subscriber its SID; a subscriber that meets an unknown SID
// drops the event, and with it the whole state. This subscriber takes its
// answer only after the first event has come.
TEST(UpnpHostedEvents, TheFirstEventLeavesTheSubscriberTimeToTakeItsAnswer) {
    eventingDevice device;
    kvtest::loopbackListener callback;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto address = upnptest::ipv4Block("127.0.0.1", device.port());
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(address.data()), sizeof(sockaddr_in)), 0);
    const std::string request = "SUBSCRIBE /service/1/event HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                "CALLBACK: <http://127.0.0.1:" +
                                std::to_string(callback.port()) +
                                "/e>\r\nNT: upnp:event\r\nTIMEOUT: Second-1800\r\n\r\n";
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(::write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    const int notify = callback.acceptWithin(20);
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    ASSERT_GE(notify, 0);
    ::close(notify);
    EXPECT_GE(waited, initialEventHold);
    char answer[64] = {};
    EXPECT_GT(::read(fd, answer, sizeof answer - 1), 0);
    EXPECT_EQ(std::string(answer).rfind("HTTP/1.1 200 OK", 0), 0u) << answer;
    ::close(fd);
}

// Events reach a subscriber in the order of their SEQ, the first one first,
// while several threads change values during the subscription: a subscriber
// that sees SEQ jump takes the events in between as lost.
TEST(UpnpHostedEvents, EventsArriveInSequenceWhileThreadsChangeValues) {
    eventingDevice device;
    service& rendering = device.rendering();
    eventListener listener;
    std::vector<std::thread> writers;
    for (int w = 0; w < 3; ++w)
        writers.emplace_back([&rendering, w] {
            for (int i = 0; i < 4; ++i) {
                // Large values make writing an event take a while.
                rendering.setValues({{"W" + std::to_string(w), std::string(300000, char('a' + i))}});
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    const auto reply = subscribe(device, "<" + listener.stub.url("/e") + ">");
    for (std::thread& writer : writers)
        writer.join();
    ASSERT_EQ(reply.status, 200);
    // Settled: nothing more for longer than the first event's wait.
    auto seen = listener.waitFor(1);
    for (int quiet = 0; quiet < 10;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto now = listener.stub.requests();
        quiet = now.size() == seen.size() ? quiet + 1 : 0;
        seen = now;
    }
    ASSERT_FALSE(seen.empty());
    std::string order;
    for (std::size_t i = 0; i < seen.size(); ++i)
        order += seen[i].header("SEQ") + " ";
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i].header("SEQ"), std::to_string(i)) << order;
    EXPECT_EQ(rendering.droppedEvents(), 0u);
}

// Two threads change one LastChange component at once: the last event the
// subscriber gets holds the value the service keeps.
TEST(UpnpHostedEvents, TheLastEventOfAComponentHoldsTheValueKept) {
    eventingDevice device;
    service& rendering = device.rendering();
    eventListener listener;
    ASSERT_EQ(subscribe(device, "<" + listener.stub.url("/e") + ">").status, 200);
    ASSERT_EQ(listener.waitFor(1).size(), 1u);
    for (int round = 0; round < 20; ++round) {
        std::vector<std::thread> writers;
        for (const char* state : {"PLAYING", "STOPPED"})
            writers.emplace_back([&rendering, state, round] {
                buildLastChange(rendering, {{"TransportState", state + std::to_string(round)},
                                            {"Padding", std::string(20000, char('a' + round))}});
            });
        for (std::thread& writer : writers)
            writer.join();
    }
    const std::string kept = rendering.getValue("TransportState");
    std::string last;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        const auto seen = listener.stub.requests();
        const std::string& body = seen.back().body;
        const std::string mark = "TransportState val=&quot;";
        const auto at = body.rfind(mark);
        if (at != std::string::npos) last = body.substr(at + mark.size(), body.find("&quot;", at + mark.size()) - at - mark.size());
        if (seen.size() + rendering.droppedEvents() == 41) break; // all that were sent
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(last, kept);
}

std::size_t threadCount() {
    std::size_t n = 0;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(dir))
            n += entry->d_name[0] != '.';
        ::closedir(dir);
    }
    return n;
}

TEST(UpnpHostedEvents, ASubscriberThatNeverAnswersKeepsTheSendersBounded) {
    kvtest::loopbackListener silent;
    const auto device = std::make_unique<eventingDevice>();
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(subscribe(*device, "<http://127.0.0.1:" + std::to_string(silent.port()) + "/e>").status,
                  200);
    const std::size_t before = threadCount();
    for (int i = 0; i < 500; ++i)
        device->rendering().setValues({{"Volume", std::to_string(i)}});
    EXPECT_LE(threadCount(), before + eventSenderThreads);
    EXPECT_GT(device->rendering().droppedEvents(), 0u);
}

} // namespace
