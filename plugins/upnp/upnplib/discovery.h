// SSDP discovery: the searches of one owner with their thread, which sends
// M-SEARCH requests from every local address and reads the answers, the
// resolver pool that fetches device descriptions through a short-lived
// cache, and the process-wide receiver of the SSDP multicast group whose
// listeners the discovery and the hosted device's announcer share.
#pragma once

#include "plugins/upnp/upnplib/discovery_client.h"
#include "plugins/upnp/upnplib/ssdp_message.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

namespace KV {
class localThread;
class threadPool;
class udpSocketHandle;
} // namespace KV

namespace KV::UPnP {

// What the system tells of a received datagram beside its bytes.
struct datagramArrival {
    // When this machine received it, in seconds on the steady clock: the
    // order of datagrams read on different sockets and threads.
    double seconds = 0;
    // The local address it came to (IPv4, port 0); for a datagram to the
    // group, the address of the adapter it came in on. Empty when unknown.
    std::vector<uint8_t> local;
};

// Datagram handler of the multicast receiver: (socket descriptor, bytes,
// length, sender address, arrival). Runs on the receiver's thread with the
// registry locked; must return quickly.
using multicastListener =
    std::function<void(int socket, const char* bytes, std::size_t length, const std::vector<uint8_t>& sender,
                       const datagramArrival& arrival)>;
// The first listener starts the receiver's thread ("UPnPDiscovery multicast
// worker"), which binds port 1900 and joins 239.255.255.250 on every address
// of listSsdpAddresses and on loopback, and on addresses that appear later;
// removing the last one stops and joins it. Any thread but the receiver's
// own.
uint64_t addMulticastListener(multicastListener listener);
void removeMulticastListener(uint64_t handle);

// Opens a non-blocking UDP socket bound to `localAddress` (a 16-byte IPv4
// socket address; its port is replaced by 0) for sending M-SEARCH and NOTIFY
// requests: broadcast allowed, multicast sent out of that address with
// loopback on. Closes `socket` first when it is open (not -1). Throws
// network_error.
void openSsdpSocket(int& socket, const std::vector<uint8_t>& localAddress);

// Reads one datagram from a socket with its sender and arrival, as the
// multicast receiver and the discovery's sockets do (their sockets ask for
// receive times and the receiving address). -1 with errno as recvmsg left it.
ssize_t receiveDatagram(int socket, char* buffer, std::size_t size, std::vector<uint8_t>& sender,
                        datagramArrival& arrival);

// What the discovery thread does with the network; the discovery's own
// uses UDP sockets, tests put in their own with a clock of their making.
class discoveryTransport {
public:
    // (bytes, length, sender, arrival in seconds on the steady clock)
    using deliverFunction =
        std::function<void(const char*, std::size_t, const std::vector<uint8_t>& sender, double arrival)>;
    virtual ~discoveryTransport() = default;
    // The addresses to search from, in order (raw sockaddr bytes).
    virtual std::vector<std::vector<uint8_t>> localAddresses() = 0;
    // Opens a sending socket per address, leaving out those that fail;
    // false when none opened.
    virtual bool open(const std::vector<std::vector<uint8_t>>& addresses) = 0;
    virtual void close() = 0;
    // Sends every message on every socket; true when at least one socket
    // sent all of them.
    virtual bool send(const std::vector<std::string>& messages) = 0;
    // Reads answers for `seconds`, handing each datagram to deliver. Throws
    // network_error, and user_abort when the thread's abort object is set.
    virtual void receive(double seconds, const deliverFunction& deliver) = 0;
};
// The transport over UDP sockets on the addresses of listSsdpAddresses.
std::unique_ptr<discoveryTransport> makeSocketTransport();

// Limits of the resolver: queued description fetches beyond this push out
// the oldest; cached description documents beyond the second likewise.
inline constexpr std::size_t pendingResolveLimit = 64;
inline constexpr std::size_t descriptionCacheLimit = 256;
// A description fetched less than this many seconds ago is not fetched again.
inline constexpr double descriptionCacheSeconds = 10.0;

// Owned by one thread; its clients are thread-safe.
class discovery : public discoveryHost {
public:
    struct options {
        // Empty: makeSocketTransport().
        std::unique_ptr<discoveryTransport> transport;
        // Empty: the register of addMulticastListener. Tests that feed
        // datagrams themselves put in one that does nothing.
        std::function<uint64_t(multicastListener)> addListener;
        std::function<void(uint64_t)> removeListener;
        // The clients' clock; empty: the steady clock.
        discoveryClient::clockFunction clock;
    };

    // Builds one client per request, in order, and starts the thread.
    explicit discovery(const std::vector<discoveryInit_t>& requests);
    discovery(const std::vector<discoveryInit_t>& requests, options opts);
    // Stops the thread and the resolver (queued jobs are dropped); no
    // callback runs after this returns.
    ~discovery();
    discovery(const discovery&) = delete;
    discovery& operator=(const discovery&) = delete;

    std::size_t size() const { return clients_.size(); }
    discoveryClient& operator[](std::size_t index) { return *clients_[index]; }

    // Offers a datagram that arrived at `arrival` (steady seconds) to every
    // client in order; a client's invalid_input keeps it from the clients
    // after it. Any thread.
    void deliver(const char* bytes, std::size_t length, const std::vector<uint8_t>& sender, double arrival);
    // Description fetches queued and not started yet.
    std::size_t pendingResolves() const;

private:
    struct resolveJob {
        discoveryClient* client;
        std::string usn;
        std::string nt;
    };
    struct cachedDescription {
        double fetched;
        std::vector<std::shared_ptr<const deviceInfo>> devices;
    };

    void queueResolve(discoveryClient& client, const std::string& usn, const std::string& nt) override;
    void forgetDescription(const std::string& location) override;
    threadPool& resolverPool() override { return *pool_; }
    bool onLocalNetwork(const std::vector<uint8_t>& sender) override;
    // Reads the machine's networks again.
    void refreshNetworks();

    void listenerProc();
    void runCycles();
    void runNextResolve();
    void resolve(const resolveJob& job);
    std::vector<std::shared_ptr<const deviceInfo>> devicesAt(const std::string& location);
    void setNetworkFlags(bool noSocket, bool noSearch);

    options options_;
    std::unique_ptr<threadPool> pool_;
    std::vector<std::unique_ptr<discoveryClient>> clients_;
    std::vector<std::string> searches_;
    // Guards cache_.
    std::mutex cacheLock_;
    std::unordered_map<std::string, cachedDescription> cache_;
    // Guards networks_, the networks of this machine's adapters.
    std::mutex networksLock_;
    std::vector<localNetwork> networks_;
    // Guards pending_.
    mutable std::mutex pendingLock_;
    std::deque<resolveJob> pending_;
    // Written by the discovery thread only.
    bool noSocket_ = false;
    bool noSearch_ = true;
    bool everSent_ = false;
    std::unique_ptr<localThread> thread_;
};

} // namespace KV::UPnP
