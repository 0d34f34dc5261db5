/*
 * An accept thread polls one listening socket and wraps each new descriptor in a connection
 * object, which is either queued as a pool task or closed at once. On the worker, a loop reads one
 * request head after another through a cache and a deadline, passes each request to the handler
 * and turns exceptions into error answers. The request context writes the answer and decides on
 * the way whether the connection can carry another request; the loop reads that decision from
 * closeConnection. Stopping goes from the outside in: the accept thread is joined before the pool
 * shuts down, so no connection reaches a pool that is ending.
 */
#include "plugins/upnp/upnplib/http_server.h"

#include "foundation/kv/abort.h"
#include "foundation/kv/exceptions.h"
#include "foundation/kv/net/net_socket.h"
#include "foundation/kv/stream.h"
#include "foundation/kv/text.h"
#include "foundation/kv/thread_pool.h"
#include "foundation/zcl/debug_text.h"
#include "platform/shared/system_error.h"
#include "plugins/upnp/upnplib/local_addresses.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace KV {

namespace {

// Takes the error as a value because callers may have to save errno before a clean-up call changes
// it.
[[noreturn]] void throwSocketError(int error) {
    throw network_error(networkErrorText(uWinsockErrorFromErrno(error)));
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Errors of accept that pass: the waiting connection went away, or the
// process or system is out of descriptors or buffers for a moment.
bool isTransientAcceptError(int error) {
    return error == ECONNABORTED || error == EMFILE || error == ENFILE || error == ENOBUFS ||
           error == ENOMEM || error == EINTR || error == EPROTO || error == EPERM;
}

} // namespace

// Reads the connection within a deadline as well as the per-read I/O
// time-out, so that a client dribbling a byte at a time cannot hold a worker
// for longer than the deadline allows.
class requestDeadline : public streamIn {
public:
    explicit requestDeadline(netStreamBase& connection) : connection_(connection) {}
    // Seconds from now; negative: only the I/O time-out.
    void setWithin(double seconds) { deadline_ = seconds < 0 ? -1 : monotonicSeconds() + seconds; }

    std::size_t readSome(void* buffer, std::size_t n) override {
        // Set again before each read because the time left shrinks: with a 4 s deadline and 3 s
        // gone, the next read gets min(10, 1) = 1 s.
        apply();
        return connection_.readSome(buffer, n);
    }
    std::size_t readAvailable(void* buffer, std::size_t n) override {
        return connection_.readAvailable(buffer, n);
    }
    void waitForData() override {
        apply();
        connection_.waitForData();
    }
    bool isDataReady() override { return connection_.isDataReady(); }

private:
    void apply() {
        double timeout = netServerHTTP::ioTimeout;
        if (deadline_ >= 0) {
            const double left = deadline_ - monotonicSeconds();
            // A spent deadline ends here, before a time-out of zero or less could be passed to the
            // connection.
            if (left <= 0) throw network_error_timeout();
            timeout = std::min(timeout, left);
        }
        connection_.setTimeout(timeout);
    }

    netStreamBase& connection_;
    double deadline_ = -1;
};

// ---- listener

netServerTCPLite::netServerTCPLite() = default;

netServerTCPLite::~netServerTCPLite() {
    netServerTCPLite::listenStop(false);
}

void netServerTCPLite::listenStartup(const std::vector<uint8_t>& address) {
    // The accept loop reads socket_ without a lock, so the old thread has to be gone before the
    // socket is closed and replaced.
    if (acceptThread_) {
        acceptThread_->signalAbort();
        acceptThread_->join();
    }
    onListenAddress(address);
    if (socket_ != -1) ::close(socket_), socket_ = -1;
    // By now the old listener is closed: a restart with an address of the wrong size leaves the
    // server not listening, with socket_ at -1.
    if (address.size() != sizeof(sockaddr_in)) throw invalid_input();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) throwSocketError(errno);
    // Stored before the hook runs, so that if onSocketCreated throws, listenStop still finds the
    // descriptor and closes it.
    socket_ = fd;
    onSocketCreated(fd);
    // Lets a restarted server take its port back from connections still in
    // TIME_WAIT; on Linux it never lets two listeners share a port.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(address.data()),
               static_cast<socklen_t>(address.size())) != 0 ||
        ::listen(fd, SOMAXCONN) != 0) {
        // Saved first, since close may overwrite errno.
        const int error = errno;
        ::close(fd);
        socket_ = -1;
        throwSocketError(error);
    }
    // The thread object is made once and started again on a restart, so the name it gets is the
    // one set before the first start.
    if (!acceptThread_) acceptThread_ = std::make_unique<localThread>(name_, localThread::optionOwnAbort);
    acceptThread_->start([this] { acceptLoop(); }, -2);
}

void netServerTCPLite::listenStop(bool) {
    if (acceptThread_) {
        // Join before close: a descriptor closed under the running loop could be reused by the
        // system for something else while the loop still polls that number.
        acceptThread_->signalAbort();
        acceptThread_->join();
    }
    if (socket_ != -1) ::close(socket_), socket_ = -1;
}

// The loop has no exit of its own; it is left by an exception, such as the abort that listenStop
// signals.
void netServerTCPLite::acceptLoop() {
    for (;;) {
        pollfd p{socket_, POLLIN, 0};
        if (!selectWait(&p, 1, listenTimeout)) continue;
        std::vector<uint8_t> peer(4096);
        socklen_t length = static_cast<socklen_t>(peer.size());
        const int fd = ::accept4(socket_, reinterpret_cast<sockaddr*>(peer.data()), &length,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            // Readiness is only a hint: the connection may be gone by the time accept runs. The
            // socket is non-blocking, so this shows up as an error instead of a wait that would
            // not notice the stop.
            if (error == EAGAIN || error == EWOULDBLOCK) continue;
            // A failed accept must not end the server: only the stop event
            // does. A pause keeps a lasting shortage from spinning.
            if (!isTransientAcceptError(error))
                zcl::send_debug_text(
                    ("HTTP server: accept failed: " + networkErrorText(uWinsockErrorFromErrno(error)))
                        .c_str());
            KV::sleep(0.1);
            continue;
        }
        // The connection object takes over the descriptor, which then lives as long as the last
        // shared pointer to it.
        auto connection = std::make_shared<netSocket>();
        connection->native().socket = fd;
        onIncomingConnectionLite(std::move(connection));
    }
}

std::vector<uint8_t> netServerTCPLite::listenAddress() {
    if (socket_ == -1) throw invalid_input();
    // Asked of the socket, not remembered from listenStartup, so after binding to port 0 it holds
    // the port the system chose.
    return localAddress(socket_);
}

std::string netServerTCPLite::baseURL() {
    std::vector<uint8_t> address = listenAddress();
    if (address.size() != sizeof(sockaddr_in)) throw invalid_input();
    // Taken before the address may be replaced below: an adapter's address does not carry the
    // listening port.
    const unsigned port = addressPort(address);
    if (isAnyAddress(address)) {
        bool found = false;
        for (auto& adapter : listAdapterAddresses()) {
            if (adapter.address.size() != sizeof(sockaddr_in)) continue;
            if (isAnyAddress(adapter.address) || isLoopbackAddress(adapter.address)) continue;
            address = adapter.address;
            found = true;
            break;
        }
        if (!found) throw network_error();
    }
    return "http://" + addressToText(address, 0) + ":" + std::to_string(port);
}

// ---- connection server

netServerTCP::netServerTCP(uint64_t maxWorkers) : maxWorkers_(maxWorkers) {}

// The accept thread uses pool_ and othersServed_, so it must stop while these members still exist;
// the base destructor would be too late.
netServerTCP::~netServerTCP() {
    netServerTCP::listenStop(false);
}

void netServerTCP::listenStartup(const std::vector<uint8_t>& address) {
    netServerTCPLite::listenStop(false);
    // A pool once shut down stays stopped; a restart gets a fresh one.
    if (pool_) pool_->shutdown(false);
    threadPoolArgs args;
    args.maxThreads = maxWorkers_;
    args.priority = -2;
    args.withAbort = true;
    args.name = poolName_;
    pool_ = std::make_shared<threadPool>(args);
    // Last, because the first connection may arrive as soon as the accept thread runs and needs
    // the pool in place.
    netServerTCPLite::listenStartup(address);
}

void netServerTCP::listenStop(bool finishQueued) {
    netServerTCPLite::listenStop(finishQueued);
    if (pool_) pool_->shutdown(finishQueued);
}

void netServerTCP::onIncomingConnectionLite(std::shared_ptr<netStreamBase> connection) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    bool preferred = false;
    // A peer whose address cannot be read stays not preferred and counts against the others'
    // share.
    if (::getpeername(connection->native().socket, reinterpret_cast<sockaddr*>(&peer), &length) == 0) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&peer);
        preferred = isPreferredPeer(std::vector<uint8_t>(bytes, bytes + length));
    }
    // Other peers get the workers that are not kept.
    const uint64_t othersLimit = maxWorkers_ - maxWorkers_ / 4;
    std::shared_ptr<std::atomic<uint64_t>> counted;
    if (!preferred) {
        // fetch_add returns the count before this connection. With 8 workers the limit is 8 - 2 =
        // 6: the sixth connection sees 5 and enters, the seventh sees 6, takes its count back and
        // is closed. Below 4 workers the quarter rounds down to 0 and none is kept.
        if (othersServed_->fetch_add(1) >= othersLimit) {
            othersServed_->fetch_sub(1);
            connection->close();
            return;
        }
        counted = othersServed_;
    }
    // Gives the place back when the task is destroyed, whether it ran, threw or was refused by the
    // pool. For preferred peers the pointer is null and nothing is counted.
    struct release {
        std::shared_ptr<std::atomic<uint64_t>> count;
        ~release() {
            if (count) count->fetch_sub(1);
        }
    };
    // Shared, so that copies of the task hold one release between them; a copy by value would
    // lower the count once per copy.
    const auto slot = std::make_shared<release>();
    slot->count = std::move(counted);
    std::vector<threadPool::job> task;
    // The task keeps the connection and its slot alive, but holds the server only as a plain
    // pointer, so the server must be stopped before it is destroyed.
    task.push_back([this, connection, slot] {
        try {
            handleConnection(*connection);
        } catch (const user_abort&) {
            // The server is stopping.
        } catch (const std::exception&) {
            // A failed connection ends; the peer sees it closed.
        }
    });
    // A connection no worker can take at once is closed unanswered.
    if (!pool_ || !pool_->_add(std::move(task), true)) connection->close();
}

// ---- HTTP

netServerHTTP::~netServerHTTP() {
    // Running requests read serverToken_ and call this class's handlers, so they are stopped
    // before its members go.
    listenStop(false);
}

void netServerHTTP::onHTTPRequest(httpReqContext&) {}

void netServerHTTP::onUnsafeRequest(httpReqContext&) {
    throw bad_request();
}

// Judges the path as it reads after one decoding: "/a/%2e%2e/b?x" loses its query, becomes
// "/a/../b" and is refused for the piece "..". The query itself is not checked.
bool isSafeRequestPath(const std::string& uri) {
    const std::string path = uri.substr(0, uri.find('?'));
    if (path.empty() || path[0] != '/') return false;
    std::string decoded;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '%') {
            decoded += path[i];
            continue;
        }
        // An escape cut off by the end of the path, as in "/a%4", gives -1 for the missing digit
        // and is refused.
        const int hi = i + 1 < path.size() ? hexDigit(path[i + 1]) : -1;
        const int lo = i + 2 < path.size() ? hexDigit(path[i + 2]) : -1;
        if (hi < 0 || lo < 0) return false;
        decoded += static_cast<char>(hi * 16 + lo);
        // Together with the loop's own step this passes the three characters of the escape; "%41"
        // has given 4 * 16 + 1 = 65, "A".
        i += 2;
    }
    for (char c : decoded)
        if (c == '\0' || c == '\r' || c == '\n' || c == '\\') return false;
    std::size_t start = 0;
    // Compares whole pieces between slashes, so "a..b" and "..." pass. The bound includes size()
    // so that an empty last piece, as after "/a/", is still a valid start; end + 1 then goes past
    // it and ends the loop.
    while (start <= decoded.size()) {
        const std::size_t end = std::min(decoded.find('/', start), decoded.size());
        if (decoded.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

void netServerHTTP::handleConnection(netStreamBase& connection) {
    connection.setTimeout(ioTimeout);
    requestDeadline deadline(connection);
    // Lives outside the loop because it may already hold the start of the next request; a new
    // cache for each request would lose those bytes.
    streamInCache reader(deadline, 4096);
    for (;;) {
        httpReqContext context(connection, reader, deadline);
        context.serverToken = serverToken_.c_str();
        // The wait for the next request and its head together are bounded
        // by the head time, so that idle connections give their worker back.
        deadline.setWithin(headTimeout);
        reader.waitForData();
        // False is the ordinary end of a kept connection. A malformed head throws past this loop,
        // so the task ends without an answer.
        if (!readRequestHead(reader, context.request)) return;
        // The head time must not run on into the handler; readBody sets a deadline of its own.
        deadline.setWithin(-1);
        if (context.request.version != "HTTP/1.1" && context.request.version != "HTTP/1.0") {
            // The answer goes out in a version this server speaks, and the
            // connection ends: how the rest of the stream is framed is not
            // known for a version it does not.
            context.request.version = "HTTP/1.1";
            context.request.headers["Connection"] = "close";
            context.sendError("505 HTTP Version Not Supported", "HTTP version not supported.");
            return;
        }
        try {
            if (isSafeRequestPath(context.request.uri))
                onHTTPRequest(context);
            else
                onUnsafeRequest(context);
        } catch (const user_abort&) {
            throw;
        } catch (const method_not_allowed&) {
            // If the handler had already started an answer, sendError throws invalid_input from
            // within this clause, which leaves the loop and ends the connection.
            context.sendError("405 Method Not Allowed", "Method not allowed.");
        } catch (const denied&) {
            context.sendError("403 Forbidden", "Access denied.");
        } catch (const bad_request&) {
            context.sendError("400 Bad Request", "Bad request.");
        } catch (const file_not_found&) {
            context.sendError("404 Not Found", "No such file.");
        } catch (const std::exception&) {
            // An answer already on its way cannot be taken back: the
            // connection is dropped instead.
            if (context.responded) throw;
        }
        // Reached both when the handler returned without answering and when another exception came
        // before any answer.
        if (!context.responded) {
            httpHeaderMap headers;
            headers["content-type"] = "text/plain";
            static const char text[] = "Internal Server Error";
            context.sendResponse("500 Internal Server Error", headers, text, sizeof text - 1);
        }
        // Set by applyConnectionRule while the answer was written; by here every path has sent
        // one.
        if (context.closeConnection) return;
    }
}

// ---- request context

httpReqContext::httpReqContext(netStreamBase& connection, streamIn& reader, requestDeadline& deadline)
    : stream(connection), reader_(reader), deadline_(deadline) {}

std::vector<uint8_t> httpReqContext::readBody() {
    if (bodyRead) throw invalid_input();
    // Set before reading, so that a failed read cannot be tried again from the middle of the body.
    bodyRead = true;
    std::vector<uint8_t> body;
    const bool chunked = request.headers.count("transfer-encoding") != 0;
    if (request.contentLength < 0 && !chunked) {
        bodyComplete_ = true;
        return body;
    }
    const std::size_t limit = std::min(bodyLimit, httpBodyLimit);
    // The cast cannot meet -1: a request with neither a length nor chunked coding has returned
    // above.
    if (!chunked && static_cast<uint64_t>(request.contentLength) > limit) throw netServerHTTP::bad_request();
    const uint64_t expected = chunked ? limit : static_cast<uint64_t>(request.contentLength);
    // Whole 64 KiB units count: 1 MiB gives 10 + 16 = 26 s, anything below 64 KiB just 10 s. A
    // chunked body declares no length, so it gets the time of the largest allowed one.
    deadline_.setWithin(10.0 + static_cast<double>(expected / 65536));
    try {
        readRequestBody(reader_, request, body, limit);
    } catch (...) {
        deadline_.setWithin(-1);
        throw;
    }
    deadline_.setWithin(-1);
    // Reached only when reading did not throw; applyConnectionRule needs it to keep a connection
    // whose request had a body.
    bodyComplete_ = true;
    return body;
}

bool httpReqContext::parseRange(uint64_t& offset, uint64_t& length) {
    const auto found = request.headers.find("range");
    if (found == request.headers.end()) return false;
    const std::string& value = found->second;
    const auto number = [&](const patternCapture& c) {
        uint64_t n = 0;
        for (std::size_t i = c.start; i < c.start + c.length; ++i) {
            const auto digit = static_cast<uint64_t>(value[i] - '0');
            // Tested before multiplying, since unsigned arithmetic would wrap silently. At n =
            // 1844674407370955161 a digit 5 still fits the 64 bits and a digit 6 throws.
            if (n > (~uint64_t(0) - digit) / 10) throw overflow();
            n = n * 10 + digit;
        }
        return n;
    };
    patternCapture caps[2];
    if (matchPattern(value, "bytes=%u-%u", caps, 2)) {
        const uint64_t first = number(caps[0]), last = number(caps[1]);
        if (last < first) throw netServerHTTP::bad_request();
        offset = first;
        // Both ends are included: "bytes=0-499" gives offset 0 and length 500.
        length = last - first + 1;
        return true;
    }
    if (matchPattern(value, "bytes=%u-", caps, 1)) {
        offset = number(caps[0]);
        // Offset plus length comes to exactly the largest value and does not wrap. The length is
        // no real size, so the caller has to cut it to what the resource holds.
        length = ~uint64_t(0) - offset;
        return true;
    }
    // Forms such as "bytes=-500", the last 500 bytes, end here too.
    throw netServerHTTP::bad_request();
}

httpHeaderMap httpReqContext::prepareHeaders(const httpHeaderMap& headers) {
    if (responded) throw invalid_input();
    // Set before anything is written: even if the write fails, handleConnection drops the
    // connection and does not send a second answer into it.
    responded = true;
    httpHeaderMap out = headers;
    // Framing is decided here and not by handlers, so their values go, in whatever case they were
    // written. A handler's "connection: close" still counts, because applyConnectionRule looks it
    // up in the handler's own map.
    out.erase("content-length");
    out.erase("transfer-encoding");
    out.erase("connection");
    out["server"] = serverToken;
    return out;
}

void httpReqContext::applyConnectionRule(const httpHeaderMap& handlerHeaders, httpHeaderMap& headers) {
    const bool oldVersion = compareVersion(request.version, "HTTP/1.1") < 0;
    bool keep = false;
    const auto own = handlerHeaders.find("connection");
    if (own == handlerHeaders.end() || own->second != "close") {
        // A body left unread, or read only in part because it failed, would
        // be taken for the next request: such a connection closes.
        const bool noBody = request.contentLength < 0 && request.headers.count("transfer-encoding") == 0;
        keep = wantsKeepAlive(request) && (bodyComplete_ || noBody);
        // Before HTTP/1.1 there is no chunked coding, so without a length only closing can mark
        // the end of the body. This is why callers put Content-Length in before calling.
        if (keep && oldVersion) keep = headers.count("content-length") != 0;
    }
    closeConnection = !keep;
    // Only a departure from the version's default is written: keeping open before HTTP/1.1,
    // closing from it on.
    if (keep && oldVersion) headers["connection"] = "keep-alive";
    if (!keep && !oldVersion) headers["connection"] = "close";
}

// Names and values go out exactly as given, so handlers must keep CR and LF out of them.
void httpReqContext::writeHead(const char* status, const httpHeaderMap& headers) {
    std::string head = compareVersion(request.version, "HTTP/1.1") < 0 ? request.version + " " : "HTTP/1.1 ";
    head += status;
    head += "\r\n";
    for (const auto& [name, value] : headers)
        head += name + ": " + value + "\r\n";
    head += "\r\n";
    stream.write(head.data(), head.size());
}

void httpReqContext::sendResponse(const char* status, const httpHeaderMap& headers, const void* body,
                                  std::size_t length) {
    httpHeaderMap out = prepareHeaders(headers);
    out["Content-Length"] = std::to_string(length);
    applyConnectionRule(headers, out);
    writeHead(status, out);
    // HEAD gets the same head as GET would, length included, but no body.
    if (length != 0 && !headOnly()) stream.write(body, length);
}

void httpReqContext::sendResponseStream(const char* status, const httpHeaderMap& headers, streamIn& source,
                                        uint64_t length) {
    httpHeaderMap out = prepareHeaders(headers);
    if (length != noLength) out["Content-Length"] = std::to_string(length);
    applyConnectionRule(headers, out);
    // Needs closeConnection from the line above. With an unknown length, a connection that stays
    // open needs chunks to show where the body ends; one that closes shows it by closing.
    const bool chunked = forceChunked || (!closeConnection && length == noLength);
    if (chunked) out["Transfer-Encoding"] = "chunked";
    writeHead(status, out);
    if (length == 0 || headOnly()) return;
    if (chunked) {
        writeChunked(source, stream);
        return;
    }
    std::vector<uint8_t> buffer(16384);
    uint64_t left = length;
    for (;;) {
        // Lets a stopping server end a long transfer even when neither the source nor the
        // connection ever has to wait.
        abortCheck();
        const std::size_t want = length == noLength
                                     ? buffer.size()
                                     : static_cast<std::size_t>(std::min<uint64_t>(left, buffer.size()));
        // Only a known length gets here, once all of it is sent; with noLength the loop ends when
        // the source does.
        if (want == 0) return;
        const std::size_t got = source.readSome(buffer.data(), want);
        if (got == 0) {
            // The head has already promised more bytes, and the client would take whatever follows
            // for the rest of them. The exception makes handleConnection drop the connection.
            if (length != noLength) throw invalid_input();
            return;
        }
        stream.write(buffer.data(), got);
        if (length != noLength) left -= got;
    }
}

void httpReqContext::sendError(const char* status, const char* message) {
    httpHeaderMap headers;
    headers["Content-Type"] = "text/plain";
    sendResponse(status, headers, message, std::strlen(message));
}

std::string requestPeerHost(httpReqContext& context) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    // Fails when the peer has already gone, so callers must be ready for an empty host.
    if (::getpeername(context.stream.native().socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return {};
    const auto* bytes = reinterpret_cast<const uint8_t*>(&peer);
    return splitHostPort(std::vector<uint8_t>(bytes, bytes + length)).first;
}

} // namespace KV
