// The hosted device's routes, documents, start and stop. The SSDP side is in
// ssdp_announcer.cpp.
#include "plugins/upnp/upnplib/hosted_device.h"

#include "foundation/kv/exceptions.h"
#include "foundation/kv/local_thread.h"
#include "foundation/kv/net/net_socket.h"
#include "foundation/kv/xml_node.h"

#include <limits>

namespace KV::UPnP {

namespace {

// The "Address already in use" error as the socket layer words it.
constexpr int portInUseError = 10048;

void addText(xmlNode& parent, const std::string& name, const std::string& text) {
    xmlNode& child = parent.addChild();
    child.name = name;
    child.text = text;
}

void notFound(httpReqContext& context) {
    context.sendError("404 Not Found", "No such file.");
}

// The index is the service's position as getService counts it, so index 2 and "control" give
// "/service/2/control". parseServicePath takes the same form apart again; the two must change
// together.
std::string servicePath(std::size_t index, const char* part) {
    return "/service/" + std::to_string(index) + "/" + part;
}

} // namespace

device::device(std::string udn, std::string deviceType)
    : netServerHTTP(128), udn_(std::move(udn)), deviceType_(std::move(deviceType)) {}

// The announcer's thread runs discoveryProc on this object, so it is joined here before the
// members it uses are destroyed. Without a start there is no announcer, and that step does
// nothing.
device::~device() {
    stopAnnouncer();
    listenStop(false);
}

// Signals the thread first and then waits for it to end. Once this returns, discoveryProc no
// longer runs. The thread object itself is kept, so that startDevice can start it again.
void device::stopAnnouncer() {
    if (!announcer_) return;
    announcer_->signalAbort();
    announcer_->join();
}

void device::startDevice(const std::vector<uint8_t>& bindAddress) {
    // Announcer and server are both down before announcements_ and token_ are rewritten below, so
    // neither works on half-changed lists during a restart.
    stopAnnouncer();
    listenStop(false);
    uint32_t major = 0, minor = 0;
    getSpecVersion(major, minor);
    announcements_.clear();
    // Each pair holds the NT and the USN of one announcement. For the UDN "uuid:1" the first pair
    // is "upnp:rootdevice" with "uuid:1::upnp:rootdevice". With major version 0 only the device
    // type below is announced.
    if (major != 0) {
        announcements_.emplace_back("upnp:rootdevice", udn_ + "::upnp:rootdevice");
        announcements_.emplace_back(udn_, udn_);
    }
    announcements_.emplace_back(deviceType_, udn_ + "::" + deviceType_);
    token_ = "ZCL/2.0";
    // With version 1.1 the token becomes "ZCL/2.0 UPnP/1.1 DLNADOC/1.50".
    if (major != 0)
        token_ += " UPnP/" + std::to_string(major) + "." + std::to_string(minor) + " DLNADOC/1.50";
    setServerToken(token_);
    setName("UPnP Device Network Server Thread");
    setPoolName("UPnP Device Network Server Thread");
    try {
        listenStartup(bindAddress);
    } catch (const network_error& e) {
        // Linux never lets two listeners share a port, SO_REUSEADDR or not.
        if (std::string(e.what()) == networkErrorText(portInUseError)) throw network_error("port in use");
        throw;
    }
    // Reached only when the server listens: a failed listen throws above, and the device is then
    // not announced.
    if (!announcer_) announcer_ = std::make_unique<localThread>("UPnP SSDP Server Thread");
    announcer_->start([this] { discoveryProc(); }, 0);
}

void device::stopDevice() {
    stopAnnouncer();
    listenStop(false);
}

// The address goes unused because the URLs written here are bare paths such as
// "/service/0/control", which a client resolves against the address it got the description from.
void device::buildDescription(const std::vector<uint8_t>&) {
    xmlNode root;
    root.name = "root";
    root.addNamespace("", "urn:schemas-upnp-org:device-1-0");
    uint32_t major = 0, minor = 0;
    getSpecVersion(major, minor);
    if (major != 0) {
        xmlNode& version = root.addChild();
        version.name = "specVersion";
        addText(version, "minor", std::to_string(minor));
        addText(version, "major", std::to_string(major));
    }
    xmlNode& node = root.addChild();
    node.name = "device";
    addText(node, "deviceType", deviceType_);
    addText(node, "UDN", udn_);
    std::vector<std::pair<std::string, std::string>> properties;
    getDeviceProperties(properties);
    for (const auto& [name, text] : properties)
        addText(node, name, text);
    xmlNode& list = node.addChild();
    list.name = "serviceList";
    const std::size_t count = serviceCount();
    for (std::size_t index = 0; index < count; ++index) {
        service& s = getService(index);
        xmlNode& entry = list.addChild();
        entry.name = "service";
        addText(entry, "serviceType", s.serviceType());
        // A service without an id of its own is listed under its type, so the element is not left
        // empty.
        addText(entry, "serviceId", s.serviceId().empty() ? s.serviceType() : s.serviceId());
        addText(entry, "SCPDURL", servicePath(index, "service.xml"));
        addText(entry, "controlURL", servicePath(index, "control"));
        addText(entry, "eventSubURL", servicePath(index, "event"));
        if (!s.description().empty()) documents_[servicePath(index, "service.xml")] = s.description();
    }
    documents_["/device.xml"] = root.toString();
}

std::optional<std::string> device::document(const std::string& path) const {
    const auto found = documents_.find(path);
    if (found == documents_.end()) return std::nullopt;
    return found->second;
}

// For "/service/12/control" and "control" the number runs from offset 9 to the slash at 11, which
// gives 12. The rest of the path must equal `part` to its end, so "/service/12/control/x" gives
// nothing.
std::optional<std::size_t> device::parseServicePath(const std::string& path, const char* part) {
    static const std::string prefix = "/service/";
    if (path.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    const std::size_t slash = path.find('/', prefix.size());
    if (slash == std::string::npos) return std::nullopt;
    uint64_t index = 0;
    for (std::size_t i = prefix.size(); i < slash; ++i) {
        const char c = path[i];
        if (c < '0' || c > '9') return std::nullopt;
        const uint64_t digit = uint64_t(c - '0');
        // Tests for overflow before multiplying. At 1844674407370955161 a further digit 5 still
        // fits into 64 bits, while a 6 is refused.
        if (index > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
        index = index * 10 + digit;
    }
    // Checked before the cast, so the cast loses nothing and callers can hand the result straight
    // to getService.
    if (index >= serviceCount()) return std::nullopt;
    if (path.compare(slash + 1, std::string::npos, part) != 0) return std::nullopt;
    return static_cast<std::size_t>(index);
}

void device::serveDocument(httpReqContext& context) {
    // An exact lookup among the stored texts; a request path is not turned into a file name.
    const auto found = documents_.find(context.request.uri);
    if (found == documents_.end()) return notFound(context);
    httpHeaderMap headers;
    headers["content-type"] = "text/xml";
    context.sendResponse("200 OK", headers, found->second.data(), found->second.size());
}

void device::onUnsafeRequest(httpReqContext& context) {
    // The body goes unread by anyone; reading it keeps the connection in step.
    if (!context.bodyRead) context.readBody();
    notFound(context);
}

void device::onHTTPRequest(httpReqContext& context) {
    const std::string& method = context.request.method;
    const std::string& path = context.request.uri;
    // No route holds an escape or a backslash; such a path is nobody's.
    if (path.find_first_of("%\\") != std::string::npos) return onUnsafeRequest(context);
    if (method == "GET") return serveDocument(context);
    if (method == "POST") {
        if (const auto index = parseServicePath(path, "control"))
            return getService(*index).onControl(context);
        // Here the body must still be unread. It is read before the 404 so that its bytes are not
        // taken for the next request on the connection. A service that matched reads the body
        // itself in onControl.
        if (context.bodyRead) throw invalid_input();
        context.readBody();
        return notFound(context);
    }
    if (method == "SUBSCRIBE" || method == "UNSUBSCRIBE") {
        if (!eventingEnabled()) return;
        const auto index = parseServicePath(path, "event");
        if (!index) return notFound(context);
        service& target = getService(*index);
        // A service that sends no events answers as if its event path did not exist.
        if (!target.eventing()) return notFound(context);
        if (method == "SUBSCRIBE")
            target.onSubscribe(context);
        else
            target.onUnsubscribe(context);
    }
}

} // namespace KV::UPnP
