// The general library's TCP client socket and its address helpers: name
// resolution, address text, the local address and the local-network test.
#pragma once

#include "foundation/kv/net/net_stream.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct pollfd;

namespace KV {

// One address of a name, as getaddrinfo gives it.
struct resolvedAddress {
    int32_t flags = 0;
    int32_t family = 0; // AF_INET or AF_INET6 (others are skipped by connect)
    int32_t socketType = 0;
    int32_t protocol = 0;
    std::vector<uint8_t> address; // the raw sockaddr bytes
    std::string text;             // left empty
};

// The lookup behind resolve: fills `out` and returns 0, or returns a
// getaddrinfo error code (EAI_AGAIN is retried). Tests put in their own.
using addressLookupFunction = std::function<int(const std::string& host, const std::string& service,
                                                std::vector<resolvedAddress>& out)>;
// The system's lookup (getaddrinfo, TCP; an empty service asks for the name
// alone), for lookups put in that pass some names on.
int systemLookup(const std::string& host, const std::string& service, std::vector<resolvedAddress>& out);
// Replaces the process-wide lookup (empty: getaddrinfo) and returns the old
// one. Thread-safe.
addressLookupFunction setAddressLookup(addressLookupFunction lookup);

// The addresses of host and service in the order the system gives them. A
// temporary failure is retried until `timeout` seconds passed (negative: no
// limit; 0: not at all) and then throws network_error_timeout; other failures
// throw network_error, cancellation user_abort. A service must be a decimal
// port from 1 to 65535 or a service name; anything else throws network_error
// before anything is looked up. Blocks; any thread.
std::vector<resolvedAddress> resolve(const std::string& host, const std::string& service, double timeout);
// The same for a name alone: the addresses carry port 0 (unless a lookup put
// in by a test gives one). `service` is for resolve; leave it empty.
std::vector<resolvedAddress> resolveHost(const std::string& host, double timeout, const std::string& service = {});

// The reverse lookup behind reverseLookup: true with the host name of the raw
// sockaddr bytes. Tests put in their own.
using reverseLookupFunction = std::function<bool(const std::vector<uint8_t>& address, std::string& name)>;
// Replaces the process-wide reverse lookup (empty: getnameinfo without flags)
// and returns the old one. Thread-safe.
reverseLookupFunction setReverseLookup(reverseLookupFunction lookup);
// The name of the address; false when the lookup fails. Blocks; any thread.
bool reverseLookup(const std::vector<uint8_t>& address, std::string& name);

// Waits until one of the descriptors reports an event it asks for (the
// results land in revents) and returns true, or returns false once `timeout`
// seconds passed (negative: no limit). The thread's abort object is watched
// beside them and throws user_abort; a failed poll throws network_error.
bool selectWait(pollfd* descriptors, std::size_t count, double timeout);

// "192.0.2.7:8080", "[2001:db8::1]:80"; the port is left out when 0. Bytes
// that are no IPv4 or IPv6 socket address throw invalid_input.
std::string addressToText(const std::vector<uint8_t>& address, unsigned port);
// The socket's own address; a failure throws network_error.
std::vector<uint8_t> localAddress(int socket);
// Options of isLanAddress.
enum : unsigned {
    // The whole of 127.0.0.0/8 counts, not only 127.0.0.1: for peers that
    // answer from a loopback address of their own.
    lanLoopbackNet = 1,
};
// True for 127.0.0.1 and the private and link-local IPv4 ranges; false for
// everything else, IPv6 included.
bool isLanAddress(const std::vector<uint8_t>& address, unsigned options = 0);
// True for addresses that reach only this computer or its link: 127.0.0.0/8,
// 0.0.0.0/8 (which the system connects to this computer), 169.254.0.0/16,
// ::1, ::, fe80::/10, and IPv4-mapped IPv6 forms of the IPv4 ones. False for
// anything else, bytes that are no socket address included.
bool isLocalOnlyAddress(const std::vector<uint8_t>& address);
// The address of the socket's peer; a failure throws network_error.
std::vector<uint8_t> socketPeerAddress(int socket);

// The network error text for a socket error number: "network error (10061)".
std::string networkErrorText(int winsockError);

// A non-blocking TCP client socket. Owned by one thread at a time; created
// closed with no time-out.
class netSocket : public netStreamBase {
public:
    netSocket() = default;
    ~netSocket() override;
    netSocket(const netSocket&) = delete;
    netSocket& operator=(const netSocket&) = delete;

    // Reads until n bytes came or the peer closed. Throws network_error,
    // network_error_timeout (no data within the time-out), user_abort.
    std::size_t read(void* buffer, std::size_t n) override;
    // What is there without waiting; 0 when nothing is (or the peer closed).
    std::size_t readAvailable(void* buffer, std::size_t n) override;
    // Waits until readable; network_error_timeout after the time-out.
    void waitForData() override;
    bool isDataReady() override;

    // Tries every address of host and service in turn. Flag bit 0 (TLS)
    // throws not_implemented. Failures throw network_error_connect ("could
    // not connect", ": " and the reason); user_abort passes unchanged.
    void connect(const std::string& host, const std::string& service, unsigned flags) override;
    nativeSocketRecord& native() override { return record_; }
    const nativeSocketRecord& native() const override { return record_; }
    std::size_t sendUntilAnswer(const void* buffer, std::size_t n) override;
    void setTimeout(double seconds) override { record_.timeout = seconds; }
    bool isOpen() override { return record_.socket != -1; }
    void close() override;
    void shutdown(int how) override;
    void addOptionHook(socketOptionHook hook) override { hooks_.push_back(std::move(hook)); }
    bool isInterface(const GUID&) override { return false; }
    void setNoDelay(bool enable) override;
    void checkError() override;

    // Sends everything, waiting as needed.
    void write(const void* buffer, std::size_t n) override;
    // One send of at most maxSend bytes; 0 when the socket would block.
    std::size_t writeSome(const void* buffer, std::size_t n) override;
    void waitWritable() override;
    bool isWritable() override;

    // The most one send hands to the system.
    static constexpr std::size_t maxSend = 16384;

private:
    void tryAddress(const resolvedAddress& address);
    // Waits for `events` with the time-out: false on time-out, throws on error.
    void waitFor(short events);

    nativeSocketRecord record_;
    std::vector<socketOptionHook> hooks_;
};

} // namespace KV
