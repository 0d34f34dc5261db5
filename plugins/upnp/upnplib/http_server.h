// The plug-in's embedded HTTP/1.x server, in three layers: a listener on one
// IPv4 address with its accept thread, a connection server that runs every
// accepted connection on a pool worker (refusing connections when every
// worker is busy), and the HTTP server that reads requests, hands them to the
// owner's handler through an httpReqContext and writes the answers. It serves
// only what handlers answer; it has no route of its own to local files.
#pragma once

#include "foundation/kv/local_thread.h"
#include "plugins/upnp/upnplib/http_message.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace KV {

class netStreamBase;
class streamIn;
class threadPool;

// Listens on one IPv4 address; every accepted connection goes to
// onIncomingConnectionLite on the accept thread. Owned by one thread, which
// starts and stops it.
class netServerTCPLite {
public:
    netServerTCPLite();
    // Stops the accept thread and closes the socket. A derived class whose
    // operations run on the accept thread stops in its own destructor.
    virtual ~netServerTCPLite();
    netServerTCPLite(const netServerTCPLite&) = delete;
    netServerTCPLite& operator=(const netServerTCPLite&) = delete;

    // Listens on the IPv4 socket address block (restarting when already
    // listening) and starts the accept thread. Throws network_error when the
    // socket cannot be made, bound (a port in use included) or listened on.
    virtual void listenStartup(const std::vector<uint8_t>& address);
    // Stops accepting: the accept thread is stopped and joined, the socket
    // closed. The flag is for the layers above.
    virtual void listenStop(bool finishQueued);
    // Called before the socket is made, and once it exists (before bind).
    virtual void onListenAddress(const std::vector<uint8_t>& address) { (void)address; }
    virtual void onSocketCreated(int socket) { (void)socket; }
    // Takes an accepted connection, on the accept thread. Dropping the last
    // pointer closes it.
    virtual void onIncomingConnectionLite(std::shared_ptr<netStreamBase> connection) = 0;

    // "http://" host ":" port of the listening socket; a listener on 0.0.0.0
    // names the first adapter address that is neither 0.0.0.0 nor 127.0.0.1
    // (network_error when there is none). invalid_input when not listening
    // on IPv4.
    std::string baseURL();
    // The listening socket's own address block.
    std::vector<uint8_t> listenAddress();
    // Names the accept thread; set before listenStartup.
    void setName(std::string name) { name_ = std::move(name); }
    // The wait of the accept loop for each round, in seconds (negative: none).
    double listenTimeout = -1;

private:
    void acceptLoop();

    int socket_ = -1;
    std::string name_;
    std::unique_ptr<localThread> acceptThread_;
};

// Runs each accepted connection as one task of its own pool, admitted only
// when a worker can start it at once; otherwise the connection is closed
// without a word. A quarter of the workers is kept for peers the owner
// prefers, so that other peers holding connections cannot shut them out.
// Workers run at the lowest priority and carry the pool's abort object,
// which listenStop(false) signals.
class netServerTCP : public netServerTCPLite {
public:
    // maxWorkers: connections served at once.
    explicit netServerTCP(uint64_t maxWorkers);
    ~netServerTCP() override;

    void listenStartup(const std::vector<uint8_t>& address) override;
    // Also shuts the pool down: finishQueued lets running connections end,
    // false aborts their waits.
    void listenStop(bool finishQueued) override;
    void onIncomingConnectionLite(std::shared_ptr<netStreamBase> connection) override;
    // Serves one connection on a pool worker, for as long as it lasts.
    virtual void handleConnection(netStreamBase& connection) = 0;
    // Whether the peer (its socket address block) may use the kept share of
    // the workers; on the accept thread. The default prefers none.
    virtual bool isPreferredPeer(const std::vector<uint8_t>& peer) {
        (void)peer;
        return false;
    }
    // Names the pool's workers; set before listenStartup.
    void setPoolName(std::string name) { poolName_ = std::move(name); }

private:
    const uint64_t maxWorkers_;
    std::string poolName_;
    std::shared_ptr<threadPool> pool_;
    // Connections of peers not preferred being served.
    std::shared_ptr<std::atomic<uint64_t>> othersServed_ = std::make_shared<std::atomic<uint64_t>>(0);
};

class httpReqContext;
class requestDeadline;

// The HTTP layer. The owner overrides onHTTPRequest, which runs on pool
// workers, many at once; it answers through the context or throws one of the
// exceptions below. An owner that overrides it must call listenStop in its
// own destructor, so that no request runs on a half-destroyed object.
class netServerHTTP : public netServerTCP {
public:
    class exception : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };
    // Answered "400 Bad Request".
    class bad_request : public exception {
    public:
        bad_request() : exception("bad request") {}
    };
    // Answered "405 Method Not Allowed".
    class method_not_allowed : public exception {
    public:
        method_not_allowed() : exception("method not allowed") {}
    };

    // Silence allowed within a request and its answer, and the time the
    // next request's head may take, from the moment the server waits for it
    // (after the connection was made or the last answer written) to its
    // end: an idle connection is closed after it.
    static constexpr double ioTimeout = 10.0;
    static constexpr double headTimeout = 4.0;
    static constexpr const char* serverToken = "VAVi2/1.0";

    explicit netServerHTTP(uint64_t maxWorkers) : netServerTCP(maxWorkers) {}
    ~netServerHTTP() override;

    void handleConnection(netStreamBase& connection) override;
    // One request. The default answers nothing, so every request gets the
    // internal-error answer. Exceptions: user_abort passes on;
    // method_not_allowed, denied, bad_request and file_not_found get their
    // answers; any other std::exception the internal-error answer.
    virtual void onHTTPRequest(httpReqContext& context);
    // A request whose path fails isSafeRequestPath, instead of onHTTPRequest.
    // The default throws bad_request ("400 Bad Request").
    virtual void onUnsafeRequest(httpReqContext& context);
    // The "server" header of every answer; set before listenStartup.
    void setServerToken(std::string token) { serverToken_ = std::move(token); }

private:
    std::string serverToken_ = serverToken;
};

// One request and the state of its answer. Made by the server for each
// request on a connection and used by the handler on the same worker.
class httpReqContext {
public:
    httpReqContext(netStreamBase& connection, streamIn& reader, requestDeadline& deadline);

    httpRequestHead request;
    netStreamBase& stream; // the connection, for writing and socket options
    bool responded = false;
    bool bodyRead = false;
    bool closeConnection = false;
    // A stream answer goes out in chunked coding even with a known length.
    bool forceChunked = false;
    const char* serverToken = netServerHTTP::serverToken;
    // The largest body readBody takes; a larger declared length is answered
    // "400 Bad Request" before anything of the body is read. Handlers that
    // expect small bodies lower it.
    std::size_t bodyLimit = httpBodyLimit;

    // The request body (empty when there is none). Bounded in time: 10 s plus
    // 1 s per 64 KiB. A second call throws invalid_input; a body over
    // bodyLimit throws netServerHTTP::bad_request.
    std::vector<uint8_t> readBody();
    // The Range header as offset and length: false without one; "bytes=A-B"
    // (B >= A) or "bytes=A-" (to the end: the length is all ones minus A),
    // anything else throws netServerHTTP::bad_request, numbers beyond 64
    // bits overflow.
    bool parseRange(uint64_t& offset, uint64_t& length);
    // A whole answer from memory; status is "200 OK" and the like. Throws
    // invalid_input when an answer was started already; write failures pass
    // through.
    void sendResponse(const char* status, const httpHeaderMap& headers, const void* body, std::size_t length);
    // An answer read from `source`: `length` bytes, or with noLength
    // everything, chunked when the connection stays open. A source that ends
    // before `length` throws invalid_input.
    static constexpr uint64_t noLength = ~uint64_t(0);
    void sendResponseStream(const char* status, const httpHeaderMap& headers, streamIn& source,
                            uint64_t length = noLength);
    // A text/plain answer.
    void sendError(const char* status, const char* message);

private:
    httpHeaderMap prepareHeaders(const httpHeaderMap& headers);
    void applyConnectionRule(const httpHeaderMap& handlerHeaders, httpHeaderMap& headers);
    void writeHead(const char* status, const httpHeaderMap& headers);
    bool headOnly() const { return request.method == "HEAD"; }

    streamIn& reader_;
    requestDeadline& deadline_;
    bool bodyComplete_ = false; // readBody took the whole body
};

// Whether a request target may reach a handler: an absolute path whose
// decoded form holds no "..", no backslash and no NUL, CR or LF, with valid
// escapes. Anything else goes to onUnsafeRequest.
bool isSafeRequestPath(const std::string& uri);

// The address text of the request's peer (no port); empty when the socket
// cannot tell.
std::string requestPeerHost(httpReqContext& context);

} // namespace KV
