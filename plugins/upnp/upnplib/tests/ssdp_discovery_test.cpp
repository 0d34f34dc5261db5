// SSDP discovery: datagrams fed to a search directly, the state blob, the
// search schedule on a clock of the test's own, and inside the private
// network namespace the M-SEARCH on the wire and announcements that make
// the discovery fetch (or not fetch) descriptions.
#include "plugins/upnp/upnplib/discovery.h"
#include "plugins/upnp/upnplib/discovery_client.h"
#include "plugins/upnp/upnplib/ssdp_message.h"

#include "foundation/kv/abort.h"
#include "foundation/kv/exceptions.h"
#include "foundation/kv/tests/support/http_peers.h"
#include "foundation/kv/tests/support/net_peers.h"
#include "foundation/kv/tests/support/temp_folder.h"
#include "foundation/kv/thread_pool.h"
#include "support/netns.h"
#include "support/offline_discovery.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

namespace {

using namespace KV::UPnP;

// The searches and most messages here use this type. Its trailing version 1 matters: typeMatches
// lets an offered version 2 stand for it, while a search of this type leaves a version 2
// announcement out of its table.
constexpr const char* rendererType = "urn:schemas-upnp-org:device:MediaRenderer:1";

// Gives an IPv4 address as the raw bytes of a sockaddr_in, the form in which senders and local
// addresses are passed here. The text has to be dotted decimal, because inet_pton does not resolve
// names. The port is taken in host order and swapped by htons.
std::vector<uint8_t> v4(const char* ip, unsigned port = 1900) {
    // Zeroing the whole struct also clears its padding, so two calls with the same arguments give
    // vectors that compare equal byte for byte.
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, ip, &in.sin_addr);
    const auto* p = reinterpret_cast<const uint8_t*>(&in);
    // Two pointers cannot become a list of bytes, so the braces pick vector's range constructor,
    // which copies the struct before it goes out of scope.
    return {p, p + sizeof in};
}

// Builds an announcement from its parts and puts each value in verbatim, with no escaping or
// checking. That lets tests plant a NUL, a bare LF or a header of excessive length. The defaults
// make a well-formed alive message with a lifetime of 1800 seconds.
std::string notify(const std::string& nt, const std::string& usn, const std::string& location,
                   const std::string& nts = "ssdp:alive", const std::string& cacheControl = "max-age=1800") {
    std::string text = "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\n";
    text += "CACHE-CONTROL: " + cacheControl + "\r\n";
    text += "LOCATION: " + location + "\r\nNT: " + nt + "\r\nNTS: " + nts + "\r\n";
    text += "SERVER: test/1.0 UPnP/1.0 peer/1.0\r\nUSN: " + usn + "\r\n\r\n";
    return text;
}

// Stands in for the result of a fetch, which tests hand to attachDescription. The service URLs are
// all built from the description's own URL, so they stay on its server, and there is one service
// because a saved entry without services is not restored. The table's key is the USN passed to
// attachDescription, not the UDN made here.
std::shared_ptr<const deviceInfo> describedDevice(const std::string& url, const std::string& name) {
    auto device = std::make_shared<deviceInfo>();
    device->descriptionURL = url;
    device->fields = {{"friendlyName", name}, {"deviceType", rendererType}, {"UDN", "uuid:" + name}};
    device->services = {
        {url + "/scpd", url + "/ctl", url + "/evt", "urn:schemas-upnp-org:service:AVTransport:1"}};
    return device;
}

// Records what a search asks of its discovery.
class recordingHost : public discoveryHost {
public:
    // Notes the request and fetches nothing. A device therefore stays undescribed until the test
    // itself calls attachDescription.
    void queueResolve(discoveryClient&, const std::string& usn, const std::string& nt) override {
        resolves.emplace_back(usn, nt);
    }
    void forgetDescription(const std::string& location) override { forgotten.push_back(location); }
    KV::threadPool& resolverPool() override { return pool; }

    std::vector<std::pair<std::string, std::string>> resolves;
    std::vector<std::string> forgotten;
    KV::threadPool pool{KV::threadPoolArgs{}};
};

// A search on a clock that the test moves.
struct searchFixture {
    // Builds the client with its callbacks tied to this object: onChange counts into changes and
    // the time function reads clock. Both lambdas hold this fixture's address, so it must stay
    // where it was built. A blob passed in is restored through cachedState.
    explicit searchFixture(std::vector<uint8_t> blob = {}, std::string type = rendererType) {
        discoveryInit_t init;
        init.type = std::move(type);
        init.cachedState = std::move(blob);
        init.onChange = [this] { ++changes; };
        client = std::make_unique<discoveryClient>(init, host, [this] { return clock; });
    }
    // The default sender is the host named in loc, so an announcement of loc counts as coming from
    // the device itself and is followed. Tests that want it refused change either the sender or
    // the location.
    void feed(const std::string& datagram, const char* sender = "192.168.77.1") {
        client->onMessage(datagram.data(), datagram.size(), v4(sender));
    }
    // Passes the time of receipt explicitly, so a test can hand messages over in one order and
    // date them in another.
    void feedAt(const std::string& datagram, double arrival, const char* sender = "192.168.77.1") {
        client->onMessage(datagram.data(), datagram.size(), v4(sender), arrival);
    }

    // Starts at 1000 rather than zero, which leaves room for arrival times before it. Nothing
    // moves it but the test, so lifetimes run out exactly when a test says so.
    double clock = 1000;
    int changes = 0;
    recordingHost host;
    // Declared last so that it is destroyed first, while the host, the clock and the counter it
    // refers to still exist.
    std::unique_ptr<discoveryClient> client;
};

// The host part has to equal the default sender of feed, feedAt and sendToGroup, or the
// announcement would be refused as pointing at another machine.
const std::string loc = "http://192.168.77.1:49152/desc.xml";

// Checks the first sorting step on raw bytes. Input that is not a readable notification or answer
// comes back as kind other, with no exception, so such datagrams can be dropped quietly.
TEST(SsdpMessage, FirstLineAndLimitsDecideWhatIsRead) {
    struct testCase {
        const char* name;
        std::string bytes;
        ssdpMessage::kind_t kind;
    };
    const std::string good = notify(rendererType, "uuid:a", loc);
    std::string padded = good;
    // The extra header goes in front of the last two bytes, the CRLF of the empty line that ends
    // the headers. "X-PAD: " is 7 bytes and its CRLF 2, hence the 9 taken off: the p's and these 9
    // bytes together bring the datagram to exactly 9000.
    padded.insert(padded.size() - 2, "X-PAD: " + std::string(9000 - good.size() - 9, 'p') + "\r\n");
    // The USN line comes to 1110 characters before its CRLF: 5 for "USN: ", 5 for "uuid:" and 1100
    // letters. The datagram as a whole stays far below 9000 bytes, so the length of the line is
    // what this case tests.
    const std::string longLine = notify(rendererType, "uuid:" + std::string(1100, 'a'), loc);
    // The NUL case gives its length of 8 explicitly, since a string made from the bare literal
    // would end at the NUL and the datagram would be an ordinary one. Among control characters
    // inside a header, the table accepts the tab and refuses NUL, a lone LF and DEL.
    const std::vector<testCase> cases = {
        {"notification", good, ssdpMessage::notify},
        {"answer", "HTTP/1.1 200 OK\r\nST: x\r\n\r\n", ssdpMessage::answer},
        {"lower-case request line", "notify * http/1.1\r\nNT: x\r\n\r\n", ssdpMessage::other},
        {"search request", "M-SEARCH * HTTP/1.1\r\nST: x\r\n\r\n", ssdpMessage::other},
        {"other status", "HTTP/1.1 404 Not Found\r\n\r\n", ssdpMessage::other},
        {"datagram of 9000 bytes", padded, ssdpMessage::other},
        {"header line over the limit", longLine, ssdpMessage::other},
        {"a NUL inside the USN", notify(rendererType, std::string("uuid:a\0x", 8), loc), ssdpMessage::other},
        {"a lone LF inside a header", notify(rendererType, "uuid:a\nLOCATION: http://10.1.1.1/", loc),
         ssdpMessage::other},
        {"a DEL byte", notify(rendererType, "uuid:a\x7F", loc), ssdpMessage::other},
        {"a tab between name and value", "NOTIFY * HTTP/1.1\r\nNT:\tx\r\n\r\n", ssdpMessage::notify},
        {"empty", "", ssdpMessage::other},
    };
    // Holds the padding sum to its result. If notify changes its text, the case still tests the
    // size its name states.
    ASSERT_EQ(padded.size(), 9000u);
    for (const testCase& c : cases)
        EXPECT_EQ(splitSsdpMessage(c.bytes.data(), c.bytes.size()).kind, c.kind) << c.name;
}

// The NTX line is there because it begins with NT: a lookup has to compare the whole name up to
// the colon. value_or("-") turns a missing header into a plain mismatch in the test output instead
// of an exception.
TEST(SsdpMessage, HeadersAreFoundInAnyCaseAfterTheirBlanks) {
    const std::string text = "NOTIFY * HTTP/1.1\r\nusn:   uuid:x::urn:a\r\nNt:y\r\nNTX: no\r\n\r\n";
    const ssdpMessage message = splitSsdpMessage(text.data(), text.size());
    EXPECT_EQ(message.header("USN").value_or("-"), "uuid:x::urn:a");
    EXPECT_EQ(message.header("NT").value_or("-"), "y");
    EXPECT_FALSE(message.header("LOCATION").has_value());
    // A header is never read past the datagram's end.
    const std::string cut = "NOTIFY * HTTP/1.1\r\nUSN: abc";
    // The length passed is one short of the string, so the byte 'c' lies in memory right behind
    // the datagram. A reader that looked for a line end or a NUL would return "abc"; staying
    // within the length gives "ab".
    EXPECT_EQ(splitSsdpMessage(cut.data(), cut.size() - 1).header("USN").value_or("-"), "ab");
}

// The largest value accepted is 2^64 - 1, and one more has to throw rather than wrap round to 0.
// When the directive appears twice the later one wins, so "MAX-AGE=5, max-age=7" gives 7.
TEST(SsdpMessage, MaxAgeOfCacheControl) {
    const std::vector<std::pair<const char*, uint64_t>> good = {
        {"no-cache, max-age = 1800", 1800},
        {"max-age=5", 5},
        {"MAX-AGE=5, max-age=7", 7},
        {" max-age =\t60 ,", 60},
        {"max-age=18446744073709551615", 18446744073709551615ull}};
    for (const auto& [text, value] : good) {
        // EXPECT_NO_THROW is wrapped round the comparison so that an exception counts against this
        // one text and the loop still reaches the others.
        EXPECT_NO_THROW(EXPECT_EQ(parseMaxAge(text), value) << text) << text;
    }
    // Zero is refused like text that cannot be parsed, so a caller never gets a lifetime that is
    // over at once. A missing directive also throws; no default lifetime takes its place.
    for (const char* bad : {"max-age=0", "no-cache", "", "max-age=12x",
                            "max-age=", "max-age=18446744073709551616", "max-age=-1"})
        EXPECT_THROW(parseMaxAge(bad), KV::invalid_input) << bad;
}

// The comparison has a direction: the last part is a version, and the offered one must be at least
// the wanted one, so 2 serves a wish for 1 but not the reverse. Equal strings match even without a
// version, as "same" shows. 99999999999 does not fit in 32 bits and does not match, although it is
// the greater number.
TEST(SsdpMessage, TypeMatchesTakesHigherVersionsAndStars) {
    struct testCase {
        const char* offered;
        const char* wanted;
        bool match;
    };
    const std::vector<testCase> cases = {
        {"urn:schemas-upnp-org:device:MediaRenderer:2", rendererType, true},
        {rendererType, rendererType, true},
        {rendererType, "urn:schemas-upnp-org:device:MediaRenderer:2", false},
        {"urn:schemas-upnp-org:device:MediaRenderer:7", "urn:schemas-upnp-org:device:MediaRenderer:*", true},
        {"urn:schemas-upnp-org:device:MediaServer:2", rendererType, false},
        {"urn:schemas-upnp-org:device:MediaRenderer", rendererType, false},
        {"urn:schemas-upnp-org:device:MediaRenderer:x", rendererType, false},
        {"urn:schemas-upnp-org:device:MediaRenderer:99999999999", rendererType, false},
        {"same", "same", true},
    };
    for (const testCase& c : cases)
        EXPECT_EQ(typeMatches(c.offered, c.wanted), c.match) << c.offered << " for " << c.wanted;
}

TEST(SsdpMessage, MSearchLines) {
    // The message is compared whole, so header order, the quotes round ssdp:discover and the
    // closing empty line are all fixed by this test.
    EXPECT_EQ(buildMSearch(rendererType, "tamberlyne/2.x UPnP/1.1 DLNADOC/1.50"),
              "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 2\r\n"
              "ST: urn:schemas-upnp-org:device:MediaRenderer:1\r\n"
              "USER-AGENT: tamberlyne/2.x UPnP/1.1 DLNADOC/1.50\r\n\r\n");
    // An empty type asks for everything, and an empty user agent is replaced by a built-in one.
    // The CRLF on both sides of each searched text makes sure that the header fills a whole line.
    const std::string defaults = buildMSearch("", "");
    EXPECT_NE(defaults.find("\r\nST: ssdp:all\r\n"), std::string::npos);
    EXPECT_NE(defaults.find("\r\nUSER-AGENT: ZCL/2.0 UPnP/1.1 DLNADOC/1.50\r\n"), std::string::npos);
}

TEST(SsdpSearch, WhatEachMessageDoesToTheTable) {
    // One fixture runs through the whole test, and each step builds on the table and the counters
    // the earlier ones left. A step added in the middle shifts the expected counts below it.
    searchFixture s;
    // Another version of the type is not what this search names.
    s.feed(notify("urn:schemas-upnp-org:device:MediaRenderer:2", "uuid:v2", loc));
    EXPECT_EQ(s.client->size(), 0u);
    // Senders beyond the local network, and locations on another host, are
    // not followed.
    s.feed(notify(rendererType, "uuid:far", "http://8.8.8.8/d.xml"), "8.8.8.8");
    s.feed(notify(rendererType, "uuid:third", "http://192.168.77.2:8080/d.xml"));
    EXPECT_EQ(s.client->size(), 0u);
    EXPECT_TRUE(s.host.resolves.empty());

    s.feed(notify(rendererType, "uuid:a::" + std::string(rendererType), loc));
    ASSERT_EQ(s.host.resolves.size(), 1u);
    EXPECT_EQ(s.host.resolves[0].second, rendererType);
    EXPECT_EQ(s.changes, 0); // visible only once described
    s.client->attachDescription("uuid:a::" + std::string(rendererType), describedDevice(loc, "A"));
    EXPECT_EQ(s.changes, 1);
    // The same location again only renews the lifetime.
    s.feed(notify(rendererType, "uuid:a::" + std::string(rendererType), loc));
    EXPECT_EQ(s.host.resolves.size(), 1u);
    // A new location is fetched again, the old description kept meanwhile.
    const std::string moved = "http://192.168.77.1:49153/desc.xml";
    s.feed(notify(rendererType, "uuid:a::" + std::string(rendererType), moved));
    EXPECT_EQ(s.host.resolves.size(), 2u);
    EXPECT_EQ(s.client->getDevices().size(), 1u);
    // locationToResolve gives the place a description still has to come from. Here it is the new
    // URL, while getDevices goes on showing the device with its old description.
    EXPECT_EQ(s.client->locationToResolve("uuid:a::" + std::string(rendererType)).value_or(""), moved);

    // An unknown byebye changes nothing.
    s.feed(notify(rendererType, "uuid:nobody", loc, "ssdp:byebye"));
    EXPECT_EQ(s.changes, 1);
    // A remembered device stays through its byebye and past its lifetime.
    {
        // The remembered set belongs to the client and is changed under the client's lock. The
        // block ends the guard before the client is called again.
        std::lock_guard guard(s.client->lock());
        s.client->remembered().insert("uuid:a::" + std::string(rendererType));
    }
    s.feed(notify(rendererType, "uuid:a::" + std::string(rendererType), loc, "ssdp:byebye"));
    s.clock += 100000;
    s.client->expire();
    EXPECT_EQ(s.client->getDevices().size(), 1u);
    EXPECT_EQ(s.changes, 1);
    // Forgetting the set removes no device by itself. It takes the byebye that follows to drop the
    // device, which makes the second change of the test and leaves one forgotten location in the
    // host's record.
    EXPECT_TRUE(s.client->clearRemembered());
    s.feed(notify(rendererType, "uuid:a::" + std::string(rendererType), loc, "ssdp:byebye"));
    EXPECT_EQ(s.client->getDevices().size(), 0u);
    EXPECT_EQ(s.changes, 2);
    EXPECT_EQ(s.host.forgotten.size(), 1u);
}

// An answer to a search names its type in ST where a notification uses NT, and it has no NTS, so
// an answer can only ever say that the device is there.
std::string answer(const std::string& usn, const std::string& location) {
    return "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nLOCATION: " + location +
           "\r\nST: " + rendererType + "\r\nUSN: " + usn + "\r\nEXT:\r\n\r\n";
}

// Notifications and answers come in on two sockets and are handled on two
// threads: each case hands the messages over in the order they are handled,
// each with the time the machine received it.
TEST(SsdpSearch, ADevicesMessagesCountInTheOrderTheyArrived) {
    const std::string usn = "uuid:ordered::" + std::string(rendererType);
    const std::string moved = "http://192.168.77.1:49153/desc.xml";
    struct step {
        std::string datagram;
        double arrival;
    };
    const std::string alive = notify(rendererType, usn, loc);
    const std::string byebye = notify(rendererType, usn, loc, "ssdp:byebye");
    struct testCase {
        const char* name;
        std::vector<step> handled;
        // The devices in these cases are never described, so a listed one still has a location to
        // resolve. locationToResolve therefore tells both whether the device is listed and which
        // message won.
        std::optional<std::string> location; // nullopt: not listed
    };
    // What decides is the time of receipt, not the place in the list. In the first case the byebye
    // of time 2 is handled first, and the answer of time 1 is then older than it and ignored. Only
    // a strictly older message loses: with equal times, as in the last case, the one handled later
    // counts.
    const std::vector<testCase> cases = {
        {"an answer read after the byebye that followed it",
         {{byebye, 2}, {answer(usn, loc), 1}},
         std::nullopt},
        {"a byebye read after the answer that followed it", {{answer(usn, loc), 2}, {byebye, 1}}, loc},
        {"answer, then byebye", {{answer(usn, loc), 1}, {byebye, 2}}, std::nullopt},
        {"byebye, then an answer: the device came back", {{byebye, 1}, {answer(usn, loc), 2}}, loc},
        {"a listed device's alive read after its byebye",
         {{alive, 1}, {byebye, 3}, {alive, 2}},
         std::nullopt},
        {"an older alive read after a newer one", {{notify(rendererType, usn, moved), 2}, {alive, 1}}, moved},
        {"the same arrival twice counts both", {{alive, 1}, {notify(rendererType, usn, moved), 1}}, moved},
    };
    for (const testCase& c : cases) {
        // A fresh search for each case, since the times kept for a USN would otherwise carry over
        // into the next one. Adding 1000 puts the arrivals just after the fixture's starting
        // clock.
        searchFixture s;
        for (const step& message : c.handled)
            s.feedAt(message.datagram, 1000 + message.arrival);
        EXPECT_EQ(s.client->locationToResolve(usn), c.location) << c.name;
    }
}

// A device that said byebye and was never listed keeps its byebye's time, so
// that an older answer read late does not bring it in; the times kept are
// bounded.
TEST(SsdpSearch, ByebyeTimesAreKeptWithinTheirLimit) {
    searchFixture s;
    // Time 10 makes this byebye older than the others, which start at 20. It is therefore the
    // first to be given up when the store is full.
    s.feedAt(notify(rendererType, "uuid:gone", loc, "ssdp:byebye"), 10);
    // One fewer than the limit, because the byebye above already takes a place. The store is now
    // exactly full and nothing has been pushed out.
    for (std::size_t i = 0; i < discoveryDepartureLimit - 1; ++i)
        s.feedAt(notify(rendererType, "uuid:other-" + std::to_string(i), loc, "ssdp:byebye"), 20 + double(i));
    // Received at 5, before the byebye at 10, so the answer is out of date and must not list the
    // device. The identical answer is accepted below, once that byebye has been pushed out: the
    // kept time was all that held it back.
    s.feedAt(answer("uuid:gone", loc), 5);
    EXPECT_EQ(s.client->size(), 0u);
    EXPECT_EQ(s.changes, 0);
    // One more pushes out the oldest: the first device's byebye.
    s.feedAt(notify(rendererType, "uuid:one-more", loc, "ssdp:byebye"), 1000);
    s.feedAt(answer("uuid:gone", loc), 5);
    EXPECT_EQ(s.client->size(), 1u);
}

// These messages have a readable first line and concern the searched type or lack a header needed
// to tell. Such input throws, unlike datagrams of kind other or of a foreign type, which are
// passed over silently.
TEST(SsdpSearch, MalformedMessagesThrowInvalidInput) {
    searchFixture s;
    // In order: no NT, no USN, no LOCATION, a lifetime of zero, and an answer that carries its
    // type in NT instead of ST. The size check after the loop shows that a message that throws
    // leaves no half-made entry behind.
    const std::vector<std::string> bad = {
        "NOTIFY * HTTP/1.1\r\nUSN: u\r\n\r\n",
        "NOTIFY * HTTP/1.1\r\nNT: " + std::string(rendererType) + "\r\n\r\n",
        "NOTIFY * HTTP/1.1\r\nNT: " + std::string(rendererType) +
            "\r\nUSN: u\r\nCACHE-CONTROL: max-age=9\r\n\r\n",
        notify(rendererType, "u", loc, "ssdp:alive", "max-age=0"),
        "HTTP/1.1 200 OK\r\nNT: " + std::string(rendererType) + "\r\nUSN: u\r\nLOCATION: " + loc + "\r\n\r\n",
    };
    for (const std::string& datagram : bad)
        EXPECT_THROW(s.feed(datagram), KV::invalid_input) << datagram;
    EXPECT_EQ(s.client->size(), 0u);
    // An answer to the search is read by its ST.
    s.feed("HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=100\r\nLOCATION: " + loc + "\r\nST: " + rendererType +
           "\r\nUSN: uuid:answer\r\n\r\n");
    EXPECT_EQ(s.client->size(), 1u);
}

// A thousand distinct USNs have to be more than discoveryDeviceLimit for this to test anything.
// The clock stands still during the flood, so no entry leaves because its lifetime is over.
TEST(SsdpSearch, TableKeepsItsCapAgainstAFlood) {
    searchFixture s;
    {
        std::lock_guard guard(s.client->lock());
        // A USN may be remembered before any such device is known. Here it marks the very first
        // arrival, which would otherwise be the first to go; with it spared, flood-1 becomes the
        // first one dropped.
        s.client->remembered().insert("uuid:flood-0");
    }
    for (int i = 0; i < 1000; ++i)
        s.feed(notify(rendererType, "uuid:flood-" + std::to_string(i), loc));
    EXPECT_EQ(s.client->size(), discoveryDeviceLimit);
    // The oldest unremembered went first: the remembered one and the newest
    // are still there.
    EXPECT_TRUE(s.client->locationToResolve("uuid:flood-0").has_value());
    EXPECT_TRUE(s.client->locationToResolve("uuid:flood-999").has_value());
    EXPECT_FALSE(s.client->locationToResolve("uuid:flood-1").has_value());
}

// The end of a lifetime is inclusive: a device with max-age=10 is still there after 9.5 seconds
// and gone at exactly 10. The steps of 9.5 and 0.5 are exact in binary, so the clock reaches 1010
// without rounding.
TEST(SsdpSearch, ExpiryDropsDevicesWhoseTimeIsUp) {
    searchFixture s;
    s.feed(notify(rendererType, "uuid:short", loc, "ssdp:alive", "max-age=10"));
    s.feed(notify(rendererType, "uuid:long", loc, "ssdp:alive", "max-age=100"));
    s.client->attachDescription("uuid:short", describedDevice(loc, "Short"));
    s.client->attachDescription("uuid:long", describedDevice(loc, "Long"));
    // Attaching the two descriptions has already raised the counter, so only the difference is
    // checked: one device dropped, one change reported.
    const int before = s.changes;
    s.clock += 9.5;
    s.client->expire();
    EXPECT_EQ(s.client->size(), 2u);
    s.clock += 0.5;
    s.client->expire();
    EXPECT_EQ(s.client->size(), 1u);
    EXPECT_EQ(s.changes, before + 1);
}

// Runs a whole search once to get a real blob: one device, announced, described and, if asked,
// remembered. The lifetime is written into the header as whole seconds, so a fraction in maxAge is
// lost.
std::vector<uint8_t> savedBlob(double maxAge, bool remember) {
    searchFixture s;
    s.feed(notify(rendererType, "uuid:kept", loc, "ssdp:alive", "max-age=" + std::to_string(int(maxAge))));
    s.client->attachDescription("uuid:kept", describedDevice(loc, "Kept"));
    if (remember) {
        std::lock_guard guard(s.client->lock());
        s.client->remembered().insert("uuid:kept");
    }
    return s.client->saveState();
}

TEST(SsdpState, BlobRoundTripKeepsDescriptionsAndRemembered) {
    const std::vector<uint8_t> blob = savedBlob(1000, true);
    // Has to stop the test when it fails, since the comparison below reads 16 bytes from the start
    // of the blob.
    ASSERT_GE(blob.size(), 16u);
    // The bytes are written out here instead of taken from discoveryStateHeader. A change to that
    // constant then fails this test, which is the point: blobs saved earlier would no longer be
    // recognised.
    const uint8_t header[16] = {0xB4, 0x22, 0x52, 0xF6, 0x5F, 0x42, 0x6C, 0x44,
                                0xB1, 0x50, 0x19, 0xB4, 0xF5, 0xC1, 0x92, 0x1C};
    EXPECT_TRUE(std::equal(blob.begin(), blob.begin() + 16, std::begin(header)));
    searchFixture restored(blob);
    const deviceMap devices = restored.client->getDevices();
    ASSERT_EQ(devices.size(), 1u);
    // The reference points into an object held by the local map, so the map has to stay alive for
    // as long as it is used.
    const deviceInfo& device = *devices.at("uuid:kept");
    const auto kept = describedDevice(loc, "Kept");
    const deviceInfo& original = *kept;
    EXPECT_EQ(device.descriptionURL, loc);
    EXPECT_EQ(device.fields, original.fields);
    ASSERT_EQ(device.services.size(), 1u);
    EXPECT_EQ(device.services[0].controlURL, original.services[0].controlURL);
    EXPECT_EQ(device.services[0].eventSubURL, original.services[0].eventSubURL);
    EXPECT_EQ(device.services[0].SCPDURL, original.services[0].SCPDURL);
    EXPECT_EQ(restored.client->remembered().count("uuid:kept"), 1u);
    // Remembered devices never expire.
    restored.clock += 1e6;
    restored.client->expire();
    EXPECT_EQ(restored.client->getDevices().size(), 1u);
    // A restored device's first announcement from the same place fetches
    // nothing new: the description already comes from there.
    restored.feed(notify(rendererType, "uuid:kept", loc));
    // The announcement is still queued once, as for any device, yet there is nothing left to fetch
    // for it: locationToResolve is empty because the restored description came from the same URL.
    EXPECT_EQ(restored.host.resolves.size(), 1u);
    EXPECT_FALSE(restored.client->locationToResolve("uuid:kept").has_value());
}

// A NOTIFY whose USN carries a NUL and, behind it, the bytes of a second
// device record: saved as NUL-terminated text, the record would come back at
// the next start as a device of another host.
TEST(SsdpState, AUsnCarryingARecordNeverReachesTheSavedState) {
    // The length of 7 covers "uuid:a" and the NUL behind it, which a plain literal would lose. The
    // URL and a closing NUL follow, so the bytes read like the start of a saved entry: a USN, then
    // a location.
    const std::string forged = std::string("uuid:a\0", 7) + "http://10.9.9.9/d.xml" + std::string(1, '\0');
    searchFixture s;
    // The NUL makes the whole datagram kind other, so it is passed over without an exception and
    // no entry is made.
    s.feed(notify(rendererType, forged, loc));
    EXPECT_EQ(s.client->size(), 0u);
    // Attaching a description to a USN that is not in the table must not create an entry, or the
    // forged text would reach the blob by this second way.
    s.client->attachDescription(forged, describedDevice(loc, "Forged"));
    s.feed(notify(rendererType, "uuid:kept", loc));
    s.client->attachDescription("uuid:kept", describedDevice(loc, "Kept"));
    searchFixture restored(s.client->saveState());
    const deviceMap devices = restored.client->getDevices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices.begin()->first, "uuid:kept");
}

TEST(SsdpState, ARestoredDeviceWhoseServicesLeaveItsServerIsDropped) {
    searchFixture s;
    s.feed(notify(rendererType, "uuid:kept", loc));
    s.client->attachDescription("uuid:kept", describedDevice(loc, "Kept"));
    s.feed(notify(rendererType, "uuid:moved", loc));
    // describedDevice returns a pointer to const, so the object is copied before one of its URLs
    // is changed.
    auto moved = std::make_shared<deviceInfo>(*describedDevice(loc, "Moved"));
    moved->services[0].controlURL = "http://192.168.77.9:49152/ctl";
    s.client->attachDescription("uuid:moved", moved);
    s.feed(notify(rendererType, "uuid:local", loc));
    auto local = std::make_shared<deviceInfo>(*describedDevice("file:///tmp/d.xml", "Local"));
    s.client->attachDescription("uuid:local", local);
    searchFixture restored(s.client->saveState());
    const deviceMap devices = restored.client->getDevices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices.count("uuid:kept"), 1u);
}

TEST(SsdpState, RestoredLifetimeIsAtMostThirtySeconds) {
    // The saved lifetime of about 1000 seconds is cut down on restoring. A device that is really
    // there has to announce itself again soon; at 29.9 seconds it is still listed and at 30.1 it
    // is gone.
    searchFixture restored(savedBlob(1000, false));
    ASSERT_EQ(restored.client->getDevices().size(), 1u);
    restored.clock += 29.9;
    restored.client->expire();
    EXPECT_EQ(restored.client->getDevices().size(), 1u);
    restored.clock += 0.2;
    restored.client->expire();
    EXPECT_EQ(restored.client->getDevices().size(), 0u);
}

TEST(SsdpState, DamagedBlobsRestoreNothing) {
    // Saved with a remembered device on purpose, so that a partly restored blob would show up in
    // the remembered set as well as in the table.
    const std::vector<uint8_t> good = savedBlob(1000, true);
    std::vector<uint8_t> badHeader = good;
    badHeader[15] ^= 1;
    // By the layout used below, 16 bytes of header and 10 of "uuid:kept" with its NUL come first,
    // so byte 40 falls inside the description URL and the text has no end.
    std::vector<uint8_t> cut(good.begin(), good.begin() + 40);
    // One entry whose service list is empty: usn, url, lifetime, no fields,
    // no services, end of devices and of remembered.
    std::vector<uint8_t> serviceless(std::begin(discoveryStateHeader), std::end(discoveryStateHeader));
    // Each string is copied together with its closing NUL, which is what separates the texts in
    // the blob.
    for (const char* text : {"uuid:x", "http://192.168.77.1/d.xml"})
        serviceless.insert(serviceless.end(), text, text + std::strlen(text) + 1);
    const double lifetime = 10;
    // The lifetime is stored as the 8 raw bytes of a double, in the machine's own byte order.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&lifetime);
    serviceless.insert(serviceless.end(), bytes, bytes + 8);
    serviceless.insert(serviceless.end(), {0, 0, 0, 0});
    std::vector<uint8_t> noEnd = good;
    // Only the last byte is missing, the end mark of the remembered list. Everything before it is
    // intact, yet nothing may be restored: a blob is taken whole or not at all.
    noEnd.pop_back();
    for (const auto& blob : {badHeader, cut, serviceless, noEnd, std::vector<uint8_t>{1, 2, 3}}) {
        searchFixture restored(blob);
        EXPECT_EQ(restored.client->size(), 0u);
        EXPECT_TRUE(restored.client->remembered().empty());
    }
}

// A network that the test's clock runs: receiving moves the clock on,
// sending records the time; the address list changes after 30 s.
class scriptedTransport : public discoveryTransport {
public:
    std::vector<std::vector<uint8_t>> localAddresses() override {
        std::vector<std::vector<uint8_t>> list{v4("192.168.77.1", 0)};
        // The second address appears once the clock has passed 30, in the middle of a waiting
        // period, so the discovery can only notice it when it next asks.
        if (clock.load() > 30) list.push_back(v4("10.0.0.1", 0));
        return list;
    }
    bool open(const std::vector<std::vector<uint8_t>>&) override {
        ++opens;
        return true;
    }
    void close() override {}
    bool send(const std::vector<std::string>& messages) override {
        // send runs on the discovery's thread. The test reads these vectors without the lock, but
        // only after finished is set, when that thread is parked in receive and adds nothing more.
        std::lock_guard guard(lock);
        sends.push_back(clock.load());
        lastMessages = messages;
        return true;
    }
    void receive(double seconds, const deliverFunction&) override {
        // The last expected burst is at 59.4, so the first wait after it lands here. Setting
        // finished tells the test that the record is complete; the endless sleep keeps the thread
        // from adding to it until the discovery is torn down.
        if (clock.load() >= 59) {
            finished = true;
            KV::sleep(-1); // until the discovery ends
        }
        // The whole wait passes at once on the scripted clock, so a minute of schedule takes
        // hardly any real time.
        clock.store(clock.load() + seconds);
    }

    std::atomic<double> clock{0};
    std::atomic<int> opens{0};
    std::atomic<bool> finished{false};
    std::mutex lock;
    std::vector<double> sends;
    std::vector<std::string> lastMessages;
};

TEST(SsdpSearchSchedule, TenBurstsAfterOpeningThenOnePerCycle) {
    auto owned = std::make_unique<scriptedTransport>();
    // The reference is taken before the pointer is moved into the options. It is good only while
    // the discovery lives, which is why the checks stand inside the block below.
    scriptedTransport& transport = *owned;
    discovery::options opts;
    opts.transport = std::move(owned);
    // The listener calls are replaced by stubs that return a fixed id and do nothing, so no shared
    // multicast receiver is involved.
    opts.addListener = [](multicastListener) { return uint64_t(1); };
    opts.removeListener = [](uint64_t) {};
    discoveryInit_t renderers;
    renderers.type = rendererType;
    renderers.userAgent = "tamberlyne/2.x UPnP/1.1 DLNADOC/1.50";
    discoveryInit_t openhome;
    openhome.type = "urn:av-openhome-org:service:Playlist:1";
    {
        discovery d({renderers, openhome}, std::move(opts));
        // A limit in real time, for the case that the schedule never gets to its end; the test
        // then fails instead of hanging.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!transport.finished && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(transport.finished);
        // A cycle lasts 19.8 seconds. The first has ten bursts from 0 to 1.8, the second begins at
        // 19.8 with a single one. The address added after 30 is noticed at 39.6, where the next
        // cycle starts: ten bursts again, up to 41.4, then one at 59.4. That makes 22.
        std::vector<double> expected;
        for (int i = 0; i < 10; ++i)
            expected.push_back(i * 0.2);
        expected.push_back(19.8);
        // The address list changed at the end of the second cycle: the sockets
        // reopen and ten bursts follow again.
        for (int i = 0; i < 10; ++i)
            expected.push_back(39.6 + i * 0.2);
        expected.push_back(59.4);
        // Stops the test on a difference, since the loop below indexes sends by the expected
        // length.
        ASSERT_EQ(transport.sends.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(transport.sends[i], expected[i], 1e-6) << i;
        EXPECT_EQ(transport.opens, 2);
        // Each burst carries one message per search, in the order in which the searches were given
        // to the discovery.
        ASSERT_EQ(transport.lastMessages.size(), 2u);
        EXPECT_EQ(transport.lastMessages[0],
                  buildMSearch(rendererType, "tamberlyne/2.x UPnP/1.1 DLNADOC/1.50"));
        EXPECT_NE(transport.lastMessages[1].find("ST: urn:av-openhome-org:service:Playlist:1\r\n"),
                  std::string::npos);
    }
}

TEST(SsdpResolver, QueuedFetchesKeepTheirCap) {
    // The resolver's one worker is held while announcements pile up. The
    // gate outlives the discovery, whose end joins that worker.
    std::mutex gate;
    std::atomic<bool> holding{false};
    discoveryInit_t init;
    init.type = rendererType;
    discovery d({init}, upnptest::offlineOptions());
    // Declared after the discovery, so it unlocks before the discovery is destroyed, on every way
    // out. Otherwise joining the worker, which waits for this gate, would never end.
    std::unique_lock hold(gate);
    static_cast<discoveryHost&>(d).resolverPool().add([&] {
        holding = true;
        std::lock_guard wait(gate);
    });
    // The flood may start only when the worker really sits in the blocking job. Before that it
    // could take fetches off the queue, and the count below would vary.
    while (!holding)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (int i = 0; i < 1000; ++i) {
        const std::string datagram = notify(rendererType, "uuid:queued-" + std::to_string(i),
                                            "http://127.0.0.1:9/d" + std::to_string(i));
        // The sender is the host named in the location, as the search demands, and the loop index
        // serves as a rising arrival time.
        d.deliver(datagram.data(), datagram.size(), v4("127.0.0.1"), i);
    }
    // Two separate limits hold under the same flood: one for the fetches waiting in the queue, one
    // for the devices in the search's table.
    EXPECT_EQ(d.pendingResolves(), pendingResolveLimit);
    EXPECT_EQ(d[0].size(), discoveryDeviceLimit);
    hold.unlock();
}

// ---- inside the namespace ---------------------------------------------------

int groupReceiver() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Port 1900 is also used by the discovery's own receiver in the same namespace, so the address
    // has to be shareable.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(1900);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) return -1;
    ip_mreq membership{};
    ::inet_pton(AF_INET, ssdpGroup, &membership.imr_multiaddr);
    ::inet_pton(AF_INET, "192.168.77.1", &membership.imr_interface);
    if (::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0) return -1;
    return fd;
}

// A datagram that holds `text`, within `seconds`; empty when none came.
std::string receiveContaining(int fd, const std::string& text, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // Larger than the biggest UDP payload over IPv4, so no datagram is cut off.
    char buffer[65536];
    while (std::chrono::steady_clock::now() < until) {
        pollfd watch{fd, POLLIN, 0};
        // Waiting in slices of 200 ms lets the loop look at its deadline even when nothing
        // arrives. A poll broken off by a signal counts as an empty slice.
        if (::poll(&watch, 1, 200) <= 0) continue;
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got > 0 && std::string(buffer, got).find(text) != std::string::npos)
            return std::string(buffer, got);
    }
    return {};
}

// Multicasts one datagram with `from` as its source. The discovery compares that source with the
// host in the LOCATION, so it must be an address of this namespace and fit the message.
void sendToGroup(const std::string& datagram, const char* from = "192.168.77.1") {
    int fd = -1;
    KV::UPnP::openSsdpSocket(fd, v4(from, 0));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(1900);
    ::inet_pton(AF_INET, ssdpGroup, &to.sin_addr);
    ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(fd);
}

void runInNamespace(const char* test) {
    // Runs the test again by its full name inside a private namespace. There
    // insideNetworkNamespace is true and the test goes on to its real body, so the name passed
    // must match the TEST exactly. Where namespaces are refused the test is skipped, not failed.
    const auto result = upnptest::runInNetworkNamespace(test);
    if (result == upnptest::netnsResult::unavailable)
        GTEST_SKIP() << "user and network namespaces are refused here";
    EXPECT_EQ(result, upnptest::netnsResult::passed);
}

TEST(SsdpNamespace, MSearchGoesOutToTheGroup) {
    if (!upnptest::insideNetworkNamespace()) return runInNamespace("SsdpNamespace.MSearchGoesOutToTheGroup");
    // Opened before the discovery starts, so that its first search cannot go by unheard.
    const int fd = groupReceiver();
    ASSERT_GE(fd, 0) << std::strerror(errno);
    discoveryInit_t init;
    init.type = rendererType;
    init.userAgent = "tamberlyne/2.x UPnP/1.1 DLNADOC/1.50";
    discovery d({init});
    const std::string datagram = receiveContaining(fd, "M-SEARCH", 20);
    ::close(fd);
    EXPECT_EQ(datagram,
              "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 2\r\n"
              "ST: urn:schemas-upnp-org:device:MediaRenderer:1\r\n"
              "USER-AGENT: tamberlyne/2.x UPnP/1.1 DLNADOC/1.50\r\n\r\n");
}

// The type is the one the searches ask for, and the service URLs are relative to the place the
// document is fetched from. The friendly name is split over two literals that join to "Namespace
// Room".
const char* descriptionXml =
    "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device>"
    "<deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType><friendlyName>Namespace "
    "Room</friendlyName>"
    "<UDN>uuid:ns-room</UDN><serviceList><service><serviceType>urn:schemas-upnp-org:service:AVTransport:1"
    "</serviceType><serviceId>AVT</serviceId><SCPDURL>/avt.xml</SCPDURL><controlURL>/ctl</controlURL>"
    "<eventSubURL>/evt</eventSubURL></service></serviceList></device></root>";

// The M-SEARCH the discovery sends, with the address it came from; the
// address is empty when none came within `seconds`.
std::vector<uint8_t> searchSender(int fd, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    char buffer[65536];
    while (std::chrono::steady_clock::now() < until) {
        pollfd watch{fd, POLLIN, 0};
        if (::poll(&watch, 1, 200) <= 0) continue;
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t got =
            ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (got > 0 && std::string(buffer, got).starts_with("M-SEARCH")) {
            const auto* p = reinterpret_cast<const uint8_t*>(&from);
            // The same form that v4 gives, ready for sendTo. The port in it is the one the
            // discovery searches from, which is where answers have to be sent.
            return {p, p + sizeof from};
        }
    }
    return {};
}

// Sends straight to one address, as a device answers a search. `to` must hold a complete
// sockaddr_in, so callers check the result of searchSender for emptiness first.
void sendTo(const std::string& datagram, const std::vector<uint8_t>& to, const char* from = "192.168.77.1") {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const auto local = v4(from, 0);
    ::bind(fd, reinterpret_cast<const sockaddr*>(local.data()), sizeof(sockaddr_in));
    ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(to.data()),
             sizeof(sockaddr_in));
    ::close(fd);
}

bool eventually(const std::function<bool()>& done, double seconds = 20) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The condition is asked at least once and then about every 10 ms. It may have effects of its
    // own: the callers below use it to send a notification again while they wait.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Answers are read on the discovery's own sockets and handled on its thread;
// notifications come through the shared receiver and wait their turn on the
// resolver. Each case holds one of the two while the other handles a
// device's later message, then lets the earlier one through: what counts is
// the order in which the datagrams reached the machine.
TEST(SsdpNamespace, AnswersAndByebyesCountInTheOrderTheyArrived) {
    if (!upnptest::insideNetworkNamespace())
        return runInNamespace("SsdpNamespace.AnswersAndByebyesCountInTheOrderTheyArrived");
    const std::string usn = "uuid:ordered::" + std::string(rendererType);
    const std::string location = "http://192.168.77.1:9/d.xml";
    const auto answerOf = [&location](const std::string& who) {
        return "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nLOCATION: " + location +
               "\r\nST: " + rendererType + "\r\nUSN: " + who + "\r\nEXT:\r\n\r\n";
    };
    struct testCase {
        const char* name;
        bool holdAnswers; // else the notifications are held
        bool listed;
    };
    const testCase cases[] = {
        {"an answer, then its byebye read first", true, false},
        {"a byebye, then an answer read first", false, true},
    };
    for (const testCase& c : cases) {
        // A receiver of its own for each case: the searches of the last
        // case's discovery are not this one's.
        const int fd = groupReceiver();
        ASSERT_GE(fd, 0) << std::strerror(errno);
        // Closes the receiver at the end of each case, and also when an ASSERT leaves the function
        // early.
        struct closer {
            int fd;
            ~closer() { ::close(fd); }
        } closeAtEnd{fd};
        // The first datagram holding "uuid:hold" stops its thread until the
        // test lets it go.
        std::atomic<bool> held{false}, release{false};
        discoveryInit_t init;
        init.type = rendererType;
        // Runs on whichever thread handles the datagram, so a "uuid:hold" sent as an answer stops
        // the discovery's thread and one sent as a notification stops the resolver. Once release
        // is set, further copies of it go straight through.
        init.onRawMessage = [&](const char* bytes, std::size_t length, KV::threadPool&) {
            if (std::string_view(bytes, length).find("uuid:hold") == std::string_view::npos) return;
            held = true;
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
        discovery d({init});
        // Declared after the discovery and so destroyed before it. When an ASSERT returns early,
        // the stopped thread is let go first; otherwise the discovery's end would wait for it
        // forever.
        struct letGo {
            std::atomic<bool>& release;
            ~letGo() { release = true; }
        } onExit{release};
        const std::vector<uint8_t> searcher = searchSender(fd, 20);
        ASSERT_FALSE(searcher.empty()) << c.name;
        // Asks for a location still to be resolved, so a device counts as listed here without any
        // description having been fetched.
        const auto listed = [&d](const std::string& who) { return d[0].locationToResolve(who).has_value(); };
        const auto answerNow = [&](const std::string& who) { sendTo(answerOf(who), searcher); };
        const auto notifyNow = [&](const std::string& who, const char* nts) {
            sendToGroup(notify(rendererType, who, location, nts));
        };
        if (c.holdAnswers) {
            answerNow("uuid:hold");
            // Only when the thread is known to be stopped are the answers sent that have to wait
            // behind it.
            ASSERT_TRUE(eventually([&] { return held.load(); })) << c.name;
            answerNow(usn);
            // The "after" devices are markers. Each is sent right behind the message that matters
            // and by the same way, so once the marker is listed, that message has been handled
            // too.
            answerNow("uuid:after-answer");
            // Until the shared receiver has joined the group, notifications
            // are lost: the pair goes again until it is heard. Every byebye
            // arrives after the answer all the same.
            int polls = 0;
            ASSERT_TRUE(eventually([&] {
                // With about 10 ms between polls, every twentieth call sends the pair again,
                // roughly each 200 ms. The first call sends at once.
                if (polls++ % 20 == 0) {
                    notifyNow(usn, "ssdp:byebye");
                    notifyNow("uuid:after-byebye", "ssdp:alive");
                }
                return listed("uuid:after-byebye");
            })) << c.name;
            // Now the older answer for the device is handled, after its byebye. It arrived
            // earlier, so the device must stay unlisted.
            release = true;
            ASSERT_TRUE(eventually([&] { return listed("uuid:after-answer"); })) << c.name;
        } else {
            // The shared receiver may not have joined the group yet: the
            // notification goes again until it is heard.
            int polls = 0;
            ASSERT_TRUE(eventually([&] {
                if (polls++ % 20 == 0) notifyNow("uuid:hold", "ssdp:alive");
                return held.load();
            })) << c.name;
            // No repeats are needed from here on: the held notification has shown that the shared
            // receiver is listening. The byebye waits behind it, while the later answer is handled
            // at once on the other thread.
            notifyNow(usn, "ssdp:byebye");
            notifyNow("uuid:after-byebye", "ssdp:alive");
            answerNow(usn);
            answerNow("uuid:after-answer");
            ASSERT_TRUE(eventually([&] { return listed("uuid:after-answer"); })) << c.name;
            release = true;
            ASSERT_TRUE(eventually([&] { return listed("uuid:after-byebye"); })) << c.name;
        }
        EXPECT_EQ(listed(usn), c.listed) << c.name;
    }
}

TEST(SsdpNamespace, AnnouncementsAreFetchedOnlyFromTheirSender) {
    if (!upnptest::insideNetworkNamespace())
        return runInNamespace("SsdpNamespace.AnnouncementsAreFetchedOnlyFromTheirSender");
    // Gives the loopback interface a second address, so that a second server can run on a host
    // that differs from the sender's.
    ASSERT_EQ(upnptest::runProgram({"ip", "addr", "add", "192.168.77.2/24", "dev", "lo"}), 0);
    kvtest::tempFolder folder;
    {
        // The unnamed stream is closed at the end of this statement and the other one at the end
        // of the block, so both files are fully written before a server hands them out.
        std::ofstream(folder / "desc.xml") << descriptionXml;
        std::ofstream big(folder / "big.xml");
        big << "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device><x>";
        // 2 << 20 is 2,097,152 characters, which makes a well-formed document of more than 2 MiB
        // that names no device. The test expects it to be asked for and to add nothing to the
        // table.
        big << std::string(2 << 20, 'x') << "</x></device></root>";
    }
    const auto route = [&folder](const char* file) {
        return "[{'file': '" + (folder / file) + "', 'headers': ['Content-Type: text/xml']}]";
    };
    kvtest::httpStub device(folder.path(),
                            "{'/desc.xml': " + route("desc.xml") + ", '/big.xml': " + route("big.xml") +
                                ", '*': " + route("desc.xml") + "}",
                            "192.168.77.1");
    // This server would give a perfectly good description for any path. An empty request list at
    // the end therefore shows that the discovery never asked it.
    kvtest::httpStub third(folder.path(), "{'*': " + route("desc.xml") + "}", "192.168.77.2");

    // Declared before the discovery, whose threads count into it through onChange, so that it
    // outlives them.
    std::atomic<int> changes{0};
    discoveryInit_t init;
    init.type = rendererType;
    init.onChange = [&changes] { ++changes; };
    discovery d({init});
    // The two that must not become devices are announced ahead of the good one, so that its
    // appearance does not simply mean they have yet to be looked at.
    sendToGroup(notify(rendererType, "uuid:third", third.url("/desc.xml")));
    sendToGroup(notify(rendererType, "uuid:big", device.url("/big.xml")));
    sendToGroup(notify(rendererType, "uuid:ns-room", device.url("/desc.xml")));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (d[0].getDevices().empty() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Datagrams may be sent before the receiver joined; announce again.
        sendToGroup(notify(rendererType, "uuid:third", third.url("/desc.xml")));
        sendToGroup(notify(rendererType, "uuid:big", device.url("/big.xml")));
        sendToGroup(notify(rendererType, "uuid:ns-room", device.url("/desc.xml")));
    }
    const deviceMap devices = d[0].getDevices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices.begin()->first, "uuid:ns-room");
    EXPECT_EQ(devices.begin()->second->getField("friendlyName"), "Namespace Room");
    EXPECT_TRUE(third.requests().empty());
    bool bigAsked = false;
    for (const auto& request : device.requests())
        bigAsked |= request.requestLine().find("/big.xml") != std::string::npos;
    EXPECT_TRUE(bigAsked);

    // Read just before the byebye, so that the last check sees only a change reported after it.
    const int before = changes;
    sendToGroup(notify(rendererType, "uuid:ns-room", device.url("/desc.xml"), "ssdp:byebye"));
    // Uses the same deadline as the first wait: the 30 seconds cover both the appearance and the
    // departure.
    while (!d[0].getDevices().empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(d[0].getDevices().empty());
    EXPECT_GT(changes, before);
}

} // namespace

namespace {

// An SSDP client of another implementation: prints the search target and user
// agent of every M-SEARCH it hears on lo.
constexpr const char* ssdpBrowser = R"(
import gi, sys
gi.require_version('GSSDP', '1.6')
from gi.repository import GSSDP, GLib
client = GSSDP.Client.new_full('lo', None, 0, GSSDP.UDAVersion.VERSION_1_0)
loop = GLib.MainLoop()
def received(client, ip, port, kind, headers):
    if kind == 0:
        print('SEARCH', ip, headers.get_one('ST'), '|', headers.get_one('USER-AGENT'), flush=True)
client.connect('message-received', received)
print('READY', flush=True)
GLib.timeout_add_seconds(60, loop.quit)
loop.run()
)";

TEST(SsdpNamespace, AnotherSsdpStackHearsTheSearch) {
    if (!upnptest::insideNetworkNamespace()) {
        // Asked outside the namespace, before it is set up: without the Python bindings there is
        // nothing to compare with, and the test is skipped.
        if (upnptest::runProgram(
                {"/usr/bin/python3", "-c",
                 "import gi; gi.require_version('GSSDP', '1.6'); from gi.repository import GSSDP"}) != 0)
            GTEST_SKIP() << "python3-gi with GSSDP 1.6 is not installed";
        return runInNamespace("SsdpNamespace.AnotherSsdpStackHearsTheSearch");
    }
    kvtest::tempFolder folder;
    std::ofstream(folder / "browser.py") << ssdpBrowser;
    kvtest::childProcess browser({"/usr/bin/python3", folder / "browser.py"}, folder / "browser.out");
    // READY is printed after the handler is connected, so no search sent from here on is missed.
    ASSERT_TRUE(browser.waitForOutput("READY", 30)) << browser.output();
    discoveryInit_t init;
    init.type = rendererType;
    init.userAgent = "tamberlyne/2.x UPnP/1.1 DLNADOC/1.50";
    discovery d({init});
    // The script prints its fields with spaces between them, which gives "type | agent" on one
    // line. Finding that text means another stack has parsed both headers out of the M-SEARCH.
    EXPECT_TRUE(browser.waitForOutput(
        "urn:schemas-upnp-org:device:MediaRenderer:1 | tamberlyne/2.x UPnP/1.1 DLNADOC/1.50", 20))
        << browser.output();
}

} // namespace
