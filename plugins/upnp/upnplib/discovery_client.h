// One search of the SSDP discovery: the table of devices found for a type,
// what announcements and answers do to it, expiry, the remembered devices,
// and the state blob that carries the table from one run to the next.
#pragma once

#include "plugins/upnp/upnplib/description.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace KV {
class threadPool;
}

namespace KV::UPnP {

// One search request.
struct discoveryInit_t {
    // The device or service type searched for (empty: all); incoming
    // messages must name it (where '*' matches any run of bytes).
    std::string type;
    // A state blob saved by an earlier run; may be empty.
    std::vector<uint8_t> cachedState;
    // Called after the device set or the network state changed, with the
    // client's lock held, on a discovery thread. Must not throw.
    std::function<void()> onChange;
    // ST of the M-SEARCH in place of `type`.
    std::optional<std::string> searchTarget;
    std::optional<std::string> userAgent;
    // Every message offered to the search, before it is parsed.
    std::function<void(const char*, std::size_t, threadPool&)> onRawMessage;
};

// The bytes every state blob starts with.
inline constexpr uint8_t discoveryStateHeader[16] = {0xB4, 0x22, 0x52, 0xF6, 0x5F, 0x42, 0x6C, 0x44,
                                                     0xB1, 0x50, 0x19, 0xB4, 0xF5, 0xC1, 0x92, 0x1C};
// A restored device that neither answers nor announces itself is dropped
// after this many seconds.
inline constexpr double restoredLifetimeLimit = 30.0;
// The most devices one search keeps; a new one pushes out the oldest that is
// not remembered, so that a flood of announcements cannot grow the table.
inline constexpr std::size_t discoveryDeviceLimit = 256;
// The most byebyes one search keeps the time of, to refuse what a device
// said before it; beyond it the oldest is forgotten.
inline constexpr std::size_t discoveryDepartureLimit = 256;

class discoveryClient;

// What a client needs of the discovery that owns it. Any thread.
class discoveryHost {
public:
    // Queues the description fetch of a device (usn) announced under nt.
    virtual void queueResolve(discoveryClient& client, const std::string& usn, const std::string& nt) = 0;
    // Drops the cached description documents read from a location.
    virtual void forgetDescription(const std::string& location) = 0;
    // The resolver pool, handed to onRawMessage.
    virtual threadPool& resolverPool() = 0;
    // Whether a sender lies inside one of this machine's own networks, so
    // that it is listened to whatever its address range.
    virtual bool onLocalNetwork(const std::vector<uint8_t>& sender) {
        (void)sender;
        return false;
    }

protected:
    ~discoveryHost() = default;
};

using deviceMap = std::map<std::string, std::shared_ptr<const deviceInfo>>;

// Thread-safe: every operation takes the client's lock, which is re-entrant
// so that onChange may call back into the client.
class discoveryClient {
public:
    // Seconds on a monotonic clock; tests put in their own.
    using clockFunction = std::function<double()>;

    // Restores the table from init.cachedState; a blob that does not read
    // whole leaves the table and the remembered set empty.
    discoveryClient(const discoveryInit_t& init, discoveryHost& host, clockFunction clock = {});
    discoveryClient(const discoveryClient&) = delete;
    discoveryClient& operator=(const discoveryClient&) = delete;

    // USN to description of every device whose description is known.
    deviceMap getDevices() const;
    void getDevices(deviceMap& out) const;
    // The state blob: header, devices with descriptions and remaining
    // lifetimes, remembered USNs.
    std::vector<uint8_t> saveState() const;

    // The lock that guards the table and the remembered set.
    std::recursive_mutex& lock() const { return lock_; }
    // USNs that never expire and ignore byebye. Change only under lock().
    std::unordered_set<std::string>& remembered() { return remembered_; }
    // Empties the remembered set; true when it held anything.
    bool clearRemembered();

    // Handles one SSDP datagram from `sender` (raw sockaddr bytes) that this
    // machine received at `arrival` (seconds on the steady clock). Datagrams
    // from outside the local network, over the size limits, with another
    // first line, of another type, or whose LOCATION is not on the sender are
    // ignored. A notification or answer without the headers it needs throws
    // invalid_input. Any thread.
    //
    // Notifications and answers come in on several sockets and are handled
    // on several threads, so that one received earlier may be handled later.
    // A device's messages count in the order they arrived: one that arrived
    // before the last message counted for the same USN, or before its
    // byebye, is ignored.
    void onMessage(const char* bytes, std::size_t length, const std::vector<uint8_t>& sender, double arrival);
    // As above, received now.
    void onMessage(const char* bytes, std::size_t length, const std::vector<uint8_t>& sender);
    // Drops every device that is not remembered and whose time is up; calls
    // onChange once when any went.
    void expire();
    // Calls onChange under the lock.
    void notifyChange();

    // The two halves of a description fetch. The location to fetch for a
    // device, or nullopt when the device is gone or its description already
    // comes from its current location.
    std::optional<std::string> locationToResolve(const std::string& usn) const;
    // Attaches a description to the device, if it is still there, and calls
    // onChange.
    void attachDescription(const std::string& usn, std::shared_ptr<const deviceInfo> description);

    const std::string& type() const { return type_; }
    // The M-SEARCH request of this search.
    const std::string& searchMessage() const { return searchMessage_; }
    // Devices in the table, described or not.
    std::size_t size() const;
    // Seconds since the client was made.
    double now() const;

private:
    struct record {
        std::shared_ptr<const deviceInfo> description;
        std::string notificationType;
        std::string location;
        double expiry = 0;  // seconds since start_
        bool seen = false;  // a message arrived for it in this run
        uint64_t order = 0; // when it was added, for dropping the oldest
        // The arrival of the last message counted for it; restored records
        // have none.
        double arrival = -std::numeric_limits<double>::infinity();
    };

    void restore(const std::vector<uint8_t>& blob);
    // Makes room for one more device; false when every device is remembered.
    bool makeRoom();
    // Keeps the arrival of a byebye, within discoveryDepartureLimit.
    void recordDeparture(const std::string& usn, double arrival);

    const std::string type_;
    const std::function<void()> onChange_;
    const std::function<void(const char*, std::size_t, threadPool&)> onRawMessage_;
    const std::string searchMessage_;
    discoveryHost& host_;
    const clockFunction clock_;
    const double start_;
    // Guards table_, departed_, remembered_ and nextOrder_.
    mutable std::recursive_mutex lock_;
    std::unordered_map<std::string, record> table_;
    // USN to the arrival of its last byebye, while nothing newer came.
    std::unordered_map<std::string, double> departed_;
    std::unordered_set<std::string> remembered_;
    uint64_t nextOrder_ = 0;
};

} // namespace KV::UPnP
