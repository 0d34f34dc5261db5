/*
 * Turns Set-Cookie headers into cookies held in one vector and picks from it those that fit a
 * request. store() splits the header, fills in defaults and checks the domain, then under lock_
 * either appends the cookie or hands it to storeManaged(), which replaces, expires and evicts. The
 * vector stays in order of arrival; lookup() and the eviction rely on this, taking later entries
 * as newer.
 */
#include "foundation/kv/net/cookie_jar.h"

#include "foundation/kv/exceptions.h"
#include "foundation/kv/text.h"
#include "foundation/zcl/utf8.h"

#include "foundation/kv/net/http_request.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace KV {

namespace {

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalNoCase(std::string_view a, std::string_view b) {
    return zcl::equals_nocase_ascii_counted(a.data(), a.size(), b.data(), b.size());
}

bool endsWithNoCase(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && equalNoCase(text.substr(text.size() - tail.size()), tail);
}

// Splits at the first "=" only, so "a=b=c" gives key "a" and value "b=c". A piece without one,
// such as "Secure", becomes a key with an empty value.
void splitAtEquals(const std::string& piece, std::string& key, std::string& value) {
    const auto at = piece.find('=');
    if (at == std::string::npos) {
        key = piece;
        value.clear();
    } else {
        key = piece.substr(0, at);
        value = piece.substr(at + 1);
    }
}

// The host belongs to the domain: it is the domain (a leading "." aside) or
// one of its subdomains.
bool hostInDomain(std::string_view host, std::string_view domain) {
    if (!domain.empty() && domain.front() == '.') domain.remove_prefix(1);
    if (domain.empty()) return false;
    if (equalNoCase(host, domain)) return true;
    return host.size() > domain.size() && host[host.size() - domain.size() - 1] == '.' &&
           endsWithNoCase(host, domain);
}

// The reference points into the cookie and ends with its attribute. store() sets both Domain and
// Path, so the throw marks a cookie made some other way.
const std::string& requiredAttribute(const cookie& c, const char* name) {
    const auto found = c.attributes.find(name);
    if (found == c.attributes.end()) throw invalid_input();
    return found->second;
}

// Max-Age as a count of seconds, leading "-" allowed; false when it is not one.
bool parseMaxAge(const std::string& text, int64_t& seconds) {
    // A lone "-" is not skipped, so it fails the digit test below; empty text fails at the size
    // check.
    std::size_t at = text.size() > 1 && text[0] == '-' ? 1 : 0;
    if (at == text.size()) return false;
    int64_t value = 0;
    for (; at < text.size(); ++at) {
        if (text[at] < '0' || text[at] > '9') return false;
        // Stops the next step from overflowing. A longer count is held at a tenth of the maximum,
        // still far more seconds than a file time can hold, so storeManaged() treats it as never
        // expiring.
        if (value > (std::numeric_limits<int64_t>::max() - 9) / 10)
            value = std::numeric_limits<int64_t>::max() / 10;
        else
            value = value * 10 + (text[at] - '0');
    }
    seconds = text[0] == '-' ? -value : value;
    return true;
}

// The domain a cookie counts against, without a leading "." and in lower case.
std::string domainKey(const cookie& c) {
    std::string domain = requiredAttribute(c, "Domain");
    if (!domain.empty() && domain.front() == '.') domain.erase(0, 1);
    for (char& ch : domain)
        ch = lowerAscii(ch);
    return domain;
}

bool sameSlot(const cookie& a, const cookie& b) {
    // A host-only cookie and one for the domain (".example.org") are two.
    return equalNoCase(a.name, b.name) &&
           equalNoCase(requiredAttribute(a, "Domain"), requiredAttribute(b, "Domain")) &&
           requiredAttribute(a, "Path") == requiredAttribute(b, "Path");
}

constexpr uint64_t fileTimeUnitsPerSecond = 10000000;
constexpr uint64_t unixEpochAsFileTime = 116444736000000000ull;

} // namespace

uint64_t cookieJar::now() const {
    // Called with lock_ held by storeManaged() and lookup(), so a replacement clock must not call
    // back into the jar: the mutex is not recursive.
    if (clock) return clock();
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return unixEpochAsFileTime +
           uint64_t(std::chrono::duration_cast<std::chrono::seconds>(since).count()) * fileTimeUnitsPerSecond;
}

// Under the lock. A cookie whose life is over takes the one it would replace
// with it and is not kept.
void cookieJar::storeManaged(cookie made) {
    const uint64_t current = now();
    bool expired = false;
    int64_t maxAge = 0;
    const auto maxAgeAttribute = made.attributes.find("Max-Age");
    const auto expiresAttribute = made.attributes.find("Expires");
    // A readable Max-Age decides alone; Expires counts only when Max-Age is absent or malformed.
    // Max-Age=60 gives current + 600000000, zero or less means expired, and a sum that would
    // overflow becomes 0, never.
    if (maxAgeAttribute != made.attributes.end() && parseMaxAge(maxAgeAttribute->second, maxAge)) {
        if (maxAge <= 0)
            expired = true;
        else if (uint64_t(maxAge) >=
                 (std::numeric_limits<uint64_t>::max() - current) / fileTimeUnitsPerSecond)
            made.expires = 0;
        else
            made.expires = current + uint64_t(maxAge) * fileTimeUnitsPerSecond;
    } else if (expiresAttribute != made.attributes.end()) {
        uint64_t when = 0;
        try {
            when = parseHttpDate(expiresAttribute->second);
        } catch (const invalid_input&) {
            // An unreadable date leaves 0, so the cookie is kept without an end rather than
            // refused.
            when = 0;
        }
        if (when != 0 && when <= current)
            expired = true;
        else
            made.expires = when;
    }
    const auto gone = [current](const cookie& c) { return c.expires != 0 && c.expires <= current; };
    // remove_if keeps the order of the rest, so the front stays the oldest. A replaced cookie
    // leaves its old place and its successor joins at the end as the newest.
    cookies_.erase(std::remove_if(cookies_.begin(), cookies_.end(),
                                  [&](const cookie& c) { return gone(c) || sameSlot(c, made); }),
                   cookies_.end());
    // Returns only after the removal above: this is how a server deletes a cookie, by sending it
    // again already expired.
    if (expired) return;
    const std::string domain = domainKey(made);
    std::size_t inDomain = 0;
    for (const cookie& c : cookies_)
        if (domainKey(c) == domain) ++inDomain;
    // One removal is enough, since each call adds at most one cookie and the count thus never
    // passes the limit. The domain limit goes first, as its removal may already make room under
    // the total.
    if (inDomain >= perDomainLimit) {
        const auto oldest = std::find_if(cookies_.begin(), cookies_.end(),
                                         [&domain](const cookie& c) { return domainKey(c) == domain; });
        cookies_.erase(oldest);
    }
    if (cookies_.size() >= totalLimit) cookies_.erase(cookies_.begin());
    cookies_.push_back(std::move(made));
}

// Keys that differ only in ASCII case are equivalent here, so a cookieMap finds "Max-Age" under
// "max-age" too.
bool lessNoCase::operator()(std::string_view a, std::string_view b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return lowerAscii(x) < lowerAscii(y); });
}

void cookieJar::store(const std::string& host, const std::string& path, std::string_view header) {
    const std::vector<std::string> pieces = splitTrimmed(header, ";");
    if (pieces.empty()) return;
    cookie made;
    splitAtEquals(pieces[0], made.name, made.value);
    // The defaults go in before the header's attributes, which overwrite them whatever their case;
    // of a repeated attribute the last one wins.
    made.attributes["Domain"] = host;
    made.attributes["Path"] = path;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        std::string key, value;
        splitAtEquals(pieces[i], key, value);
        made.attributes.insert_or_assign(std::move(key), std::move(value));
    }
    // Checked after the loop, when the final Domain is known. An empty Domain attribute matches no
    // host, so that cookie is dropped.
    if (!hostInDomain(host, made.attributes["Domain"])) return;
    std::lock_guard<std::mutex> hold(lock_);
    if (replaceAndExpire_)
        storeManaged(std::move(made));
    else
        cookies_.push_back(std::move(made));
}

cookieMap cookieJar::lookup(const std::string& host, const std::string& path, bool secure) const {
    cookieMap result;
    std::lock_guard<std::mutex> hold(lock_);
    // Read once, so that all cookies are judged at the same moment. Without replaceAndExpire_ no
    // cookie has an end time, and 0 serves.
    const uint64_t current = replaceAndExpire_ ? now() : 0;
    for (const cookie& c : cookies_) {
        if (!secure && c.attributes.count("Secure")) continue;
        if (c.expires != 0 && c.expires <= current) continue;
        const std::string& domain = requiredAttribute(c, "Domain");
        if (!domain.empty() && domain.front() == '.') {
            if (!endsWithNoCase(host, domain)) continue;
        } else if (!equalNoCase(host, domain)) {
            continue;
        }
        const std::string& p = requiredAttribute(c, "Path");
        // A Path ending in "/" fits as a plain prefix. Otherwise the match must end at a segment:
        // "/docs" fits "/docs" and "/docs/a", but not "/docsearch", whose character at index 5 is
        // "e".
        if (!p.empty() && p.back() == '/') {
            if (path.compare(0, p.size(), p) != 0) continue;
        } else if (path != p &&
                   (path.compare(0, p.size(), p) != 0 || path.size() <= p.size() || path[p.size()] != '/')) {
            continue;
        }
        // Later cookies overwrite earlier ones, which makes the newest win. Names are matched
        // without case: "sid" and then "SID" give one entry, spelled "sid", with the second value.
        result.insert_or_assign(c.name, c.value);
    }
    return result;
}

std::vector<cookie> cookieJar::all() const {
    std::lock_guard<std::mutex> hold(lock_);
    // A copy made under the lock. It can include cookies past their end, as only storeManaged()
    // removes those.
    return cookies_;
}

} // namespace KV
