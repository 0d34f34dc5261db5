// SSDP on a machine with two networks, in private network namespaces: this
// side has a default route through one adapter (10.0.2.15 on wan0) and a
// second adapter on a LAN of its own (192.0.2.1 on lan0), whose other end is
// another machine (192.0.2.2 in a namespace of its own). There, a renderer
// of another UPnP stack (gmediarender) is found by the discovery, whose
// searches a listener counts; and a plain client searches for the hosted
// device and reads its description from the address the answer names.
#include "foundation/kv/tests/support/net_peers.h"
#include "foundation/kv/tests/support/temp_folder.h"
#include "plugins/upnp/upnplib/discovery.h"
#include "plugins/upnp/upnplib/hosted_device.h"
#include "plugins/upnp/upnplib/ssdp_message.h"
#include "support/hosted_fixture.h"
#include "support/netns.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace KV::UPnP;
using upnptest::ipv4Block;

constexpr const char* rendererType = "urn:schemas-upnp-org:device:MediaRenderer:1";
constexpr const char* openhomeType = "urn:av-openhome-org:service:Playlist:1";

double steadyNow() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double wallNow() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Polls until done; false when `seconds` passed first. The limit guards
// against a hang; it is no speed goal.
bool eventually(const std::function<bool()>& done, double seconds = 30) {
    const double until = steadyNow() + seconds;
    while (!done()) {
        if (steadyNow() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void runInNamespace(const char* test) {
    const auto result = upnptest::runInNetworkNamespace(test);
    if (result == upnptest::netnsResult::unavailable)
        GTEST_SKIP() << "user and network namespaces are refused here";
    EXPECT_EQ(result, upnptest::netnsResult::passed);
}

// The adapter that carries the default route, so that the LAN of lan0 is
// the machine's second network; nothing answers on it.
bool addDefaultRoute() {
    using upnptest::runProgram;
    return runProgram({"ip", "link", "add", "wan0", "type", "veth", "peer", "name", "wan1"}) == 0 &&
           runProgram({"ip", "addr", "add", "10.0.2.15/24", "dev", "wan0"}) == 0 &&
           runProgram({"ip", "link", "set", "wan1", "up"}) == 0 &&
           runProgram({"ip", "link", "set", "wan0", "up", "multicast", "on"}) == 0 &&
           runProgram({"ip", "route", "add", "default", "via", "10.0.2.2", "dev", "wan0"}) == 0;
}

// Prints "SEARCH <seconds> <sender> <ST>" for every M-SEARCH heard on the
// peer's LAN, with the time the kernel received it (on the wall clock), so
// that a slow reader does not move the searches closer together.
constexpr const char* searchCounter = R"(
import socket, struct, sys
SO_TIMESTAMPNS = 35
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
s.bind(('', 1900))
s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
             socket.inet_aton('239.255.255.250') + socket.inet_aton(sys.argv[1]))
print('READY', flush=True)
while True:
    data, ancillary, flags, sender = s.recvmsg(65536, 1024)
    if not data.startswith(b'M-SEARCH * HTTP/1.1\r\n'):
        continue
    at = None
    for level, kind, value in ancillary:
        if level == socket.SOL_SOCKET and kind == SO_TIMESTAMPNS:
            seconds, nanoseconds = struct.unpack('qq', value[:16])
            at = seconds + nanoseconds * 1e-9
    st = [line[3:].strip().decode() for line in data.split(b'\r\n') if line.upper().startswith(b'ST:')]
    print('SEARCH %.6f %s %s' % (at, sender[0], st[0] if st else '-'), flush=True)
)";

struct heardSearch {
    double at;
    std::string sender;
    std::string target;
};

std::vector<heardSearch> searchesIn(const std::string& output) {
    std::vector<heardSearch> out;
    std::istringstream lines(output);
    std::string word;
    while (lines >> word) {
        if (word != "SEARCH") continue;
        heardSearch search;
        lines >> search.at >> search.sender >> search.target;
        out.push_back(search);
    }
    return out;
}

TEST(SsdpLan, ARendererOnTheSecondNetworkIsListedAndSearchesKeepTheirSchedule) {
    if (!upnptest::insideNetworkNamespace()) {
        if (upnptest::runProgram(
                {"sh", "-c", "command -v gmediarender >/dev/null && command -v nsenter >/dev/null"}) != 0)
            GTEST_SKIP() << "gmediarender or nsenter is not installed";
        return runInNamespace("SsdpLan.ARendererOnTheSecondNetworkIsListedAndSearchesKeepTheirSchedule");
    }
    ASSERT_TRUE(addDefaultRoute());
    upnptest::peerNetwork lan("192.0.2.1", "192.0.2.2");
    ASSERT_TRUE(lan.ready());
    kvtest::tempFolder folder;
    std::ofstream(folder / "counter.py") << searchCounter;
    kvtest::childProcess counter(lan.inPeer({"/usr/bin/python3", folder / "counter.py", "192.0.2.2"}),
                                 folder / "counter.out");
    ASSERT_TRUE(counter.waitForOutput("READY", 30)) << counter.output();
    kvtest::childProcess renderer(
        lan.inPeer({"gmediarender", "-I", "lan1", "-p", "49494", "-f", "LAN Renderer", "-u",
                    "5e5e0d6a-7c3b-4f3e-9d51-0c2b6a1e7f42", "--logfile=stdout"}),
        folder / "renderer.out");
    ASSERT_TRUE(renderer.waitForOutput("Ready for rendering", 30)) << renderer.output();

    // The plug-in's two searches.
    discoveryInit_t renderers;
    renderers.type = rendererType;
    renderers.userAgent = "tamberlyne/2.x UPnP/1.1 DLNADOC/1.50";
    discoveryInit_t openhome;
    openhome.type = openhomeType;
    openhome.userAgent = renderers.userAgent;
    const double start = wallNow();
    discovery d({renderers, openhome});
    const auto listed = [&d] {
        for (const auto& [usn, device] : d[0].getDevices())
            if (device->getField("friendlyName") == "LAN Renderer") return true;
        return false;
    };
    EXPECT_TRUE(eventually(listed)) << renderer.output();
    const auto devices = d[0].getDevices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices.begin()->first,
              "uuid:5e5e0d6a-7c3b-4f3e-9d51-0c2b6a1e7f42::" + std::string(rendererType));
    EXPECT_TRUE(devices.begin()->second->descriptionURL.starts_with("http://192.0.2.2:49494/"))
        << devices.begin()->second->descriptionURL;

    // The searches the LAN hears: a burst of ten when the discovery starts,
    // one every 0.2 s, then one a cycle of 20 s; never more.
    const double cycleEnd = start + 21;
    ASSERT_TRUE(eventually([&] { return wallNow() > cycleEnd; }, 40));
    std::vector<heardSearch> searches;
    for (const heardSearch& search : searchesIn(counter.output()))
        if (search.at <= cycleEnd && search.target == rendererType) searches.push_back(search);
    ASSERT_GE(searches.size(), 10u) << counter.output();
    EXPECT_LE(searches.size(), 11u) << counter.output();
    for (std::size_t i = 0; i < searches.size(); ++i) {
        EXPECT_EQ(searches[i].sender, "192.0.2.1") << i;
        if (i >= 1 && i < 10) EXPECT_GE(searches[i].at - searches[i - 1].at, 0.15) << i;
    }
    if (searches.size() == 11u) EXPECT_GE(searches[10].at - searches[9].at, 17.0) << counter.output();
}

// Searches the peer's LAN for the renderer type, prints "LOCATION <url>" of
// the first answer, then "DESCRIBED" when that URL serves the device's UDN.
constexpr const char* lanClient = R"(
import socket, sys, urllib.request
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind((sys.argv[1], 0))
s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(sys.argv[1]))
s.settimeout(0.5)
search = ('M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: "ssdp:discover"\r\nMX: 1\r\n'
          'ST: urn:schemas-upnp-org:device:MediaRenderer:1\r\n\r\n').encode()
location = None
for attempt in range(60):
    s.sendto(search, ('239.255.255.250', 1900))
    try:
        data, sender = s.recvfrom(65536)
    except socket.timeout:
        continue
    for line in data.decode().split('\r\n'):
        if line.upper().startswith('LOCATION:'):
            location = line[9:].strip()
    if location:
        break
print('LOCATION', location, flush=True)
opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
body = opener.open(location, timeout=20).read().decode()
if '<UDN>' + sys.argv[2] + '</UDN>' in body:
    print('DESCRIBED', flush=True)
)";

// A device on every adapter answers a search on the address it came to and
// serves its description there: from the other machine of the LAN, and from
// loopback for this machine's other programs.
TEST(SsdpLan, ADeviceOnEveryAdapterAnswersWithTheAddressTheSearchCameTo) {
    if (!upnptest::insideNetworkNamespace()) {
        if (upnptest::runProgram({"sh", "-c", "command -v nsenter >/dev/null"}) != 0)
            GTEST_SKIP() << "nsenter is not installed";
        return runInNamespace("SsdpLan.ADeviceOnEveryAdapterAnswersWithTheAddressTheSearchCameTo");
    }
    ASSERT_TRUE(addDefaultRoute());
    upnptest::peerNetwork lan("192.0.2.1", "192.0.2.2");
    ASSERT_TRUE(lan.ready());
    upnptest::threeServiceDevice device(false);
    device.startDevice(ipv4Block("0.0.0.0", 0));
    const std::string port = std::to_string(device.port());
    kvtest::tempFolder folder;
    std::ofstream(folder / "client.py") << lanClient;
    struct testCase {
        const char* name;
        std::vector<std::string> run;
        const char* location;
        const char* output;
    };
    const std::vector<testCase> cases = {
        {"the other machine of the LAN",
         lan.inPeer({"/usr/bin/python3", folder / "client.py", "192.0.2.2", upnptest::testUdn}), "192.0.2.1",
         "lan.out"},
        {"a program of this machine",
         {"/usr/bin/python3", folder / "client.py", "127.0.0.1", upnptest::testUdn},
         "127.0.0.1",
         "loopback.out"},
    };
    for (const testCase& c : cases) {
        kvtest::childProcess client(c.run, folder / c.output);
        EXPECT_TRUE(client.waitForOutput("DESCRIBED", 60)) << c.name << ": " << client.output();
        EXPECT_NE(
            client.output().find("LOCATION http://" + std::string(c.location) + ":" + port + "/device.xml\n"),
            std::string::npos)
            << c.name << ": " << client.output();
    }
}

} // namespace

namespace {

// An adapter that comes up while the device runs is joined too: the other
// machine of its LAN gets answers from then on.
TEST(SsdpLan, ANetworkThatComesUpLaterIsHeard) {
    if (!upnptest::insideNetworkNamespace()) {
        if (upnptest::runProgram({"sh", "-c", "command -v nsenter >/dev/null"}) != 0)
            GTEST_SKIP() << "nsenter is not installed";
        return runInNamespace("SsdpLan.ANetworkThatComesUpLaterIsHeard");
    }
    ASSERT_TRUE(addDefaultRoute());
    upnptest::threeServiceDevice device(false);
    device.startDevice(ipv4Block("0.0.0.0", 0));
    const std::string port = std::to_string(device.port());
    upnptest::peerNetwork lan("192.0.2.1", "192.0.2.2");
    ASSERT_TRUE(lan.ready());
    kvtest::tempFolder folder;
    std::ofstream(folder / "client.py") << lanClient;
    kvtest::childProcess client(
        lan.inPeer({"/usr/bin/python3", folder / "client.py", "192.0.2.2", upnptest::testUdn}),
        folder / "client.out");
    EXPECT_TRUE(client.waitForOutput("DESCRIBED", 60)) << client.output();
    EXPECT_NE(client.output().find("LOCATION http://192.0.2.1:" + port + "/device.xml\n"), std::string::npos)
        << client.output();
}

} // namespace
