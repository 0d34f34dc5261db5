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
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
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
// Addresses beyond this count get no search socket.
constexpr std::size_t maxSockets = 64;
// Seconds that the multicast worker and the discovery thread wait after a failure before they open
// their sockets anew.
constexpr double retryPause = 10.0;

double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

[[noreturn]] void throwSocketError(const char* what) {
    throw network_error(std::string(what) + ": " + std::strerror(errno));
}

// Keeps the whole socket address as raw bytes, so family, port and address travel together in one
// vector.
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

// A receive time older than this against the wall clock means the clock was
// set meanwhile; the datagram then counts as received when it was read.
constexpr double trustedDatagramAge = 60.0;
// How often the receiver looks for adapters to join the group on.
constexpr double joinCheckSeconds = 5.0;

// Asks the system for each datagram's receive time and receiving address.
void askForArrival(int socket) {
    const int on = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    ::setsockopt(socket, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
}

// The kernel stamps datagrams on the wall clock; the order is kept on the
// steady one, which no one sets.
double steadyArrival(const timespec* stamp) {
    // Carries the datagram's age over from one clock to the other: read at steady time 1000.0 with
    // a stamp 0.3 s old, it arrived at 999.7. A datagram without a stamp counts as received now.
    const double now = steadySeconds();
    if (!stamp) return now;
    timespec wall{};
    ::clock_gettime(CLOCK_REALTIME, &wall);
    // The nanosecond difference may be negative and corrects the seconds: from 5.9 to 6.1 it is 1
    // - 0.8 = 0.2.
    const double age = double(wall.tv_sec - stamp->tv_sec) + double(wall.tv_nsec - stamp->tv_nsec) * 1e-9;
    // A negative age means that the wall clock was set back after the stamp was made.
    if (age < 0 || age > trustedDatagramAge) return now;
    return now - age;
}

// ---- the multicast receiver -------------------------------------------------

class multicastRegistry {
public:
    uint64_t add(multicastListener listener) {
        // Taken before registryLock_ in both add and remove, and held until the worker has been
        // started or joined. Otherwise a new first listener could start the worker while the
        // former one is still ending.
        std::lock_guard registration(registrationLock_);
        uint64_t handle;
        bool first;
        {
            std::lock_guard registry(registryLock_);
            // Handles count up from 1, so 0 is free to mean no registration.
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
            // An unknown handle, or one already removed, changes nothing.
            if (!listeners_.erase(handle)) return;
            last = listeners_.empty();
        }
        // registryLock_ is released by now. The worker takes it for each datagram it passes on, so
        // joining while holding it could wait forever.
        if (last) {
            worker_.signalAbort();
            worker_.join();
        }
    }

private:
    // The outer loop opens the socket, the inner one reads it until an abort or an error. After an
    // error the socket is closed and opened again following a pause; an abort ends the thread, in
    // the pause as well.
    void run() {
        setThreadName("UPnPDiscovery multicast worker");
        const auto buffer = std::make_unique_for_overwrite<char[]>(datagramBuffer);
        for (;;) {
            int socket = -1;
            try {
                // Starts empty with each new socket, because memberships belong to the socket and
                // are lost when it is closed.
                std::vector<std::vector<uint8_t>> joined;
                socket = openReceiver(joined);
                double nextCheck = steadySeconds() + joinCheckSeconds;
                for (;;) {
                    pollfd watch{socket, POLLIN, 0};
                    const double left = nextCheck - steadySeconds();
                    // The deadline is looked at before waiting. Under steady traffic the wait
                    // would keep finding data, and the check for new adapters would not get its
                    // turn.
                    if (left <= 0 || !selectWait(&watch, 1, left)) {
                        join(socket, joined);
                        nextCheck = steadySeconds() + joinCheckSeconds;
                        continue;
                    }
                    if (watch.revents & (POLLERR | POLLNVAL)) throw network_error("multicast socket failed");
                    std::vector<uint8_t> sender;
                    datagramArrival arrival;
                    const ssize_t got =
                        receiveDatagram(socket, buffer.get(), datagramBuffer, sender, arrival);
                    if (got < 0) {
                        // The socket does not block, so a datagram can be gone by the time it is
                        // read. These answers mean try again, not that the socket failed.
                        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
                        throwSocketError("recvmsg");
                    }
                    if (got == 0) continue;
                    // Held across the calls, so a slow listener delays the others as well as add
                    // and remove. The buffer is reused for the next datagram, so a listener has to
                    // copy what it wants to keep.
                    std::lock_guard registry(registryLock_);
                    for (auto& [handle, listener] : listeners_)
                        listener(socket, buffer.get(), static_cast<std::size_t>(got), sender, arrival);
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

    // Makes the socket a member of the group on every SSDP address and on
    // loopback where it is not yet one: a machine on two networks hears
    // both, and an adapter that comes up later is heard from then on.
    // `joined` keeps the addresses done; one that went away leaves it, so
    // that it is joined again when it comes back (an adapter made anew has
    // lost the membership of the old one).
    static void join(int socket, std::vector<std::vector<uint8_t>>& joined) {
        std::vector<std::vector<uint8_t>> addresses;
        try {
            addresses = listSsdpAddresses();
        } catch (const network_error&) {
            // Keeps the memberships already made; the next check tries again.
            return;
        }
        // Loopback too, where the machine's other programs search.
        sockaddr_in loopback{};
        loopback.sin_family = AF_INET;
        loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const auto* bytes = reinterpret_cast<const uint8_t*>(&loopback);
        addresses.emplace_back(bytes, bytes + sizeof loopback);
        // Addresses are compared as whole blocks of bytes, so the port is cleared to keep it from
        // making equal addresses differ.
        for (auto& block : addresses)
            setAddressPort(block, 0);
        // Goes before the joining below, so that an address that vanished and returns is not taken
        // for one already done.
        std::erase_if(joined, [&addresses](const std::vector<uint8_t>& block) {
            return std::find(addresses.begin(), addresses.end(), block) == addresses.end();
        });
        for (auto& block : addresses) {
            if (std::find(joined.begin(), joined.end(), block) != joined.end()) continue;
            sockaddr_in local;
            std::memcpy(&local, block.data(), sizeof local);
            ip_mreq membership{};
            ::inet_pton(AF_INET, ssdpGroup, &membership.imr_multiaddr);
            membership.imr_interface = local.sin_addr;
            // An adapter that already has the membership through another of
            // its addresses answers EADDRINUSE: it is heard all the same.
            if (::setsockopt(socket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) == 0 ||
                errno == EADDRINUSE)
                joined.push_back(std::move(block));
        }
    }

    // Bound to port 1900 and a member of the group on every SSDP address and
    // on loopback, so that announcements and searches reach it whichever
    // adapter they come in on.
    static int openReceiver(std::vector<std::vector<uint8_t>>& joined) {
        const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (socket < 0) throwSocketError("socket");
        const int on = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        askForArrival(socket);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        // The group's announcements and searches go to this port, so the receiver cannot use one
        // chosen by the system.
        any.sin_port = htons(ssdpPort);
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        if (::bind(socket, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
            ::close(socket);
            throwSocketError("bind 1900");
        }
        join(socket, joined);
        // With no adapter joined, the system picks the interface. The list stays empty, so the
        // regular check goes on trying the single adapters.
        if (joined.empty()) {
            ip_mreq membership{};
            ::inet_pton(AF_INET, ssdpGroup, &membership.imr_multiaddr);
            membership.imr_interface.s_addr = htonl(INADDR_ANY);
            if (::setsockopt(socket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0) {
                ::close(socket);
                throwSocketError("IP_ADD_MEMBERSHIP");
            }
        }
        // From here on the caller owns the socket and closes it.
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
    // Allocated once and never deleted, so a listener can still be removed while static objects
    // are being destroyed.
    static multicastRegistry* const instance = new multicastRegistry();
    return *instance;
}

// ---- the socket transport ---------------------------------------------------

class socketTransport final : public discoveryTransport {
public:
    ~socketTransport() override { close(); }

    std::vector<std::vector<uint8_t>> localAddresses() override { return listSsdpAddresses(); }

    // An address whose socket cannot be made is skipped, so one broken adapter does not stop the
    // search on the others. The result is false only when no socket at all could be opened.
    bool open(const std::vector<std::vector<uint8_t>>& addresses) override {
        close();
        for (const auto& address : addresses) {
            if (sockets_.size() == maxSockets) break;
            int socket = -1;
            try {
                openSsdpSocket(socket, address);
                askForArrival(socket);
                sockets_.push_back(socket);
            } catch (const network_error&) {
                // openSsdpSocket can fail after it has created the socket, and the descriptor is
                // then still in the variable and has to be closed here.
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

    // True when at least one socket sent the complete set of messages. The loops do not stop at a
    // failure, so the other messages and adapters still get their turn.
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

    // Delivers answers for the given time and then returns, however many came. A failed socket
    // throws network_error, which makes listenerProc close the transport and start over.
    void receive(double seconds, const deliverFunction& deliver) override {
        const auto buffer = std::make_unique_for_overwrite<char[]>(datagramBuffer);
        const double end = steadySeconds() + seconds;
        for (;;) {
            const double left = end - steadySeconds();
            if (left <= 0) return;
            std::vector<pollfd> watch;
            for (int socket : sockets_)
                watch.push_back({socket, POLLIN, 0});
            // A wait that ends without data goes back to the time check above. With no sockets to
            // watch, the abort is checked here explicitly.
            if (!selectWait(watch.data(), watch.size(), left)) {
                if (watch.empty()) abortCheck();
                continue;
            }
            for (const pollfd& entry : watch) {
                if (entry.revents & (POLLERR | POLLNVAL)) throw network_error("network error");
                if (!(entry.revents & POLLIN)) continue;
                std::vector<uint8_t> sender;
                datagramArrival arrival;
                const ssize_t got = receiveDatagram(entry.fd, buffer.get(), datagramBuffer, sender, arrival);
                // Failed reads and empty datagrams are passed over; the sockets do not block, so a
                // datagram that vanished costs nothing.
                if (got > 0) deliver(buffer.get(), static_cast<std::size_t>(got), sender, arrival.seconds);
            }
        }
    }

private:
    std::vector<int> sockets_;
};

} // namespace

// Reads one datagram together with its sender, its arrival time and the local address it came in
// on. On failure it returns the negative result before touching sender or arrival, so the caller
// can look at errno.
ssize_t receiveDatagram(int socket, char* buffer, std::size_t size, std::vector<uint8_t>& sender,
                        datagramArrival& arrival) {
    sockaddr_storage from{};
    iovec part{buffer, size};
    alignas(cmsghdr) char control[256];
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t got = ::recvmsg(socket, &message, 0);
    if (got < 0) return got;
    sender = senderBytes(from, message.msg_namelen);
    const timespec* stamp = nullptr;
    timespec stampCopy{};
    // The caller may pass a used record. Without this, a datagram that carries no packet
    // information would keep the former address.
    arrival.local.clear();
    for (cmsghdr* item = CMSG_FIRSTHDR(&message); item; item = CMSG_NXTHDR(&message, item)) {
        if (item->cmsg_level == SOL_SOCKET && item->cmsg_type == SCM_TIMESTAMPNS) {
            // Copied out instead of read through a cast pointer, because the data area of a
            // control message need not be aligned for the type. The copy lives outside the loop
            // since stamp points to it afterwards.
            std::memcpy(&stampCopy, CMSG_DATA(item), sizeof stampCopy);
            stamp = &stampCopy;
        } else if (item->cmsg_level == IPPROTO_IP && item->cmsg_type == IP_PKTINFO) {
            in_pktinfo info;
            std::memcpy(&info, CMSG_DATA(item), sizeof info);
            sockaddr_in local{};
            local.sin_family = AF_INET;
            // This is the machine's own address on the receiving side. For multicast the
            // destination in the packet header would be the group and would not tell the adapter.
            local.sin_addr = info.ipi_spec_dst;
            const auto* bytes = reinterpret_cast<const uint8_t*>(&local);
            arrival.local.assign(bytes, bytes + sizeof local);
        }
    }
    arrival.seconds = steadyArrival(stamp);
    return got;
}

uint64_t addMulticastListener(multicastListener listener) {
    return registry().add(std::move(listener));
}

void removeMulticastListener(uint64_t handle) {
    registry().remove(handle);
}

// Opens a search socket on one IPv4 address. On entry socket is -1 or an open descriptor, which is
// closed first. When a later step throws, the new descriptor stays in socket and the caller has to
// close it.
void openSsdpSocket(int& socket, const std::vector<uint8_t>& localAddress) {
    if (socket != -1) {
        ::close(socket);
        socket = -1;
    }
    // Checked before the copy below, which reads a whole sockaddr_in out of the block.
    if (localAddress.size() != sizeof(sockaddr_in)) throw network_error("network error");
    sockaddr_in local;
    std::memcpy(&local, localAddress.data(), sizeof local);
    if (local.sin_family != AF_INET) throw network_error("network error");
    socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket < 0) throwSocketError("socket");
    const int on = 1;
    if (::setsockopt(socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) throwSocketError("SO_BROADCAST");
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Lets programs on this same machine receive the searches too.
    const unsigned char loop = 1;
    if (::setsockopt(socket, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0)
        throwSocketError("IP_MULTICAST_LOOP");
    // Linux sends multicast out of the default route's interface unless told
    // otherwise; the request must leave from the adapter it is meant for.
    if (::setsockopt(socket, IPPROTO_IP, IP_MULTICAST_IF, &local.sin_addr, sizeof local.sin_addr) != 0)
        throwSocketError("IP_MULTICAST_IF");
    // The system chooses a free port, and the answers to a search come back to it. That keeps them
    // apart from the traffic on the shared SSDP port.
    local.sin_port = 0;
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        throwSocketError("bind");
}

std::unique_ptr<discoveryTransport> makeSocketTransport() {
    return std::make_unique<socketTransport>();
}

// ---- the discovery ----------------------------------------------------------

discovery::discovery(const std::vector<discoveryInit_t>& requests) : discovery(requests, options{}) {}

// The order matters: the transport, the listener functions, the pool and the clients all have to
// be in place before the thread starts, since it uses them at once.
discovery::discovery(const std::vector<discoveryInit_t>& requests, options opts) : options_(std::move(opts)) {
    if (!options_.transport) options_.transport = makeSocketTransport();
    // The two functions are replaced as a pair. Whoever supplies addListener has to supply
    // removeListener too, because listenerProc calls it without a check.
    if (!options_.addListener) {
        options_.addListener = addMulticastListener;
        options_.removeListener = removeMulticastListener;
    }
    threadPoolArgs args;
    // A single thread handles the multicast messages in the order they were queued, and fetches
    // one description at a time.
    args.maxThreads = 1;
    args.priority = priorityLowest;
    args.withAbort = true;
    args.name = "UPnP Info Resolver";
    pool_ = std::make_unique<threadPool>(args);
    for (const discoveryInit_t& request : requests) {
        clients_.push_back(std::make_unique<discoveryClient>(request, *this, options_.clock));
        // One search message per client, in the order of the requests; runCycles sends the whole
        // list in each burst.
        searches_.push_back(clients_.back()->searchMessage());
    }
    thread_ = std::make_unique<localThread>("UPnP Discovery Thread");
    thread_->start([this] { listenerProc(); }, priorityLowest);
}

// Takes things down against the flow of work. The discovery thread goes first, and on its way out
// removes the multicast listener that feeds the pool; then the pool goes, whose jobs hold plain
// pointers to clients; the clients go last.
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

// Runs on the discovery thread for answers and on the resolver for multicast messages, so two
// calls can overlap and a client's onMessage has to cope with that.
void discovery::deliver(const char* bytes, std::size_t length, const std::vector<uint8_t>& sender,
                        double arrival) {
    for (auto& client : clients_) {
        try {
            client->onMessage(bytes, length, sender, arrival);
        } catch (const invalid_input&) {
            // A message that one client finds malformed is dropped for the clients after it as
            // well.
            return;
        }
    }
}

// Counts the waiting jobs; one that is being resolved has already left the list.
std::size_t discovery::pendingResolves() const {
    std::lock_guard guard(pendingLock_);
    return pending_.size();
}

bool discovery::onLocalNetwork(const std::vector<uint8_t>& sender) {
    std::lock_guard guard(networksLock_);
    return insideNetworks(sender, networks_);
}

// The list is gathered before the lock is taken, so onLocalNetwork does not wait for the system.
// When listing fails, the former networks are replaced by an empty list.
void discovery::refreshNetworks() {
    std::vector<localNetwork> networks;
    try {
        networks = listLocalNetworks();
    } catch (const network_error&) {
    }
    std::lock_guard guard(networksLock_);
    networks_ = std::move(networks);
}

void discovery::setNetworkFlags(bool noSocket, bool noSearch) {
    // runCycles calls this in each cycle, so without this test the clients would be notified even
    // though nothing changed.
    if (noSocket == noSocket_ && noSearch == noSearch_) return;
    noSocket_ = noSocket;
    noSearch_ = noSearch;
    for (auto& client : clients_)
        client->notifyChange();
}

// Each round registers the listener anew and runs the search cycles. A network error closes the
// transport and removes the listener before the pause, so that the next round does not register a
// second one; an abort does the same and ends the thread.
void discovery::listenerProc() {
    setThreadName("UPnP Discovery Thread");
    for (;;) {
        refreshNetworks();
        // Multicast datagrams are copied and handled on the resolver, so that
        // the shared receiver never waits for a client. Answers are handled
        // on this thread; the arrival keeps each device's messages in the
        // order they came.
        const uint64_t registration =
            options_.addListener([this](int, const char* bytes, std::size_t length,
                                        const std::vector<uint8_t>& sender, const datagramArrival& arrival) {
                // Dropped before the copy, so an oversized datagram takes no memory in the
                // resolver's queue.
                if (length > ssdpMessageLimit) return;
                // The bytes belong to the receiver's buffer and are overwritten by the next
                // datagram, so the job has to own a copy.
                pool_->add([this, copy = std::string(bytes, length), sender, at = arrival.seconds] {
                    deliver(copy.data(), copy.size(), sender, at);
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

// Repeats cycles of about 20 s: expire old entries, open the sockets if needed, send searches,
// listen for the rest of the time, then see whether the local addresses changed. It is left
// through an exception, which listenerProc handles.
void discovery::runCycles() {
    discoveryTransport& transport = *options_.transport;
    const auto deliverAnswer = [this](const char* bytes, std::size_t length,
                                      const std::vector<uint8_t>& sender,
                                      double arrival) { deliver(bytes, length, sender, arrival); };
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
        // A step whose burst failed is used up but not counted as a burst. Right after opening,
        // ten good bursts take ten steps and leave 90 for listening; in a later cycle one burst
        // leaves 99. If every send fails, all 100 steps pass with 0.2 s of listening each.
        while (taken < steps) {
            const bool sent = transport.send(searches_);
            ++taken;
            if (sent) {
                ++bursts;
                everSent_ = true;
                // Leaves before the short wait, since the long one below follows at once.
                if (bursts >= burstsWanted) break;
            }
            transport.receive(step, deliverAnswer);
        }
        // everSent_ is not reset here, so after one successful burst later failures no longer
        // report that searching is impossible.
        setNetworkFlags(noSocket_, !everSent_);
        // Uses up what is left of the cycle: after a single burst that is 99 * 0.2 = 19.8 s.
        if (taken < steps) transport.receive((steps - taken) * step, deliverAnswer);
        refreshNetworks();
        std::vector<std::vector<uint8_t>> now = transport.localAddresses();
        // Sockets are bound to their addresses, so any change calls for new ones. The next cycle
        // opens them and sends ten bursts again, which lets devices on a new network answer soon.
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
        // When the list is full the oldest job gives way. Its pool task remains, so there can be
        // more tasks than jobs.
        if (pending_.size() >= pendingResolveLimit) pending_.pop_front();
        pending_.push_back({&client, usn, nt});
    }
    pool_->add([this] { runNextResolve(); });
}

void discovery::runNextResolve() {
    resolveJob job;
    {
        std::lock_guard guard(pendingLock_);
        // A task whose job was pushed out of the full list finds nothing left to do.
        if (pending_.empty()) return;
        job = std::move(pending_.front());
        pending_.pop_front();
    }
    // The lock is released before this, because a fetch may take long and queueResolve must not
    // wait for it.
    resolve(job);
}

// Finds the device that the announced type stands for and hands its description to the client. The
// first match wins, so the root device comes before the embedded ones.
void discovery::resolve(const resolveJob& job) {
    abortCheck();
    const std::optional<std::string> location = job.client->locationToResolve(job.usn);
    // The client has no location to offer for this name now, so there is nothing to fetch.
    if (!location) return;
    const auto devices = devicesAt(*location);
    std::shared_ptr<const deviceInfo> chosen;
    for (const auto& device : devices) {
        bool match;
        if (job.nt == "upnp:rootdevice") {
            // Compares addresses, not contents: listDevices puts the root device first, and device
            // refers to the element itself.
            match = &device == &devices.front();
        } else {
            // Besides the device type, the announced name may be the device's own UDN or the exact
            // type of one of its services.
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
    // Fetching may have taken long, so an abort in the meantime stops the job before it changes
    // the client.
    abortCheck();
    job.client->attachDescription(job.usn, std::move(chosen));
}

// Returns the cached records while they are fresh, otherwise fetches the document and caches the
// result. A failed fetch throws and leaves the cache as it was. The records are shared and
// constant, so they outlive their cache entry for whoever still holds them.
std::vector<std::shared_ptr<const deviceInfo>> discovery::devicesAt(const std::string& location) {
    // Taken before the fetch, so the time spent loading already counts towards the entry's age.
    const double now = steadySeconds();
    {
        std::lock_guard guard(cacheLock_);
        const auto it = cache_.find(location);
        if (it != cache_.end() && now - it->second.fetched < descriptionCacheSeconds)
            return it->second.devices;
    }
    abortCheck();
    const xmlElement root = fetchDescription(location);
    // fetchDescription returns an empty element for a reply of another media type; here that
    // becomes an error, so it is not cached as a device without fields.
    if (root.content.empty()) throw invalid_input("the description is not XML");
    std::vector<std::shared_ptr<const deviceInfo>> devices;
    for (deviceInfo& device : listDevices(root, location))
        devices.push_back(std::make_shared<const deviceInfo>(std::move(device)));
    abortCheck();
    std::lock_guard guard(cacheLock_);
    // Replacing an entry for the same location needs no room. For a new location in a full cache,
    // the entry fetched longest ago is searched for and removed.
    if (cache_.size() >= descriptionCacheLimit && !cache_.count(location)) {
        auto oldest = cache_.begin();
        for (auto it = cache_.begin(); it != cache_.end(); ++it)
            if (it->second.fetched < oldest->second.fetched) oldest = it;
        cache_.erase(oldest);
    }
    cache_[location] = {now, devices};
    return devices;
}

// The next devicesAt for this location fetches the document again. An unknown location changes
// nothing, and records already handed out stay valid.
void discovery::forgetDescription(const std::string& location) {
    std::lock_guard guard(cacheLock_);
    cache_.erase(location);
}

} // namespace KV::UPnP
