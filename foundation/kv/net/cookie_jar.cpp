#include "foundation/kv/net/cookie_jar.h"

#include "foundation/kv/exceptions.h"
#include "foundation/kv/text.h"
#include "foundation/zcl/utf8.h"

#include <algorithm>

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

const std::string& requiredAttribute(const cookie& c, const char* name) {
    const auto found = c.attributes.find(name);
    if (found == c.attributes.end()) throw invalid_input();
    return found->second;
}

} // namespace

bool lessNoCase::operator()(std::string_view a, std::string_view b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return lowerAscii(x) < lowerAscii(y); });
}

void cookieJar::store(const std::string& host, const std::string& path, std::string_view header) {
    const std::vector<std::string> pieces = splitTrimmed(header, ";");
    if (pieces.empty()) return;
    cookie made;
    splitAtEquals(pieces[0], made.name, made.value);
    made.attributes["Domain"] = host;
    made.attributes["Path"] = path;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        std::string key, value;
        splitAtEquals(pieces[i], key, value);
        made.attributes.insert_or_assign(std::move(key), std::move(value));
    }
    if (!hostInDomain(host, made.attributes["Domain"])) return;
    std::lock_guard<std::mutex> hold(lock_);
    cookies_.push_back(std::move(made));
}

cookieMap cookieJar::lookup(const std::string& host, const std::string& path, bool secure) const {
    cookieMap result;
    std::lock_guard<std::mutex> hold(lock_);
    for (const cookie& c : cookies_) {
        if (!secure && c.attributes.count("Secure")) continue;
        const std::string& domain = requiredAttribute(c, "Domain");
        if (!domain.empty() && domain.front() == '.') {
            if (!endsWithNoCase(host, domain)) continue;
        } else if (!equalNoCase(host, domain)) {
            continue;
        }
        const std::string& p = requiredAttribute(c, "Path");
        if (!p.empty() && p.back() == '/') {
            if (path.compare(0, p.size(), p) != 0) continue;
        } else if (path != p &&
                   (path.compare(0, p.size(), p) != 0 || path.size() <= p.size() || path[p.size()] != '/')) {
            continue;
        }
        result.insert_or_assign(c.name, c.value);
    }
    return result;
}

std::vector<cookie> cookieJar::all() const {
    std::lock_guard<std::mutex> hold(lock_);
    return cookies_;
}

} // namespace KV
