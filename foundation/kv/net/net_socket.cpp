// The TCP client socket: non-blocking descriptors whose every wait is a poll
// bounded by the socket's time-out and watched by the thread's abort object.
#include "foundation/kv/net/net_socket.h"

#include "foundation/kv/abort.h"
#include "foundation/kv/exceptions.h"
#include "platform/shared/system_error.h"
#include "platform/system/event.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace KV {

namespace {

std::mutex lookupLock; // guards lookupOverride
addressLookupFunction lookupOverride;
reverseLookupFunction reverseOverride; // guarded by lookupLock too

} // namespace

// Returns the getaddrinfo code, 0 for success, and appends to out without clearing it. errno is
// left for the caller, which needs it for codes that point to a system error.
int systemLookup(const std::string& host, const std::string& service, std::vector<resolvedAddress>& out) {
    addrinfo hints{};
    // Fixing the socket type and protocol avoids repeated entries for the same address; AF_UNSPEC
    // admits both IPv4 and IPv6.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_family = AF_UNSPEC;
    addrinfo* results = nullptr;
    const int code = ::getaddrinfo(host.c_str(), service.empty() ? nullptr : service.c_str(), &hints, &results);
    if (code != 0) return code;
    for (addrinfo* p = results; p; p = p->ai_next) {
        resolvedAddress a;
        a.flags = p->ai_flags;
        a.family = p->ai_family;
        a.socketType = p->ai_socktype;
        a.protocol = p->ai_protocol;
        const auto* bytes = reinterpret_cast<const uint8_t*>(p->ai_addr);
        // The address bytes are copied because freeaddrinfo releases the whole list below.
        a.address.assign(bytes, bytes + p->ai_addrlen);
        out.push_back(std::move(a));
    }
    ::freeaddrinfo(results);
    return 0;
}

namespace {

// A decimal port must be a whole number from 1 to 65535: the system would
// take "99999" modulo 65536 and connect somewhere nobody asked for. A service
// name starts with a letter.
bool isValidService(const std::string& service) {
    if (service.empty()) return false;
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    if (isDigit(service[0])) {
        // Five digits keep value at 99999 or less, so the sum cannot overflow. Leading zeros count
        // too: "00080" passes as 80, "000080" is refused.
        if (service.size() > 5) return false;
        unsigned value = 0;
        for (char c : service) {
            if (!isDigit(c)) return false;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        return value >= 1 && value <= 65535;
    }
    if (!((service[0] >= 'a' && service[0] <= 'z') || (service[0] >= 'A' && service[0] <= 'Z'))) return false;
    for (char c : service) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// Takes an errno value and reports it by its Winsock number, the numbering that the message texts
// of this socket use throughout.
[[noreturn]] void throwSocketError(int error) {
    throw network_error(networkErrorText(uWinsockErrorFromErrno(error)));
}

// Reading SO_ERROR also clears it, so callers keep the result instead of asking twice. 0 means no
// error was pending; if the query itself fails, its own errno is returned.
int pendingSocketError(int socket) {
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    return error;
}

} // namespace

std::string networkErrorText(int winsockError) {
    return "network error (" + std::to_string(winsockError) + ")";
}

// The swap leaves the former function in the parameter, so the caller gets it back and can restore
// it later. An empty function brings back the system lookup.
addressLookupFunction setAddressLookup(addressLookupFunction lookup) {
    std::lock_guard<std::mutex> guard(lookupLock);
    std::swap(lookupOverride, lookup);
    return lookup;
}

reverseLookupFunction setReverseLookup(reverseLookupFunction lookup) {
    std::lock_guard<std::mutex> guard(lookupLock);
    std::swap(reverseOverride, lookup);
    return lookup;
}

bool reverseLookup(const std::vector<uint8_t>& address, std::string& name) {
    reverseLookupFunction lookup;
    {
        std::lock_guard<std::mutex> guard(lookupLock);
        // Copied under the lock and called outside it, so a slow lookup blocks nobody and the
        // function may itself call the setters without deadlock.
        lookup = reverseOverride;
    }
    if (lookup) return lookup(address, name);
    char host[1025];
    // With flags 0 an address that has no name still succeeds and gives its numeric text. On
    // failure name stays untouched.
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(address.data()), static_cast<socklen_t>(address.size()),
                      host, sizeof host, nullptr, 0, 0) != 0)
        return false;
    name = host;
    return true;
}

std::vector<resolvedAddress> resolve(const std::string& host, const std::string& service, double timeout) {
    // A bad service fails here with the same kind of error a lookup would give, before any lookup
    // is made. resolveHost itself does not check the service.
    if (!isValidService(service))
        throw network_error(networkErrorText(uWinsockErrorFromLookup(EAI_SERVICE, 0)));
    return resolveHost(host, timeout, service);
}

std::vector<resolvedAddress> resolveHost(const std::string& host, double timeout, const std::string& service) {
    addressLookupFunction lookup;
    {
        std::lock_guard<std::mutex> guard(lookupLock);
        lookup = lookupOverride;
    }
    // URLs write IPv6 literals in brackets; the system lookup takes them bare.
    const bool bracketed = host.size() > 2 && host.front() == '[' && host.back() == ']';
    const std::string bare = bracketed ? host.substr(1, host.size() - 2) : host;
    // Negative until a lookup has failed; the time-out counts from the first failure, so the time
    // that first lookup took is not part of it.
    double firstFailure = -1;
    for (;;) {
        abortCheck();
        std::vector<resolvedAddress> out;
        // An installed lookup gets the host as the caller wrote it, brackets included; the system
        // gets the bare form.
        const int code = lookup ? lookup(host, service, out) : systemLookup(bare, service, out);
        // Saved at once, since later calls may overwrite errno and the translation needs it.
        const int saved = errno;
        if (code == 0) {
            if (out.empty()) throw network_error();
            return out;
        }
        const int winsock = uWinsockErrorFromLookup(code, saved);
        // 11002 is Winsock's WSATRY_AGAIN, a temporary failure; every other code ends the loop. A
        // time-out of 0 allows a single try, a negative one retries without limit.
        if (winsock != 11002) throw network_error(networkErrorText(winsock));
        if (timeout == 0) throw network_error_timeout();
        const double now = monotonicSeconds();
        if (firstFailure < 0) firstFailure = now;
        if (timeout > 0 && now - firstFailure > timeout) throw network_error_timeout();
        // Half a second between tries for long or unlimited time-outs; short ones use a
        // millisecond so that the pause does not overrun them.
        zcl::wait_handles_abortable(nullptr, 0, (timeout < 0 || timeout > 1) ? 0.5 : 0.001);
    }
}

// Returns true when a descriptor has events, with revents filled in, and false when the time-out
// ran out. A negative time-out waits without limit; 0 polls once. An abort is thrown as
// user_abort.
bool selectWait(pollfd* descriptors, std::size_t count, double timeout) {
    waitable* abort = currentAbort();
    // A copy, because the abort object's descriptor is appended for the poll and must not show up
    // in the caller's array.
    std::vector<pollfd> fds(descriptors, descriptors + count);
    if (abort) fds.push_back({abort->fd(), POLLIN, 0});
    const double start = monotonicSeconds();
    for (;;) {
        int waitMs = -1;
        if (timeout >= 0) {
            // Computed anew on each pass from the fixed start, so interrupted waits do not extend
            // the total.
            const double left = timeout - (monotonicSeconds() - start);
            waitMs = left <= 0 ? 0 : platform::timeout_to_ms(left);
        }
        const int n = ::poll(fds.data(), fds.size(), waitMs);
        if (n < 0) {
            if (errno == EINTR) continue;
            throwSocketError(errno);
        }
        // Looked at before the caller's descriptors, so an abort wins over data that is ready at
        // the same moment. The test confirms that the object is really set; if not, the loop goes
        // on.
        if (abort && fds.back().revents && abort->test()) throw user_abort();
        bool any = false;
        for (std::size_t i = 0; i < count; ++i) {
            descriptors[i].revents = fds[i].revents;
            any = any || fds[i].revents != 0;
        }
        if (any) return true;
        // Gives up only after a poll with zero wait. A poll that ends slightly early through
        // rounding goes round again, which also gives descriptors a last look at the deadline.
        if (n == 0 && waitMs == 0) return false;
        if (abort) fds.back().revents = 0;
    }
}

std::string addressToText(const std::vector<uint8_t>& address, unsigned port) {
    // Guarantees that the family field can be read; the exact size is checked once the family is
    // known. The copies by memcpy avoid reading a structure from bytes that may not be aligned for
    // it.
    if (address.size() < 16) throw invalid_input();
    sa_family_t family;
    std::memcpy(&family, address.data(), sizeof family);
    std::string text;
    if (family == AF_INET) {
        if (address.size() != sizeof(sockaddr_in)) throw invalid_input();
        sockaddr_in in;
        std::memcpy(&in, address.data(), sizeof in);
        char buffer[INET_ADDRSTRLEN];
        ::inet_ntop(AF_INET, &in.sin_addr, buffer, sizeof buffer);
        text = buffer;
    } else if (family == AF_INET6) {
        if (address.size() != sizeof(sockaddr_in6)) throw invalid_input();
        sockaddr_in6 in6;
        std::memcpy(&in6, address.data(), sizeof in6);
        uint16_t groups[8];
        for (int i = 0; i < 8; ++i)
            groups[i] =
                static_cast<uint16_t>(in6.sin6_addr.s6_addr[2 * i] << 8 | in6.sin6_addr.s6_addr[2 * i + 1]);
        // The longest run of zero groups becomes "::", even a run of one; of
        // equal runs the first.
        int bestStart = -1, bestLength = 0;
        for (int i = 0; i < 8;) {
            if (groups[i] != 0) {
                ++i;
                continue;
            }
            int j = i;
            while (j < 8 && groups[j] == 0)
                ++j;
            // Strictly greater, so the first of equal runs stays. For 2001:db8:0:0:1:0:0:1 the
            // runs at 2 and 5 both have length 2, and the one at 2 is kept.
            if (j - i > bestLength) bestStart = i, bestLength = j - i;
            i = j;
        }
        static const char hex[] = "0123456789abcdef";
        text = "[";
        for (int i = 0; i < 8; ++i) {
            if (i == bestStart) {
                text += "::";
                // Moves to the last group of the run; the loop's own increment then steps past it.
                i += bestLength - 1;
                continue;
            }
            // No colon right after the run, since "::" already ends in one. The example address
            // becomes "[2001:db8::1:0:0:1]".
            if (i > 0 && i != bestStart + bestLength) text += ':';
            bool started = false;
            for (int shift = 12; shift >= 0; shift -= 4) {
                const unsigned digit = (groups[i] >> shift) & 15;
                // Skips leading zeros but always writes the last digit: 0x0db8 gives "db8" and a
                // zero group outside the run gives "0".
                if (digit || started || shift == 0) text += hex[digit], started = true;
            }
        }
        text += "]";
    } else {
        throw invalid_input();
    }
    // Port 0 means no port in the text; an IPv6 address keeps its brackets either way.
    if (port != 0) text += ":" + std::to_string(port);
    return text;
}

std::vector<uint8_t> localAddress(int socket) {
    std::vector<uint8_t> block(4096);
    socklen_t length = static_cast<socklen_t>(block.size());
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(block.data()), &length) != 0)
        throwSocketError(errno);
    // The system has put the real address size in length; other functions here judge an address by
    // its exact size, so the spare bytes must go.
    block.resize(length);
    return block;
}

bool isLanAddress(const std::vector<uint8_t>& address, unsigned options) {
    if (address.size() != sizeof(sockaddr_in)) return false;
    sockaddr_in in;
    std::memcpy(&in, address.data(), sizeof in);
    if (in.sin_family != AF_INET) return false;
    // Host byte order makes the numeric range comparisons below valid.
    const uint32_t a = ntohl(in.sin_addr.s_addr);
    const auto inRange = [a](uint32_t first, uint32_t last) { return a >= first && a <= last; };
    if ((options & lanLoopbackNet) && inRange(0x7F000000u, 0x7FFFFFFFu)) return true;
    return a == 0x7F000001u || inRange(0xC0A80000u, 0xC0A8FFFFu) || inRange(0xAC100000u, 0xAC1FFFFFu) ||
           inRange(0x0A000000u, 0x0AFFFFFFu) || inRange(0xA9FE0000u, 0xA9FEFFFFu);
}

bool isLocalOnlyAddress(const std::vector<uint8_t>& address) {
    const auto localIPv4 = [](uint32_t a) {
        const uint32_t top = a >> 24;
        return top == 127 || top == 0 || (a >> 16) == 0xA9FEu;
    };
    if (address.size() == sizeof(sockaddr_in)) {
        sockaddr_in in;
        std::memcpy(&in, address.data(), sizeof in);
        return in.sin_family == AF_INET && localIPv4(ntohl(in.sin_addr.s_addr));
    }
    if (address.size() != sizeof(sockaddr_in6)) return false;
    sockaddr_in6 in6;
    std::memcpy(&in6, address.data(), sizeof in6);
    if (in6.sin6_family != AF_INET6) return false;
    const uint8_t* b = in6.sin6_addr.s6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&in6.sin6_addr) || IN6_IS_ADDR_UNSPECIFIED(&in6.sin6_addr) ||
        IN6_IS_ADDR_LINKLOCAL(&in6.sin6_addr))
        return true;
    if (IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr) || IN6_IS_ADDR_V4COMPAT(&in6.sin6_addr))
        return localIPv4(uint32_t(b[12]) << 24 | uint32_t(b[13]) << 16 | uint32_t(b[14]) << 8 | b[15]);
    return false;
}

std::vector<uint8_t> socketPeerAddress(int socket) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0) throwSocketError(errno);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&peer);
    return std::vector<uint8_t>(bytes, bytes + length);
}

netSocket::~netSocket() {
    close();
}

void netSocket::close() {
    if (record_.socket == -1) return;
    ::shutdown(record_.socket, SHUT_RDWR);
    ::close(record_.socket);
    // Marks the socket as closed, so a repeated close does nothing and cannot hit a descriptor
    // that has since got the same number.
    record_.socket = -1;
}

// Ends one or both directions but keeps the descriptor, which close still has to release.
void netSocket::shutdown(int how) {
    if (record_.socket != -1) ::shutdown(record_.socket, how);
}

void netSocket::waitFor(short events) {
    if (record_.socket == -1) throw network_error(networkErrorText(uWinsockErrorFromErrno(ENOTSOCK)));
    pollfd p{record_.socket, events, 0};
    if (!selectWait(&p, 1, record_.timeout)) throw network_error_timeout();
    // A hang-up alone is no error here: the following read finds the end of the stream. When
    // waiting for POLLOUT, POLLERR always throws, because the exception for readable data applies
    // to POLLIN waits alone.
    if (p.revents & POLLNVAL) throwSocketError(EBADF);
    // An error with nothing left to read is the connection's failure; data
    // that came before a reset is still handed out first.
    if ((p.revents & POLLERR) && !(p.revents & events & POLLIN)) {
        const int error = pendingSocketError(record_.socket);
        // The pending error may already have been collected, leaving 0; ECONNRESET then stands for
        // it.
        throwSocketError(error ? error : ECONNRESET);
    }
}

void netSocket::waitForData() {
    waitFor(POLLIN);
}

void netSocket::waitWritable() {
    waitFor(POLLOUT);
}

bool netSocket::isDataReady() {
    if (record_.socket == -1) return false;
    pollfd p{record_.socket, POLLIN, 0};
    // Hang-up and error count as ready too, since a read would return at once instead of waiting.
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLIN | POLLHUP | POLLERR));
}

bool netSocket::isWritable() {
    if (record_.socket == -1) return false;
    pollfd p{record_.socket, POLLOUT, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLOUT | POLLERR));
}

// Never waits. 0 covers both "nothing there yet" and the end of the stream, so the result alone
// does not tell them apart.
std::size_t netSocket::readAvailable(void* buffer, std::size_t n) {
    if (record_.socket == -1) throwSocketError(ENOTSOCK);
    for (;;) {
        const ssize_t got = ::recv(record_.socket, buffer, n, 0);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        throwSocketError(errno);
    }
}

// Fills the whole buffer unless the peer ends the stream first, which gives a shorter count. The
// time-out bounds each wait for more data, not the whole read.
std::size_t netSocket::read(void* buffer, std::size_t n) {
    auto* out = static_cast<uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < n) {
        abortCheck();
        waitForData();
        const ssize_t got = ::recv(record_.socket, out + done, n - done, 0);
        if (got == 0) break;
        if (got < 0) {
            // Readiness without data (another reader, a checksum drop) only
            // means waiting again; it is not the end of the stream.
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            throwSocketError(errno);
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

std::size_t netSocket::writeSome(const void* buffer, std::size_t n) {
    if (record_.socket == -1) throwSocketError(ENOTSOCK);
    // At most maxSend bytes per call; the caller goes on from the returned count.
    const std::size_t piece = n < maxSend ? n : maxSend;
    for (;;) {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE,
        // which by default ends the process; this way it is an ordinary error.
        const ssize_t sent = ::send(record_.socket, buffer, piece, MSG_NOSIGNAL);
        if (sent >= 0) return static_cast<std::size_t>(sent);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        throwSocketError(errno);
    }
}

void netSocket::write(const void* buffer, std::size_t n) {
    const auto* in = static_cast<const uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < n) {
        waitWritable();
        const std::size_t sent = writeSome(in + done, n - done);
        // The socket was reported writable yet took nothing; the short pause keeps the loop from
        // spinning.
        if (sent == 0) zcl::wait_handles_abortable(nullptr, 0, 0.001);
        done += sent;
    }
}

// Sends like write, but stops as soon as there is something to read. A count below n means that
// the peer answered, or ended its side, before taking everything.
std::size_t netSocket::sendUntilAnswer(const void* buffer, std::size_t n) {
    const auto* in = static_cast<const uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < n) {
        if (record_.socket == -1) throwSocketError(ENOTSOCK);
        pollfd p{record_.socket, POLLIN | POLLOUT, 0};
        if (!selectWait(&p, 1, record_.timeout)) throw network_error_timeout();
        // Tested before the error bits, so a reply that arrived ahead of a reset can still be
        // read.
        if (p.revents & POLLIN) break;
        if (p.revents & (POLLERR | POLLNVAL)) {
            const int error = pendingSocketError(record_.socket);
            throwSocketError(error ? error : ECONNRESET);
        }
        const std::size_t sent = writeSome(in + done, n - done);
        if (sent == 0) zcl::wait_handles_abortable(nullptr, 0, 0.001);
        done += sent;
    }
    return done;
}

// Enabled, small writes go out at once instead of being held back to be merged with later ones.
void netSocket::setNoDelay(bool enable) {
    const int value = enable ? 1 : 0;
    if (::setsockopt(record_.socket, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) != 0)
        throwSocketError(errno);
}

void netSocket::checkError() {
    if (record_.socket == -1) return;
    // No events are requested because poll reports POLLERR regardless; waiting data therefore does
    // not matter here.
    pollfd p{record_.socket, 0, 0};
    if (::poll(&p, 1, 0) == 1 && (p.revents & POLLERR)) {
        const int error = pendingSocketError(record_.socket);
        throwSocketError(error ? error : ECONNRESET);
    }
}

// Tries the resolved addresses in order until one connects. The time-out applies to the lookup's
// retries and to each address separately, so the whole call can take longer. On any exception from
// the lookup or the attempts the socket is left closed.
void netSocket::connect(const std::string& host, const std::string& service, unsigned flags) {
    if (flags & connectSecure) throw not_implemented();
    try {
        const auto addresses = resolve(host, service, record_.timeout);
        std::exception_ptr remembered;
        for (const auto& address : addresses) {
            abortCheck();
            if (address.family != AF_INET && address.family != AF_INET6) continue;
            try {
                tryAddress(address);
                return;
            } catch (const network_error&) {
                close();
                // Each failure replaces the one before, so the last address tried decides the
                // error that is reported.
                remembered = std::current_exception();
            }
        }
        if (remembered) std::rethrow_exception(remembered);
        throw network_error_connect("could not connect");
    } catch (const network_error_connect&) {
        // Passed on unchanged; the next clause would put the "could not connect" prefix on the
        // text again.
        close();
        throw;
    } catch (const network_error& e) {
        close();
        throw network_error_connect(std::string("could not connect: ") + e.what());
    } catch (...) {
        close();
        throw;
    }
}

void netSocket::tryAddress(const resolvedAddress& address) {
    close();
    abortCheck();
    const int fd =
        ::socket(address.family, address.socketType | SOCK_NONBLOCK | SOCK_CLOEXEC, address.protocol);
    if (fd < 0) throwSocketError(errno);
    // Stored before anything else can throw, so that close releases the descriptor when a later
    // step fails.
    record_.socket = fd;
    // Hooks see the descriptor twice: with 1 before the connection is attempted, when options that
    // must precede it can still be set, and with 2 once it stands.
    for (auto& hook : hooks_)
        hook(fd, 1);
    if (address.address.empty()) throw network_error();
    abortCheck();
    if (::connect(fd, reinterpret_cast<const sockaddr*>(address.address.data()),
                  static_cast<socklen_t>(address.address.size())) != 0) {
        // On a non-blocking socket EINPROGRESS is the normal answer: the attempt goes on, and the
        // descriptor turns writable when it ends.
        if (errno != EINPROGRESS && errno != EAGAIN) throwSocketError(errno);
        pollfd p{fd, POLLOUT, 0};
        if (!selectWait(&p, 1, record_.timeout)) throw network_error_timeout();
        // Writable means finished, not successful; SO_ERROR holds the outcome, 0 for a connection.
        const int error = pendingSocketError(fd);
        if (error != 0 || (p.revents & (POLLERR | POLLNVAL))) throwSocketError(error ? error : ECONNREFUSED);
    }
    for (auto& hook : hooks_)
        hook(fd, 2);
}

} // namespace KV
