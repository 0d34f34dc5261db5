// The hosted device's SSDP side: the burst schedule on an injected clock, the
// message texts, search answers on loopback sockets, the sender rule, and in
// a private network namespace the real multicast group, the search rate and
// a control point of another stack.
#include "foundation/kv/abort.h"
#include "foundation/kv/net/net_socket.h"
#include "foundation/kv/tests/support/net_peers.h"
#include "foundation/kv/tests/support/temp_folder.h"
#include "plugins/upnp/upnplib/discovery.h"
#include "plugins/upnp/upnplib/hosted_device.h"
#include "plugins/upnp/upnplib/ssdp_message.h"
#include "support/hosted_fixture.h"
#include "support/netns.h"
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace KV::UPnP;
using upnptest::ipv4Block;

// Polls every 10 ms against the steady clock, which changes to the system time do not affect. The
// condition is tested before the deadline, so one that already holds succeeds without a sleep.
bool waitUntil(const std::function<bool()>& done, double seconds = 20) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Records every burst with the fake time it was sent at; the clock moves only
// by the announcer's own waits, and stands still (waiting for the stop) once
// `horizon` seconds have passed.
struct recordingDevice : upnptest::threeServiceDevice {
    // The messages of one send call, stamped with the fake clock and not with real time.
    struct burst {
        double at;
        std::vector<std::string> messages;
    };
    // The first `failures` sends report failure. The hooks are set in the constructor, so they are
    // in place before startDevice can begin to announce.
    explicit recordingDevice(int failures = 0, double horizon = 95) {
        // The burst is recorded before the result is worked out, so failed sends appear in the
        // list too. With failures = 2 the first two calls return false and the third, with three
        // bursts recorded, returns true.
        hooks.send = [this, failures](const std::vector<uint8_t>&, const std::vector<std::string>& messages) {
            std::lock_guard guard(lock);
            bursts.push_back({clock, messages});
            return static_cast<int>(bursts.size()) > failures;
        };
        // Advances the fake clock by the requested time and returns at once, so minutes of
        // schedule run in an instant. Only the wait that takes the clock past the horizon blocks.
        hooks.wait = [this, horizon](double seconds) {
            {
                std::lock_guard guard(lock);
                waits.push_back(seconds);
                clock += seconds;
                if (clock <= horizon) return;
                // Tells the test that the schedule has come to rest; from here on no burst follows
                // until the device is stopped.
                idle = true;
            }
            // Outside the block above, so the lock is free during the endless sleep. Held here, it
            // would block snapshot() and the byebye burst of the stop.
            KV::sleep(-1);
        };
    }
    // The hooks use this object's members: the announcer stops before they go.
    ~recordingDevice() override { stopDevice(); }
    // Returns a copy taken under the lock, so a test can walk through it while the announcer still
    // adds bursts.
    std::vector<burst> snapshot() {
        std::lock_guard guard(lock);
        return bursts;
    }
    // Guards the clock, the bursts and the waits, which the announcer changes while the test
    // reads. idle is atomic instead, because tests poll it without the lock.
    std::mutex lock;
    double clock = 0;
    std::vector<burst> bursts;
    std::vector<double> waits;
    std::atomic<bool> idle{false};
};

// Matches the whole NTS line with its line end, so the same words elsewhere in a message do not
// count. The "?" equals neither kind and makes a comparison fail visibly.
std::string kindOf(const std::string& message) {
    if (message.find("NTS: ssdp:alive\r\n") != std::string::npos) return "alive";
    if (message.find("NTS: ssdp:byebye\r\n") != std::string::npos) return "byebye";
    return "?";
}

TEST(UpnpAnnouncer, SixStartBurstsThenEveryThirtySecondsThenOneByebye) {
    recordingDevice device(2);
    device.startDevice(ipv4Block("127.0.0.1", 0));
    // Stopping any earlier would cut the schedule short and leave fewer bursts than the list below
    // expects.
    ASSERT_TRUE(waitUntil([&] { return device.idle.load(); }));
    // Read while the device runs, since the LOCATION lines are checked only after the stop.
    const unsigned port = device.port();
    device.stopDevice();
    const auto bursts = device.snapshot();
    // Two failed bursts are retried every 0.2 s, then six good ones 0.2 s
    // apart, then one every 30 s; the stop adds the byebye burst.
    const std::vector<double> times = {0, 0.2, 0.4, 0.6, 0.8, 1.0, 1.2, 1.4, 31.4, 61.4, 91.4, 121.4};
    // The burst at 91.4 is followed by a 30 s wait that takes the clock to 121.4, past the horizon
    // of 95. The announcer rests there, so the byebye of the stop carries that time.
    ASSERT_EQ(bursts.size(), times.size());
    for (std::size_t i = 0; i < times.size(); ++i) {
        // The clock is a sum of many 0.2 steps, which binary fractions do not hold exactly, hence
        // the tolerance.
        EXPECT_NEAR(bursts[i].at, times[i], 1e-9) << i;
        ASSERT_EQ(bursts[i].messages.size(), 6u);
        for (const auto& message : bursts[i].messages)
            EXPECT_EQ(kindOf(message), i + 1 == times.size() ? "byebye" : "alive") << i;
    }
    const std::string location = "LOCATION: http://127.0.0.1:" + std::to_string(port) + "/device.xml\r\n";
    const std::string udn = upnptest::testUdn;
    // Pairs of NT and USN in the order of sending: the root device, the bare identifier, the
    // device type and the three services. Only the bare identifier has a USN without a "::" part.
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"upnp:rootdevice", udn + "::upnp:rootdevice"},
        {udn, udn},
        {upnptest::rendererDeviceType, udn + "::" + upnptest::rendererDeviceType},
        {upnptest::avTransportType, udn + "::" + upnptest::avTransportType},
        {upnptest::renderingControlType, udn + "::" + upnptest::renderingControlType},
        {upnptest::connectionManagerType, udn + "::" + upnptest::connectionManagerType},
    };
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        // Burst 2 is the first that succeeded after the two failures. The whole text is compared,
        // so a change in header order or line ends fails too.
        EXPECT_EQ(bursts[2].messages[i],
                  "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\n" + location +
                      "CACHE-CONTROL: max-age=1800\r\nSERVER: ZCL/2.0 UPnP/1.1 DLNADOC/1.50\r\n"
                      "USN: " +
                      pairs[i].second + "\r\nNT: " + pairs[i].first + "\r\nNTS: ssdp:alive\r\n\r\n");
        // A byebye carries neither LOCATION nor CACHE-CONTROL, as nothing is left to fetch or to
        // keep.
        EXPECT_EQ(bursts.back().messages[i], "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\n"
                                             "SERVER: ZCL/2.0 UPnP/1.1 DLNADOC/1.50\r\nUSN: " +
                                                 pairs[i].second + "\r\nNT: " + pairs[i].first +
                                                 "\r\nNTS: ssdp:byebye\r\n\r\n");
    }
}

TEST(UpnpAnnouncer, ARestartSaysByebyeOnceBetweenTheRuns) {
    // The wait after the burst at 0.4 takes the clock to 0.6, past this horizon, so the first run
    // rests after three bursts.
    recordingDevice device(0, 0.5);
    device.startDevice(ipv4Block("127.0.0.1", 0));
    ASSERT_TRUE(waitUntil([&] { return device.idle.load(); }));
    // Cleared before the restart, or the next waitUntil would see the flag of the first run and
    // return too early. The announcer is asleep at this point and cannot set it again.
    device.idle = false;
    // Starting a running device ends the first run before the second begins. The fake clock is not
    // reset, so the second run passes the horizon at its first wait and sends a single alive
    // burst.
    device.startDevice(ipv4Block("127.0.0.1", 0));
    ASSERT_TRUE(waitUntil([&] { return device.idle.load(); }));
    const auto bursts = device.snapshot();
    std::vector<std::string> kinds;
    for (const auto& b : bursts)
        kinds.push_back(kindOf(b.messages[0]));
    // The first run sent its bursts at 0, 0.2 and 0.4 and then waited; the
    // restart said byebye once, and the second run began.
    EXPECT_EQ(kinds, (std::vector<std::string>{"alive", "alive", "alive", "byebye", "alive"}));
    device.stopDevice();
    const auto after = device.snapshot();
    EXPECT_EQ(kindOf(after.back().messages[0]), "byebye");
    std::size_t byebyes = 0;
    for (const auto& b : after)
        byebyes += kindOf(b.messages[0]) == "byebye";
    // One from the restart and one from the final stop; a run that said byebye twice would raise
    // the count.
    EXPECT_EQ(byebyes, 2u);
}

TEST(UpnpAnnouncer, SearchSenderRule) {
    const std::vector<localNetwork> lan = {{ipv4Block("192.168.77.1", 0), 24}};
    struct senderCase {
        const char* sender;
        std::vector<localNetwork> networks;
        bool answered;
    };
    const std::vector<senderCase> cases = {
        {"192.168.77.2", lan, true},
        {"192.168.77.254", lan, true},
        {"192.168.78.2", lan, false},
        {"10.9.9.9", lan, false},
        {"8.8.8.8", lan, false},
        {"127.0.0.1", lan, true},
        {"127.0.0.1", {}, true},
        {"192.168.77.2", {}, false},
        {"10.1.2.3", {{ipv4Block("10.0.0.1", 0), 8}}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isAnsweredSearchSender(ipv4Block(c.sender, 1900), c.networks), c.answered) << c.sender;
}

// Closes its descriptor on destruction, whether it opened the socket itself or was handed one.
struct udpSocket {
    explicit udpSocket(int existing) : fd(existing) {}
    explicit udpSocket(const char* host = "127.0.0.1") {
        // Port 0 in the bind below lets the kernel choose; address() then tells which port it was.
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const auto address = ipv4Block(host, 0);
        ::bind(fd, reinterpret_cast<const sockaddr*>(address.data()), sizeof(sockaddr_in));
    }
    ~udpSocket() { ::close(fd); }
    std::vector<uint8_t> address() const { return KV::localAddress(fd); }
    // Every datagram that arrives within `seconds`, the wait restarting with
    // each one; once `expected` came, only a short further wait shows any
    // datagram too many.
    std::vector<std::string> drain(double seconds, std::size_t expected = ~std::size_t(0)) const {
        std::vector<std::string> out;
        char buffer[4096];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            // With two datagrams expected, the full wait applies until the second has come; after
            // that 50 ms are enough to show a third. The default for `expected` is the largest
            // size, so the short wait is never reached.
            const double wait = out.size() >= expected ? 0.05 : seconds;
            // A result of zero means that the time ran out and a negative one that poll failed;
            // both end the collection with what has come so far.
            if (::poll(&p, 1, static_cast<int>(wait * 1000)) <= 0) return out;
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got > 0) out.emplace_back(buffer, static_cast<std::size_t>(got));
        }
    }
    int fd;
};

// Builds a complete search request. The request line and MX can be changed so that a case can send
// a wrong version or another delay.
std::string search(const std::string& st, const std::string& requestLine = "M-SEARCH * HTTP/1.1",
                   const std::string& mx = "2") {
    return requestLine + "\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: " + mx +
           "\r\nST: " + st + "\r\n\r\n";
}

// The searched text is six characters long, counting the line end and the space, so start + 6 is
// the first character of the value. The answer must contain an ST line.
std::string stOf(const std::string& answer) {
    const auto start = answer.find("\r\nST: ");
    return answer.substr(start + 6, answer.find("\r\n", start + 6) - start - 6);
}

TEST(UpnpAnnouncer, SearchAnswersByTarget) {
    recordingDevice device;
    device.startDevice(ipv4Block("127.0.0.1", 0));
    // The recording hook takes the bursts, so none of them reaches the sockets used below.
    ASSERT_TRUE(waitUntil([&] { return device.snapshot().size() >= 6; }));
    // The device sends its answers through worker, and they arrive at searcher, whose address is
    // passed as that of the sender.
    udpSocket worker, searcher;
    const auto local = ipv4Block("127.0.0.1", device.port());
    const std::string udn = upnptest::testUdn;
    struct searchCase {
        std::string datagram;
        std::vector<std::string> targets;
    };
    // The target is compared without regard to letter case for ssdp:all, and "*" stands for any
    // version or, after "service:", for any service. A foreign device type, HTTP/1.0, a missing ST
    // line and a NOTIFY all get silence instead of an error reply.
    const std::vector<searchCase> cases = {
        {search("ssdp:all"),
         {"upnp:rootdevice", udn, upnptest::rendererDeviceType, upnptest::avTransportType,
          upnptest::renderingControlType, upnptest::connectionManagerType}},
        {search("SSDP:ALL"),
         {"upnp:rootdevice", udn, upnptest::rendererDeviceType, upnptest::avTransportType,
          upnptest::renderingControlType, upnptest::connectionManagerType}},
        {search("upnp:rootdevice"), {"upnp:rootdevice"}},
        {search("urn:schemas-upnp-org:device:MediaRenderer:*"), {upnptest::rendererDeviceType}},
        {search(upnptest::avTransportType, "M-SEARCH * HTTP/1.1", "3"), {upnptest::avTransportType}},
        {search("urn:schemas-upnp-org:service:*"),
         {upnptest::avTransportType, upnptest::renderingControlType, upnptest::connectionManagerType}},
        {search("urn:schemas-upnp-org:device:MediaServer:1"), {}},
        {search("ssdp:all", "M-SEARCH * HTTP/1.0"), {}},
        {"M-SEARCH * HTTP/1.1\r\nMX: 1\r\n\r\n", {}},
        {"NOTIFY * HTTP/1.1\r\nST: ssdp:all\r\n\r\n", {}},
    };
    for (const auto& c : cases) {
        // Called directly with the datagram, so the matching is tested without the multicast
        // group.
        device.answerSearch(worker.fd, c.datagram.data(), c.datagram.size(), searcher.address(), local);
        // Silence can only be shown by waiting, so those cases take 0.2 s. The others may take up
        // to 10 s but end soon after the expected number has arrived.
        const auto answers = searcher.drain(c.targets.empty() ? 0.2 : 10, c.targets.size());
        std::vector<std::string> targets;
        for (const auto& answer : answers)
            targets.push_back(stOf(answer));
        // Compares the order as well as the set: root device, identifier, device type, services.
        EXPECT_EQ(targets, c.targets) << c.datagram;
    }
    const std::string one = search(upnptest::avTransportType);
    device.answerSearch(worker.fd, one.data(), one.size(), searcher.address(), local);
    const auto answers = searcher.drain(10, 1);
    ASSERT_EQ(answers.size(), 1u);
    const std::string expectedHead =
        "HTTP/1.1 200 OK\r\nLOCATION: http://127.0.0.1:" + std::to_string(device.port()) +
        "/device.xml\r\nCACHE-CONTROL: max-age=1800\r\n"
        "SERVER: ZCL/2.0 UPnP/1.1 DLNADOC/1.50\r\nUSN: " +
        udn + "::" + upnptest::avTransportType + "\r\nEXT:\r\nST: " + upnptest::avTransportType +
        "\r\nDATE: ";
    EXPECT_EQ(answers[0].substr(0, expectedHead.size()), expectedHead);
    // What remains after the fixed head, less the four characters of the last line end and the
    // blank line, is the date. Its value changes with the time, so only its form is checked.
    const std::string date =
        answers[0].substr(expectedHead.size(), answers[0].size() - expectedHead.size() - 4);
    EXPECT_EQ(date.size(), 29u) << date;
    EXPECT_EQ(date.substr(date.size() - 4), " GMT");
    EXPECT_EQ(answers[0].substr(answers[0].size() - 4), "\r\n\r\n");
}

TEST(UpnpAnnouncer, HttpDate) {
    // Both results are in GMT with a two-digit day, whatever the local time zone.
    EXPECT_EQ(formatHttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(formatHttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
}

// ---- in a private network namespace -----------------------------------------------

void runInNamespace(const char* test) {
    // GTEST_SKIP returns from this function only, so the callers return right after it and do not
    // go on with the test body.
    const auto result = upnptest::runInNetworkNamespace(test);
    if (result == upnptest::netnsResult::unavailable)
        GTEST_SKIP() << "user and network namespaces are refused here";
    EXPECT_EQ(result, upnptest::netnsResult::passed);
}

// A socket that has joined the SSDP group on 192.168.77.1 and port 1900
// beside the device's own receiver.
int groupReceiver() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Both options must be set before the bind, as the port is shared with the device's receiver.
    // Each socket that has joined the group gets its own copy of a multicast datagram.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    const auto any = ipv4Block("0.0.0.0", ssdpPort);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(any.data()), sizeof(sockaddr_in)) != 0) {
        ::close(fd);
        // The caller checks for -1; errno is still meant to tell the reason.
        return -1;
    }
    // The interface is named by its address, so the membership holds for the one that carries
    // 192.168.77.1.
    ip_mreq group{};
    ::inet_pton(AF_INET, ssdpGroup, &group.imr_multiaddr);
    ::inet_pton(AF_INET, "192.168.77.1", &group.imr_interface);
    ::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group);
    return fd;
}

void sendToGroup(int fd, const std::string& datagram) {
    const auto to = ipv4Block(ssdpGroup, ssdpPort);
    ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(to.data()),
             sizeof(sockaddr_in));
}

TEST(UpnpAnnouncerNamespace, AnnouncesAndAnswersOnTheGroup) {
    if (!upnptest::insideNetworkNamespace())
        return runInNamespace("UpnpAnnouncerNamespace.AnnouncesAndAnswersOnTheGroup");
    // A second address on the loopback interface plays the neighbour, which puts it inside the
    // same /24 as 192.168.77.1.
    ASSERT_EQ(upnptest::runProgram({"ip", "addr", "add", "192.168.77.2/24", "dev", "lo"}), 0);
    const int group = groupReceiver();
    ASSERT_GE(group, 0) << std::strerror(errno);
    // This device has no recording hooks, so its bursts go out on the real group. The pointer lets
    // the test destroy the device at a chosen moment further down.
    auto device = std::make_unique<upnptest::threeServiceDevice>(false);
    device->startDevice(ipv4Block("0.0.0.0", 0));
    const std::string port = std::to_string(device->port());

    // Alive bursts from every announcing address, each naming itself.
    std::vector<std::string> heard;
    // Takes over the descriptor and closes it at the end of the test.
    udpSocket listener(group);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool seenLan = false;
    // Announcements from other addresses may come first, so batches are read until one alive
    // message names the LAN address and this device's port, or 20 s are over.
    while (!seenLan && std::chrono::steady_clock::now() < until)
        for (const auto& datagram : listener.drain(0.5))
            seenLan |=
                datagram.find("LOCATION: http://192.168.77.1:" + port + "/device.xml") != std::string::npos &&
                kindOf(datagram) == "alive";
    EXPECT_TRUE(seenLan);

    // A search from a neighbour on the LAN is answered at once, with the
    // address that the route towards the neighbour leaves by.
    udpSocket neighbour("192.168.77.2");
    std::vector<std::string> answers;
    // Datagrams can be lost, so the search is repeated, up to 40 times with half a second each.
    // The loop ends with the first answer.
    for (int attempt = 0; attempt < 40 && answers.empty(); ++attempt) {
        sendToGroup(neighbour.fd, search("upnp:rootdevice", "M-SEARCH * HTTP/1.1", "3"));
        answers = neighbour.drain(0.5, 1);
    }
    ASSERT_FALSE(answers.empty());
    EXPECT_EQ(stOf(answers[0]), "upnp:rootdevice");
    EXPECT_NE(answers[0].find("LOCATION: http://192.168.77.1:" + port + "/device.xml\r\n"), std::string::npos)
        << answers[0];

    // A flood from one sender: at most five answers a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // The pause before this line is longer than a second, so the searches above no longer count
    // against the rate.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i)
        sendToGroup(neighbour.fd, search("upnp:rootdevice"));
    // Sending the flood takes time itself, during which the device may already answer, so the
    // measured time enters the limit.
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto flood = neighbour.drain(1.0);
    // The cast cuts off the fraction: a flood sent in 0.3 s allows one second's worth of answers,
    // and one sent in 1.2 s allows two.
    EXPECT_LE(flood.size(), searchesPerSecond * static_cast<std::size_t>(1 + took)) << took;
    // The limit must slow the answers down, not silence the device.
    EXPECT_GE(flood.size(), 1u);

    // The stop says byebye, without LOCATION or CACHE-CONTROL.
    listener.drain(0.1);
    // Destroying the device stops it. The drain before this line has emptied the queue, so what is
    // read next arrived around the stop.
    device.reset();
    bool byebye = false;
    for (const auto& datagram : listener.drain(2)) {
        // An alive burst sent just before the stop may still be among them.
        if (kindOf(datagram) != "byebye") continue;
        byebye = true;
        EXPECT_EQ(datagram.find("LOCATION"), std::string::npos);
        EXPECT_EQ(datagram.find("CACHE-CONTROL"), std::string::npos);
    }
    EXPECT_TRUE(byebye);
}

} // namespace

namespace {

// A control point of another UPnP stack: finds the renderer, introspects its
// transport, calls GetVolume and subscribes to RenderingControl's LastChange.
constexpr const char* controlPoint = R"(
import gi, sys
gi.require_version('GUPnP', '1.6')
gi.require_version('GSSDP', '1.6')
from gi.repository import GUPnP, GSSDP, GLib, GObject
def out(*parts):
    print(*parts, flush=True)
context = GUPnP.Context.new_full('lo', None, 0, GSSDP.UDAVersion.VERSION_1_0)
point = GUPnP.ControlPoint.new(context, 'urn:schemas-upnp-org:device:MediaRenderer:1')
keep = []
def found(point, proxy):
    if proxy in keep:
        return
    out('FOUND', proxy.get_location(), proxy.get_udn(), proxy.get_friendly_name())
    transport = proxy.get_service('urn:schemas-upnp-org:service:AVTransport:1')
    rendering = proxy.get_service('urn:schemas-upnp-org:service:RenderingControl:1')
    keep.extend([proxy, transport, rendering])
    def introspected(service, result):
        info = service.introspect_finish(result)
        out('ACTIONS', ' '.join(sorted(info.list_action_names())))
        action = GUPnP.ServiceProxyAction.new_from_list('GetVolume', [], [])
        transport.call_action(action, None)
        ok, values = action.get_result_list(['CurrentVolume'], [GObject.TYPE_STRING])
        out('RESULT', values[0])
    transport.introspect_async(None, introspected)
    def notified(service, variable, value, *rest):
        out('EVENT', variable, value)
    rendering.add_notify('LastChange', GObject.TYPE_STRING, notified)
    rendering.set_subscribed(True)
point.connect('device-proxy-available', found)
point.set_active(True)
out('READY')
GLib.timeout_add_seconds(60, GLib.MainLoop.quit, None)
GLib.MainLoop().run()
)";

TEST(UpnpAnnouncerNamespace, AControlPointOfAnotherStackUsesTheDevice) {
    if (!upnptest::insideNetworkNamespace()) {
        // Checked in the outer process, so a machine without the bindings skips before a namespace
        // is made.
        if (upnptest::runProgram(
                {"/usr/bin/python3", "-c",
                 "import gi; gi.require_version('GUPnP', '1.6'); from gi.repository import GUPnP"}) != 0)
            GTEST_SKIP() << "python3-gi with GUPnP 1.6 is not installed";
        return runInNamespace("UpnpAnnouncerNamespace.AControlPointOfAnotherStackUsesTheDevice");
    }
    upnptest::threeServiceDevice device(false);
    // Set before the start, so a value is ready for the control point's subscription to report.
    device.services[1]->setValues({{"LastChange", "<Event/>"}});
    device.startDevice(ipv4Block("0.0.0.0", 0));
    const std::string port = std::to_string(device.port());
    kvtest::tempFolder folder;
    kvtest::writeFile(folder / "point.py", controlPoint);
    // Declared after the folder, so the script's process ends before its files are removed.
    kvtest::childProcess point({"/usr/bin/python3", folder / "point.py"}, folder / "point.out");
    // READY is printed just before the script's main loop starts; failing here points to the
    // script or its libraries and not to the device.
    ASSERT_TRUE(point.waitForOutput("READY", 30)) << point.output();
    // Part of the FOUND line: location, identifier and friendly name. The "&" in the name shows
    // that the description escapes it and that the other stack reads it back.
    EXPECT_TRUE(point.waitForOutput(":" + port + "/device.xml " + upnptest::testUdn + " Tom & Jerry", 30))
        << point.output();
    // The script sorts the names, so the order in the service description does not matter.
    EXPECT_TRUE(point.waitForOutput("ACTIONS GetVolume Play Stop", 30)) << point.output();
    EXPECT_TRUE(point.waitForOutput("RESULT 42", 30)) << point.output();
    // The markup in the value must survive the event message and arrive as plain text.
    EXPECT_TRUE(point.waitForOutput("EVENT LastChange <Event/>", 30)) << point.output();
    // The script sends GetVolume to its AVTransport proxy, so that service type is expected in the
    // log. The RESULT line seen above shows that the call has been handled, so the list is not
    // empty.
    EXPECT_EQ(device.log.calls.front(), std::string("GetVolume|") + upnptest::avTransportType + "|-");
}

} // namespace
