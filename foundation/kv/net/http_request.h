// The HTTP/1.1 client of the general library. One httpRequest object carries a
// logical stream of requests (redirects, authentication retries, reopening at
// another offset) over one connection that it reuses when it can; after run()
// the object itself reads the reply body. Callers catch every HTTP protocol
// failure as KV::httpRequest::error.
#pragma once

#include "foundation/kv/net/cookie_jar.h"
#include "foundation/kv/net/net_stream_secure.h"
#include "foundation/kv/net/url.h"
#include "foundation/kv/stream.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace KV {

// One part of the User-Agent text, linked into a process-wide list for its
// whole life (usually a static object). Parts are joined with single spaces,
// highest rank first; equal ranks keep the order they were made in.
class userAgentPart {
public:
    userAgentPart(std::string text, double rank);
    ~userAgentPart();
    userAgentPart(const userAgentPart&) = delete;
    userAgentPart& operator=(const userAgentPart&) = delete;

    const std::string text;
    const double rank;
};

// The User-Agent text built from the parts alive now; empty when none is.
// distinct: a text that several parts carry appears once, at its first place.
std::string userAgentText(bool distinct = false);

// A redirect target made ready for the next request: credentials of the
// previous URL go with it only to the same scheme, host and port, and a path
// that is not yet percent-encoded gets encoded. A target that does not parse
// throws invalid_url.
std::string fixRedirectUrl(const std::string& previous, const std::string& target);

// "Sun, 06 Nov 1994 08:49:37 GMT" as a file time (100 ns units since 1601,
// UTC); any other form, or a missing part, gives 0. Fields that make no date
// (month day 31 in April, hour 24) throw invalid_input.
uint64_t parseHttpDate(const std::string& text);

class httpRequest : public streamIn {
public:
#define KV_DECLARE_HTTP_ERROR(name, base, text)                                                              \
    class name : public base {                                                                               \
    public:                                                                                                  \
        name() : base(text) {}                                                                               \
        explicit name(const std::string& message) : base(message) {}                                         \
        explicit name(const char* message) : base(message) {}                                                \
    };

    // Texts built from a reply are its reason phrase, a blank and the status
    // code in parentheses: "Not Found (404)".
    KV_DECLARE_HTTP_ERROR(error, std::runtime_error, "HTTP error")
    KV_DECLARE_HTTP_ERROR(bad_url, error, "invalid URL")
    KV_DECLARE_HTTP_ERROR(invalid_reply, error, "invalid server response")
    KV_DECLARE_HTTP_ERROR(bad_request, error, "Bad Request (400)")
    KV_DECLARE_HTTP_ERROR(auth_error, error, "authentication failure")
    KV_DECLARE_HTTP_ERROR(method_not_allowed, error, "Method Not Allowed (405)")

#undef KV_DECLARE_HTTP_ERROR

    // "reason (code)", the text of an error built from a reply.
    static std::string replyErrorText(const std::string& reason, unsigned code) {
        return reason + " (" + std::to_string(code) + ")";
    }

    // The most a reply head may hold: header lines after the status line,
    // and bytes of the whole head with its line ends.
    static constexpr std::size_t replyHeadLines = 256;
    static constexpr std::size_t replyHeadBytes = 65536;

    // rangeStart for run() that sends no Range header.
    static constexpr uint64_t noRange = ~uint64_t(0);

    struct formField {
        std::string name;
        std::string fileName;
        std::string contentType;
        std::vector<uint8_t> data;
    };

    httpRequest();
    ~httpRequest() override;
    httpRequest(const httpRequest&) = delete;
    httpRequest& operator=(const httpRequest&) = delete;

    // Settings, read by every run().
    // Replies with failure codes return instead of throwing (redirects and
    // authentication still run).
    bool acceptAnyStatus = false;
    // Asks for a persistent connection; off, every request says
    // "Connection: close".
    bool keepAlive = false;
    // https URLs go through a CONNECT tunnel when a proxy is set.
    bool tunnelHttps = true;
    // Every URL goes through a CONNECT tunnel when a proxy is set.
    bool tunnelAll = false;
    // Made empty by the first run() when none was set; may be shared.
    std::shared_ptr<cookieJar> cookies;
    unsigned maxRedirects = 10;
    // A request that a kept connection left unanswered (closed before any
    // reply) goes once more on a new connection. Off: the network error
    // reaches the caller.
    bool resendUnanswered = true;
    // A status line must begin with "HTTP/". Off: any first word may stand
    // before the code.
    bool statusNeedsHttp = true;
    // Without a proxyResolver, the proxyUrl the caller set is the proxy. Off:
    // no resolver means no proxy, and run() clears proxyUrl.
    bool useCallerProxy = false;
    // Each User-Agent text once, even when several parts carry it.
    bool distinctAgentTokens = false;
    // A redirect target fails as a request to it would: a path holding a "%"
    // that begins no escape throws invalid_input, a scheme other than http
    // and https bad_url. Off: such a "%" is taken as text and encoded, and
    // another scheme is an invalid reply.
    bool strictRedirects = false;
    // The URL came from another host (a control point, a page): a request
    // whose host name gives a loopback or link-local address, or whose
    // connection reaches one (after a redirect, a name that changed its
    // answer, a kept connection), throws denied before anything is sent.
    // Through a proxy, the name is looked up here and refused the same way.
    bool refuseLocalHosts = false;
    // Sent as the body of POST, NOTIFY and PUT when rawBody is empty.
    std::vector<formField> formFields;
    // The transport; its time-out is 60 seconds from construction.
    netStreamSecure connection;
    // Asked with each URL for the proxy URL to use; unset or empty: none.
    std::function<std::string(const std::string& url)> proxyResolver;
    // Caller's header lines, each ending in CR LF. A line holding another
    // control byte than TAB (a lone CR or LF among them) makes run() throw
    // std::invalid_argument ("invalid HTTP header") before anything is sent;
    // so do the other texts that go into the head (proxy and direct lines,
    // the body's content type, names of form fields).
    std::string extraHeaders;
    // Lines sent only when the request goes to a proxy as a proxy request, and
    // only when it does not.
    std::string proxyOnlyHeaders;
    std::string directOnlyHeaders;
    // Sent as the body when not empty, with rawBodyType as its Content-Type
    // (none when empty).
    std::vector<uint8_t> rawBody;
    std::string rawBodyType;

    // Reply state, valid after run().
    // The resolver's answer for the last attempt; with useCallerProxy and no
    // resolver, the caller's setting.
    std::string proxyUrl;
    std::string replyHeaders; // header lines with CR LF, status line excluded
    std::string statusLine;
    int statusCode = 0;
    std::string requestPath; // path and query of the last request
    std::string requestUrl;  // the whole URL of the last request, after redirects

    // Performs the request: connects or reuses the connection, follows
    // redirects and answers authentication, and leaves the object at the
    // start of the reply body. Throws the errors above, invalid_input (a
    // reply line over 4096 bytes, a Range line in extraHeaders), the network
    // errors and user_abort. A reply head must end within replyHeadLines
    // header lines and replyHeadBytes bytes (invalid_reply otherwise) and
    // come whole within the connection's time-out, 60 seconds when it has
    // none (network_error_timeout otherwise); each wait is bounded by the
    // time-out as before.
    void run(const std::string& url, const std::string& method = "GET", uint64_t rangeStart = noRange);

    // Appends a header line; a control byte other than TAB in it (CR and LF
    // among them) throws std::invalid_argument ("invalid HTTP header") and
    // changes nothing.
    void addHeader(const std::string& line);
    void addFormField(const std::string& name, const void* data, std::size_t length,
                      const std::string& contentType = {});
    // An XML document as the raw body: rawBody holds a copy of the bytes (none
    // for length 0) and rawBodyType is text/xml in UTF-8.
    void setXMLBody(const void* bytes, std::size_t length);

    // Reply header lookups, names compared without ASCII case.
    bool get_header(const std::string& name, std::string& value) const;
    std::string headerText(const std::string& name) const;
    std::vector<std::string> allHeaders(const std::string& name) const;
    // The "content-length" value, -1 when absent; a malformed one throws
    // invalid_reply.
    int64_t content_length() const;
    // The "last-modified" value as a file time; 0 when absent or unreadable.
    uint64_t lastModified() const;

    // Body bytes still to read, -1 when unknown (chunked, or no length).
    int64_t contentLeft() const {
        return contentLeft_;
    }
    // Whether the connection may carry the next request.
    bool reusable() const {
        return reusable_;
    }

    // Reads the reply body: 0 at its end.
    std::size_t readSome(void* buffer, std::size_t n) override;
    std::size_t readAvailable(void* buffer, std::size_t n) override {
        return readSome(buffer, n);
    }

    // Ends the connection; the next run() connects anew.
    void close();

private:
    std::string buildRequest(const urlParts& url, const std::string& method, uint64_t rangeStart,
                             bool proxyRequest, const urlParts* proxy);
    void sendRequest(std::string text, const std::string& method);
    void readReplyHead();
    // Throws denied when refuseLocalHosts and the host's addresses, or the
    // connected peer's (direct connections only), reach this computer or its
    // link.
    void refuseLocalName(const std::string& host);
    void refuseLocalPeer(const std::string& host);
    std::size_t readChunked(void* buffer, std::size_t n);
    // Closes the connection and throws invalid_reply: the framing is lost.
    [[noreturn]] void framingError();
    void endOfBody();

    bool chunked_ = false;
    uint64_t chunkLeft_ = 0;
    bool lastChunkSeen_ = false;
    bool firstChunkPending_ = false;
    bool reusable_ = false;
    int64_t contentLeft_ = -1;
    std::string connectedHost_;
    std::string connectedPort_;
    bool connectedSecure_ = false;
    // Challenges of the current run, and whether this attempt retries after
    // a 401.
    std::vector<std::string> serverChallenges_;
    std::vector<std::string> proxyChallenges_;
    bool authRetry_ = false;
};

} // namespace KV
