// The TLS stream: OpenSSL over two memory buffers, so that the records travel
// over any stream of the library (a socket, or a tunnel through a proxy), and
// the server's certificate checked after the handshake in a fixed order: the
// end certificate's validity period, then the chain and the host name.
#include "foundation/kv/net/net_stream_tls.h"

#include "foundation/kv/abort.h"
#include "foundation/kv/exceptions.h"
#include "foundation/kv/net/net_socket.h"
#include <algorithm>

#include <arpa/inet.h>
#include <cstdio>

#include "platform/system/crypto_library.h"

namespace KV {

namespace {

// Bound by the first credentials made (tlsCredentials throws when either
// library is missing): every stream call below comes after one.
const platform::ssl_api& tls_calls() {
    return *platform::ssl_library();
}

const platform::crypto_api& crypto_calls() {
    return *platform::crypto_library();
}

const platform::ssl_api& tls_libraries() {
    if (platform::crypto_library() == nullptr)
        throw exception_network_authentication(platform::crypto_library_error());
    if (platform::ssl_library() == nullptr)
        throw exception_network_authentication(platform::ssl_library_error());
    return *platform::ssl_library();
}

} // namespace

// What fresh credentials are made of.
struct tlsSettings {
    bool server = false;
    std::string certificateFile, keyFile, rootStore;
    unsigned protocols = 0;
    bool requireClientCertificate = false;
};

// One OpenSSL context: the certificate shown, the trusted roots and the
// protocols of one end. Streams that resume one another's sessions share it.
class tlsCredentials {
public:
    explicit tlsCredentials(const tlsSettings& settings)
        : context_(tls_libraries().SSL_CTX_new(settings.server ? tls_calls().TLS_server_method()
                                                               : tls_calls().TLS_client_method())) {
        if (!context_) throw exception_network_authentication("Network authentication error");
        try {
            configure(settings);
        } catch (...) {
            tls_calls().SSL_CTX_free(context_);
            throw;
        }
    }
    ~tlsCredentials() { tls_calls().SSL_CTX_free(context_); }
    tlsCredentials(const tlsCredentials&) = delete;
    tlsCredentials& operator=(const tlsCredentials&) = delete;
    SSL_CTX* get() const { return context_; }

private:
    void configure(const tlsSettings& settings) {
        const auto& ssl = tls_calls();
        // The system's trusted roots (SSL_CERT_FILE and SSL_CERT_DIR name
        // others, as for every OpenSSL program), unless a store of its own
        // was chosen.
        if (settings.rootStore.empty()) {
            ssl.SSL_CTX_set_default_verify_paths(context_);
        } else if (ssl.SSL_CTX_load_verify_locations(context_, settings.rootStore.c_str(), nullptr) != 1) {
            crypto_calls().ERR_clear_error();
            throw exception_network_authentication("Network authentication error");
        }
        // A client checks every server; a server asks for a certificate only
        // when it requires one. The checks themselves come after the
        // handshake, in a fixed order.
        if (!settings.server || settings.requireClientCertificate)
            ssl.SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, &netStreamTLS::onVerify);
        if (!settings.certificateFile.empty()) {
            const std::string& key = settings.keyFile.empty() ? settings.certificateFile : settings.keyFile;
            if (ssl.SSL_CTX_use_certificate_chain_file(context_, settings.certificateFile.c_str()) != 1 ||
                ssl.SSL_CTX_use_PrivateKey_file(context_, key.c_str(), SSL_FILETYPE_PEM) != 1 ||
                ssl.SSL_CTX_check_private_key(context_) != 1) {
                crypto_calls().ERR_clear_error();
                throw exception_network_authentication("Network authentication error");
            }
        }
        if (settings.protocols != 0) {
            uint64_t off = SSL_OP_NO_SSLv3;
            if (!(settings.protocols & tlsProtocol10)) off |= SSL_OP_NO_TLSv1;
            if (!(settings.protocols & tlsProtocol11)) off |= SSL_OP_NO_TLSv1_1;
            if (!(settings.protocols & tlsProtocol12)) off |= SSL_OP_NO_TLSv1_2;
            if (!(settings.protocols & tlsProtocol13)) off |= SSL_OP_NO_TLSv1_3;
            ssl.SSL_CTX_set_options(context_, off);
        }
    }

    SSL_CTX* context_;
};

void throwTlsStatus(uint32_t status, const std::string& reason) {
    char code[16];
    std::snprintf(code, sizeof code, "%08x", status);
    std::string text = "Network authentication error";
    if (!reason.empty()) text += ": " + reason;
    text += " (" + std::string(code) + ")";
    throw exception_network_authentication(text);
}

namespace {

uint32_t statusForVerifyError(int error, int depth) {
    switch (error) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return depth == 0 ? tlsStatusCertificateExpired : tlsStatusChainExpired;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return tlsStatusNameMismatch;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
        return tlsStatusUntrustedRoot;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return tlsStatusChaining;
    case X509_V_ERR_CERT_REVOKED:
        return tlsStatusRevoked;
    case X509_V_ERR_INVALID_PURPOSE:
    case X509_V_ERR_CERT_REJECTED:
        return tlsStatusWrongUsage;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
        return tlsStatusBadSignature;
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
        return tlsStatusBasicConstraints;
    default:
        return tlsStatusTrustFailure;
    }
}

// The failure of a handshake or record step, from OpenSSL's error queue.
[[noreturn]] void throwProtocolFailure() {
    const unsigned long error = crypto_calls().ERR_peek_last_error();
    const char* reason = error ? crypto_calls().ERR_reason_error_string(error) : nullptr;
    uint32_t status = tlsStatusIllegalMessage;
    if (error && ERR_GET_LIB(error) == ERR_LIB_SSL) {
        switch (ERR_GET_REASON(error)) {
        case SSL_R_UNSUPPORTED_PROTOCOL:
        case SSL_R_NO_PROTOCOLS_AVAILABLE:
        case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
        case SSL_R_WRONG_VERSION_NUMBER:
        case SSL_R_NO_SHARED_CIPHER:
        case SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE:
            status = tlsStatusAlgorithmMismatch;
            break;
        default:
            break;
        }
    }
    const std::string text = reason ? reason : "";
    crypto_calls().ERR_clear_error();
    throwTlsStatus(status, text);
}

bool isAddressLiteral(const std::string& host) {
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

} // namespace

int netStreamTLS::onVerify(int ok, x509_store_ctx_st* context) {
    if (!ok) {
        auto* ssl = static_cast<SSL*>(crypto_calls().X509_STORE_CTX_get_ex_data(
            context, tls_calls().SSL_get_ex_data_X509_STORE_CTX_idx()));
        auto* self = ssl ? static_cast<netStreamTLS*>(tls_calls().SSL_get_ex_data(ssl, 0)) : nullptr;
        if (self)
            self->verifyErrors_.emplace_back(crypto_calls().X509_STORE_CTX_get_error(context),
                                             crypto_calls().X509_STORE_CTX_get_error_depth(context));
    }
    return 1;
}

netStreamTLS::netStreamTLS(std::shared_ptr<netStreamBase> transport, unsigned flags)
    : transport_(std::move(transport)), flags_(flags) {}

netStreamTLS::~netStreamTLS() {
    reset();
}

void netStreamTLS::reset() {
    if (ssl_) tls_calls().SSL_free(ssl_); // frees both memory buffers with it
    ssl_ = nullptr;
    input_ = output_ = nullptr;
    secure_ = false;
    closed_ = false;
    transportEnded_ = false;
    verifyErrors_.clear();
}

void netStreamTLS::close() {
    // The server learns that the session ended here, not that the
    // connection was cut (which would let it suspect a truncation).
    if (secure_ && ssl_ && transport_->isOpen()) {
        try {
            tls_calls().SSL_shutdown(ssl_);
            flushOutput();
        } catch (const std::exception&) {
            // The connection went first; closing it is all that is left.
        }
    }
    transport_->close();
    serverName_.clear();
    reset();
}

void netStreamTLS::addOptionHook(socketOptionHook hook) {
    // The socket underneath is the one the hooks are for; refusing them would
    // make every TLS connection of an owner with hooks fail.
    transport_->addOptionHook(std::move(hook));
}

void netStreamTLS::connect(const std::string& host, const std::string& service, unsigned flags) {
    transport_->close();
    transport_->connect(host, service, flags & ~static_cast<unsigned>(connectSecure));
    credentials_.reset();
    handshake(host, nullptr);
}

void netStreamTLS::flushOutput() {
    char buffer[16384 + 512];
    while (crypto_calls().BIO_ctrl_pending(output_) > 0) {
        const int n = crypto_calls().BIO_read(output_, buffer, sizeof buffer);
        if (n <= 0) break;
        transport_->write(buffer, static_cast<std::size_t>(n));
    }
}

bool netStreamTLS::fillInput() {
    char buffer[16384 + 512];
    const std::size_t got = transport_->readSome(buffer, sizeof buffer);
    if (got == 0) return false;
    crypto_calls().BIO_write(input_, buffer, static_cast<int>(got));
    return true;
}

void netStreamTLS::setCertificate(const std::string& certificateFile, const std::string& keyFile) {
    certificateFile_ = certificateFile;
    keyFile_ = keyFile;
}

void netStreamTLS::handshake(const std::string& serverName, netStreamTLS* sessionSource) {
    const bool server = flags_ & tlsServerRole;
    reset();
    serverName_ = serverName;
    if (sessionSource && sessionSource->credentials_) credentials_ = sessionSource->credentials_;
    if (!credentials_) {
        if (server && certificateFile_.empty())
            throwTlsStatus(tlsStatusNoCredentials, "no certificate to show");
        credentials_ = std::make_shared<tlsCredentials>(tlsSettings{
            server, certificateFile_, keyFile_, rootStore_, protocols_, requireClientCertificate_});
    }
    crypto_calls().ERR_clear_error();
    ssl_ = tls_calls().SSL_new(credentials_->get());
    input_ = crypto_calls().BIO_new(crypto_calls().BIO_s_mem());
    output_ = crypto_calls().BIO_new(crypto_calls().BIO_s_mem());
    if (!ssl_ || !input_ || !output_) {
        if (input_ && !ssl_) crypto_calls().BIO_free(input_);
        if (output_ && !ssl_) crypto_calls().BIO_free(output_);
        input_ = output_ = nullptr;
        throw exception_network_authentication("Network authentication error");
    }
    tls_calls().SSL_set_bio(ssl_, input_, output_);
    tls_calls().SSL_set_ex_data(ssl_, 0, this);
    if (server) {
        tls_calls().SSL_set_accept_state(ssl_);
        runHandshake();
        if (requireClientCertificate_) verifyPeer();
        secure_ = true;
        return;
    }
    tls_calls().SSL_set_connect_state(ssl_);

    // A bracketed IPv6 literal is checked without its brackets; an address
    // is matched against the certificate's addresses and sent no server name.
    std::string name = serverName;
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    const bool literal = isAddressLiteral(name);
    if (!literal && !name.empty())
        tls_calls().SSL_ctrl(ssl_, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                             const_cast<char*>(name.c_str()));
    if (!(flags_ & tlsSkipCertificateCheck)) {
        if (literal)
            crypto_calls().X509_VERIFY_PARAM_set1_ip_asc(tls_calls().SSL_get0_param(ssl_), name.c_str());
        else
            tls_calls().SSL_set1_host(ssl_, name.c_str());
    }
    if (sessionSource && sessionSource->ssl_) {
        if (SSL_SESSION* session = tls_calls().SSL_get1_session(sessionSource->ssl_)) {
            tls_calls().SSL_set_session(ssl_, session);
            tls_calls().SSL_SESSION_free(session);
        }
    }

    // A server that asks for a certificate when this end has none gets an
    // empty answer, and decides itself whether that will do: refusing here
    // would shut out every server that merely asks.
    runHandshake();
    if (!(flags_ & tlsSkipCertificateCheck)) verifyPeer();
    secure_ = true;
}

void netStreamTLS::runHandshake() {
    for (;;) {
        abortCheck();
        const int result = tls_calls().SSL_do_handshake(ssl_);
        flushOutput();
        if (result == 1) return;
        const int error = tls_calls().SSL_get_error(ssl_, result);
        if (error != SSL_ERROR_WANT_READ) throwProtocolFailure();
        if (!fillInput()) throw exception_network_authentication("Network authentication error");
    }
}

unsigned netStreamTLS::negotiatedProtocol() const {
    if (!secure_) return 0;
    switch (tls_calls().SSL_version(ssl_)) {
    case TLS1_VERSION:
        return tlsProtocol10;
    case TLS1_1_VERSION:
        return tlsProtocol11;
    case TLS1_2_VERSION:
        return tlsProtocol12;
    case TLS1_3_VERSION:
        return tlsProtocol13;
    default:
        return 0;
    }
}

std::string netStreamTLS::negotiatedCipher() const {
    if (!secure_) return {};
    const SSL_CIPHER* cipher = tls_calls().SSL_get_current_cipher(ssl_);
    const char* name = cipher ? tls_calls().SSL_CIPHER_get_name(cipher) : nullptr;
    return name ? name : "";
}

void netStreamTLS::verifyPeer() {
    X509* peer = tls_calls().SSL_get0_peer_certificate(ssl_);
    if (!peer)
        throwTlsStatus(tlsStatusNoCertificate, flags_ & tlsServerRole ? "the client sent no certificate"
                                                                      : "the server sent no certificate");
    if (crypto_calls().X509_cmp_current_time(crypto_calls().X509_get0_notBefore(peer)) >= 0)
        throwTlsStatus(tlsStatusCertificateExpired, "certificate is not yet valid");
    if (crypto_calls().X509_cmp_current_time(crypto_calls().X509_get0_notAfter(peer)) <= 0)
        throwTlsStatus(tlsStatusCertificateExpired, "certificate has expired");
    // Revocation is not looked up: OpenSSL fetches no lists, which is the
    // case of a revocation status that could not be determined, and that is
    // accepted.
    for (const auto& [error, depth] : verifyErrors_) {
        if (error == X509_V_OK) continue;
        throwTlsStatus(statusForVerifyError(error, depth),
                       crypto_calls().X509_verify_cert_error_string(error));
    }
}

std::size_t netStreamTLS::readSome(void* buffer, std::size_t n) {
    if (!secure_) throw network_error(networkErrorText(10022));
    if (closed_ || n == 0) return 0;
    for (;;) {
        abortCheck();
        const int piece = n > 0x40000000 ? 0x40000000 : static_cast<int>(n);
        const int result = tls_calls().SSL_read(ssl_, buffer, piece);
        // Reading may produce records too (key updates, renegotiation).
        flushOutput();
        if (result > 0) return static_cast<std::size_t>(result);
        const int error = tls_calls().SSL_get_error(ssl_, result);
        if (error == SSL_ERROR_ZERO_RETURN) {
            closed_ = true;
            return 0;
        }
        if (error != SSL_ERROR_WANT_READ) throwProtocolFailure();
        if (transportEnded_ || !fillInput()) {
            transportEnded_ = true;
            // The end between two records is the end of the stream; inside
            // one it is a broken connection.
            if (tls_calls().SSL_has_pending(ssl_) || crypto_calls().BIO_ctrl_pending(input_) > 0)
                throw network_error();
            return 0;
        }
    }
}

void netStreamTLS::write(const void* buffer, std::size_t n) {
    if (!secure_) throw exception_network_authentication("Network authentication error");
    const auto* in = static_cast<const uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < n) {
        abortCheck();
        const std::size_t piece = std::min(n - done, maxRecord);
        const int result = tls_calls().SSL_write(ssl_, in + done, static_cast<int>(piece));
        flushOutput();
        if (result > 0) {
            done += static_cast<std::size_t>(result);
            continue;
        }
        // A renegotiation in progress may need the peer's answer first.
        const int error = tls_calls().SSL_get_error(ssl_, result);
        if (error != SSL_ERROR_WANT_READ) throwProtocolFailure();
        if (!fillInput()) throw network_error();
    }
}

std::size_t netStreamTLS::writeSome(const void* buffer, std::size_t n) {
    write(buffer, n);
    return n;
}

std::size_t netStreamTLS::sendUntilAnswer(const void* buffer, std::size_t n) {
    write(buffer, n);
    return n;
}

namespace {

class defaultStreamFactory : public netStreamFactory {
public:
    std::shared_ptr<netStreamBase> createTLS(unsigned flags) override {
        return std::make_shared<netStreamTLS>(std::make_shared<netSocket>(), flags);
    }
    std::shared_ptr<netStreamBase> createPlain() override { return std::make_shared<netSocket>(); }
    std::shared_ptr<netStreamBase> wrapTLS(std::shared_ptr<netStreamBase> transport,
                                           const std::string& serverName, unsigned flags,
                                           const std::shared_ptr<netStreamBase>& sessionSource) override {
        auto stream = std::make_shared<netStreamTLS>(std::move(transport), flags);
        netStreamTLS* source = nullptr;
        if (sessionSource && sessionSource->isInterface(netStreamTLSInterface))
            source = dynamic_cast<netStreamTLS*>(sessionSource.get());
        stream->handshake(serverName, source);
        return stream;
    }
};

} // namespace

netStreamFactory& streamFactory() {
    static defaultStreamFactory factory;
    return factory;
}

} // namespace KV
