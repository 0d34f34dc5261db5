// URL parsing, composing and resolving, and the header and status-line rules
// the protocol clients share.
#include "foundation/kv/net/url.h"

#include "foundation/kv/exceptions.h"
#include "foundation/kv/text.h"
#include "foundation/zcl/utf8.h"

namespace KV {

namespace {

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = asciiLower(c);
    return out;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && zcl::equals_nocase_ascii_counted(a.data(), a.size(), b.data(), b.size());
}

// CR and LF in a host would end a request line inside the Host header and
// let the rest of the text pose as headers of its own; NUL would cut it.
void checkHost(std::string_view host) {
    if (host.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) throw invalid_url();
}

// The host and the port of "host", "host:port", "[v6]" or "[v6]:port".
// Returns false when no port was written.
bool splitHostPort(std::string_view hostPort, std::string& host, std::string& port) {
    std::size_t colon = std::string_view::npos;
    if (!hostPort.empty() && hostPort.front() == '[') {
        const std::size_t close = hostPort.find(']');
        if (close != std::string_view::npos && close + 1 < hostPort.size() && hostPort[close + 1] == ':')
            colon = close + 1;
    } else {
        colon = hostPort.rfind(':');
    }
    if (colon == std::string_view::npos) {
        host = std::string(hostPort);
        port.clear();
        return false;
    }
    host = std::string(hostPort.substr(0, colon));
    port = std::string(hostPort.substr(colon + 1));
    return true;
}

// Whether a host reads back as itself after the port: a ':' outside the
// brackets of an IPv6 literal would be taken for the port's separator.
bool hostWritable(std::string_view host) {
    if (!host.empty() && host.front() == '[') return host.back() == ']' && host.find(']') == host.size() - 1;
    return host.find_first_of(":[]") == std::string_view::npos;
}

} // namespace

unsigned defaultPort(std::string_view scheme) {
    if (equalsNoCase(scheme, "http")) return 80;
    if (equalsNoCase(scheme, "https")) return 443;
    if (equalsNoCase(scheme, "ftp") || equalsNoCase(scheme, "ftpes")) return 21;
    if (equalsNoCase(scheme, "ftps")) return 990;
    return 0;
}

std::string urlParts::portSuffix() const {
    if (port.empty()) return {};
    const unsigned fallback = defaultPort(scheme);
    if (fallback != 0 && port == std::to_string(fallback)) return {};
    return ":" + port;
}

std::string urlParts::hostAndPort() const {
    return host + portSuffix();
}

std::string urlParts::toString() const {
    std::string out;
    if (!scheme.empty()) out = scheme + "://";
    // A password without a user is written too (":pw@"), so that the text
    // reads back as the parts it came from.
    if (!user.empty() || !password.empty()) {
        out += urlEncode(user.c_str(), "-_.~");
        if (!password.empty()) out += ":" + urlEncode(password.c_str(), "-_.~");
        out += "@";
    }
    return out + host + portSuffix() + path;
}

std::string urlParts::withoutCredentials() const {
    std::string out;
    if (!scheme.empty()) out = scheme + "://";
    return out + host + portSuffix() + path;
}

std::string urlParts::siteRoot() const {
    urlParts root = *this;
    root.path = "/";
    return root.toString();
}

void urlParts::splitQuery(std::string& pathOut, std::string& queryOut) const {
    const std::size_t mark = path.find('?');
    if (mark == std::string::npos) {
        pathOut = path;
        queryOut.clear();
    } else {
        pathOut = path.substr(0, mark);
        queryOut = path.substr(mark);
    }
}

bool parseUrl(std::string_view text, std::string_view defaultScheme, urlParts& out) {
    urlParts parts;
    std::string_view rest;
    const std::size_t separator = text.find("://");
    if (separator != std::string_view::npos) {
        if (separator == 0) return false;
        parts.scheme = lowerCase(text.substr(0, separator));
        rest = text.substr(separator + 3);
    } else {
        if (defaultScheme.empty()) return false;
        parts.scheme = lowerCase(defaultScheme);
        rest = text;
    }
    const std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    parts.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        const std::string_view userInfo = authority.substr(0, at);
        const std::size_t colon = userInfo.find(':');
        parts.user = urlDecode(userInfo.substr(0, colon));
        if (colon != std::string_view::npos) parts.password = urlDecode(userInfo.substr(colon + 1));
        authority = authority.substr(at + 1);
    }
    const bool portWritten = splitHostPort(authority, parts.host, parts.port);
    checkHost(parts.host);
    if (!hostWritable(parts.host)) return false;
    // "host:" means the scheme's own port, as if none were written.
    if (!portWritten || parts.port.empty()) {
        const unsigned fallback = defaultPort(parts.scheme);
        if (fallback != 0) parts.port = std::to_string(fallback);
    }
    if (parts.host.empty()) return false;
    out = std::move(parts);
    return true;
}

urlParts parseUrlOrThrow(std::string_view text) {
    urlParts parts;
    if (!parseUrl(text, {}, parts)) throw invalid_url();
    return parts;
}

bool splitHttpUrl(std::string_view text, std::string& host, std::string& port, std::string& path,
                  std::string& userInfo, bool& isHttps) {
    std::string_view rest;
    if (text.size() >= 7 && equalsNoCase(text.substr(0, 7), "http://")) {
        isHttps = false;
        rest = text.substr(7);
    } else if (text.size() >= 8 && equalsNoCase(text.substr(0, 8), "https://")) {
        isHttps = true;
        rest = text.substr(8);
    } else {
        return false;
    }
    const std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    const std::size_t at = authority.rfind('@');
    userInfo.clear();
    if (at != std::string_view::npos) {
        userInfo = std::string(authority.substr(0, at));
        authority = authority.substr(at + 1);
    }
    if (!splitHostPort(authority, host, port)) port = isHttps ? "443" : "80";
    checkHost(host);
    return !host.empty();
}

std::string escapeUrlText(std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x21 || byte >= 0x7F) {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

std::string resolveUrl(std::string_view base, std::string_view reference) {
    const std::size_t separator = base.find("://");
    if (separator == std::string_view::npos) throw invalid_input();
    const std::size_t pathStart = base.find('/', separator + 3);
    std::string ref(reference);
    if (pathStart == std::string_view::npos) {
        std::string out(base);
        if (ref.empty() || ref.front() != '/') out += '/';
        return out + ref;
    }
    if (!ref.empty() && ref.front() == '/') return std::string(base.substr(0, pathStart)) + ref;

    std::string path(base.substr(pathStart + 1));
    path = path.substr(0, path.find('?'));
    const auto isSeparator = [](char c) { return c == '/' || c == '\\'; };
    const auto cutAfterLastSeparator = [&](std::string& p) {
        std::size_t i = p.size();
        while (i > 0 && !isSeparator(p[i - 1]))
            --i;
        p.resize(i);
    };
    const bool queryOnly = !ref.empty() && ref.front() == '?';
    if (!queryOnly) {
        // The folder of the base: its last segment (the document) goes.
        cutAfterLastSeparator(path);
        for (;;) {
            if (ref.compare(0, 3, "../") == 0) {
                // One folder up: drop the separators at the end, then the
                // last folder's name; above the root stays the root.
                while (!path.empty() && isSeparator(path.back()))
                    path.pop_back();
                cutAfterLastSeparator(path);
                ref.erase(0, 3);
            } else if (ref.compare(0, 2, "./") == 0) {
                ref.erase(0, 2);
            } else {
                break;
            }
        }
    }
    std::string out = std::string(base.substr(0, pathStart + 1)) + path;
    if (!queryOnly && !out.empty() && out.back() != '/') out += '/';
    return out + ref;
}

std::vector<std::string> headerTokens(std::string_view value) {
    std::vector<std::string> tokens;
    std::string current;
    bool quoted = false;
    for (char c : value) {
        if (c == '"') quoted = !quoted;
        if (!quoted && (c == ' ' || c == ',' || c == '\t')) {
            if (!current.empty()) tokens.push_back(std::move(current));
            current.clear();
            continue;
        }
        current += c;
    }
    if (!current.empty()) tokens.push_back(std::move(current));
    return tokens;
}

bool firstToken(std::string_view value, std::string& out) {
    auto tokens = headerTokens(value);
    if (tokens.empty()) return false;
    out = std::move(tokens.front());
    return true;
}

bool headerLookup(std::string_view block, std::string_view name, std::string& value) {
    std::size_t start = 0;
    while (start < block.size()) {
        std::size_t end = block.find("\r\n", start);
        if (end == std::string_view::npos) end = block.size();
        const std::string_view line = block.substr(start, end - start);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && equalsNoCase(line.substr(0, colon), name)) {
            std::size_t v = colon + 1;
            while (v < line.size() && line[v] == ' ')
                ++v;
            value = std::string(line.substr(v));
            return true;
        }
        start = end + 2;
    }
    return false;
}

bool parseStatusLine(std::string_view line, unsigned& code, std::string& reason) {
    std::size_t i = line.find(' ');
    if (i == std::string_view::npos) return false;
    while (i < line.size() && line[i] == ' ')
        ++i;
    if (line.size() < i + 3) return false;
    unsigned value = 0;
    for (std::size_t k = i; k < i + 3; ++k) {
        if (line[k] < '0' || line[k] > '9') return false;
        value = value * 10 + static_cast<unsigned>(line[k] - '0');
    }
    i += 3;
    if (i < line.size() && line[i] != ' ') return false;
    while (i < line.size() && line[i] == ' ')
        ++i;
    code = value;
    reason = i < line.size() ? std::string(line.substr(i)) : "Unspecified HTTP Response";
    return true;
}

} // namespace KV
