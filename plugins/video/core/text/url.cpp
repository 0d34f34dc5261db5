// URL parsing over uriparser, and the plug-in's rules around it.
#include "plugins/video/core/text/url.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <uriparser/Uri.h>

namespace util {

namespace {

// An absent component has null pointers in uriparser; it comes back as an empty string, so absent
// and empty look the same from here on.
std::string range(const UriTextRangeA& r) {
    if (!r.first || !r.afterLast) return {};
    return std::string(r.first, r.afterLast);
}

std::string lower(std::string s) {
    // The cast matters because std::tolower is undefined for negative values, which bytes from
    // 0x80 up are where char is signed.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// These are the characters that go unescaped in both UrlEncode and ParseWindowsPath.
bool unreserved(unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// Appends one escape, so 0x2F becomes "%2F". The parameter is unsigned to keep both table indexes
// between 0 and 15.
void percent(std::string& out, unsigned char c) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
}

// Gives -1 for anything but a hex digit; callers check both digits of an escape before combining
// them.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool starts_with(std::string_view s, std::string_view prefix) {
    // substr shortens the count to what is there, so a text shorter than the prefix just compares
    // unequal.
    return s.substr(0, prefix.size()) == prefix;
}

// A host name alone, as a network path's server: no drive, port or login.
bool IsServerAuthority(const std::string& authority) {
    // "nas" passes; "C:" and "nas:80" fail on the colon, "me@nas" on the at sign.
    return !authority.empty() && authority.find_first_of(":@") == std::string::npos;
}

} // namespace

void Url::Clear() {
    *this = Url();
}

// Accepts any URI reference, so a relative text also gives a valid record, with an empty scheme.
// The old contents go first, and a failure therefore leaves an invalid, empty record. Default
// ports are kept here; Parse removes them.
bool Url::ParseStrict(const std::string& text) {
    Clear();
    UriUriA uri;
    const char* error = nullptr;
    if (uriParseSingleUriA(&uri, text.c_str(), &error) != URI_SUCCESS) return false;
    bool ok = true;
    // Asks which components need normalising and changes just those; this is where "/a/./b/../c/"
    // becomes "/a/c/".
    const unsigned int dirty = uriNormalizeSyntaxMaskRequiredA(&uri);
    if (dirty != URI_NORMALIZED && uriNormalizeSyntaxExA(&uri, dirty) != URI_SUCCESS) ok = false;
    if (ok) {
        m_valid = true;
        // The ranges are pointers, possibly into text, so each is copied into a string before the
        // members are freed.
        m_scheme = lower(range(uri.scheme));
        const std::string info = range(uri.userInfo);
        const std::size_t colon = info.find(':');
        // With no colon the count is npos, and the whole of info becomes the user.
        m_user = info.substr(0, colon);
        if (colon != std::string::npos) m_password = info.substr(colon + 1);
        m_host = lower(range(uri.hostText));
        m_port = range(uri.portText);
        for (const UriPathSegmentA* seg = uri.pathHead; seg; seg = seg->next) {
            std::string s = range(seg->text);
            // Empty segments from doubled or trailing slashes are left out, so "/a//c/" is stored
            // as "a", "c" and written back as "/a/c".
            if (!s.empty()) m_path.push_back(std::move(s));
        }
        m_query = range(uri.query);
        m_fragment = range(uri.fragment);
    }
    // Reached after a failed normalisation too, which is why that case sets ok instead of
    // returning.
    uriFreeUriMembersA(&uri);
    return ok;
}

bool Url::ParseWindowsPath(const std::string& path) {
    std::string uri;
    std::size_t i = 0;
    if (starts_with(path, "\\\\")) {
        // No slashes are added here, because the loop turns the two leading backslashes into the
        // "//" before the server name.
        uri = "file:";
    } else if (path.size() > 1 && path[1] == ':') {
        // The drive segment "C:" is copied as it is.
        uri = "file:///";
        uri += path.substr(0, 2);
        i = 2;
    }
    // Every byte is taken literally, so a "%" in a file name becomes "%25" and cannot be mistaken
    // for an escape.
    for (; i < path.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        if (c == '\\' || c == '/') uri += '/';
        else if (unreserved(c)) uri += static_cast<char>(c);
        else percent(uri, c);
    }
    return ParseStrict(uri);
}

void Url::Parse(std::string_view text) {
    Parse(text, Url());
}

// Tries the text as it stands, then as a Windows path, then relative to base, then as a bare host
// name. The base must be a different object from this record, which is cleared before base is
// read.
void Url::Parse(std::string_view text_view, const Url& base) {
    // The copy is made before Clear, so text_view may point into this record's own strings, and it
    // provides the terminating NUL that ParseStrict needs.
    const std::string text(text_view);
    Clear();
    const bool strict_ok = ParseStrict(text);
    if (strict_ok && !m_scheme.empty()) {
        // "file://" with two slashes names a local path, unless what follows
        // is a server name, as this record writes a network path
        // ("\\nas\share" is "file://nas/share"). A drive ("file://C:/"), a
        // port or a login is no server name.
        if (m_scheme == "file" && starts_with(text, "file://") && !starts_with(text, "file:///")) {
            const std::size_t slash = text.find('/', 7);
            const std::string authority = text.substr(7, slash == std::string::npos ? slash : slash - 7);
            if (!IsServerAuthority(authority)) {
                if (!ParseStrict("file:///" + text.substr(7))) return;
                if (m_scheme.empty()) return Clear();
            }
        }
    } else {
        // Reached when strict parsing failed, as it does on backslashes, or found no scheme.
        // Windows paths are tested before the failure is accepted.
        if (IsWindowsPath(text)) {
            ParseWindowsPath(text);
        } else if (starts_with(text, "file:///") && IsWindowsPath(std::string_view(text).substr(8))) {
            ParseWindowsPath(text.substr(8));
        } else if (starts_with(text, "file://") && IsWindowsPath(std::string_view(text).substr(7))) {
            ParseWindowsPath(text.substr(7));
        } else if (!strict_ok) {
            return Clear();
        } else if (base.valid()) {
            // This test has to precede the one for a single slash, which would match as well and
            // turn "//cdn.example.net/x" into a path on the base's host.
            if (starts_with(text, "//")) {
                ParseStrict(base.scheme() + ":" + text);
            } else if (starts_with(text, "/")) {
                ParseStrict(base.SchemeAndAuthority() + text);
            } else {
                Url probe;
                probe.ParseStrict("http://" + text);
                // The text is read as a host name if its last two labels equal those of the base:
                // "m.example.com/v" against "news.example.com" is a new host, while "watch?v=1"
                // yields the host "watch" and becomes a path. That path hangs off the site's root;
                // the base's own path plays no part.
                if (probe.valid() && probe.HostSuffix(2) == base.HostSuffix(2)) ParseStrict(base.scheme() + "://" + text);
                else ParseStrict(base.SchemeAndAuthority() + "/" + text);
            }
        } else {
            if (!ParseStrict("http://" + text)) return Clear();
            const std::string last = HostSuffix(1);
            // If the last label is the whole host, there is only one, as in "localhost". Such
            // words are rejected rather than guessed to be hosts.
            if (last == m_host || !IsTopLevelDomain(last)) return Clear();
        }
    }
    // Scheme and host are already in lower case, so exact comparison is enough. This comes last so
    // that the port is also dropped from addresses completed with the base.
    if (m_valid && ((m_port == "80" && m_scheme == "http") || (m_port == "443" && m_scheme == "https"))) m_port.clear();
}

std::string ResolveReference(const std::string& base, const std::string& reference) {
    if (reference.empty()) return {};
    UriUriA base_uri, relative, resolved;
    const char* error = nullptr;
    if (uriParseSingleUriA(&relative, reference.c_str(), &error) != URI_SUCCESS) return {};
    std::string out;
    // A reference with its own scheme is returned exactly as given, and the base is not even
    // parsed.
    if (relative.scheme.first) {
        out = reference;
    } else if (uriParseSingleUriA(&base_uri, base.c_str(), &error) == URI_SUCCESS) {
        if (base_uri.scheme.first &&
            uriAddBaseUriExA(&resolved, &relative, &base_uri, URI_RESOLVE_STRICTLY) == URI_SUCCESS) {
            int length = 0;
            if (uriToStringCharsRequiredA(&resolved, &length) == URI_SUCCESS) {
                // The required length leaves out the terminating NUL, hence the extra character
                // both here and in the limit passed below.
                std::string text(std::size_t(length) + 1, '\0');
                if (uriToStringA(text.data(), &resolved, length + 1, nullptr) == URI_SUCCESS) {
                    // Cuts off the terminator that was written into the string.
                    text.resize(std::strlen(text.c_str()));
                    out = std::move(text);
                }
            }
            uriFreeUriMembersA(&resolved);
        }
        uriFreeUriMembersA(&base_uri);
    }
    uriFreeUriMembersA(&relative);
    return out;
}

// Segments are stored with their escapes, so a name with a space must be looked up as "a%20b".
// Case counts, a miss gives the path's end iterator, and parsing again invalidates the result.
std::vector<std::string>::const_iterator Url::FindPathSegment(const std::string& segment) const {
    return std::find(m_path.begin(), m_path.end(), segment);
}

// The text is given without a leading "&". Reparsing merges repeated keys and rewrites the
// escapes; without it the query may hold the same key twice.
void Url::AppendQuery(const std::string& text, bool reparse) {
    if (text.empty()) return;
    if (!m_query.empty()) m_query += "&";
    m_query += text;
    if (reparse) m_query = QueryParams::Parse(m_query).ToString();
}

std::string Url::UserInfo() const {
    // The colon appears only with a password, so "user:@host" is written back as "user@host".
    return m_password.empty() ? m_user : m_user + ":" + m_password;
}

std::string Url::Authority() const {
    std::string a = UserInfo();
    if (!a.empty()) a += "@";
    a += m_host;
    if (!m_port.empty()) a += ":" + m_port;
    return a;
}

std::string Url::SchemeAndAuthority() const {
    return m_scheme.empty() ? Authority() : m_scheme + "://" + Authority();
}

std::string Url::PathString() const {
    std::string p;
    for (const std::string& s : m_path) p += "/" + s;
    // Each segment brings its own leading slash, so an empty path gives an empty string and not
    // "/".
    return p;
}

std::string Url::PathAndQuery() const {
    std::string p = PathString();
    if (!m_query.empty()) p += "?" + m_query;
    if (!m_fragment.empty()) p += "#" + m_fragment;
    return p;
}

std::string Url::ToString() const {
    return SchemeAndAuthority() + PathAndQuery();
}

std::string Url::ToPlayerPath() const {
    const std::string u = ToString();
    if (m_scheme != "file" || u.size() <= 7) return u;
    std::string rest;
    // Three slashes mean no host, so what follows is a local path; otherwise the host is a server
    // and gets the two backslashes of a network path.
    if (starts_with(u, "file:///")) rest = u.substr(8);
    else rest = "\\\\" + u.substr(7);
    std::string name;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%' && i + 2 < rest.size() && hex_value(rest[i + 1]) >= 0 && hex_value(rest[i + 2]) >= 0) {
            // Decoded bytes bypass the slash conversion below, so "%2F" turns into a forward slash
            // and stays one.
            name += static_cast<char>(hex_value(rest[i + 1]) * 16 + hex_value(rest[i + 2]));
            i += 2;
        } else {
            name += rest[i] == '/' ? '\\' : rest[i];
        }
    }
    // "%00" decodes to a NUL; the name ends there.
    const std::size_t nul = name.find('\0');
    if (nul != std::string::npos) name.erase(nul);
    return "file://" + name;
}

bool Url::HostMatches(const std::vector<std::string>& domains) const {
    for (const std::string& domain : domains) {
        // Comparing as many labels as the domain has makes the match stop at label borders:
        // "notexample.com" does not match "example.com". Parsed hosts are in lower case, so the
        // domains must be too.
        const int labels = int(std::count(domain.begin(), domain.end(), '.')) + 1;
        if (HostSuffix(labels) == domain) return true;
    }
    return false;
}

// A positive n keeps the last n labels, a negative one drops the first -n, and zero gives nothing.
// For "a.b.example.com" the starts are 0, 2, 4 and 12: n = 2 cuts at starts[4 - 2] = 4 for
// "example.com", n = -1 at starts[1] = 2 for "b.example.com".
std::string Url::HostSuffix(int n) const {
    std::vector<std::size_t> starts;
    std::size_t i = 0;
    while (i < m_host.size()) {
        const std::size_t dot = m_host.find('.', i);
        const std::size_t end = dot == std::string::npos ? m_host.size() : dot;
        // Empty labels are not counted, though their dots stay in the returned text.
        if (end > i) starts.push_back(i);
        if (dot == std::string::npos) break;
        i = dot + 1;
    }
    const int c = static_cast<int>(starts.size());
    if (n == 0) return {};
    // Asking for as many labels as there are, or more, returns the whole host, which also keeps
    // the index from going below zero.
    if (n > 0) return n >= c ? m_host : m_host.substr(starts[static_cast<std::size_t>(c - n)]);
    return -n >= c ? std::string() : m_host.substr(starts[static_cast<std::size_t>(-n)]);
}

std::string Url::SiteName() const {
    const std::string s = HostSuffix(2);
    const std::size_t dot = s.find('.');
    if (s.empty() || dot == std::string::npos) return {};
    const std::string f = s.substr(0, dot);
    // A second label of "co" or "com" is taken as part of the suffix, as in "example.co.uk", and
    // the label before it is used.
    if (f != "co" && f != "com") return f;
    const std::string t = HostSuffix(3);
    // Removes s and the dot before it: from "example.co.uk" 13 - (5 + 1) = 7 characters remain,
    // "example". If t equals s there is no third label.
    if (t != s) return t.substr(0, t.size() - (s.size() + 1));
    return f;
}

// Parse serves only to reject bad texts. The scheme is read from the text itself, because Parse
// supplies "http" or "file" where none is written.
std::string UrlScheme(const std::string& text) {
    Url u;
    u.Parse(text);
    if (!u.valid()) return {};
    // "^([a-z][a-z0-9+.-]*)://", either case.
    std::size_t i = 0;
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return {};
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '+' || text[i] == '.' ||
                               text[i] == '-'))
        ++i;
    if (text.compare(i, 3, "://") != 0) return {};
    return lower(text.substr(0, i));
}

bool IsWindowsPath(std::string_view t) {
    // More than two characters are required, which makes reading t[2] below valid.
    if (t.size() <= 2) return false;
    if (t[0] == '\\' && t[1] == '\\') return true;
    const bool letter = (t[0] >= 'A' && t[0] <= 'Z') || (t[0] >= 'a' && t[0] <= 'z');
    return letter && t[1] == ':' && (t[2] == '\\' || t[2] == '/');
}

// Checks the shape of the label, not a list of existing domains. Letters must be lower case, as in
// a parsed host; the "xn--" form is tested apart because it may hold digits and hyphens.
bool IsTopLevelDomain(const std::string& l) {
    if (l.size() >= 2 && l.size() <= 18 && std::all_of(l.begin(), l.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
        return true;
    if (l.size() > 4 && l.compare(0, 4, "xn--") == 0)
        return std::all_of(l.begin() + 4, l.end(),
                           [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
    return false;
}

std::string UrlEncode(std::string_view text) {
    std::string out;
    // Three bytes for each input byte is the worst case, so the string does not grow again.
    out.reserve(text.size() * 3);
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (unreserved(c)) out += ch;
        else if (c == ' ') out += '+';
        else percent(out, c);
    }
    return out;
}

// Decodes in one pass, so "%2541" gives "%41" and not "A". Incomplete or invalid escapes are
// copied unchanged.
std::string UrlDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
                   hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A negative length means that the text ends at its NUL. Null gives an empty list.
QueryParams QueryParams::Parse(const char* text, std::ptrdiff_t length) {
    QueryParams params;
    if (!text) return params;
    const std::string_view all(text, length < 0 ? std::strlen(text) : static_cast<std::size_t>(length));
    std::size_t start = 0;
    // After the last item amp is the size, so start passes it and the loop ends. An "&" at the end
    // gives one more, empty item, which is skipped.
    while (start <= all.size()) {
        std::size_t amp = all.find('&', start);
        if (amp == std::string_view::npos) amp = all.size();
        const std::string_view item = all.substr(start, amp - start);
        if (!item.empty()) {
            // Splitting comes before decoding, so "%26" and "%3D" remain data. Only the first "="
            // separates: "a=b=c" has the value "b=c".
            const std::size_t eq = item.find('=');
            if (eq == std::string_view::npos) params.Set(UrlDecode(item), "", true);
            else params.Set(UrlDecode(item.substr(0, eq)), UrlDecode(item.substr(eq + 1)), false);
        }
        start = amp + 1;
    }
    return params;
}

// Keeps keys unique: an existing parameter is overwritten in its place, so the order is that of
// first appearance. A bare parameter is stored with an empty value, whatever was passed.
void QueryParams::Set(const std::string& key, const std::string& value, bool bare) {
    for (Param& p : m_params)
        if (p.key == key) {
            p.value = bare ? std::string() : value;
            p.bare = bare;
            return;
        }
    m_params.push_back({key, bare, bare ? std::string() : value});
}

QueryParams::const_iterator QueryParams::Find(const std::string& key) const {
    return std::find_if(m_params.begin(), m_params.end(), [&](const Param& p) { return p.key == key; });
}

// Missing, bare and empty parameters all give an empty string here; TryGet tells them apart.
std::string QueryParams::Get(const std::string& key) const {
    const auto it = Find(key);
    return it == end() || it->bare ? std::string() : it->value;
}

std::optional<std::pair<bool, std::string>> QueryParams::TryGet(const std::string& key) const {
    const auto it = Find(key);
    if (it == end()) return std::nullopt;
    return std::make_pair(it->bare, it->value);
}

// Removing a key that is not present changes nothing.
void QueryParams::Remove(const std::string& key) {
    m_params.erase(std::remove_if(m_params.begin(), m_params.end(), [&](const Param& p) { return p.key == key; }),
                   m_params.end());
}

std::string QueryParams::ToString() const {
    std::string out;
    for (const Param& p : m_params) {
        if (!out.empty()) out += "&";
        // A key is written as stored, except for the bytes that Parse would
        // read otherwise: a key "%4A" read from "%4%41" must not come back
        // as "J".
        for (const char c : p.key) {
            // Unescaped, "&" and "=" would split the key, "+" would come back as a space, and "#"
            // would begin the fragment once the query is part of a URL.
            if (c == '%' || c == '&' || c == '=' || c == '+' || c == '#')
                percent(out, static_cast<unsigned char>(c));
            else
                out += c;
        }
        // The "=" is what separates an empty value from a bare key when the text is read again.
        if (!p.bare) out += "=" + UrlEncode(p.value);
    }
    return out;
}

} // namespace util
