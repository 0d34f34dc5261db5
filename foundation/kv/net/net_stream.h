// The interface of every network stream of the general library: the plain TCP
// socket, the TLS stream and the client stream that holds either. Operations
// keep this order (the byte-stream operations first).
#pragma once

#include "foundation/kv/stream.h"
#include "foundation/zcl/guid.h"

#include <functional>
#include <string>

namespace KV {

// The socket under a stream and its time-out, for wrappers that need the
// descriptor itself.
struct nativeSocketRecord {
    int socket = -1;       // -1 while closed
    double timeout = -1.0; // seconds for every wait; negative: no limit
};

// Called with the socket descriptor around connecting: phase 1 after the
// socket was created, phase 2 after it connected.
using socketOptionHook = std::function<void(int socket, int phase)>;

// Flags of connect: bit 0 asks for TLS from the start; bit 1 (client stream
// only) asks for a plain socket made directly.
inline constexpr unsigned connectSecure = 1;
inline constexpr unsigned connectPlainDirect = 2;

// Not thread-safe: one thread uses a stream at a time. Every blocking
// operation waits on the thread's abort object too and throws user_abort.
class netStreamBase : public streamIn, public streamOut {
public:
    // Resolves host and service (a decimal port or a service name) and
    // connects. Throws network_error_connect, network_error_timeout,
    // user_abort; the stream is left closed then.
    virtual void connect(const std::string& host, const std::string& service, unsigned flags) = 0;
    virtual nativeSocketRecord& native() = 0;
    virtual const nativeSocketRecord& native() const = 0;
    // Writes while watching for an early reply; returns how many bytes went
    // out before the peer had something to say.
    virtual std::size_t sendUntilAnswer(const void* buffer, std::size_t n) = 0;
    virtual void setTimeout(double seconds) = 0;
    virtual bool isOpen() = 0;
    virtual void close() = 0;
    // SHUT_RD, SHUT_WR or SHUT_RDWR.
    virtual void shutdown(int how) = 0;
    virtual void addOptionHook(socketOptionHook hook) = 0;
    virtual bool isInterface(const GUID& id) = 0;
    virtual void setNoDelay(bool enable) = 0;
    // Throws network_error when the socket reports a pending error.
    virtual void checkError() = 0;
};

} // namespace KV
