// Reading SSDP datagrams: the bytes are never looked at past `length`, and
// every limit is checked before a line is kept.
#include "plugins/upnp/upnplib/ssdp_message.h"

#include "foundation/kv/exceptions.h"
#include "foundation/kv/net/net_socket.h"
#include "foundation/kv/net/url.h"
#include "plugins/upnp/upnplib/local_addresses.h"

#include <arpa/inet.h>
#include <bit>
#include <cstring>
#include <ifaddrs.h>
#include <limits>
#include <netinet/in.h>

namespace KV::UPnP {

namespace {

// Works on plain ASCII whatever the locale, so bytes above 0x7F come back unchanged.
char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Says nothing about what follows the prefix, so callers check the next character themselves:
// header() wants a ':' there and parseMaxAge() an '='.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lowerAscii(text[i]) != lowerAscii(prefix[i])) return false;
    return true;
}

// The casts matter where char is signed: without them a byte such as 0xE9 would be negative,
// compare below 0x20 and be cut off as if it were a blank.
std::string_view trim(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20)
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20)
        text.remove_suffix(1);
    return text;
}

// Blanks at the end stay, so a header value keeps any that the sender put before its CR LF.
std::string_view skipBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    return text;
}

// Empty fields are kept and the result has at least one entry: "a:" gives "a" and "", and an empty
// text gives one empty field. typeMatches relies on this when it calls back().
std::vector<std::string_view> splitFields(std::string_view text) {
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t colon = text.find(':');
        fields.push_back(text.substr(0, colon));
        if (colon == std::string_view::npos) return fields;
        text.remove_prefix(colon + 1);
    }
}

// A decimal 32-bit number, nothing else.
std::optional<uint32_t> parseVersion(std::string_view text) {
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Testing after each digit keeps value below 2^32 before the next multiplication, so the
        // 64-bit sum cannot wrap however long the text is. 4294967295 passes, 4294967296 does not.
        if (value > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

bool hasControlBytes(std::string_view line) {
    for (char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return true;
    }
    return false;
}

} // namespace

std::optional<std::string_view> ssdpMessage::header(std::string_view name) const {
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        // The strict size test makes line[name.size()] a valid index. Demanding the colon right
        // there keeps a lookup of "ST" from matching a longer name that begins with it, and also
        // means that "ST : x" is not found.
        if (line.size() > name.size() && startsWithNoCase(line, name) && line[name.size()] == ':')
            return skipBlanks(line.substr(name.size() + 1));
    }
    return std::nullopt;
}

ssdpMessage splitSsdpMessage(const char* bytes, std::size_t length) {
    ssdpMessage message;
    if (length > ssdpMessageLimit) return message;
    std::string_view rest(bytes, length);
    // A blank line is stored as an empty entry and does not end the split: "A\r\n\r\n" gives "A"
    // and "".
    while (!rest.empty()) {
        const std::size_t end = rest.find("\r\n");
        const std::string_view line = rest.substr(0, end);
        // A line over the limit, or one carrying control bytes (a NUL, a lone
        // CR or LF), makes the whole datagram unreadable: such bytes in a USN
        // or LOCATION would reach the device table and its saved state.
        if (line.size() > ssdpLineLimit || hasControlBytes(line)) {
            // Lines accepted earlier go as well, so a caller never sees half a message; kind is
            // still `other` at this point.
            message.lines.clear();
            return message;
        }
        message.lines.push_back(line);
        // Without a closing CR LF the rest was the last line. Going on would compute npos + 2,
        // which wraps to 1, and read the same bytes again from their second character.
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 2);
    }
    // A zero length gets here with no lines, and lines[0] below needs one.
    if (message.lines.empty()) return message;
    if (message.lines[0] == "NOTIFY * HTTP/1.1")
        message.kind = ssdpMessage::notify;
    else if (message.lines[0] == "HTTP/1.1 200 OK")
        message.kind = ssdpMessage::answer;
    return message;
}

uint64_t parseMaxAge(std::string_view value) {
    // Stays empty until a max-age part has been read, and each later one overwrites it:
    // "max-age=5, max-age=60" gives 60. A malformed part throws at once, even if a good one
    // follows.
    std::optional<uint64_t> result;
    while (true) {
        const std::size_t comma = value.find(',');
        const std::string_view part = trim(value.substr(0, comma));
        if (startsWithNoCase(part, "max-age")) {
            // 7 is the length of "max-age". Something like "max-age-x=5" leaves "-x=5", which does
            // not begin with '=', and is passed over as another directive.
            std::string_view rest = skipBlanks(part.substr(7));
            if (!rest.empty() && rest.front() == '=') {
                rest = skipBlanks(rest.substr(1));
                if (rest.empty()) throw invalid_input("max-age without a value");
                uint64_t number = 0;
                for (char c : rest) {
                    if (c < '0' || c > '9') throw invalid_input("max-age is not a number");
                    const unsigned digit = static_cast<unsigned>(c - '0');
                    // Checked before multiplying, since a wrapped result could look valid. With
                    // number at 1844674407370955161 a digit of 5 still fits and gives the largest
                    // 64-bit value; a 6 throws.
                    if (number > (std::numeric_limits<uint64_t>::max() - digit) / 10)
                        throw invalid_input("max-age out of range");
                    number = number * 10 + digit;
                }
                result = number;
            }
        }
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    // Zero is tested on the final result, so "max-age=0, max-age=60" is accepted.
    if (!result || *result == 0) throw invalid_input("no usable max-age");
    return *result;
}

bool typeMatches(std::string_view offered, std::string_view wanted) {
    // Equal texts match even when the last field is no number, which the version comparison below
    // would refuse.
    if (offered == wanted) return true;
    const auto a = splitFields(offered);
    const auto b = splitFields(wanted);
    if (a.size() != b.size()) return false;
    // The bound i + 1 leaves out the last field, which holds the version. So "x:3" serves a wanted
    // "x:1", while "x:1" does not serve "x:2".
    for (std::size_t i = 0; i + 1 < a.size(); ++i)
        if (a[i] != b[i]) return false;
    if (b.back() == "*") return true;
    const auto offeredVersion = parseVersion(a.back());
    const auto wantedVersion = parseVersion(b.back());
    return offeredVersion && wantedVersion && *offeredVersion >= *wantedVersion;
}

std::string buildMSearch(const std::string& searchTarget, const std::string& userAgent) {
    // HOST spells out the values of ssdpGroup and ssdpPort, so a change to those constants has to
    // be made here too. The quotes are part of the MAN value.
    std::string text = "M-SEARCH * HTTP/1.1\r\n"
                       "HOST: 239.255.255.250:1900\r\n"
                       "MAN: \"ssdp:discover\"\r\n"
                       "MX: 2\r\n";
    text += "ST: " + (searchTarget.empty() ? std::string("ssdp:all") : searchTarget) + "\r\n";
    text += "USER-AGENT: " + (userAgent.empty() ? std::string(defaultSsdpUserAgent) : userAgent) + "\r\n";
    // The empty line ends the header block; a request without it is incomplete.
    text += "\r\n";
    return text;
}

std::vector<localNetwork> listLocalNetworks() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) throw network_error();
    std::vector<localNetwork> out;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // getifaddrs may list an interface without an address, so the pointer is tested before its
        // family is read.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_netmask) continue;
        localNetwork network;
        const auto* bytes = reinterpret_cast<const uint8_t*>(entry->ifa_addr);
        // Copies the whole sockaddr_in, the form insideNetworks expects. The copy also has to
        // outlive the list, which is freed before the return.
        network.address.assign(bytes, bytes + sizeof(sockaddr_in));
        const auto* mask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask);
        network.prefix = static_cast<unsigned>(std::popcount(static_cast<uint32_t>(mask->sin_addr.s_addr)));
        out.push_back(std::move(network));
    }
    ::freeifaddrs(list);
    return out;
}

bool insideNetworks(const std::vector<uint8_t>& address, const std::vector<localNetwork>& networks) {
    const auto ipv4 = [](const std::vector<uint8_t>& block, uint32_t& out) {
        if (block.size() != sizeof(sockaddr_in)) return false;
        sockaddr_in in;
        // Copied rather than cast, because the vector's bytes carry no promise of being aligned
        // for a sockaddr_in.
        std::memcpy(&in, block.data(), sizeof in);
        if (in.sin_family != AF_INET) return false;
        out = ntohl(in.sin_addr.s_addr);
        return true;
    };
    uint32_t host = 0;
    if (!ipv4(address, host)) return false;
    for (const localNetwork& network : networks) {
        uint32_t local = 0;
        // An entry that is not IPv4 or has an impossible prefix is passed over without ending the
        // search; a prefix above 32 would make the shift below wrap.
        if (!ipv4(network.address, local) || network.prefix > 32) continue;
        // Shifting a 32-bit value by 32 is undefined, hence the separate case for prefix 0, whose
        // zero mask matches every IPv4 host. Prefix 24 shifts by 8 and gives 0xFFFFFF00.
        const uint32_t mask = network.prefix == 0 ? 0 : ~uint32_t(0) << (32 - network.prefix);
        if ((host & mask) == (local & mask)) return true;
    }
    return false;
}

bool isAcceptedSsdpSender(const std::vector<uint8_t>& sender) {
    return isLanAddress(sender, lanLoopbackNet);
}

bool locationMatchesSender(const std::string& location, const std::vector<uint8_t>& sender) {
    urlParts parts;
    try {
        // A malformed URL counts as a mismatch whether parseUrl returns false or throws
        // invalid_input. The port plays no part in the comparison.
        if (!parseUrl(location, {}, parts)) return false;
        if (parts.scheme != "http" && parts.scheme != "https") return false;
        return parts.host == splitHostPort(sender).first;
    } catch (const invalid_input&) {
        return false;
    }
}

} // namespace KV::UPnP
