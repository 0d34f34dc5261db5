/*
 * Fetches the XML description of another UPnP device and turns it into flat records of fields and
 * services. The path starts at fetchDescription, whose root element goes to listDevices; that
 * reads one record per device, resolves URLs against the description's own and drops services that
 * point to another server. The lookups of deviceInfo and describeDevice then work on those records
 * without touching the network. Beside this path stand helpers for service state variables, for
 * matching protocol information and for the OpenHome playlist. Nothing is kept between calls, and
 * unusable input is mostly reported as KV::invalid_input.
 */
#include "plugins/upnp/upnplib/description.h"

#include "foundation/kv/net/file_http.h"
#include "foundation/kv/net/url.h"
#include "foundation/kv/stream.h"
#include "foundation/kv/text.h"
#include "foundation/kv/xml_node.h"
#include "foundation/zcl/debug_text.h"
#include "plugins/upnp/upnplib/http_client.h"
#include "plugins/upnp/upnplib/media_type.h"

#include <limits>

namespace KV::UPnP {

namespace {

// Empty text, signs and spaces all fail, so callers can convert the text to a number without
// further checks of its characters.
bool allDigits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// An absolute URL for a description value: one with "://" stays; anything
// else resolves against the description URL. Empty when missing or when it
// cannot.
std::string resolveAgainst(const std::string& base, const std::string& value) {
    if (value.empty()) return {};
    if (value.find("://") != std::string::npos) return value;
    try {
        return KV::resolveUrl(base, value);
    } catch (const KV::invalid_input&) {
        // A bad optional URL becomes an empty one, so it does not cost the caller the whole
        // service.
        return {};
    }
}

// Changes A to Z alone, so the result depends on no locale and the bytes of UTF-8 characters stay
// as they are.
std::string lowerASCII(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// Host (any case) and port of a URL, empty when it does not parse.
std::string serverOf(const std::string& url) {
    KV::urlParts parts;
    try {
        if (!KV::parseUrl(url, {}, parts)) return {};
    } catch (const KV::invalid_input&) {
        return {};
    }
    // Host names ignore case, so both sides of a comparison are brought to lower case here: host
    // "TV" with port 8200 gives "tv:8200".
    return lowerASCII(parts.host) + ":" + parts.port;
}

// Picks the icon with the highest score, which is its area plus a bonus of 1000000 for PNG. A
// 48x48 PNG scores 2304 + 1000000 = 1002304 and beats a 120x120 JPEG with 14400. On equal scores
// the earlier icon stays.
std::optional<std::string> chooseIcon(const xmlElement& device, const std::string& url) {
    try {
        xmlElement list;
        if (!device.findChild(deviceNamespace, "iconList", list)) return std::nullopt;
        std::optional<xmlElement> best;
        uint64_t bestScore = 0;
        for (const xmlElement& icon : list.children(deviceNamespace, "icon")) {
            const std::string width = icon.child(deviceNamespace, "width").text();
            const std::string height = icon.child(deviceNamespace, "height").text();
            // One icon with an unusable size gives up the whole choice. Nine digits at most keep
            // the product below 10^18, so neither it nor the bonus can overflow 64 bits.
            if (!allDigits(width) || !allDigits(height) || width.size() > 9 || height.size() > 9)
                return std::nullopt;
            uint64_t score = std::stoull(width) * std::stoull(height);
            if (KV::mediaTypeIn(icon.childTextOrEmpty(deviceNamespace, "mimetype"), "image/png"))
                score += 1000000;
            // The test of best lets the first icon in even with a score of 0.
            if (!best || score > bestScore) {
                best = icon;
                bestScore = score;
            }
        }
        if (!best) return std::nullopt;
        const std::string iconURL = best->child(deviceNamespace, "url").text();
        // Only a path from the server's root is resolved here. Another relative value is stored as
        // it is and becomes absolute in getFieldURL.
        if (!iconURL.empty() && iconURL.front() == '/' && iconURL.find("://") == std::string::npos)
            return KV::resolveUrl(url, iconURL);
        return iconURL;
    } catch (const KV::invalid_input&) {
        return std::nullopt;
    }
}

// The control URL and the service type are required, and a failure to get them passes to the
// caller. The other two URLs go through resolveAgainst and may end up empty.
serviceInfo readService(const xmlElement& service, const std::string& url) {
    serviceInfo info;
    info.SCPDURL = resolveAgainst(url, service.childTextOrEmpty(deviceNamespace, "SCPDURL"));
    const std::string control = service.child(deviceNamespace, "controlURL").text();
    if (control.find("://") != std::string::npos) {
        info.controlURL = control;
    } else {
        // Calls resolveUrl directly, not through resolveAgainst, so that a control URL that cannot
        // be resolved raises an error instead of turning empty.
        info.controlURL = KV::resolveUrl(url, control);
    }
    info.eventSubURL = resolveAgainst(url, service.childTextOrEmpty(deviceNamespace, "eventSubURL"));
    info.serviceType = service.child(deviceNamespace, "serviceType").text();
    return info;
}

deviceInfo readDevice(const xmlElement& device, const std::string& url) {
    deviceInfo info;
    info.descriptionURL = url;
    for (auto& [name, text] : device.fields(true)) {
        // An empty element is stored like a missing one; getField returns an empty string for
        // both.
        if (text.empty()) continue;
        // emplace keeps the first value when an element name occurs twice.
        info.fields.emplace(name, std::move(text));
    }
    // Assigned rather than emplaced, so the chosen icon wins over an element that happens to be
    // called deviceIcon.
    if (const auto icon = chooseIcon(device, url)) info.fields["deviceIcon"] = *icon;
    xmlElement list;
    if (device.findChild(deviceNamespace, "serviceList", list)) {
        for (const xmlElement& service : list.children(deviceNamespace, "service")) {
            serviceInfo record = readService(service, url);
            // Tested after the URLs were resolved, because relative ones have no host to compare
            // before that.
            if (!onDescriptionServer(record, url)) {
                zcl::send_debug_text(("UPnP: service " + record.serviceType + " of " + url +
                                      " is left out: its URLs lead to another server")
                                         .c_str());
                continue;
            }
            info.services.push_back(std::move(record));
        }
    }
    return info;
}

} // namespace

// A description must not make the player send requests to any address it
// names.
bool onDescriptionServer(const serviceInfo& service, const std::string& url) {
    const std::string own = serverOf(url);
    // Without a known server of its own the description vouches for nothing, so the service fails
    // even when its URLs are all empty.
    if (own.empty()) return false;
    for (const std::string* target : {&service.controlURL, &service.eventSubURL, &service.SCPDURL}) {
        if (target->empty()) continue;
        // Compares text, without a name lookup. With the description on host tv, port 8200, a
        // control URL on port 9000 fails, and so does one that names the same machine by its IP
        // address.
        if (serverOf(*target) != own) return false;
    }
    return true;
}

std::string deviceInfo::getField(const std::string& name) const {
    const auto found = fields.find(name);
    return found == fields.end() ? std::string() : found->second;
}

std::string deviceInfo::getFieldURL(const std::string& name) const {
    const std::string value = getField(name);
    if (value.empty()) return {};
    if (value.find("://") != std::string::npos) return value;
    // Throws KV::invalid_input when the value does not resolve; describeDevice catches that for
    // its rows.
    return KV::resolveUrl(descriptionURL, value);
}

// The pointer leads into services, so it is valid only while this record lives and its list is
// unchanged.
const serviceInfo* deviceInfo::findService(const std::string& pattern) const {
    for (const serviceInfo& service : services)
        if (wildcardMatch(service.serviceType, pattern)) return &service;
    return nullptr;
}

std::string deviceInfo::host() const {
    KV::urlParts parts;
    try {
        if (!KV::parseUrl(descriptionURL, {}, parts)) return {};
    } catch (const KV::invalid_input&) {
        return {};
    }
    return parts.host;
}

std::string deviceInfo::hostAndPort() const {
    KV::urlParts parts;
    try {
        if (!KV::parseUrl(descriptionURL, {}, parts)) return {};
    } catch (const KV::invalid_input&) {
        return {};
    }
    return parts.hostAndPort();
}

xmlElement fetchDescription(const std::string& url) {
    KV::fileHttp file;
    useClientOptions(file.request());
    file.openAtOffset(url, 0, "GET");
    std::string type;
    file.getHeader(type, "content-type");
    // Checked before the body is read, so a reply of another type is not downloaded as text or
    // parsed.
    if (!KV::mediaTypeIn(type, "application/xml;text/xml")) return {};
    // Asks for one byte above the limit to tell a full document from one that is too long: 1048576
    // bytes pass, while 1048577 read means there was too much.
    const std::string text = KV::readText(file, descriptionLimit + 1);
    if (text.size() > descriptionLimit) throw KV::invalid_input("description too large: " + url);
    const xmlElement document = xmlParser::parseDocument(text);
    return document.child(deviceNamespace, "root").child(deviceNamespace, "device");
}

// The root device must stay first, because discovery::resolve takes the front of the list as the
// answer to "upnp:rootdevice". An exception from any device gives up the list.
std::vector<deviceInfo> listDevices(const xmlElement& rootDevice, const std::string& url) {
    std::vector<deviceInfo> devices;
    devices.push_back(readDevice(rootDevice, url));
    for (const xmlElement& list : rootDevice.children(deviceNamespace, "deviceList"))
        for (const xmlElement& device : list.children(deviceNamespace, "device"))
            devices.push_back(readDevice(device, url));
    return devices;
}

std::vector<std::pair<std::string, std::string>> describeDevice(const deviceInfo& device) {
    std::vector<std::pair<std::string, std::string>> rows;
    const auto add = [&rows](const char* label, std::string value) {
        if (!value.empty()) rows.emplace_back(label, std::move(value));
    };
    // Turns a link that does not resolve into an empty value, which add then leaves out, so one
    // bad link costs one row and not the table.
    const auto url = [&device](const char* name) {
        try {
            return device.getFieldURL(name);
        } catch (const KV::invalid_input&) {
            return std::string();
        }
    };
    add("Friendly name", device.getField("friendlyName"));
    add("IP address", device.hostAndPort());
    add("Presentation URL", url("presentationURL"));
    add("Manufacturer", device.getField("manufacturer"));
    add("Manufacturer URL", url("manufacturerURL"));
    add("Model name", device.getField("modelName"));
    add("Model number", device.getField("modelNumber"));
    add("Model description", device.getField("modelDescription"));
    add("Model URL", url("modelURL"));
    add("Serial number", device.getField("serialNumber"));
    return rows;
}

xmlElement readSCPD(const std::string& document, const std::string& variable) {
    const xmlElement table = xmlParser::parseDocument(document)
                                 .child(serviceNamespace, "scpd")
                                 .child(serviceNamespace, "serviceStateTable");
    // The name must match exactly, including case. The element is returned by value because the
    // parsed table ends with this function.
    for (const xmlElement& candidate : table.children(serviceNamespace, "stateVariable"))
        if (candidate.child(serviceNamespace, "name").text() == variable) return candidate;
    throw KV::invalid_input("Variable not found");
}

// For example "urn:schemas-upnp-org:service:AVTransport:3" becomes
// "urn:schemas-upnp-org:service:AVTransport:1". A type without a colon throws.
std::string typeVersion1(const std::string& type) {
    const std::size_t colon = type.rfind(':');
    if (colon == std::string::npos) throw KV::invalid_input("invalid service type: " + type);
    return type.substr(0, colon + 1) + "1";
}

namespace {

// Keeps empty parts, so positions stay meaningful: "a::b" gives "a", "" and "b". Empty text gives
// one empty part, not an empty list.
std::vector<std::string> splitAt(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

bool contentFormatMatches(const std::string& probe, const std::string& entry, bool strict) {
    if (entry == "*" || entry == "*/*") {
        if (strict) return false;
        const std::size_t slash = probe.find('/');
        // A wildcard does not vouch for unregistered subtypes: "audio/x-flac" is refused where
        // "audio/flac" passes. A probe without a slash passes too.
        return !(slash != std::string::npos && probe.compare(slash + 1, 2, "x-") == 0);
    }
    return KV::mediaTypeMatches(probe, entry);
}

} // namespace

// Replaces the former entries. Empty text leaves a single entry with one part, which cannot match
// a string of four parts because matches compares the counts first.
void protocolList::parse(const std::string& text) {
    entries.clear();
    for (const std::string& piece : splitAt(text, ','))
        entries.push_back(splitAt(piece, ':'));
}

bool protocolList::matches(const std::string& protocolInfo, bool strict) const {
    const std::vector<std::string> probe = splitAt(protocolInfo, ':');
    for (const auto& entry : entries) {
        if (entry.size() != probe.size()) continue;
        bool ok = true;
        // The fourth part is not compared, so the entry "http-get:*:audio/mpeg:*" accepts a probe
        // whose last field holds any details. A "*" works as a wildcard on the entry's side; in
        // the probe it is an ordinary character.
        for (std::size_t i = 0; ok && i < entry.size() && i < 3; ++i) {
            if (i < 2)
                ok = entry[i] == "*" || KV::equalNoCaseASCII(entry[i], probe[i]);
            else
                ok = contentFormatMatches(probe[i], entry[i], strict);
        }
        if (ok) return true;
    }
    return false;
}

// Fills out with entries in the same four-part form that protocolList splits. It is cleared first,
// so a device from another manufacturer ends with an empty list.
void applyManufacturerQuirks(const deviceInfo& device, std::vector<std::string>& out) {
    out.clear();
    if (KV::equalNoCaseASCII(device.getField("manufacturer"), "Linn Products Ltd")) {
        out.emplace_back("*:*:audio/mpeg:*");
        out.emplace_back("*:*:audio/mp4:*");
    }
}

// The service expects a whole DIDL-Lite document as metadata, so the item is wrapped in a new root
// before the call.
uint32_t openHomeInsert(serviceProxy& proxy, const xmlElement& item, const std::string& uri) {
    KV::xmlNode didl;
    didl.name = "DIDL-Lite";
    // The item's content keeps its prefixes, so the namespaces they refer to have to be declared
    // on the new root.
    for (const auto& [prefix, namespaceURI] : item.namespaces)
        didl.addNamespace(prefix, namespaceURI);
    KV::xmlNode& child = didl.addChild();
    child.name = "item";
    for (const auto& [name, value] : item.attributes)
        child.setAttribute(name, value);
    child.raw = item.content;
    const xmlElement reply =
        proxy.callAction("Insert", {{"AfterId", "0"}, {"Uri", uri}, {"Metadata", didl.toString()}});
    const std::string id = reply.child("", "NewId").text();
    if (!allDigits(id)) throw KV::invalid_input("invalid track id: " + id);
    uint64_t value = 0;
    for (char c : id) {
        value = value * 10 + unsigned(c - '0');
        // Checked after each digit: value is at most 4294967295 before the next multiplication, so
        // the 64-bit sum itself cannot wrap. "4294967296" throws, while leading zeros do no harm.
        if (value > std::numeric_limits<uint32_t>::max()) throw KV::overflow();
    }
    return uint32_t(value);
}

void openHomeDeleteAll(serviceProxy& proxy) {
    proxy.invoke("DeleteAll");
}

} // namespace KV::UPnP
