// Basic and Digest authorization values, the challenge store, and the CONNECT
// step of tunnels through HTTP proxies.
#include "foundation/kv/net/http_auth.h"

#include "foundation/kv/exceptions.h"
#include "foundation/kv/net/http_request.h"
#include "foundation/kv/net/net_socket.h"
#include "foundation/kv/net/net_stream_secure.h"
#include "foundation/kv/net/net_stream_tls.h"
#include "foundation/kv/net/url.h"
#include "foundation/kv/stream.h"
#include "foundation/kv/text.h"
#include "foundation/zcl/format.h"
#include "foundation/zcl/digests/md5.h"
#include "foundation/zcl/utf8.h"

#include <map>
#include <mutex>
#include <optional>

namespace KV {

namespace {

std::mutex storeLock; // guards challengeStore

std::map<std::string, std::vector<std::string>>& challengeStore() {
    static std::map<std::string, std::vector<std::string>> store;
    return store;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && zcl::equals_nocase_ascii_counted(a.data(), a.size(), b.data(), b.size());
}

// 32 lower-case hexadecimal digits, as Digest writes its hashes.
std::string md5Hex(const std::string& text) {
    const zcl::md5_digest digest = zcl::md5_of(text.data(), text.size());
    std::string hex = zcl::bytes16_to_hex(digest.data()).c_str();
    for (char& c : hex)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    return hex;
}

// The value of parameter `name` in a challenge's tokens. A quoted value is
// the text between its quotes (no escapes); an unquoted one the rest of the
// token. Servers quote "algorithm" against the grammar often enough that both
// forms are taken for every parameter.
std::optional<std::string> parameter(const std::vector<std::string>& tokens, std::string_view name) {
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        const std::string& token = tokens[i];
        const std::size_t equals = token.find('=');
        if (equals == std::string::npos || !equalsNoCase(std::string_view(token).substr(0, equals), name))
            continue;
        std::string value = token.substr(equals + 1);
        if (!value.empty() && value.front() == '"') {
            const std::size_t close = value.find('"', 1);
            value = value.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        }
        return value;
    }
    return std::nullopt;
}

std::string basicValue(const std::string& credentials) {
    return "Basic " + base64Encode(credentials.data(), credentials.size());
}

// Throws httpRequest::auth_error when the challenge cannot be answered.
std::string digestValue(std::string_view method, const std::vector<std::string>& tokens,
                        const std::string& credentials, std::string_view uri) {
    const std::size_t colon = credentials.find(':');
    if (colon == std::string::npos) throw httpRequest::auth_error();
    const std::string user = credentials.substr(0, colon);
    const std::string password = credentials.substr(colon + 1);
    if (tokens.empty() || !equalsNoCase(tokens[0], "digest")) throw httpRequest::auth_error();
    const auto nonce = parameter(tokens, "nonce");
    const auto realm = parameter(tokens, "realm");
    if (!nonce || !realm) throw httpRequest::auth_error();
    bool session = false;
    if (const auto algorithm = parameter(tokens, "algorithm")) {
        if (equalsNoCase(*algorithm, "md5-sess"))
            session = true;
        else if (!equalsNoCase(*algorithm, "md5"))
            throw httpRequest::auth_error();
    }
    // qop is a list; "auth" is answered whenever it is offered, "auth-int"
    // (a hash of the body) never.
    std::optional<std::string> qop;
    if (const auto offered = parameter(tokens, "qop")) {
        std::size_t start = 0;
        while (start <= offered->size() && !qop) {
            std::size_t end = offered->find(',', start);
            if (end == std::string::npos) end = offered->size();
            std::string item = offered->substr(start, end - start);
            while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
                item.erase(0, 1);
            while (!item.empty() && (item.back() == ' ' || item.back() == '\t'))
                item.pop_back();
            if (equalsNoCase(item, "auth")) qop = item;
            start = end + 1;
        }
        if (!qop) throw httpRequest::auth_error();
    }
    const std::string nc = "00000001";
    const std::string cnonce = newGuidText();
    const std::string ha2 = md5Hex(std::string(method) + ":" + std::string(uri));
    std::string ha1 = md5Hex(user + ":" + *realm + ":" + password);
    if (session) ha1 = md5Hex(ha1 + ":" + *nonce + ":" + cnonce);
    const std::string response =
        qop ? md5Hex(ha1 + ":" + *nonce + ":" + nc + ":" + cnonce + ":" + *qop + ":" + ha2)
            : md5Hex(ha1 + ":" + *nonce + ":" + ha2);
    std::string value = "Digest username=\"" + user + "\", realm=\"" + *realm + "\", nonce=\"" + *nonce +
                        "\", uri=\"" + std::string(uri) + "\"";
    if (qop) value += ", qop=" + *qop + ", nc=" + nc + ", cnonce=\"" + cnonce + "\"";
    value += ", response=\"" + response + "\"";
    if (const auto opaque = parameter(tokens, "opaque")) value += ", opaque=\"" + *opaque + "\"";
    return value;
}

} // namespace

std::vector<std::string> authStore::lookup(const std::string& key) {
    std::lock_guard<std::mutex> guard(storeLock);
    const auto& store = challengeStore();
    const auto found = store.find(key);
    return found == store.end() ? std::vector<std::string>{} : found->second;
}

void authStore::store(const std::string& key, std::vector<std::string> challenges) {
    std::lock_guard<std::mutex> guard(storeLock);
    challengeStore()[key] = std::move(challenges);
}

std::string credentialsText(const std::string& user, const std::string& password) {
    return password.empty() ? user : user + ":" + password;
}

std::string authorizationValue(std::string_view method, const std::vector<std::string>& challenges,
                               const std::string& credentials, std::string_view uri, bool secureConnection) {
    for (const std::string& challenge : challenges) {
        const auto tokens = headerTokens(challenge);
        if (tokens.empty()) continue;
        if (equalsNoCase(tokens[0], "digest")) {
            try {
                return digestValue(method, tokens, credentials, uri);
            } catch (const httpRequest::auth_error&) {
                continue; // unanswerable: the next challenge may do
            }
        }
        if (equalsNoCase(tokens[0], "basic")) return basicValue(credentials);
    }
    return secureConnection ? basicValue(credentials) : std::string();
}

std::string storedAuthorization(std::string_view method, const urlParts& url, std::string_view uri) {
    if (url.user.empty()) return {};
    return authorizationValue(method, authStore::lookup(url.hostAndPort()),
                              credentialsText(url.user, url.password), uri, url.scheme == "https");
}

std::shared_ptr<netStreamBase> tunnelThroughProxy(netStreamSecure& connection, const std::string& host,
                                                  const std::string& port) {
    urlParts proxy;
    bool parsed = false;
    try {
        parsed = parseUrl(connection.proxy, "http", proxy);
    } catch (const invalid_url&) {
        parsed = false;
    }
    if (!parsed) throw invalid_proxy_url();
    const std::string key = proxy.host + ":" + proxy.port;
    std::vector<std::string> challenges = authStore::lookup(key);
    const std::string target = host + ":" + port;
    for (;;) {
        const bool overTls = proxy.scheme == "https";
        if (!overTls && proxy.scheme != "http") throw invalid_proxy_url();
        std::shared_ptr<netStreamBase> stream;
        if (overTls)
            stream = streamFactory().createTLS(
                connection.skipCertificateCheckFor(proxy.host) ? tlsSkipCertificateCheck : 0);
        else
            stream = std::make_shared<netSocket>();
        // A proxy that accepts and then never answers must not hold the
        // connection forever.
        if (connection.timeout() > 0) stream->setTimeout(connection.timeout());
        stream->connect(proxy.host, proxy.port, overTls ? connectSecure : 0);

        std::string request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
        if (!challenges.empty() && !proxy.user.empty()) {
            const std::string value = authorizationValue(
                "CONNECT", challenges, credentialsText(proxy.user, proxy.password), target, overTls);
            if (!value.empty()) request += "Proxy-Authorization: " + value + "\r\n";
        }
        request += "\r\n";
        stream->write(request.data(), request.size());

        std::vector<std::string> lines;
        for (;;) {
            std::string line;
            if (!readLine(*stream, line, 4096)) throw httpRequest::invalid_reply();
            if (line.empty()) break;
            lines.push_back(std::move(line));
            if (lines.size() > 33) throw httpRequest::invalid_reply();
        }
        unsigned code = 0;
        std::string reason;
        if (lines.empty() || !parseStatusLine(lines.front(), code, reason))
            throw httpRequest::invalid_reply();
        if (code == 200) return stream;
        if (code == 407 && !proxy.user.empty() && challenges.empty()) {
            for (std::size_t i = 1; i < lines.size(); ++i) {
                std::string value;
                if (headerLookup(lines[i], "Proxy-Authenticate", value)) challenges.push_back(value);
            }
            if (challenges.empty()) throw httpRequest::invalid_reply();
            stream->close();
            authStore::store(key, challenges);
            continue;
        }
        throw httpRequest::error(httpRequest::replyErrorText(reason, code));
    }
}

} // namespace KV
