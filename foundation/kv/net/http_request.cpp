#include "foundation/kv/net/http_request.h"

#include "foundation/kv/abort.h"
#include "foundation/kv/exceptions.h"
#include "foundation/kv/net/http_auth.h"
#include "foundation/kv/net/net_socket.h"
#include "foundation/kv/net/url.h"
#include "foundation/kv/text.h"
#include "foundation/zcl/utf8.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <sys/socket.h>

namespace KV {

namespace {

constexpr std::size_t replyLineLimit = 4096;
constexpr std::size_t formEncodedLimit = 16384;
// The time a reply head may take when the connection has no time-out.
constexpr double defaultHeadSeconds = 60;

// Whether text may stand in a request head: no control byte but TAB, so
// that nothing in it can end a line or the head.
bool isHeadText(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return (b < 0x20 && b != '\t') || b == 0x7F;
    });
}

void checkHeadText(std::string_view text) {
    if (!isHeadText(text)) throw std::invalid_argument("invalid HTTP header");
}

bool equalNoCase(std::string_view a, std::string_view b) {
    return zcl::equals_nocase_ascii_counted(a.data(), a.size(), b.data(), b.size());
}

struct userAgentList {
    std::mutex lock;
    std::vector<const userAgentPart*> parts;
};

userAgentList& agents() {
    static userAgentList list;
    return list;
}

// The name of a header line ("Name: value"), or the whole line without ":".
std::string_view headerName(std::string_view line) {
    const auto colon = line.find(':');
    std::string_view name = line.substr(0, colon);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
        name.remove_suffix(1);
    return name;
}

// Calls visit with each CR LF ended line of a header block.
template <class Visit> void forEachLine(std::string_view block, Visit visit) {
    std::size_t start = 0;
    while (start < block.size()) {
        auto end = block.find("\r\n", start);
        if (end == std::string_view::npos) end = block.size();
        visit(block.substr(start, end - start));
        start = end + 2;
    }
}

bool hasHeaderLine(std::string_view block, std::string_view name) {
    bool found = false;
    forEachLine(block, [&](std::string_view line) { found = found || equalNoCase(headerName(line), name); });
    return found;
}

// Form values: a space is "+", letters, digits and "-_.~" stay, every other
// byte is "%" and two upper-case digits.
std::string formEncode(const std::vector<uint8_t>& data) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(data.size());
    for (uint8_t b : data) {
        const char c = static_cast<char>(b);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_' || c == '.' || c == '~') {
            out += c;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += digits[b >> 4];
            out += digits[b & 15];
        }
    }
    return out;
}

// Digits only; empty is 0. Beyond 64 bits: overflow; another byte:
// invalid_input.
uint64_t parseUnsigned(std::string_view text, unsigned base) {
    uint64_t value = 0;
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            throw invalid_input();
        if (value > (~uint64_t(0) - digit) / base) throw overflow();
        value = value * base + digit;
    }
    return value;
}

bool readsBody(const std::string& method) {
    return method == "POST" || method == "NOTIFY" || method == "PUT";
}

} // namespace

userAgentPart::userAgentPart(std::string text_, double rank_) : text(std::move(text_)), rank(rank_) {
    std::lock_guard<std::mutex> hold(agents().lock);
    agents().parts.push_back(this);
}

userAgentPart::~userAgentPart() {
    std::lock_guard<std::mutex> hold(agents().lock);
    auto& parts = agents().parts;
    parts.erase(std::remove(parts.begin(), parts.end(), this), parts.end());
}

std::string userAgentText(bool distinct) {
    std::vector<const userAgentPart*> parts;
    {
        std::lock_guard<std::mutex> hold(agents().lock);
        parts = agents().parts;
    }
    std::stable_sort(parts.begin(), parts.end(),
                     [](const userAgentPart* a, const userAgentPart* b) { return a->rank > b->rank; });
    std::string text;
    std::vector<std::string_view> written;
    for (const userAgentPart* part : parts) {
        if (distinct) {
            if (std::find(written.begin(), written.end(), part->text) != written.end()) continue;
            written.push_back(part->text);
        }
        if (!text.empty()) text += ' ';
        text += part->text;
    }
    return text;
}

std::string fixRedirectUrl(const std::string& previous, const std::string& target) {
    urlParts before, after;
    if (!parseUrl(previous, {}, before) || !parseUrl(target, {}, after)) throw invalid_url();
    bool changed = false;
    if (!before.user.empty() && after.scheme == before.scheme && after.host == before.host &&
        after.port == before.port) {
        after.user = before.user;
        after.password = before.password;
        changed = true;
    }
    std::string path, query;
    after.splitQuery(path, query);
    if (path.find(' ') != std::string::npos || urlDecodeForm(path) == path) {
        const std::string encoded = urlEncode(path.c_str(), "_-!.~'()*/");
        if (encoded != path) {
            after.path = encoded + query;
            changed = true;
        }
    }
    return changed ? after.toString() : target;
}

uint64_t parseHttpDate(const std::string& text) {
    if (text.find('-') != std::string::npos || text.find(',') == std::string::npos) return 0;
    std::size_t at = text.find(' ');
    if (at == std::string::npos) return 0;
    while (at < text.size() && text[at] == ' ')
        ++at;
    // Reads the number at `at`; false when there is none.
    auto number = [&](unsigned& out) {
        std::size_t end = at;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9' && end - at < 9)
            ++end;
        if (end == at) return false;
        out = static_cast<unsigned>(std::stoul(text.substr(at, end - at)));
        at = end;
        return true;
    };
    auto skipTo = [&](char separator) {
        at = text.find(separator, at);
        if (at == std::string::npos) return false;
        ++at;
        return true;
    };
    unsigned day, year, hour, minute, second;
    if (!number(day) || !skipTo(' ')) return 0;
    const std::size_t wordEnd = text.find(' ', at);
    if (wordEnd == std::string::npos) return 0;
    const std::string word = text.substr(at, wordEnd - at);
    int month = 0;
    for (int m = 1; m <= 12 && !month; ++m)
        if (equalNoCase(word, monthAbbrev(m))) month = m;
    if (!month) return 0;
    at = wordEnd + 1;
    if (!number(year) || !skipTo(' ') || !number(hour) || !skipTo(':') || !number(minute) || !skipTo(':') ||
        !number(second))
        return 0;
    return fieldsToFileTime(static_cast<int>(year), month, static_cast<int>(day), static_cast<int>(hour),
                            static_cast<int>(minute), static_cast<int>(second));
}

httpRequest::httpRequest() {
    connection.setTimeout(60);
}

httpRequest::~httpRequest() {
    try {
        close();
    } catch (...) {
    }
}

void httpRequest::addHeader(const std::string& line) {
    checkHeadText(line);
    extraHeaders += line + "\r\n";
}

void httpRequest::setXMLBody(const void* bytes, std::size_t length) {
    const auto* begin = static_cast<const uint8_t*>(bytes);
    rawBody.assign(begin, begin + length);
    rawBodyType = "text/xml; charset=\"utf-8\"";
}

void httpRequest::addFormField(const std::string& name, const void* data, std::size_t length,
                               const std::string& contentType) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    formFields.push_back({name, {}, contentType, std::vector<uint8_t>(bytes, bytes + length)});
}

bool httpRequest::get_header(const std::string& name, std::string& value) const {
    return headerLookup(replyHeaders, name, value);
}

std::string httpRequest::headerText(const std::string& name) const {
    std::string value;
    get_header(name, value);
    return value;
}

std::vector<std::string> httpRequest::allHeaders(const std::string& name) const {
    std::vector<std::string> values;
    forEachLine(replyHeaders, [&](std::string_view line) {
        std::string value;
        if (headerLookup(line, name, value)) values.push_back(std::move(value));
    });
    return values;
}

int64_t httpRequest::content_length() const {
    std::string value;
    if (!get_header("content-length", value)) return -1;
    try {
        const uint64_t length = parseUnsigned(value, 10);
        if (length > uint64_t(INT64_MAX)) throw overflow();
        return static_cast<int64_t>(length);
    } catch (const std::exception&) {
        throw invalid_reply();
    }
}

uint64_t httpRequest::lastModified() const {
    std::string value;
    if (!get_header("last-modified", value)) return 0;
    try {
        return parseHttpDate(value);
    } catch (const invalid_input&) {
        return 0;
    }
}

void httpRequest::close() {
    reusable_ = false;
    connectedHost_.clear();
    connectedPort_.clear();
    connection.close();
}

std::string httpRequest::buildRequest(const urlParts& url, const std::string& method, uint64_t rangeStart,
                                      bool proxyRequest, const urlParts* proxy) {
    std::string text = method + " " + (proxyRequest ? url.withoutCredentials() : url.path) + " HTTP/1.1\r\n";
    text += "Host: " + url.host + url.portSuffix() + "\r\n";
    if (!url.user.empty()) {
        const auto& challenges =
            serverChallenges_.empty() ? authStore::lookup(url.hostAndPort()) : serverChallenges_;
        const std::string value = authorizationValue(
            method, challenges, credentialsText(url.user, url.password), url.path, url.scheme == "https");
        if (!value.empty()) text += "Authorization: " + value + "\r\n";
    }
    if (proxyRequest && proxy && !proxy->user.empty()) {
        const auto& challenges =
            proxyChallenges_.empty() ? authStore::lookup(proxy->hostAndPort()) : proxyChallenges_;
        if (!challenges.empty()) {
            const std::string value =
                authorizationValue(method, challenges, credentialsText(proxy->user, proxy->password),
                                   url.withoutCredentials(), proxy->scheme == "https");
            if (!value.empty()) text += "Proxy-Authorization: " + value + "\r\n";
        }
    }
    std::string kept;
    forEachLine(extraHeaders, [&](std::string_view line) {
        checkHeadText(line);
        const std::string_view name = headerName(line);
        if (equalNoCase(name, "Range")) throw invalid_input();
        if (!equalNoCase(name, "Connection")) kept.append(line).append("\r\n");
    });
    extraHeaders = kept;
    forEachLine(proxyOnlyHeaders, checkHeadText);
    forEachLine(directOnlyHeaders, checkHeadText);
    if (readsBody(method)) {
        checkHeadText(rawBodyType);
        for (const formField& field : formFields) {
            checkHeadText(field.name);
            checkHeadText(field.fileName);
            checkHeadText(field.contentType);
        }
    }
    if (rangeStart != noRange) text += "Range: bytes=" + std::to_string(rangeStart) + "-\r\n";
    if (!keepAlive) text += "Connection: close\r\n";
    const std::string agent = userAgentText(distinctAgentTokens);
    checkHeadText(agent);
    if (!agent.empty() && !hasHeaderLine(extraHeaders, "User-Agent")) text += "User-Agent: " + agent + "\r\n";
    if (!hasHeaderLine(extraHeaders, "Accept")) text += "Accept: */*\r\n";
    std::string path, query;
    url.splitQuery(path, query);
    std::string cookieLine;
    for (const auto& [name, value] : cookies->lookup(url.host, path, url.scheme == "https")) {
        // A cookie a server set with control bytes goes back to nobody.
        if (!isHeadText(name) || !isHeadText(value)) continue;
        if (!cookieLine.empty()) cookieLine += "; ";
        cookieLine += name + "=" + value;
    }
    if (!cookieLine.empty()) text += "Cookie: " + cookieLine + "\r\n";
    text += extraHeaders;
    text += proxyRequest ? proxyOnlyHeaders : directOnlyHeaders;
    return text;
}

void httpRequest::sendRequest(std::string text, const std::string& method) {
    if (!readsBody(method)) {
        text += "\r\n";
        connection.write(text.data(), text.size());
        return;
    }
    std::string body;
    if (!rawBody.empty()) {
        text += "Content-Length: " + std::to_string(rawBody.size()) + "\r\n";
        if (!rawBodyType.empty()) text += "Content-Type: " + rawBodyType + "\r\n";
        text += "\r\n";
        text.append(rawBody.begin(), rawBody.end());
    } else {
        std::size_t total = 0;
        bool plain = true;
        for (const formField& field : formFields) {
            total += field.data.size();
            plain = plain && field.fileName.empty() && field.contentType.empty();
        }
        if (plain && total < formEncodedLimit) {
            for (const formField& field : formFields) {
                if (!body.empty()) body += '&';
                body += field.name + "=" + formEncode(field.data);
            }
            text += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body + "\r\n";
        } else {
            const std::string boundary = newGuidText();
            for (const formField& field : formFields) {
                body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + field.name + "\"";
                if (!field.fileName.empty()) body += "; filename=\"" + field.fileName + "\"";
                body += "\r\nContent-Length: " + std::to_string(field.data.size()) + "\r\n";
                if (!field.contentType.empty()) body += "Content-Type: " + field.contentType + "\r\n";
                body += "\r\n";
                body.append(field.data.begin(), field.data.end());
                body += "\r\n";
            }
            body += "--" + boundary + "--\r\n";
            text += "Content-Type: multipart/form-data; boundary=" + boundary +
                    "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        }
    }
    if (connection.sendUntilAnswer(text.data(), text.size()) < text.size()) reusable_ = false;
}

void httpRequest::readReplyHead() {
    // The head comes whole within the time-out that bounds each wait, in at
    // most replyHeadLines lines and replyHeadBytes bytes: a server that sends
    // header lines without end, however slowly, fails here.
    nativeSocketRecord& record = connection.native();
    const double waitLimit = record.timeout;
    struct restoreTimeout {
        nativeSocketRecord& record;
        double seconds;
        ~restoreTimeout() { record.timeout = seconds; }
    } restore{record, waitLimit};
    const double headLimit = waitLimit > 0 ? waitLimit : defaultHeadSeconds;
    const double deadline = monotonicSeconds() + headLimit;
    const auto tooSlow = [&] {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", headLimit);
        return network_error_timeout(std::string("The server's reply head did not end within ") + seconds +
                                     " seconds");
    };
    std::size_t total = 0;
    // One line, its CRs dropped; false when the stream ended before an LF.
    const auto nextLine = [&](std::string& line) {
        line.clear();
        for (;;) {
            const double left = deadline - monotonicSeconds();
            if (left <= 0) throw tooSlow();
            const bool deadlineFirst = waitLimit <= 0 || left < waitLimit;
            record.timeout = deadlineFirst ? left : waitLimit;
            char c;
            std::size_t got;
            try {
                got = connection.read(&c, 1);
            } catch (const network_error_timeout&) {
                if (deadlineFirst) throw tooSlow();
                throw;
            }
            if (got == 0) return false;
            if (++total > replyHeadBytes)
                throw invalid_reply("The server's reply head is larger than " +
                                    std::to_string(replyHeadBytes) + " bytes");
            if (c == '\n') return true;
            if (c == '\r') continue;
            if (line.size() >= replyLineLimit) throw invalid_input();
            line += c;
        }
    };
    std::string line;
    if (!nextLine(line)) {
        if (line.empty()) throw network_error("The server closed the connection without a reply");
        throw invalid_input();
    }
    statusLine = line;
    for (std::size_t lines = 0;; ++lines) {
        if (!nextLine(line)) throw invalid_input();
        if (line.empty()) break;
        if (lines == replyHeadLines)
            throw invalid_reply("The server's reply head has more than " + std::to_string(replyHeadLines) +
                                " header lines");
        replyHeaders += line + "\r\n";
    }
}

namespace {

denied localHostRefused(const std::string& host) {
    return denied("refused: " + host +
                  " is an address of this computer or its local link, and the URL came from the network");
}

} // namespace

void httpRequest::refuseLocalName(const std::string& host) {
    const double timeout = connection.timeout() > 0 ? connection.timeout() : defaultHeadSeconds;
    std::vector<resolvedAddress> addresses;
    try {
        addresses = resolveHost(host, timeout);
    } catch (const network_error&) {
        // A name that gives no address here connects nowhere, or is the
        // proxy's to look up.
        return;
    }
    for (const resolvedAddress& address : addresses)
        if (isLocalOnlyAddress(address.address)) throw localHostRefused(host);
}

void httpRequest::refuseLocalPeer(const std::string& host) {
    if (isLocalOnlyAddress(socketPeerAddress(connection.native().socket))) throw localHostRefused(host);
}

void httpRequest::run(const std::string& urlText, const std::string& method, uint64_t rangeStart) {
    if (!cookies) cookies = std::make_shared<cookieJar>();
    std::string current = escapeUrlText(urlText);
    serverChallenges_.clear();
    proxyChallenges_.clear();
    authRetry_ = false;
    unsigned redirects = 0;
    bool retriedStale = false;
    for (;;) {
        abortCheck();
        const auto scheme = current.find("://");
        if (scheme == std::string::npos) throw bad_url();
        if (current.find('/', scheme + 3) == std::string::npos) current += '/';

        if (proxyResolver)
            proxyUrl = proxyResolver(current);
        else if (!useCallerProxy)
            proxyUrl.clear();
        urlParts proxy;
        const bool hasProxy = !proxyUrl.empty();
        if (hasProxy) {
            bool parsed = false;
            try {
                parsed = parseUrl(proxyUrl, "http", proxy);
            } catch (const invalid_url&) {
            }
            if (!parsed || (proxy.scheme != "http" && proxy.scheme != "https")) throw invalid_proxy_url();
        }

        bool reuse = connection.isOpen() && reusable_ && (contentLeft_ == 0 || lastChunkSeen_);
        if (reuse) {
            try {
                connection.checkError();
            } catch (const network_error&) {
                reuse = false;
            }
        }
        chunked_ = false;
        lastChunkSeen_ = false;
        contentLeft_ = -1;
        statusCode = 0;
        statusLine.clear();
        replyHeaders.clear();

        urlParts url;
        bool parsed = false;
        try {
            parsed = parseUrl(current, {}, url);
        } catch (const invalid_url&) {
        }
        if (!parsed || (url.scheme != "http" && url.scheme != "https")) throw bad_url();
        const bool secure = url.scheme == "https";
        const bool proxyRequest = hasProxy && !tunnelAll && !(secure && tunnelHttps);
        requestPath = url.path;
        requestUrl = current;
        const std::string text =
            buildRequest(url, method, rangeStart, proxyRequest, hasProxy ? &proxy : nullptr);

        const std::string& host = proxyRequest ? proxy.host : url.host;
        const std::string& port = proxyRequest ? proxy.port : url.port;
        const bool secureConnection = proxyRequest ? proxy.scheme == "https" : secure;
        const std::string tunnel = proxyRequest ? std::string() : proxyUrl;
        const bool reconnect = !reuse || host != connectedHost_ || port != connectedPort_ ||
                               secureConnection != connectedSecure_ || tunnel != connection.proxy;
        if (refuseLocalHosts) refuseLocalName(url.host);
        if (reconnect) {
            close();
            connection.proxy = tunnel;
            connection.connect(host, port, secureConnection ? connectSecure : 0);
            connectedHost_ = host;
            connectedPort_ = port;
            connectedSecure_ = secureConnection;
        }
        if (refuseLocalHosts && !proxyRequest && tunnel.empty()) {
            // The address actually reached: a name may answer otherwise the
            // second time, and a kept connection was made for another URL.
            try {
                refuseLocalPeer(url.host);
            } catch (...) {
                close();
                throw;
            }
        }
        reusable_ = true;
        try {
            sendRequest(text, method);
            readReplyHead();
        } catch (const network_error& e) {
            try {
                close();
            } catch (...) {
            }
            // A kept connection the server closed while it was idle gives no
            // reply at all; the request goes once more on a new connection.
            // A server that is only slow is not asked twice.
            const bool timedOut = dynamic_cast<const network_error_timeout*>(&e) != nullptr;
            if (resendUnanswered && !reconnect && !retriedStale && !timedOut && statusLine.empty()) {
                retriedStale = true;
                continue;
            }
            throw;
        } catch (...) {
            try {
                close();
            } catch (...) {
            }
            throw;
        }
        unsigned code = 0;
        std::string reason;
        if ((statusNeedsHttp && statusLine.compare(0, 5, "HTTP/") != 0) ||
            !parseStatusLine(statusLine, code, reason))
            framingError();
        statusCode = static_cast<int>(code);
        if (!keepAlive) reusable_ = false;
        std::string connectionValue;
        if (get_header("Connection", connectionValue) && equalNoCase(connectionValue, "close"))
            reusable_ = false;

        std::string path, query;
        url.splitQuery(path, query);
        for (const std::string& value : allHeaders("Set-Cookie"))
            cookies->store(url.host, path, value);

        std::string token;
        // A reply to HEAD ends with its headers, whatever they announce.
        chunked_ = method != "HEAD" && firstToken(headerText("transfer-encoding"), token) &&
                   equalNoCase(token, "chunked");
        if (chunked_) {
            chunkLeft_ = 0;
            lastChunkSeen_ = false;
            firstChunkPending_ = true;
        }
        if (method == "HEAD") {
            contentLeft_ = 0;
        } else if (chunked_) {
            contentLeft_ = -1;
        } else {
            try {
                contentLeft_ = content_length();
            } catch (const invalid_reply&) {
                contentLeft_ = -1;
            }
        }

        const bool accept = acceptAnyStatus;
        if (code >= 200 && code <= 299) return;
        switch (code) {
        case 301:
        case 302:
        case 303:
        case 307:
        case 308: {
            std::string location;
            if ((method != "GET" && method != "HEAD") || redirects >= maxRedirects ||
                !get_header("location", location))
                framingError();
            try {
                if (location.find("://") == std::string::npos) location = resolveUrl(current, location);
            } catch (const invalid_input&) {
                framingError();
            }
            if (strictRedirects) {
                // The target's own faults, as its request would meet them; a
                // target that does not parse stays an invalid reply (below).
                urlParts target;
                bool parsed = false;
                try {
                    parsed = parseUrl(location, {}, target);
                } catch (const invalid_url&) {
                }
                if (parsed) {
                    std::string path, query;
                    target.splitQuery(path, query);
                    urlDecodeForm(path, true);
                    if (target.scheme != "http" && target.scheme != "https") throw bad_url();
                }
            }
            try {
                const std::string next = escapeUrlText(fixRedirectUrl(current, location));
                urlParts check;
                if (!parseUrl(next, {}, check) || (check.scheme != "http" && check.scheme != "https"))
                    throw invalid_url();
                current = next;
            } catch (const invalid_input&) {
                framingError();
            }
            ++redirects;
            authRetry_ = false;
            serverChallenges_.clear();
            continue;
        }
        case 400:
            if (accept) return;
            throw bad_request(replyErrorText(reason, code));
        case 401: {
            if (!url.user.empty() && !authRetry_) {
                std::vector<std::string> challenges = allHeaders("WWW-Authenticate");
                if (challenges.empty()) throw error(replyErrorText(reason, code));
                authStore::store(url.hostAndPort(), challenges);
                serverChallenges_ = std::move(challenges);
                authRetry_ = true;
                continue;
            }
            if (accept) return;
            throw auth_error(replyErrorText(reason, code));
        }
        case 403: {
            if (accept) return;
            std::string text = replyErrorText(reason, code);
            std::string type = headerText("content-type");
            if (type.compare(0, 5, "text/") == 0) {
                try {
                    const std::string body = readAllText(*this, 1024, false);
                    if (body.find("notukerror") != std::string::npos) text = "ni";
                } catch (const std::exception&) {
                }
            }
            throw denied(text);
        }
        case 404:
            if (accept) return;
            throw file_not_found("file not found");
        case 405:
            if (accept) return;
            throw method_not_allowed(replyErrorText(reason, code));
        case 407:
            if (proxyRequest && !proxy.user.empty() && proxyChallenges_.empty()) {
                std::vector<std::string> challenges = allHeaders("Proxy-Authenticate");
                if (challenges.empty()) throw error(replyErrorText(reason, code));
                authStore::store(proxy.hostAndPort(), challenges);
                proxyChallenges_ = std::move(challenges);
                continue;
            }
            if (accept) return;
            throw error(replyErrorText(reason, code));
        default:
            if (accept) return;
            throw error(replyErrorText(reason, code));
        }
    }
}

void httpRequest::framingError() {
    try {
        close();
    } catch (...) {
    }
    throw invalid_reply();
}

void httpRequest::endOfBody() {
    if (!reusable_ && connection.isOpen()) {
        try {
            connection.shutdown(SHUT_RD);
        } catch (const network_error&) {
        }
    }
}

std::size_t httpRequest::readSome(void* buffer, std::size_t n) {
    if (chunked_) return readChunked(buffer, n);
    if (contentLeft_ >= 0) {
        n = static_cast<std::size_t>(std::min<uint64_t>(n, static_cast<uint64_t>(contentLeft_)));
        if (n == 0) return 0;
    }
    if (n == 0) return 0;
    if (!connection.isOpen()) return 0;
    const std::size_t got = connection.readSome(buffer, n);
    if (contentLeft_ >= 0) {
        if (got > static_cast<uint64_t>(contentLeft_)) throw bug_check();
        contentLeft_ -= static_cast<int64_t>(got);
        if (contentLeft_ == 0) endOfBody();
    }
    return got;
}

std::size_t httpRequest::readChunked(void* buffer, std::size_t n) {
    while (!lastChunkSeen_ && n > 0) {
        abortCheck();
        if (!connection.isOpen()) framingError();
        if (chunkLeft_ == 0) {
            std::string line;
            try {
                line = readLine(connection, replyLineLimit);
                if (firstChunkPending_) {
                    firstChunkPending_ = false;
                } else {
                    if (!line.empty()) framingError();
                    line = readLine(connection, replyLineLimit);
                }
            } catch (const invalid_input&) {
                framingError();
            }
            try {
                chunkLeft_ = parseUnsigned(line, 16);
            } catch (const std::exception&) {
                framingError();
            }
            if (chunkLeft_ == 0) {
                lastChunkSeen_ = true;
                std::string trailer;
                if (!readLine(connection, trailer, 16777216)) {
                    close();
                    throw invalid_input();
                }
                if (!trailer.empty()) framingError();
                endOfBody();
                return 0;
            }
        }
        const std::size_t piece = static_cast<std::size_t>(std::min<uint64_t>(n, chunkLeft_));
        const std::size_t got = connection.readSome(buffer, piece);
        if (got == 0) framingError();
        chunkLeft_ -= got;
        return got;
    }
    return 0;
}

} // namespace KV
