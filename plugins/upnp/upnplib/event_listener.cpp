// The GENA subscriber: its requests on short connections of their own, the
// subscriber thread's cycle and the NOTIFY receiver with its checks.
#include "plugins/upnp/upnplib/event_listener.h"

#include "foundation/kv/condition_thread.h"
#include "foundation/kv/exceptions.h"
#include "foundation/kv/net/net_socket.h"
#include "foundation/kv/net/url.h"
#include "foundation/kv/text.h"
#include "foundation/kv/xml.h"
#include "plugins/upnp/upnplib/http_message.h"
#include "plugins/upnp/upnplib/local_addresses.h"
#include "plugins/upnp/upnplib/media_type.h"
#include "plugins/upnp/upnplib/soap.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace KV::UPnP {

namespace {

constexpr const char* eventNamespace = "urn:schemas-upnp-org:event-1-0";
// Each step of a request (connect, write, read the head) may take this long.
constexpr double requestStepTimeout = 5.0;
// Windows' lowest thread priority, which the subscriber runs at.
constexpr int lowestPriority = -2;

// Decimal digits within 32 bits; no digits count as 0.
uint32_t parseDecimal32(const std::string& text) {
    uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') throw invalid_input("invalid number: " + text);
        n = n * 10 + uint64_t(c - '0');
        if (n > 0xFFFFFFFFu) throw overflow();
    }
    return static_cast<uint32_t>(n);
}

bool startsWithNoCase(const std::string& text, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    return text.size() >= n && equalNoCaseASCII(std::string_view(text).substr(0, n), prefix);
}

const std::string* findHeader(const httpHead& head, const char* name) {
    const auto it = head.headers.find(name);
    return it == head.headers.end() ? nullptr : &it->second;
}

// Sends one request on a connection of its own and reads the reply's head;
// the body is never read. The request is made once the socket is connected,
// so that it can name the connection's own address.
httpResponseHead exchange(const std::string& host, const std::string& port,
                          const std::function<std::string(int socket)>& makeRequest) {
    netSocket socket;
    socket.setTimeout(requestStepTimeout);
    socket.connect(host, port, 0);
    const std::string request = makeRequest(socket.native().socket);
    socket.write(request.data(), request.size());
    socket.shutdown(SHUT_WR);
    httpResponseHead head;
    readResponseHead(socket, head);
    socket.shutdown(SHUT_RD);
    socket.close();
    return head;
}

std::vector<uint8_t> peerAddress(int socket) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        throw network_error("no peer address");
    const auto* bytes = reinterpret_cast<const uint8_t*>(&peer);
    return std::vector<uint8_t>(bytes, bytes + length);
}

eventedProperties readPropertySet(const std::vector<uint8_t>& body) {
    const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    const xmlElement set = xmlParser::parseDocument(text).child(eventNamespace, "propertyset");
    eventedProperties out;
    for (const xmlElement& property : set.children(eventNamespace, "property")) {
        // A value holding elements throws: the whole NOTIFY is dropped.
        for (auto& field : property.fields(false))
            out.push_back(std::move(field));
    }
    return out;
}

} // namespace

uint32_t renewalWait(uint32_t timeout) {
    const uint32_t half = timeout / 2;
    const uint32_t wait = timeout >= 10 ? std::max(timeout - 10, half) : half;
    if (wait < 4) throw invalid_input("subscription time-out too short");
    return wait;
}

uint32_t parseGrantedTimeout(const std::string& value) {
    if (!startsWithNoCase(value, "Second-")) throw invalid_input("invalid TIMEOUT: " + value);
    const std::string rest = value.substr(7);
    if (equalNoCaseASCII(rest, "infinite")) return infiniteGrant;
    return parseDecimal32(rest);
}

uint32_t nextEventSeq(uint32_t seq) {
    return seq == 0xFFFFFFFFu ? 1 : seq + 1;
}

eventListenerUnicast::eventListenerUnicast() : netServerHTTP(128), thread_("UPnP Event Subscriber") {
    setName("UPnP Event Listener");
    setPoolName("UPnP Event Listener");
}

eventListenerUnicast::~eventListenerUnicast() {
    stopEventListener();
}

void eventListenerUnicast::stopEventListener() {
    thread_.signalAbort();
    thread_.join();
    listenStop(false);
}

void eventListenerUnicast::initEventListener(const std::string& eventURL) {
    stopEventListener();
    timeout_ = initialTimeout;
    urlParts url;
    bool parsed = false;
    try {
        parsed = parseUrl(eventURL, "", url);
    } catch (const invalid_url&) {
    }
    if (!parsed || url.scheme != "http" || !url.user.empty())
        throw invalid_input("invalid event URL: " + eventURL);
    host_ = url.host;
    port_ = url.port.empty() ? "80" : url.port;
    path_ = url.path;
    thread_.start([this] { subscriberLoop(); }, lowestPriority);
}

std::string eventListenerUnicast::sid() {
    std::lock_guard<std::mutex> guard(lock_);
    return sid_;
}

uint32_t eventListenerUnicast::timeout() {
    return timeout_;
}

std::string eventListenerUnicast::requestStart(const char* method) const {
    return std::string(method) + " " + path_ + " HTTP/1.1\r\nHOST: " + host_ + ":" + port_ +
           "\r\nCONNECTION: close\r\n";
}

bool eventListenerUnicast::waitDesync(double seconds) {
    if (hooks.waitDesync) return hooks.waitDesync(desync_, seconds);
    waitable* objects[] = {&desync_};
    return zcl::wait_handles_abortable(objects, 1, seconds) == 0;
}

void eventListenerUnicast::pause(double seconds) {
    if (hooks.pause)
        hooks.pause(seconds);
    else
        KV::sleep(seconds);
}

void eventListenerUnicast::subscribe() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        subscribing_ = true;
        sid_.clear();
        expectedSeq_ = 0;
        // A gap seen in an earlier subscription says nothing of this one.
        desync_.reset();
    }
    const httpResponseHead head = exchange(host_, port_, [this](int socket) {
        const std::vector<uint8_t> peer = peerAddress(socket);
        {
            std::lock_guard<std::mutex> guard(lock_);
            publisher_ = splitHostPort(peer).first;
        }
        // The callback server listens on the adapter that reaches the
        // publisher, on a new port each time.
        std::vector<uint8_t> local = localAddressTowards(peer);
        setAddressPort(local, 0);
        listenStartup(local);
        const auto [address, port] = splitHostPort(listenAddress());
        return requestStart("SUBSCRIBE") + "CALLBACK: <http://" + address + ":" + port +
               "/>\r\nNT: upnp:event\r\nTIMEOUT: Second-" + std::to_string(timeout_.load()) +
               "\r\nCONTENT-LENGTH: 0\r\n\r\n";
    });
    if (head.statusCode != 200)
        throw invalid_input("SUBSCRIBE refused: " + std::to_string(head.statusCode) + " " + head.reason);
    const std::string* sid = findHeader(head, "SID");
    if (!sid) throw invalid_input("SUBSCRIBE reply without SID");
    {
        std::lock_guard<std::mutex> guard(lock_);
        sid_ = *sid;
        subscribing_ = false;
    }
    const std::string* granted = findHeader(head, "TIMEOUT");
    if (!granted) throw invalid_input("SUBSCRIBE reply without TIMEOUT");
    timeout_ = parseGrantedTimeout(*granted);
}

void eventListenerUnicast::renew() {
    const std::string held = sid();
    if (held.empty()) throw invalid_input("no subscription to renew");
    const httpResponseHead head = exchange(host_, port_, [&](int) {
        return requestStart("SUBSCRIBE") + "SID: " + held + "\r\nTIMEOUT: Second-" +
               std::to_string(timeout_.load()) + "\r\nCONTENT-LENGTH: 0\r\n\r\n";
    });
    if (head.statusCode != 200)
        throw invalid_input("renewal refused: " + std::to_string(head.statusCode) + " " + head.reason);
}

void eventListenerUnicast::unsubscribe() {
    const std::string held = sid();
    if (held.empty()) return;
    exchange(host_, port_, [&](int) {
        return requestStart("UNSUBSCRIBE") + "SID: " + held + "\r\nCONTENT-LENGTH: 0\r\n\r\n";
    });
    std::lock_guard<std::mutex> guard(lock_);
    sid_.clear();
    subscribing_ = false;
}

// Runs on a fresh abort object, so that a stop already signalled does not cut
// the UNSUBSCRIBE short; its own limit is one second.
void eventListenerUnicast::unsubscribeOuter() {
    waitable fresh;
    abortScope scope(fresh);
    try {
        runWithTimeout(1.0, [this] { unsubscribe(); });
    } catch (const std::exception&) {
        // The publisher lets the subscription lapse by itself.
    }
}

void eventListenerUnicast::renewLoop() {
    for (;;) {
        const uint32_t wait = renewalWait(timeout_);
        if (waitDesync(wait)) {
            desync_.reset();
            throw error("Desync detected, resubscribing");
        }
        for (int attempt = 1;; ++attempt) {
            try {
                renew();
                break;
            } catch (const user_abort&) {
                throw;
            } catch (const std::exception&) {
                if (attempt == 3) throw;
                abortCheck();
            }
        }
    }
}

void eventListenerUnicast::subscriberLoop() {
    for (;;) {
        bool stopping = false;
        try {
            subscribe();
            renewLoop();
        } catch (const user_abort&) {
            stopping = true;
        } catch (const std::exception& e) {
            if (logger) logger(e.what());
        }
        if (!sid().empty()) unsubscribeOuter();
        {
            std::lock_guard<std::mutex> guard(lock_);
            subscribing_ = false;
        }
        if (stopping) return;
        pause(1.0);
    }
}

void eventListenerUnicast::onHTTPRequest(httpReqContext& context) {
    const httpRequestHead& request = context.request;
    const bool hasBody = request.contentLength >= 0 || request.headers.count("transfer-encoding") != 0;
    if (!hasBody || request.method != "NOTIFY") {
        // Unanswered: the server's internal-error answer. The body is not
        // read, so the connection cannot carry another request.
        context.closeConnection = true;
        return;
    }
    {
        const std::string peer = requestPeerHost(context);
        std::lock_guard<std::mutex> guard(lock_);
        if (peer.empty() || peer != publisher_) {
            context.closeConnection = true;
            context.sendError("412 Precondition Failed", "Unknown publisher.");
            return;
        }
    }
    context.bodyLimit = notifyBodyLimit;
    const std::vector<uint8_t> body = context.readBody();
    const std::string* seqText = findHeader(request, "SEQ");
    const std::string* sidText = findHeader(request, "SID");
    if (!seqText || !sidText) throw invalid_input("NOTIFY without SEQ or SID");
    const uint32_t seq = parseDecimal32(*seqText);
    bool accepted = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (subscribing_) {
            // The SID is not known yet: the first events may beat the reply.
            // Only this subscription knows the new callback port, so another
            // SEQ is a gap in it (a later event came first), and the values
            // it carries would be lost: start over once the SID is stored.
            accepted = seq == expectedSeq_;
            if (!accepted) desync_.set();
        } else if (*sidText == sid_ && !sid_.empty()) {
            accepted = seq == expectedSeq_;
            if (!accepted) desync_.set();
        }
        if (accepted) expectedSeq_ = nextEventSeq(expectedSeq_);
    }
    if (accepted) {
        try {
            const eventedProperties properties = readPropertySet(body);
            if (!properties.empty()) onProperties(properties);
        } catch (const std::exception&) {
            // A malformed body or a failing owner costs only this event.
        }
    }
    context.sendResponse("200 OK", {}, nullptr, 0);
}

} // namespace KV::UPnP
