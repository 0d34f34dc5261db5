// TLS over any connection stream of the general library, and the process-wide
// factory that hands out connection streams.
#pragma once

#include "foundation/kv/net/net_stream.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct ssl_st;
struct bio_st;
struct x509_store_ctx_st;

namespace KV {

// The interface identifier a TLS stream answers to in isInterface.
inline constexpr GUID netStreamTLSInterface{
    0x2D6B00FB, 0x6C6E, 0x4FE9, {0xA1, 0xCF, 0xFD, 0x5C, 0x1F, 0x18, 0x96, 0x9B}};

// TLS flags: bit 0 skips the check of the server's certificate; bit 1 makes
// the stream the server side of the session.
inline constexpr unsigned tlsSkipCertificateCheck = 1;
inline constexpr unsigned tlsServerRole = 2;

// Protocol versions, for the enabled protocols and the negotiated one.
inline constexpr unsigned tlsProtocol10 = 1;
inline constexpr unsigned tlsProtocol11 = 2;
inline constexpr unsigned tlsProtocol12 = 4;
inline constexpr unsigned tlsProtocol13 = 8;

// Certificate-check results that make the handshake fail, in the numbering
// the rest of the system compares.
enum : uint32_t {
    tlsStatusCertificateExpired = 0x80090328u, // the end certificate is out of its validity period
    tlsStatusNoCertificate = 0x80090322u,      // the server sent none
    tlsStatusIncompleteMessage = 0x80090318u,  // the connection ended inside a record
    tlsStatusIllegalMessage = 0x80090326u,     // the peer broke the protocol
    tlsStatusAlgorithmMismatch = 0x80090331u,  // no protocol version or cipher in common
    tlsStatusNoCredentials = 0x8009030Eu,      // a server without a certificate to show
    tlsStatusChainExpired = 0x800B0101u,       // an issuer is out of its validity period
    tlsStatusUntrustedRoot = 0x800B0109u,      // the chain ends in a root nobody trusts
    tlsStatusChaining = 0x800B010Au,           // an issuer could not be found
    tlsStatusTrustFailure = 0x800B010Bu,       // any other failure of the chain
    tlsStatusNameMismatch = 0x800B010Fu,       // the certificate is for another host
    tlsStatusWrongUsage = 0x800B0110u,         // the certificate is not for servers
    tlsStatusBadSignature = 0x80096004u,       // a signature in the chain does not verify
    tlsStatusBasicConstraints = 0x80096019u,   // an issuer is no certificate authority
    tlsStatusRevoked = 0x80092010u,            // the certificate was revoked
};

// "Network authentication error", ": " and the reason when there is one, then
// the status as eight hexadecimal digits in parentheses.
[[noreturn]] void throwTlsStatus(uint32_t status, const std::string& reason);

class tlsCredentials;

// TLS over a transport stream (normally a netSocket). As a client it checks
// the host name against the server's certificate and the trusted roots, and
// offers its own certificate when it has one and the server asks; as the
// server (flag bit 1) it shows its certificate and may require one of the
// client, checked the same way. Owned by one thread at a time.
class netStreamTLS : public netStreamBase {
public:
    netStreamTLS(std::shared_ptr<netStreamBase> transport, unsigned flags);
    ~netStreamTLS() override;
    netStreamTLS(const netStreamTLS&) = delete;
    netStreamTLS& operator=(const netStreamTLS&) = delete;

    // Decrypted bytes, at most n; 0 once the server ended the session (and on
    // every read after that). A stream without a finished handshake throws
    // network_error; a connection cut inside a record throws network_error;
    // a broken record throws exception_network_authentication.
    std::size_t readSome(void* buffer, std::size_t n) override;

    // Connects the transport to host and service, then runs the handshake
    // with host as the server name. Certificate and handshake failures throw
    // exception_network_authentication; the caller closes the stream.
    void connect(const std::string& host, const std::string& service, unsigned flags) override;
    nativeSocketRecord& native() override { return transport_->native(); }
    const nativeSocketRecord& native() const override { return transport_->native(); }
    std::size_t sendUntilAnswer(const void* buffer, std::size_t n) override;
    void setTimeout(double seconds) override { transport_->setTimeout(seconds); }
    bool isOpen() override { return transport_->isOpen(); }
    void close() override;
    void shutdown(int) override {}
    // Handed to the transport.
    void addOptionHook(socketOptionHook hook) override;
    bool isInterface(const GUID& id) override { return id == netStreamTLSInterface; }
    void setNoDelay(bool enable) override { transport_->setNoDelay(enable); }
    void checkError() override { transport_->checkError(); }

    // Encrypts and sends all n bytes in records of at most maxRecord bytes.
    // Before the handshake finished it throws exception_network_authentication
    // and sends nothing.
    void write(const void* buffer, std::size_t n) override;
    std::size_t writeSome(const void* buffer, std::size_t n) override;

    // Runs the handshake of the stream's role over the already connected
    // transport. A client checks serverName; with a session source the
    // source's credentials (and with them its settings below) are shared and
    // its TLS session is offered for resumption. The server role without a
    // certificate throws exception_network_authentication with the code
    // 8009030e; a required client certificate that is missing or fails the
    // checks throws as a server's would. Blocks on the transport.
    void handshake(const std::string& serverName, netStreamTLS* sessionSource);

    // Settings read by the next handshake that makes fresh credentials.
    // The certificate this end shows (PEM files; the key may sit in the
    // certificate's file): the server's own in the server role, the one
    // offered when a server asks in the client role. A file that does not
    // load makes the handshake throw exception_network_authentication.
    void setCertificate(const std::string& certificateFile, const std::string& keyFile);
    // Trusted roots from a PEM file in place of the system's: the client
    // checks servers against them, the server its clients. Empty: the
    // system's.
    void setRootStore(const std::string& pemFile) { rootStore_ = pemFile; }
    // The protocol versions allowed (tlsProtocol bits); 0 leaves the choice
    // to the library.
    void setEnabledProtocols(unsigned protocols) { protocols_ = protocols; }
    // Server role: the client must show a certificate.
    void setRequireClientCertificate(bool require) { requireClientCertificate_ = require; }

    bool isSecure() const { return secure_; }
    // The protocol version (a tlsProtocol bit; 0 for another) and the cipher
    // suite the handshake agreed on; 0 and empty while not secure.
    unsigned negotiatedProtocol() const;
    std::string negotiatedCipher() const;

    // The most plaintext one record carries.
    static constexpr std::size_t maxRecord = 16384;

private:
    void reset();
    // Drives SSL_do_handshake over the transport until it is done.
    void runHandshake();
    void flushOutput();
    // Reads once from the transport into the decryption buffer; false at its end.
    bool fillInput();
    // Checks the peer's certificate: a server's against the name, a
    // client's for use by clients.
    void verifyPeer();
    // Notes each failure of the chain check and lets the handshake go on;
    // verifyPeer decides afterwards, in a fixed order.
    static int onVerify(int ok, x509_store_ctx_st* context);
    friend class tlsCredentials;

    std::shared_ptr<netStreamBase> transport_;
    std::string serverName_;
    unsigned flags_;
    std::string certificateFile_;
    std::string keyFile_;
    std::string rootStore_;
    unsigned protocols_ = 0;
    bool requireClientCertificate_ = false;
    std::shared_ptr<tlsCredentials> credentials_;
    ssl_st* ssl_ = nullptr;
    bio_st* input_ = nullptr;  // bytes from the transport, owned by ssl_
    bio_st* output_ = nullptr; // bytes for the transport, owned by ssl_
    bool secure_ = false;
    bool closed_ = false;
    bool transportEnded_ = false;
    // Verification failures seen during the handshake: (error, depth), in
    // the order the chain check met them.
    std::vector<std::pair<int, int>> verifyErrors_;
};

// The process-wide source of connection streams. Read-only; any thread.
class netStreamFactory {
public:
    virtual ~netStreamFactory() = default;
    // An unconnected TLS stream over a new, unconnected socket.
    virtual std::shared_ptr<netStreamBase> createTLS(unsigned flags) = 0;
    // An unconnected socket: no descriptor, no time-out (-1.0), no hooks.
    virtual std::shared_ptr<netStreamBase> createPlain() = 0;
    // A TLS stream whose handshake ran over `transport` with serverName; when
    // the session source is a TLS stream its session is resumed. Throws as
    // the handshake does.
    virtual std::shared_ptr<netStreamBase> wrapTLS(std::shared_ptr<netStreamBase> transport,
                                                   const std::string& serverName, unsigned flags,
                                                   const std::shared_ptr<netStreamBase>& sessionSource) = 0;
};

// The factory every client of the library uses.
netStreamFactory& streamFactory();

} // namespace KV
