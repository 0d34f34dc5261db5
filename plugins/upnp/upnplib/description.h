// Device and service descriptions of other UPnP devices: fetching the
// description document, the records of the root device and its embedded
// devices (fields, icon, services with absolute URLs), the lookups that
// output devices and the user interface make on them, state variables of
// service descriptions, protocol-information lists, and the two playlist
// actions of OpenHome renderers.
#pragma once

#include "foundation/kv/xml.h"
#include "plugins/upnp/upnplib/soap.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace KV::UPnP {

inline constexpr const char* deviceNamespace = "urn:schemas-upnp-org:device-1-0";
inline constexpr const char* serviceNamespace = "urn:schemas-upnp-org:service-1-0";
// Description documents above this size are refused.
inline constexpr std::size_t descriptionLimit = 1 << 20;

struct serviceInfo {
    // Absolute, or empty when missing or not resolvable.
    std::string SCPDURL;
    std::string controlURL;
    std::string eventSubURL;
    std::string serviceType;
};

struct deviceInfo {
    // Where the document came from; every relative URL resolves against it.
    std::string descriptionURL;
    // Element name to text; "deviceIcon" holds the chosen icon's URL.
    std::unordered_map<std::string, std::string> fields;
    std::vector<serviceInfo> services;

    std::string getField(const std::string& name) const;
    // The field as an absolute URL: empty stays empty, a value with "://"
    // stays as it is, anything else resolves against the description URL.
    std::string getFieldURL(const std::string& name) const;
    // The first service whose type matches pattern, where "*" stands for any
    // run of characters and every other character must be equal.
    const serviceInfo* findService(const std::string& pattern) const;
    // The host of the description URL, empty when it does not parse.
    std::string host() const;
    // The host, and ":" with the port unless it is the scheme's default.
    std::string hostAndPort() const;
};

// The root "device" element of the description at url; an empty element when
// the reply is not XML. A document without root and device throws
// KV::xmlParser::error; one above descriptionLimit KV::invalid_input.
xmlElement fetchDescription(const std::string& url);
// The root device's record, then those of its embedded devices (one level).
// A service without controlURL or serviceType fails the whole list. A service
// whose control, event or description URL is on another host or port than
// the description is left out, with a log line.
std::vector<deviceInfo> listDevices(const xmlElement& rootDevice, const std::string& url);
// Whether the service's control, event and description URLs are all on the
// host and port of url, the description's own (empty URLs pass).
bool onDescriptionServer(const serviceInfo& service, const std::string& url);
// (label, value) rows for display, empty values left out.
std::vector<std::pair<std::string, std::string>> describeDevice(const deviceInfo& device);
// The "stateVariable" element named `variable` in a service description
// document; none throws KV::invalid_input("Variable not found").
xmlElement readSCPD(const std::string& document, const std::string& variable);
// The type with everything after its last ":" replaced by "1".
std::string typeVersion1(const std::string& type);

// Protocol-information strings: entries separated by ",", each split at ":"
// into protocol, network, content format and additional information.
class protocolList {
public:
    std::vector<std::vector<std::string>> entries;

    void parse(const std::string& text);
    // Whether a protocol-information string matches any entry. Entries with
    // "*" or "*/*" as content format match no "x-" subtype, nor anything when
    // strict.
    bool matches(const std::string& protocolInfo, bool strict) const;
};

// The entries a renderer supports beyond what it reports, by manufacturer.
void applyManufacturerQuirks(const deviceInfo& device, std::vector<std::string>& out);

// OpenHome playlist: inserts the item (a DIDL-Lite item element) with its
// stream URI after nothing and returns the new track id.
uint32_t openHomeInsert(serviceProxy& proxy, const xmlElement& item, const std::string& uri);
void openHomeDeleteAll(serviceProxy& proxy);

} // namespace KV::UPnP
