// URLs of the general library (parsed, composed, resolved) and the small rules
// of HTTP message syntax that its protocol clients share. Pure functions;
// thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace KV {

// A URL in parts. User and password are percent-decoded; the host is as
// written (an IPv6 literal keeps its brackets); the port is the text written
// or the scheme's default; the path runs from the first "/" after the host to
// the end, query included ("/" when there is none).
struct urlParts {
    std::string scheme; // lower case
    std::string user;
    std::string password;
    std::string host;
    std::string port;
    std::string path;

    // ":" and the port, or nothing when the port is empty or the scheme's default.
    std::string portSuffix() const;
    // Host and port suffix: the key under which a server is known.
    std::string hostAndPort() const;
    // The URL with user and password percent-encoded.
    std::string toString() const;
    std::string withoutCredentials() const;
    // toString() with the path "/".
    std::string siteRoot() const;
    // The path split at its first "?"; the query keeps the "?".
    void splitQuery(std::string& pathOut, std::string& queryOut) const;
};

// 80 for http, 443 for https, 21 for ftp and ftpes, 990 for ftps, else 0.
// The scheme is compared without ASCII case.
unsigned defaultPort(std::string_view scheme);

// Splits text into `out`. Without "://" the default scheme is taken (none:
// false). An empty host gives false. A host holding CR, LF or NUL throws
// invalid_url: it would end up in request lines.
bool parseUrl(std::string_view text, std::string_view defaultScheme, urlParts& out);
// parseUrl without a default scheme; failure throws invalid_url.
urlParts parseUrlOrThrow(std::string_view text);

// Only "http://" and "https://" (any case). userInfo is the raw text before
// the last at sign of the authority. An empty host gives false; a host with
// CR, LF or NUL throws invalid_url.
bool splitHttpUrl(std::string_view text, std::string& host, std::string& port, std::string& path,
                  std::string& userInfo, bool& isHttps);

// Percent-encodes (lower-case digits) every byte of 0x80 and above, every
// control byte and space (below 0x21) and 0x7F, so that the text can stand in
// a request line; other bytes stay.
std::string escapeUrlText(std::string_view text);

// A relative reference ("d", "../d", "?x", "/d") against an absolute base.
// A base without "://" throws invalid_input.
std::string resolveUrl(std::string_view base, std::string_view reference);

// The tokens of a header value, separated by spaces and commas outside
// double quotes (a quoted part stays inside its token, quotes included).
std::vector<std::string> headerTokens(std::string_view value);

// The first token of a header value; tokens are separated by spaces and
// commas outside double quotes. False when there is none.
bool firstToken(std::string_view value, std::string& out);

// The value of the first line of a CR LF separated header block whose name
// equals `name` without ASCII case; the value starts after ":" and spaces.
bool headerLookup(std::string_view block, std::string_view name, std::string& value);

// "HTTP/1.1 404 Not Found": three digits after the first word, then a space
// or the end. The reason is "Unspecified HTTP Response" when empty.
bool parseStatusLine(std::string_view line, unsigned& code, std::string& reason);

} // namespace KV
