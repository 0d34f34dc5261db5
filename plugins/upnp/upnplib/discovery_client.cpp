// The device table of one search: messages, expiry, the remembered set and
// the state blob.
#include "plugins/upnp/upnplib/discovery_client.h"

#include "foundation/kv/exceptions.h"
#include "foundation/kv/stream.h"
#include "foundation/kv/text.h"
#include "plugins/upnp/upnplib/ssdp_message.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>

namespace KV::UPnP {

namespace {

// Gives the default clock_ and the arrival time of the three-argument onMessage.
double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The terminator is the text's only boundary, so an empty text is a single zero byte, which
// restore reads as the end of a list.
void putText(std::vector<uint8_t>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

static_assert(std::endian::native == std::endian::little,
              "the blob's doubles are stored as the machine keeps them");

void putDouble(std::vector<uint8_t>& out, double value) {
    uint8_t bytes[8];
    std::memcpy(bytes, &value, 8);
    out.insert(out.end(), bytes, bytes + 8);
}

double readDouble(streamIn& in) {
    uint8_t bytes[8];
    // A short read throws, and restore catches it and drops the whole blob.
    if (in.read(bytes, 8) != 8) throw invalid_input("state blob ends early");
    double value;
    std::memcpy(&value, bytes, 8);
    return value;
}

// The blob keeps texts NUL-terminated: a text holding a NUL would end early
// and the rest be read as the next fields, so such a device is not saved.
bool savable(const std::string& usn, const deviceInfo& device) {
    const auto clean = [](const std::string& text) { return text.find('\0') == std::string::npos; };
    if (!clean(usn) || !clean(device.descriptionURL)) return false;
    for (const auto& [name, value] : device.fields)
        if (!clean(name) || !clean(value)) return false;
    for (const serviceInfo& service : device.services)
        if (!clean(service.serviceType) || !clean(service.SCPDURL) || !clean(service.controlURL) ||
            !clean(service.eventSubURL))
            return false;
    return true;
}

// An absent or empty searchTarget falls back on type. The target shapes only the request;
// onMessage filters what comes back by type alone.
std::string searchTargetOf(const discoveryInit_t& init) {
    if (init.searchTarget && !init.searchTarget->empty()) return *init.searchTarget;
    return init.type;
}

} // namespace

// start_ reads clock_, so clock_ has to be declared before it in the class. restore runs last,
// once the members are ready.
discoveryClient::discoveryClient(const discoveryInit_t& init, discoveryHost& host, clockFunction clock)
    : type_(init.type), onChange_(init.onChange), onRawMessage_(init.onRawMessage),
      searchMessage_(buildMSearch(searchTargetOf(init), init.userAgent.value_or(std::string()))), host_(host),
      clock_(clock ? std::move(clock) : clockFunction(steadySeconds)), start_(clock_()) {
    if (!init.cachedState.empty()) restore(init.cachedState);
}

// Seconds since construction, the scale of every expiry. Arrival times are not shifted by start_,
// so the two must not be compared with each other.
double discoveryClient::now() const {
    return clock_() - start_;
}

// Reads into local tables and hands them over only at the end, so a blob that ends early leaves
// the client empty, not half filled. Takes no lock because only the constructor calls it.
void discoveryClient::restore(const std::vector<uint8_t>& blob) {
    std::unordered_map<std::string, record> table;
    std::unordered_set<std::string> remembered;
    try {
        if (blob.size() < sizeof discoveryStateHeader ||
            std::memcmp(blob.data(), discoveryStateHeader, sizeof discoveryStateHeader) != 0)
            return;
        streamInMemory in(blob.data() + sizeof discoveryStateHeader,
                          blob.size() - sizeof discoveryStateHeader);
        uint64_t order = 0;
        for (;;) {
            // An empty USN closes the device list. Each entry is the USN, the description URL,
            // eight bytes of remaining lifetime, fields up to an empty name and services up to an
            // empty type.
            std::string usn = readZString(in);
            if (usn.empty()) break;
            auto device = std::make_shared<deviceInfo>();
            device->descriptionURL = readZString(in);
            const double lifetime = readDouble(in);
            for (auto& [name, value] : readStringMap(in))
                device->fields.emplace(name, std::move(value));
            for (;;) {
                serviceInfo service;
                service.serviceType = readZString(in);
                if (service.serviceType.empty()) break;
                service.SCPDURL = readZString(in);
                service.controlURL = readZString(in);
                service.eventSubURL = readZString(in);
                device->services.push_back(std::move(service));
            }
            // Unlike the continue below, this gives up the whole blob, including devices already
            // read.
            if (device->services.empty()) return;
            // The saved state is only as trustworthy as the file it lies in:
            // a device whose services lead away from its description's
            // server is dropped, as it is when the description is read.
            bool onServer = device->descriptionURL.starts_with("http://") ||
                            device->descriptionURL.starts_with("https://");
            for (const serviceInfo& service : device->services)
                onServer = onServer && onDescriptionServer(service, device->descriptionURL);
            // All of this device's bytes have been read by now, so the stream stands at the next
            // USN.
            if (!onServer) continue;
            record r;
            r.location = device->descriptionURL;
            r.description = std::move(device);
            // A NaN lifetime fails both tests and ends up as the limit too.
            r.expiry = lifetime < restoredLifetimeLimit ? lifetime : restoredLifetimeLimit;
            // Age follows the position in the blob. Dropped devices use up no number.
            r.order = order++;
            // If a USN appears twice, the later entry replaces the earlier one.
            table[std::move(usn)] = std::move(r);
        }
        for (;;) {
            std::string usn = readZString(in);
            if (usn.empty()) break;
            remembered.insert(std::move(usn));
        }
        // Devices found from now on get higher numbers, so makeRoom evicts restored ones first.
        nextOrder_ = order;
    } catch (const invalid_input&) {
        return;
    }
    table_ = std::move(table);
    remembered_ = std::move(remembered);
}

// Lifetimes are stored as what remains, because now() starts again near zero in the next client.
// An expiry of 1800 saved at 300 is written as 1500 and becomes the new expiry, up to
// restoredLifetimeLimit.
std::vector<uint8_t> discoveryClient::saveState() const {
    std::lock_guard guard(lock_);
    std::vector<uint8_t> out(std::begin(discoveryStateHeader), std::end(discoveryStateHeader));
    const double current = now();
    for (const auto& [usn, r] : table_) {
        if (usn.empty() || !r.description || !savable(usn, *r.description)) continue;
        putText(out, usn);
        putText(out, r.description->descriptionURL);
        putDouble(out, r.expiry - current);
        for (const auto& [name, value] : r.description->fields) {
            // An empty name would end the field list early, and its value would be read as a
            // service type.
            if (name.empty()) continue;
            putText(out, name);
            putText(out, value);
        }
        out.push_back(0);
        for (const serviceInfo& service : r.description->services) {
            if (service.serviceType.empty()) continue;
            putText(out, service.serviceType);
            putText(out, service.SCPDURL);
            putText(out, service.controlURL);
            putText(out, service.eventSubURL);
        }
        out.push_back(0);
    }
    out.push_back(0);
    // Remembered USNs are written even when their device is not in the table.
    for (const std::string& usn : remembered_)
        if (!usn.empty() && usn.find('\0') == std::string::npos) putText(out, usn);
    out.push_back(0);
    return out;
}

deviceMap discoveryClient::getDevices() const {
    deviceMap out;
    getDevices(out);
    return out;
}

// Devices still waiting for a description are left out, so the map can be smaller than size().
void discoveryClient::getDevices(deviceMap& out) const {
    out.clear();
    std::lock_guard guard(lock_);
    for (const auto& [usn, r] : table_)
        if (r.description) out.emplace(usn, r.description);
}

// The devices stay listed but lose their protection: the next expire, byebye or makeRoom can
// remove them.
bool discoveryClient::clearRemembered() {
    std::lock_guard guard(lock_);
    const bool had = !remembered_.empty();
    remembered_.clear();
    return had;
}

std::size_t discoveryClient::size() const {
    std::lock_guard guard(lock_);
    return table_.size();
}

// Callers in this file already hold lock_, so it has to be a recursive mutex. The callback runs
// under that lock and must not wait for another thread that needs this client.
void discoveryClient::notifyChange() {
    std::lock_guard guard(lock_);
    if (onChange_) onChange_();
}

// Evicts the unremembered device with the lowest order, which is set on listing and not renewed by
// later messages. It loops because restore does not apply the limit. False means every device left
// is remembered. The caller holds lock_.
bool discoveryClient::makeRoom() {
    while (table_.size() >= discoveryDeviceLimit) {
        auto oldest = table_.end();
        for (auto it = table_.begin(); it != table_.end(); ++it)
            if (!remembered_.count(it->first) &&
                (oldest == table_.end() || it->second.order < oldest->second.order))
                oldest = it;
        if (oldest == table_.end()) return false;
        table_.erase(oldest);
    }
    return true;
}

// Keeps the latest byebye time per USN. When full, a new USN pushes out the earliest departure,
// while a known one needs no room. The caller holds lock_.
void discoveryClient::recordDeparture(const std::string& usn, double arrival) {
    if (departed_.size() >= discoveryDepartureLimit && !departed_.count(usn)) {
        auto oldest = departed_.begin();
        for (auto it = departed_.begin(); it != departed_.end(); ++it)
            if (it->second < oldest->second) oldest = it;
        departed_.erase(oldest);
    }
    const auto [it, fresh] = departed_.try_emplace(usn, arrival);
    // Byebyes can be handled out of order: after 12.0, one that arrived at 11.5 leaves 12.0 in
    // place.
    if (!fresh) it->second = std::max(it->second, arrival);
}

void discoveryClient::onMessage(const char* bytes, std::size_t length, const std::vector<uint8_t>& sender) {
    onMessage(bytes, length, sender, steadySeconds());
}

void discoveryClient::onMessage(const char* bytes, std::size_t length, const std::vector<uint8_t>& sender,
                                double arrival) {
    // The raw callback gets every datagram, even those refused below, and runs before lock_ is
    // taken.
    if (onRawMessage_) onRawMessage_(bytes, length, host_.resolverPool());
    if (!isAcceptedSsdpSender(sender) && !host_.onLocalNetwork(sender)) return;
    const ssdpMessage message = splitSsdpMessage(bytes, length);
    if (message.kind == ssdpMessage::other) return;
    const auto typeHeader = message.header(message.kind == ssdpMessage::notify ? "NT" : "ST");
    if (!typeHeader) throw invalid_input("SSDP message without NT or ST");
    const std::string nt(*typeHeader);
    if (!type_.empty() && !wildcardMatch(nt, type_)) return;
    const auto usnHeader = message.header("USN");
    if (!usnHeader) throw invalid_input("SSDP message without USN");
    const std::string usn(*usnHeader);

    // Held to the end, also during the calls to host_. The host must therefore not call into this
    // client while holding a lock that those calls take.
    std::lock_guard guard(lock_);
    const auto nts = message.header("NTS");
    if (nts && *nts == "ssdp:byebye") {
        // A remembered device ignores its byebye altogether; no departure is recorded either.
        if (remembered_.count(usn)) return;
        const auto it = table_.find(usn);
        // A byebye older than what the device said since changes nothing.
        if (it != table_.end() && arrival < it->second.arrival) return;
        // Recorded even for an unlisted USN. After a byebye at 5.2, an announcement that arrived
        // at 5.0 but is handled later is dropped, while one from 6.0 lists the device again.
        recordDeparture(usn, arrival);
        if (it == table_.end()) return;
        // Must come before the erase, which destroys the location.
        host_.forgetDescription(it->second.location);
        table_.erase(it);
        notifyChange();
        return;
    }
    const auto locationHeader = message.header("LOCATION");
    if (!locationHeader) throw invalid_input("SSDP message without LOCATION");
    const auto cacheControl = message.header("CACHE-CONTROL");
    if (!cacheControl) throw invalid_input("SSDP message without CACHE-CONTROL");
    const uint64_t maxAge = parseMaxAge(*cacheControl);
    const std::string location(*locationHeader);
    if (!locationMatchesSender(location, sender)) return;
    // Said before the device's byebye: it is gone all the same.
    const auto departed = departed_.find(usn);
    if (departed != departed_.end() && arrival < departed->second) return;

    auto it = table_.find(usn);
    // Said before what was counted last: the newer message stands.
    if (it != table_.end() && arrival < it->second.arrival) return;
    if (it == table_.end()) {
        // When no room can be made, the message is dropped and any recorded departure stays.
        if (!makeRoom()) return;
        record fresh;
        fresh.order = nextOrder_++;
        it = table_.emplace(usn, std::move(fresh)).first;
    }
    if (departed != departed_.end()) departed_.erase(departed);
    record& r = it->second;
    const bool changed = r.location != location || !r.seen;
    r.seen = true;
    r.arrival = arrival;
    // Counted from handling, not from arrival: a max-age of 1800 handled at 100 expires at 1900.
    r.expiry = now() + static_cast<double>(maxAge);
    r.location = location;
    r.notificationType = nt;
    // A device without a description is queued again at each accepted message, which retries a
    // failed fetch. Repeats from an unchanged, described device queue nothing.
    if (changed || !r.description) host_.queueResolve(*this, usn, nt);
}

void discoveryClient::expire() {
    std::lock_guard guard(lock_);
    const double current = now();
    bool removed = false;
    for (auto it = table_.begin(); it != table_.end();) {
        // The limit itself counts as expired: an expiry of 1900 goes at exactly 1900.
        if (!remembered_.count(it->first) && it->second.expiry <= current) {
            it = table_.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    // One notification covers all removals of this pass.
    if (removed) notifyChange();
}

// Asked with a USN that may have left the table since it was queued. Nothing is returned then, nor
// when the description held already comes from the current location, so a repeated request needs
// no second fetch.
std::optional<std::string> discoveryClient::locationToResolve(const std::string& usn) const {
    std::lock_guard guard(lock_);
    const auto it = table_.find(usn);
    if (it == table_.end()) return std::nullopt;
    if (it->second.description && it->second.description->descriptionURL == it->second.location)
        return std::nullopt;
    return it->second.location;
}

void discoveryClient::attachDescription(const std::string& usn,
                                        std::shared_ptr<const deviceInfo> description) {
    std::lock_guard guard(lock_);
    const auto it = table_.find(usn);
    // The device may have left during the fetch; its description is then dropped without a
    // notification.
    if (it == table_.end()) return;
    it->second.description = std::move(description);
    notifyChange();
}

} // namespace KV::UPnP
