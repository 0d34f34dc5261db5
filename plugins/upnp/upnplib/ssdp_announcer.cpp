// The hosted device's SSDP side: alive bursts at start and every 30 seconds,
// one byebye burst when it stops, and answers to M-SEARCH requests of
// control points on the shared multicast receiver's thread.
#include "plugins/upnp/upnplib/hosted_device.h"

#include "foundation/kv/abort.h"
#include "foundation/kv/exceptions.h"
#include "foundation/kv/net/net_socket.h"
#include "foundation/kv/text.h"
#include "plugins/upnp/upnplib/discovery.h"
#include "plugins/upnp/upnplib/local_addresses.h"
#include "plugins/upnp/upnplib/ssdp_message.h"

#include <arpa/inet.h>
#include <bit>
#include <cstring>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace KV::UPnP {

namespace {

// Counts bursts that went out; discoveryProc does not count failed ones.
constexpr unsigned startBursts = 6;
constexpr double startPause = 0.2;
constexpr double alivePause = 30.0;
// The number of sender addresses withinSearchRate remembers at one time.
constexpr std::size_t searchTableLimit = 1024;

// The casts to unsigned char are needed because std::tolower is undefined for negative values,
// which bytes from the network above 127 can give as plain char.
bool startsWithNoCase(std::string_view line, std::string_view prefix) {
    if (line.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && startsWithNoCase(a, b);
}

std::string_view dropLeadingBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    return text;
}

// Writes to out only when it returns true. The block must be exactly one sockaddr_in, so IPv6
// senders are turned away here.
bool ipv4(const std::vector<uint8_t>& address, in_addr& out) {
    if (address.size() != sizeof(sockaddr_in)) return false;
    sockaddr_in in;
    std::memcpy(&in, address.data(), sizeof in);
    if (in.sin_family != AF_INET) return false;
    out = in.sin_addr;
    return true;
}

// Ports are left out of the comparison; a block that is not IPv4 equals nothing, not even itself.
bool sameHost(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    in_addr x{}, y{};
    return ipv4(a, x) && ipv4(b, y) && x.s_addr == y.s_addr;
}

bool sendToGroup(const std::vector<uint8_t>& local, const std::vector<std::string>& messages) {
    // openSsdpSocket gets the variable by reference and may have stored a socket before it throws;
    // -1 tells the handler that there is nothing to close.
    int socket = -1;
    try {
        openSsdpSocket(socket, local);
    } catch (const network_error&) {
        if (socket != -1) ::close(socket);
        return false;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(ssdpPort);
    ::inet_pton(AF_INET, ssdpGroup, &to.sin_addr);
    // The &= does not short-circuit, so one failed message does not keep the rest from going out.
    // A message sent only in part counts as failed.
    bool all = true;
    for (const std::string& message : messages)
        all &= ::sendto(socket, message.data(), message.size(), MSG_NOSIGNAL,
                        reinterpret_cast<const sockaddr*>(&to),
                        sizeof to) == static_cast<ssize_t>(message.size());
    ::close(socket);
    return all;
}

} // namespace

bool isAnsweredSearchSender(const std::vector<uint8_t>& sender, const std::vector<localNetwork>& networks) {
    in_addr from{};
    if (!ipv4(sender, from)) return false;
    if ((ntohl(from.s_addr) >> 24) == 127) return true;
    return insideNetworks(sender, networks);
}

// The names come from fixed tables because HTTP dates are English, whereas strftime would follow
// the locale. Time 0 gives "Thu, 01 Jan 1970 00:00:00 GMT".
std::string formatHttpDate(std::time_t time) {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm parts{};
    ::gmtime_r(&time, &parts);
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[parts.tm_wday],
                  parts.tm_mday, months[parts.tm_mon], parts.tm_year + 1900, parts.tm_hour, parts.tm_min,
                  parts.tm_sec);
    return text;
}

// The text nt goes out as NT in notifications and as ST in answers. LOCATION takes its port from
// local, so callers must have put the listening port in; byebye has no LOCATION.
std::string device::formatSsdpMessage(ssdpKind kind, const std::vector<uint8_t>& local, const std::string& nt,
                                      const std::string& usn) {
    const std::string location = "http://" + addressToString(local) + "/device.xml";
    std::string text;
    const auto line = [&text](const std::string& content) { text += content + "\r\n"; };
    switch (kind) {
    case ssdpKind::alive:
        line("NOTIFY * HTTP/1.1");
        line("HOST: 239.255.255.250:1900");
        line("LOCATION: " + location);
        line("CACHE-CONTROL: max-age=1800");
        line("SERVER: " + token_);
        line("USN: " + usn);
        line("NT: " + nt);
        line("NTS: ssdp:alive");
        break;
    case ssdpKind::byebye:
        line("NOTIFY * HTTP/1.1");
        line("HOST: 239.255.255.250:1900");
        line("SERVER: " + token_);
        line("USN: " + usn);
        line("NT: " + nt);
        line("NTS: ssdp:byebye");
        break;
    case ssdpKind::answer:
        line("HTTP/1.1 200 OK");
        line("LOCATION: " + location);
        line("CACHE-CONTROL: max-age=1800");
        line("SERVER: " + token_);
        line("USN: " + usn);
        line("EXT:");
        line("ST: " + nt);
        line("DATE: " + formatHttpDate(std::time(nullptr)));
        break;
    }
    // The empty line ends the header block; the messages have no body.
    line("");
    return text;
}

// Used by both announce and answerSearch, so what a search can find is the same set as what is
// announced. A service of type T on a device with the UDN U gives the pair (T, "U::T").
std::vector<std::pair<std::string, std::string>> device::ssdpPairs() {
    std::vector<std::pair<std::string, std::string>> pairs = announcements_;
    const std::size_t count = serviceCount();
    for (std::size_t index = 0; index < count; ++index) {
        const std::string& type = getService(index).serviceType();
        pairs.emplace_back(type, udn_ + "::" + type);
    }
    return pairs;
}

bool device::announce(ssdpKind kind) {
    std::vector<std::vector<uint8_t>> addresses;
    if (isAnyAddress(bound_)) {
        if (hooks.addresses) {
            addresses = hooks.addresses();
        } else {
            addresses = listSsdpAddresses();
        }
        for (auto& address : addresses)
            setAddressPort(address, addressPort(bound_));
    } else {
        addresses.push_back(bound_);
    }
    const auto pairs = ssdpPairs();
    bool any = false;
    for (const auto& local : addresses) {
        std::vector<std::string> messages;
        for (const auto& [nt, usn] : pairs)
            messages.push_back(formatSsdpMessage(kind, local, nt, usn));
        // Every address is tried even after one has succeeded; the result is true when at least
        // one burst went out whole.
        any |= hooks.send ? hooks.send(local, messages) : sendToGroup(local, messages);
    }
    return any;
}

void device::discoveryProc() {
    // Set before the listener is added, because onSearch reads it on the receiver's thread as soon
    // as searches arrive.
    bound_ = listenAddress();
    in_addr unused{};
    if (!ipv4(bound_, unused)) throw invalid_input();
    const auto add = hooks.addListener ? hooks.addListener : addMulticastListener;
    const auto remove = hooks.removeListener ? hooks.removeListener : removeMulticastListener;
    // The wait is the way out of the endless loop below: the default KV::sleep throws on an abort,
    // and unwinding then runs the farewell.
    const auto wait = hooks.wait ? hooks.wait : [](double seconds) { KV::sleep(seconds); };
    const uint64_t handle = add(
        [this](int socket, const char* bytes, std::size_t length, const std::vector<uint8_t>& sender,
               const datagramArrival& arrival) { onSearch(socket, bytes, length, sender, arrival.local); });
    // Leaving by any path says byebye first, then leaves the receiver.
    struct farewell {
        device& self;
        // A reference to the local variable above, so the guard must be declared after it in order
        // to be destroyed before it.
        const std::function<void(uint64_t)>& remove;
        uint64_t handle;
        ~farewell() {
            // An exception leaving a destructor during unwinding would end the program, so it
            // stops here and the listener, whose callback holds this device, is still removed.
            try {
                self.announce(ssdpKind::byebye);
            } catch (const std::exception&) {
                // The device goes either way; nothing is left to tell.
            }
            remove(handle);
        }
    } goodbye{*this, remove, handle};
    for (unsigned sent = 0;;) {
        // Only successful bursts count: while no network is up, it tries again every 0.2 seconds
        // until six have gone out. When all succeed they leave at 0, 0.2 and so on up to 1.0
        // seconds, and the sixth breaks out without the short pause.
        if (announce(ssdpKind::alive) && ++sent == startBursts) break;
        wait(startPause);
    }
    for (;;) {
        wait(alivePause);
        announce(ssdpKind::alive);
    }
}

bool device::withinSearchRate(const std::vector<uint8_t>& sender) {
    const double now = hooks.clock ? hooks.clock() : monotonicSeconds();
    // The host text without the port, so a sender cannot gain a fresh allowance by changing its
    // source port.
    const std::string key = splitHostPort(sender).first;
    std::lock_guard guard(searchLock_);
    // Old entries are swept out only when the table is full; those whose one-second window has
    // passed go.
    if (recentSearches_.size() >= searchTableLimit)
        for (auto it = recentSearches_.begin(); it != recentSearches_.end();)
            it = now - it->second.first >= 1.0 ? recentSearches_.erase(it) : std::next(it);
    // Still full after the sweep: every search is refused, also from senders already in the table,
    // until windows run out.
    if (recentSearches_.size() >= searchTableLimit) return false;
    auto& [start, count] = recentSearches_[key];
    // A new entry starts with count 0 and so opens its window here. The window runs from its first
    // search, not from the latest one.
    if (count == 0 || now - start >= 1.0) {
        start = now;
        count = 0;
    }
    if (count >= searchesPerSecond) return false;
    ++count;
    return true;
}

void device::onSearch(int socket, const char* bytes, std::size_t length, const std::vector<uint8_t>& sender,
                      const std::vector<uint8_t>& arrivedAt) {
    static constexpr std::string_view searchLine = "M-SEARCH * HTTP/1.1\r\n";
    // The cheap test comes first, so that other datagrams on the group cost no route lookup or
    // network listing.
    if (length < searchLine.size() || std::string_view(bytes, searchLine.size()) != searchLine) return;
    // The answer names the address the search came to, so that the control
    // point reaches the device on the network it searched; without it, the
    // one the routing reaches the sender by.
    std::vector<uint8_t> local = arrivedAt;
    if (local.size() != sizeof(sockaddr_in)) {
        try {
            local = localAddressTowards(sender);
        } catch (const network_error&) {
            return; // no route back: nothing to answer by
        }
    }
    // Puts the device's listening port in place of the datagram's, both for the comparison below
    // and for the LOCATION in the answer.
    setAddressPort(local, addressPort(bound_));
    // A device bound to one address stays silent on searches that came to another.
    if (!isAnyAddress(bound_) && local != bound_) return;
    std::vector<localNetwork> receiving;
    // Only networks of the adapter the search came to are kept, so a sender that belongs to a
    // different network of this machine gets no answer.
    for (localNetwork& network : hooks.networks ? hooks.networks() : listLocalNetworks())
        if (sameHost(network.address, local)) receiving.push_back(std::move(network));
    // The rate test comes last because it records the sender; one refused by the network test
    // takes no place in the table.
    if (!isAnsweredSearchSender(sender, receiving) || !withinSearchRate(sender)) return;
    answerSearch(socket, bytes, length, sender, local);
}

void device::answerSearch(int socket, const char* bytes, std::size_t length,
                          const std::vector<uint8_t>& sender, const std::vector<uint8_t>& local) {
    const std::string_view datagram(bytes, length);
    // The pieces are views into the caller's buffer and hold only during this call.
    std::vector<std::string_view> lines;
    // With <= a trailing line break yields one more, empty line. After the last line start is the
    // size plus 2, which ends the loop.
    for (std::size_t start = 0; start <= datagram.size();) {
        std::size_t end = datagram.find("\r\n", start);
        if (end == std::string_view::npos) end = datagram.size();
        lines.push_back(datagram.substr(start, end - start));
        start = end + 2;
    }
    if (lines.empty() || lines[0] != "M-SEARCH * HTTP/1.1") return;
    std::string_view st;
    bool haveSt = false;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // MX is read and not used: answers go out at once.
        if (startsWithNoCase(lines[i], "ST:")) {
            // If several ST lines are present, the last one decides.
            st = dropLeadingBlanks(lines[i].substr(3));
            haveSt = true;
        }
    }
    if (!haveSt) return;
    const bool all = equalsNoCase(st, "ssdp:all");
    for (const auto& [nt, usn] : ssdpPairs()) {
        // Each matching pair gets a datagram of its own, sent straight to the searcher instead of
        // to the group.
        if (!all && !wildcardMatch(nt, st)) continue;
        const std::string answer = formatSsdpMessage(ssdpKind::answer, local, nt, usn);
        ::sendto(socket, answer.data(), answer.size(), MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(sender.data()), static_cast<socklen_t>(sender.size()));
    }
}

} // namespace KV::UPnP
