// HTTP cookies: the record, its one-line Netscape form, the text of the
// plug-in's "cookies.txt" and its deletion marker, and records made by the
// cookie engine from Set-Cookie texts. Free functions without state; any
// thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace inet {

struct Cookie {
    std::string name;
    std::string domain; // may begin with "."
    bool subdomains = true;
    std::string path = "/";
    int64_t expires = 0; // seconds since 1970; 0: a session cookie
    std::string value;
    bool secure = true;
    bool httpOnly = false;
};

// All eight fields equal, strings byte by byte.
bool CookiesEqual(const Cookie& a, const Cookie& b);

// <profile>/tam_deridod/cookies.txt and .../cookies.delete.
std::string CookiesFilePath();
std::string CookiesDeleteMarkerPath();

// Seven TAB-separated fields; the domain lower case ("unknown" when empty),
// "#HttpOnly_" before it for an HttpOnly cookie. Without line end.
std::string FormatCookieLine(const Cookie& cookie);
// Whether the line of a record reads back as that record: no TAB, CR or LF
// in a field and no expiry before 1970.
bool CookieWritable(const Cookie& cookie);
// The record of one line. Throws std::logic_error with the reason and
// " while parsing cookie line '<line>'".
Cookie ParseCookieLine(std::string_view line);
// Appends the cookies of a file's text in order, and one error text per bad
// line; comments and blank lines are skipped. Never throws for bad lines.
void ReadCookiesTxt(std::string_view text, std::vector<Cookie>& cookies, std::vector<std::string>& errors);
// The header line, an empty line, then one line per writable cookie, each
// with CR LF. Records that would not read back are left out with one
// warning in the log.
std::string WriteCookiesTxt(const std::vector<Cookie>& cookies);

// Replaces the file at path with text: written to a temporary name beside it
// with mode 0600, then renamed over it. Empty on success, else the system's
// message, "\n\n" and the path.
std::string ReplaceCookiesFile(const std::string& path, const std::string& text);

// The record the cookie engine keeps for "Set-Cookie: <text>" received from
// a host under domain. text is the cookie's name and value alone: one
// holding ';' or a control byte is refused, as is a domain holding those, a
// blank, ',' or '='; the attributes are only those made here. Throws
// std::logic_error ("cookie domain is empty", "failed to create curl handle",
// "invalid cookie spec", or a parse error).
Cookie CookieFromSetCookie(const std::string& domain, std::string_view text);
// The record the cookie engine keeps for cookie; throws as above (an empty
// domain too).
Cookie NormalizeCookie(const Cookie& cookie);

} // namespace inet
