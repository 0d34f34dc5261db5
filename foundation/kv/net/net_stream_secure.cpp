// The client network stream: chooses the inner stream per connection and
// forwards everything else to it.
#include "foundation/kv/net/net_stream_secure.h"

#include "foundation/kv/net/http_auth.h"
#include "foundation/kv/net/net_socket.h"
#include "foundation/kv/net/net_stream_tls.h"

#include <stdexcept>

namespace KV {

netStreamBase& netStreamSecure::inner() const {
    if (!inner_) throw std::runtime_error("Socket not open");
    return *inner_;
}

bool netStreamSecure::skipCertificateCheckFor(const std::string& host) const {
    return certificateCheckPredicate ? certificateCheckPredicate(host) : skipCertificateCheck;
}

unsigned netStreamSecure::tlsFlagsFor(const std::string& host) {
    if (certificateCheckPredicate) skipCertificateCheck = certificateCheckPredicate(host);
    return skipCertificateCheck ? tlsSkipCertificateCheck : 0;
}

void netStreamSecure::connect(const std::string& host, const std::string& port, unsigned flags) {
    close();
    try {
        if (!proxy.empty()) {
            inner_ = tunnelThroughProxy(*this, host, port);
            if (flags & connectSecure) startTLS(host);
            return;
        }
        if (flags & connectSecure)
            inner_ = streamFactory().createTLS(tlsFlagsFor(host));
        else if (flags & connectPlainDirect)
            inner_ = std::make_shared<netSocket>();
        else
            inner_ = streamFactory().createPlain();
        if (timeout_ > 0) inner_->setTimeout(timeout_);
        for (const auto& hook : hooks_)
            inner_->addOptionHook(hook);
        inner_->connect(host, port, flags);
    } catch (...) {
        close();
        throw;
    }
}

void netStreamSecure::startTLS(const std::string& host) {
    if (!inner_) throw std::runtime_error("Not connected");
    inner_ = streamFactory().wrapTLS(inner_, host, tlsFlagsFor(host), nullptr);
}

void netStreamSecure::startTLS(const std::string& host, netStreamSecure& sessionSource) {
    if (!inner_ || !sessionSource.inner_) throw std::runtime_error("Not connected");
    inner_ = streamFactory().wrapTLS(inner_, host, tlsFlagsFor(host), sessionSource.inner_);
}

std::size_t netStreamSecure::read(void* buffer, std::size_t n) {
    return inner().read(buffer, n);
}

std::size_t netStreamSecure::readSome(void* buffer, std::size_t n) {
    return inner().readSome(buffer, n);
}

std::size_t netStreamSecure::readAvailable(void* buffer, std::size_t n) {
    return inner().readAvailable(buffer, n);
}

void netStreamSecure::waitForData() {
    if (inner_) inner_->waitForData();
}

bool netStreamSecure::isDataReady() {
    return inner_ && inner_->isDataReady();
}

nativeSocketRecord& netStreamSecure::native() {
    return inner().native();
}

const nativeSocketRecord& netStreamSecure::native() const {
    return inner().native();
}

std::size_t netStreamSecure::sendUntilAnswer(const void* buffer, std::size_t n) {
    write(buffer, n);
    return n;
}

void netStreamSecure::setTimeout(double seconds) {
    timeout_ = seconds;
    if (inner_ && seconds > 0) inner_->setTimeout(seconds);
}

void netStreamSecure::shutdown(int how) {
    if (inner_) inner_->shutdown(how);
}

void netStreamSecure::setNoDelay(bool enable) {
    if (inner_) inner_->setNoDelay(enable);
}

void netStreamSecure::checkError() {
    if (inner_) inner_->checkError();
}

void netStreamSecure::write(const void* buffer, std::size_t n) {
    if (n == 0 && !inner_) return;
    inner().write(buffer, n);
}

std::size_t netStreamSecure::writeSome(const void* buffer, std::size_t n) {
    return inner().writeSome(buffer, n);
}

void netStreamSecure::waitWritable() {
    if (inner_) inner_->waitWritable();
}

bool netStreamSecure::isWritable() {
    return inner_ && inner_->isWritable();
}

} // namespace KV
