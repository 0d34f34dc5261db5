// The discovery's thread and resolver, and the UDP sockets under them.
#include "plugins/upnp/upnplib/discovery.h"

#include "foundation/kv/abort.h"
#include "foundation/kv/exceptions.h"
#include "foundation/kv/local_thread.h"
#include "foundation/kv/net/net_socket.h"
#include "foundation/kv/thread_pool.h"
#include "foundation/kv/worker_thread.h"
#include "plugins/upnp/upnplib/local_addresses.h"
#include "plugins/upnp/upnplib/ssdp_message.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>

namespace KV::UPnP {

namespace {

// The Windows scale of worker_thread.h.
constexpr int priorityLowest = -2;
// Receive buffers hold any datagram, so that an oversized one is seen whole
// and dropped, not cut and parsed. They are left unfilled: a datagram
// touches only the pages it takes, and a waiting thread holds no more.
constexpr std::size_t datagramBuffer = 65536;
constexpr std::size_t maxSockets = 64;
constexpr double retryPause = 10.0;

double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

[[noreturn]] void throwSocketError(const char* what) {
    throw network_error(std::string(what) + ": " + std::strerror(errno));
}

std::vector<uint8_t> senderBytes(const sockaddr_storage& from, socklen_t length) {
    const auto* p = reinterpret_cast<const uint8_t*>(&from);
    return std::vector<uint8_t>(p, p + length);
}

sockaddr_in groupAddress() {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(ssdpPort);
    ::inet_pton(AF_INET, ssdpGroup, &to.sin_addr);
    return to;
}

std::vector<std::vector<uint8_t>> localAddressBlocks() {
    std::vector<std::vector<uint8_t>> out;
    for (addrInfo& entry : listLocalAddresses())
        if (entry.address.size() == sizeof(sockaddr_in)) out.push_back(std::move(entry.address));
    return out;
}

// ---- the multicast receiver -------------------------------------------------

class multicastRegistry {
public:
    uint64_t add(multicastListener listener) {
        std::lock_guard registration(registrationLock_);
        uint64_t handle;
        bool first;
        {
            std::lock_guard registry(registryLock_);
            handle = ++lastHandle_;
            first = listeners_.empty();
            listeners_.emplace(handle, std::move(listener));
        }
        if (first) worker_.start([this] { run(); }, priorityLowest);
        return handle;
    }

    void remove(uint64_t handle) {
        std::lock_guard registration(registrationLock_);
        bool last;
        {
            std::lock_guard registry(registryLock_);
            if (!listeners_.erase(handle)) return;
            last = listeners_.empty();
        }
        if (last) {
            worker_.signalAbort();
            worker_.join();
        }
    }

private:
    void run() {
        setThreadName("UPnPDiscovery multicast worker");
        const auto buffer = std::make_unique_for_overwrite<char[]>(datagramBuffer);
        for (;;) {
            int socket = -1;
            try {
                socket = openReceiver();
                for (;;) {
                    pollfd watch{socket, POLLIN, 0};
                    selectWait(&watch, 1, -1);
                    if (watch.revents & (POLLERR | POLLNVAL)) throw network_error("multicast socket failed");
                    sockaddr_storage from{};
                    socklen_t fromLength = sizeof from;
                    const ssize_t got = ::recvfrom(socket, buffer.get(), datagramBuffer, 0,
                                                   reinterpret_cast<sockaddr*>(&from), &fromLength);
                    if (got < 0) {
                        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
                        throwSocketError("recvfrom");
                    }
                    if (got == 0) continue;
                    const std::vector<uint8_t> sender = senderBytes(from, fromLength);
                    std::lock_guard registry(registryLock_);
                    for (auto& [handle, listener] : listeners_)
                        listener(socket, buffer.get(), static_cast<std::size_t>(got), sender);
                }
            } catch (const user_abort&) {
                if (socket != -1) ::close(socket);
                return;
            } catch (const std::exception&) {
                if (socket != -1) ::close(socket);
                try {
                    sleep(retryPause);
                } catch (const user_abort&) {
                    return;
                }
            }
        }
    }

    // Bound to port 1900 and a member of the group on every local address,
    // so that announcements reach it whichever adapter they come in on.
    static int openReceiver() {
        const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (socket < 0) throwSocketError("socket");
        const int on = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons(ssdpPort);
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        if (::bind(socket, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
            ::close(socket);
            throwSocketError("bind 1900");
        }
        bool joined = false;
        std::vector<std::vector<uint8_t>> addresses;
        try {
            addresses = localAddressBlocks();
        } catch (const network_error&) {
        }
        for (const auto& block : addresses) {
            sockaddr_in local;
            std::memcpy(&local, block.data(), sizeof local);
            ip_mreq membership{};
            ::inet_pton(AF_INET, ssdpGroup, &membership.imr_multiaddr);
            membership.imr_interface = local.sin_addr;
            joined |=
                ::setsockopt(socket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) == 0;
        }
        if (!joined) {
            ip_mreq membership{};
            ::inet_pton(AF_INET, ssdpGroup, &membership.imr_multiaddr);
            membership.imr_interface.s_addr = htonl(INADDR_ANY);
            if (::setsockopt(socket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0) {
                ::close(socket);
                throwSocketError("IP_ADD_MEMBERSHIP");
            }
        }
        return socket;
    }

    // Serialises starting and stopping the worker.
    std::mutex registrationLock_;
    // Guards listeners_ and lastHandle_; held while listeners run.
    std::mutex registryLock_;
    std::map<uint64_t, multicastListener> listeners_;
    uint64_t lastHandle_ = 0;
    localThread worker_{{}, localThread::optionOwnAbort};
};

multicastRegistry& registry() {
    static multicastRegistry* const instance = new multicastRegistry();
    return *instance;
}

// ---- the socket transport ---------------------------------------------------

class socketTransport final : public discoveryTransport {
public:
    ~socketTransport() override { close(); }

    std::vector<std::vector<uint8_t>> localAddresses() override { return localAddressBlocks(); }

    bool open(const std::vector<std::vector<uint8_t>>& addresses) override {
        close();
        for (const auto& address : addresses) {
            if (sockets_.size() == maxSockets) break;
            int socket = -1;
            try {
                openSsdpSocket(socket, address);
                sockets_.push_back(socket);
            } catch (const network_error&) {
                if (socket != -1) ::close(socket);
            }
        }
        return !sockets_.empty();
    }

    void close() override {
        for (int socket : sockets_)
            ::close(socket);
        sockets_.clear();
    }

    bool send(const std::vector<std::string>& messages) override {
        const sockaddr_in to = groupAddress();
        bool any = false;
        for (int socket : sockets_) {
            bool all = true;
            for (const std::string& message : messages)
                all &= ::sendto(socket, message.data(), message.size(), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&to),
                                sizeof to) == static_cast<ssize_t>(message.size());
            any |= all;
        }
        return any;
    }

    void receive(double seconds, const deliverFunction& deliver) override {
        const auto buffer = std::make_unique_for_overwrite<char[]>(datagramBuffer);
        const double end = steadySeconds() + seconds;
        for (;;) {
            const double left = end - steadySeconds();
            if (left <= 0) return;
            std::vector<pollfd> watch;
            for (int socket : sockets_)
                watch.push_back({socket, POLLIN, 0});
            if (!selectWait(watch.data(), watch.size(), left)) {
                if (watch.empty()) abortCheck();
                continue;
            }
            for (const pollfd& entry : watch) {
                if (entry.revents & (POLLERR | POLLNVAL)) throw network_error("network error");
                if (!(entry.revents & POLLIN)) continue;
                sockaddr_storage from{};
                socklen_t fromLength = sizeof from;
                const ssize_t got = ::recvfrom(entry.fd, buffer.get(), datagramBuffer, 0,
                                               reinterpret_cast<sockaddr*>(&from), &fromLength);
                if (got > 0)
                    deliver(buffer.get(), static_cast<std::size_t>(got), senderBytes(from, fromLength));
            }
        }
    }

private:
    std::vector<int> sockets_;
};

} // namespace

uint64_t addMulticastListener(multicastListener listener) {
    return registry().add(std::move(listener));
}

void removeMulticastListener(uint64_t handle) {
    registry().remove(handle);
}

void openSsdpSocket(int& socket, const std::vector<uint8_t>& localAddress) {
    if (socket != -1) {
        ::close(socket);
        socket = -1;
    }
    if (localAddress.size() != sizeof(sockaddr_in)) throw network_error("network error");
    sockaddr_in local;
    std::memcpy(&local, localAddress.data(), sizeof local);
    if (local.sin_family != AF_INET) throw network_error("network error");
    socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket < 0) throwSocketError("socket");
    const int on = 1;
    if (::setsockopt(socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) throwSocketError("SO_BROADCAST");
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const unsigned char loop = 1;
    if (::setsockopt(socket, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0)
        throwSocketError("IP_MULTICAST_LOOP");
    // Linux sends multicast out of the default route's interface unless told
    // otherwise; the request must leave from the adapter it is meant for.
    if (::setsockopt(socket, IPPROTO_IP, IP_MULTICAST_IF, &local.sin_addr, sizeof local.sin_addr) != 0)
        throwSocketError("IP_MULTICAST_IF");
    local.sin_port = 0;
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        throwSocketError("bind");
}

std::unique_ptr<discoveryTransport> makeSocketTransport() {
    return std::make_unique<socketTransport>();
}

// ---- the discovery ----------------------------------------------------------

discovery::discovery(const std::vector<discoveryInit_t>& requests) : discovery(requests, options{}) {}

discovery::discovery(const std::vector<discoveryInit_t>& requests, options opts) : options_(std::move(opts)) {
    if (!options_.transport) options_.transport = makeSocketTransport();
    if (!options_.addListener) {
        options_.addListener = addMulticastListener;
        options_.removeListener = removeMulticastListener;
    }
    threadPoolArgs args;
    args.maxThreads = 1;
    args.priority = priorityLowest;
    args.withAbort = true;
    args.name = "UPnP Info Resolver";
    pool_ = std::make_unique<threadPool>(args);
    for (const discoveryInit_t& request : requests) {
        clients_.push_back(std::make_unique<discoveryClient>(request, *this, options_.clock));
        searches_.push_back(clients_.back()->searchMessage());
    }
    thread_ = std::make_unique<localThread>("UPnP Discovery Thread");
    thread_->start([this] { listenerProc(); }, priorityLowest);
}

discovery::~discovery() {
    thread_->signalAbort();
    thread_->join();
    pool_->shutdown(false);
    {
        std::lock_guard guard(cacheLock_);
        cache_.clear();
    }
    clients_.clear();
}

void discovery::deliver(const char* bytes, std::size_t length, const std::vector<uint8_t>& sender) {
    for (auto& client : clients_) {
        try {
            client->onMessage(bytes, length, sender);
        } catch (const invalid_input&) {
            return;
        }
    }
}

std::size_t discovery::pendingResolves() const {
    std::lock_guard guard(pendingLock_);
    return pending_.size();
}

void discovery::setNetworkFlags(bool noSocket, bool noSearch) {
    if (noSocket == noSocket_ && noSearch == noSearch_) return;
    noSocket_ = noSocket;
    noSearch_ = noSearch;
    for (auto& client : clients_)
        client->notifyChange();
}

void discovery::listenerProc() {
    setThreadName("UPnP Discovery Thread");
    for (;;) {
        // Multicast datagrams are copied and handled on the resolver, so that
        // the shared receiver never waits for a client.
        const uint64_t registration = options_.addListener(
            [this](int, const char* bytes, std::size_t length, const std::vector<uint8_t>& sender) {
                if (length > ssdpMessageLimit) return;
                pool_->add([this, copy = std::string(bytes, length), sender] {
                    deliver(copy.data(), copy.size(), sender);
                });
            });
        try {
            runCycles();
        } catch (const user_abort&) {
            options_.transport->close();
            options_.removeListener(registration);
            return;
        } catch (const network_error&) {
            setNetworkFlags(true, noSearch_);
            options_.transport->close();
            options_.removeListener(registration);
            try {
                sleep(retryPause);
            } catch (const user_abort&) {
                return;
            }
            continue;
        }
        options_.removeListener(registration);
        return;
    }
}

void discovery::runCycles() {
    discoveryTransport& transport = *options_.transport;
    const auto deliverAnswer = [this](const char* bytes, std::size_t length,
                                      const std::vector<uint8_t>& sender) { deliver(bytes, length, sender); };
    std::vector<std::vector<uint8_t>> addresses = transport.localAddresses();
    bool open = false;
    for (;;) {
        for (auto& client : clients_)
            client->expire();
        int burstsWanted = 1;
        if (!open) {
            if (!transport.open(addresses)) throw network_error("network error");
            open = true;
            setNetworkFlags(false, noSearch_);
            burstsWanted = 10;
        }
        // Ten bursts 0.2 s apart after the sockets opened, then one per cycle
        // of 100 steps of 0.2 s.
        constexpr int steps = 100;
        constexpr double step = 0.2;
        int taken = 0;
        int bursts = 0;
        while (taken < steps) {
            const bool sent = transport.send(searches_);
            ++taken;
            if (sent) {
                ++bursts;
                everSent_ = true;
                if (bursts >= burstsWanted) break;
            }
            transport.receive(step, deliverAnswer);
        }
        setNetworkFlags(noSocket_, !everSent_);
        if (taken < steps) transport.receive((steps - taken) * step, deliverAnswer);
        std::vector<std::vector<uint8_t>> now = transport.localAddresses();
        if (now != addresses) {
            addresses = std::move(now);
            transport.close();
            open = false;
        }
    }
}

void discovery::queueResolve(discoveryClient& client, const std::string& usn, const std::string& nt) {
    {
        std::lock_guard guard(pendingLock_);
        if (pending_.size() >= pendingResolveLimit) pending_.pop_front();
        pending_.push_back({&client, usn, nt});
    }
    pool_->add([this] { runNextResolve(); });
}

void discovery::runNextResolve() {
    resolveJob job;
    {
        std::lock_guard guard(pendingLock_);
        if (pending_.empty()) return;
        job = std::move(pending_.front());
        pending_.pop_front();
    }
    resolve(job);
}

void discovery::resolve(const resolveJob& job) {
    abortCheck();
    const std::optional<std::string> location = job.client->locationToResolve(job.usn);
    if (!location) return;
    const auto devices = devicesAt(*location);
    std::shared_ptr<const deviceInfo> chosen;
    for (const auto& device : devices) {
        bool match;
        if (job.nt == "upnp:rootdevice") {
            match = &device == &devices.front();
        } else {
            match = typeMatches(device->getField("deviceType"), job.nt) || job.nt == device->getField("UDN");
            for (const serviceInfo& service : device->services)
                match |= service.serviceType == job.nt;
        }
        if (match) {
            chosen = device;
            break;
        }
    }
    if (!chosen) return;
    abortCheck();
    job.client->attachDescription(job.usn, std::move(chosen));
}

std::vector<std::shared_ptr<const deviceInfo>> discovery::devicesAt(const std::string& location) {
    const double now = steadySeconds();
    {
        std::lock_guard guard(cacheLock_);
        const auto it = cache_.find(location);
        if (it != cache_.end() && now - it->second.fetched < descriptionCacheSeconds)
            return it->second.devices;
    }
    abortCheck();
    const xmlElement root = fetchDescription(location);
    if (root.content.empty()) throw invalid_input("the description is not XML");
    std::vector<std::shared_ptr<const deviceInfo>> devices;
    for (deviceInfo& device : listDevices(root, location))
        devices.push_back(std::make_shared<const deviceInfo>(std::move(device)));
    abortCheck();
    std::lock_guard guard(cacheLock_);
    if (cache_.size() >= descriptionCacheLimit && !cache_.count(location)) {
        auto oldest = cache_.begin();
        for (auto it = cache_.begin(); it != cache_.end(); ++it)
            if (it->second.fetched < oldest->second.fetched) oldest = it;
        cache_.erase(oldest);
    }
    cache_[location] = {now, devices};
    return devices;
}

void discovery::forgetDescription(const std::string& location) {
    std::lock_guard guard(cacheLock_);
    cache_.erase(location);
}

} // namespace KV::UPnP
