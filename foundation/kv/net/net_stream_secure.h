// The client network stream that the protocol clients hold: one object for
// the life of a connection, whose inner stream (a socket, a TLS stream or a
// tunnel through a proxy) is made at connect time and can be turned into TLS
// later.
#pragma once

#include "foundation/kv/net/net_stream.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace KV {

// Owned by one thread at a time. Settings (time-out, hooks, proxy, the
// certificate flag and predicate) survive close and apply to the next
// connect. Reads and writes while not connected throw std::runtime_error
// "Socket not open"; a write of 0 bytes is no error.
class netStreamSecure : public netStreamBase {
public:
    netStreamSecure() = default;
    ~netStreamSecure() override = default;
    netStreamSecure(const netStreamSecure&) = delete;
    netStreamSecure& operator=(const netStreamSecure&) = delete;

    // The proxy URL ("http://user:password@host:port" or "https://..."), empty
    // for a direct connection. Set by the owner.
    std::string proxy;
    // Passed as TLS flag bit 0 (no check of the server's certificate).
    bool skipCertificateCheck = false;
    // When set, asked with the host at every TLS start; its answer is stored
    // into skipCertificateCheck.
    std::function<bool(const std::string& host)> certificateCheckPredicate;

    // The certificate policy for a host, without storing it: the predicate's
    // answer when there is one, else the flag.
    bool skipCertificateCheckFor(const std::string& host) const;
    double timeout() const { return timeout_; }

    // Drops any previous connection, then connects to host and port (a
    // service name is allowed): through the proxy when one is set, else
    // directly. Flag bit 0 asks for TLS from the start, bit 1 for a plain
    // socket made without the factory. Failures leave the object closed and
    // pass the exception on (network_error and its kinds, invalid_proxy_url,
    // httpRequest::error, exception_network_authentication, user_abort).
    void connect(const std::string& host, const std::string& port, unsigned flags) override;
    // Turns the connected stream into TLS for host (the handshake runs at
    // once). Not connected: std::runtime_error "Not connected".
    void startTLS(const std::string& host);
    // The same, resuming the TLS session of another connected stream.
    void startTLS(const std::string& host, netStreamSecure& sessionSource);

    std::size_t read(void* buffer, std::size_t n) override;
    std::size_t readSome(void* buffer, std::size_t n) override;
    std::size_t readAvailable(void* buffer, std::size_t n) override;
    void waitForData() override;
    bool isDataReady() override;

    nativeSocketRecord& native() override;
    const nativeSocketRecord& native() const override;
    // Writes everything and returns the count; never stops early.
    std::size_t sendUntilAnswer(const void* buffer, std::size_t n) override;
    // Stored, and passed to the inner stream at once when connected. 0 or
    // less leaves the inner stream's own time-out (no limit).
    void setTimeout(double seconds) override;
    bool isOpen() override { return inner_ != nullptr; }
    // Releases the inner stream; the object may connect again.
    void close() override { inner_.reset(); }
    void shutdown(int how) override;
    // Kept and handed to the inner stream at the next connect.
    void addOptionHook(socketOptionHook hook) override { hooks_.push_back(std::move(hook)); }
    // False: the inner TLS stream is not exposed.
    bool isInterface(const GUID&) override { return false; }
    void setNoDelay(bool enable) override;
    void checkError() override;

    void write(const void* buffer, std::size_t n) override;
    std::size_t writeSome(const void* buffer, std::size_t n) override;
    void waitWritable() override;
    bool isWritable() override;

private:
    netStreamBase& inner() const;
    unsigned tlsFlagsFor(const std::string& host);

    std::shared_ptr<netStreamBase> inner_;
    double timeout_ = 0;
    std::vector<socketOptionHook> hooks_;
};

} // namespace KV
