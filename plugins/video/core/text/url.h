// util::Url: a parsed URL (scheme and host lower case, path as its non-empty
// segments, query and fragment still percent-encoded, default ports
// dropped), with the rules the plug-in adds for links found in pages (host
// names without a scheme, paths relative to a base) and for Windows file
// names; util::QueryParams: the ordered, decoded query parameters.
// Plain values: one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace util {

class Url {
public:
    Url() = default;

    // Builds the record from text, relative to base (which may be not valid).
    // Any failure leaves it not valid with every field empty.
    void Parse(std::string_view text, const Url& base);
    void Parse(std::string_view text);
    void ParseCStr(const char* text, const Url& base) { Parse(text ? text : "", base); }
    void ParseView(const char* text, std::size_t length, const Url& base) {
        Parse(std::string_view(text, length), base);
    }
    bool valid() const { return m_valid; }
    void Clear();

    void SetScheme(std::string v) { m_scheme = std::move(v); }
    void SetHost(std::string v) { m_host = std::move(v); }
    void SetQuery(std::string v) { m_query = std::move(v); }
    void SetPath(std::vector<std::string> v) { m_path = std::move(v); }

    const std::string& scheme() const { return m_scheme; }
    const std::string& user() const { return m_user; }
    const std::string& password() const { return m_password; }
    const std::string& host() const { return m_host; }
    const std::string& port() const { return m_port; }
    const std::vector<std::string>& path() const { return m_path; }
    const std::string& query() const { return m_query; }
    const std::string& fragment() const { return m_fragment; }
    std::vector<std::string>::const_iterator FindPathSegment(const std::string& segment) const;

    // Appends "&" (when there is a query) and text; with reparse the query is
    // parsed and composed again.
    void AppendQuery(const std::string& text, bool reparse);

    std::string UserInfo() const;
    std::string Authority() const;
    std::string SchemeAndAuthority() const;
    std::string PathString() const;
    std::string PathAndQuery() const;
    std::string ToString() const;
    // "file://C:\Music\a b.flac" for file URLs of Windows names; ToString
    // otherwise.
    std::string ToPlayerPath() const;
    // The last n labels of the host (n > 0) or the host without its first -n
    // labels (n < 0); empty for 0.
    std::string HostSuffix(int n) const;
    // True when, for one of domains, the host's last labels (as many as the
    // domain has) equal it: "a.b.test" matches "b.test", not the reverse.
    bool HostMatches(const std::vector<std::string>& domains) const;
    static bool HostMatchesAny(const Url& url, const std::vector<std::string>& domains) {
        return url.HostMatches(domains);
    }
    // The registrable label: "example" of news.example.com or example.co.uk.
    std::string SiteName() const;

private:
    bool ParseStrict(const std::string& text);
    bool ParseWindowsPath(const std::string& path);

    bool m_valid = false;
    std::string m_scheme, m_user, m_password, m_host, m_port;
    std::vector<std::string> m_path;
    std::string m_query, m_fragment;
};

// The reference resolved against base by the rules of relative references
// (dot segments removed): an absolute reference comes back as it is, an
// empty one stays empty. Empty when base is not absolute or either text
// does not parse.
std::string ResolveReference(const std::string& base, const std::string& reference);

// The scheme written before "://", lower case; empty when the text does not
// parse or names none.
std::string UrlScheme(const std::string& text);
bool IsWindowsPath(std::string_view text);
bool IsTopLevelDomain(const std::string& label);
// Unreserved characters stay, a space becomes "+", every other byte "%XX".
std::string UrlEncode(std::string_view text);
// "+" to space and valid "%XX" decoded; other "%" stay.
std::string UrlDecode(std::string_view text);

class QueryParams {
public:
    struct Param {
        std::string key;
        bool bare = false;
        std::string value;
    };
    using const_iterator = std::vector<Param>::const_iterator;

    // Items split at "&" (empty ones skipped), key and value decoded; a
    // repeated key keeps its first position and its last value.
    static QueryParams Parse(const char* text, std::ptrdiff_t length = -1);
    static QueryParams Parse(const std::string& text) { return Parse(text.c_str(), std::ptrdiff_t(text.size())); }

    void Set(const std::string& key, const std::string& value, bool bare);
    void SetString(const std::string& key, const std::string& value) { Set(key, value, false); }
    void SetInt(const std::string& key, int32_t value) { SetString(key, std::to_string(value)); }
    const_iterator Find(const std::string& key) const;
    const_iterator end() const { return m_params.end(); }
    const_iterator begin() const { return m_params.begin(); }
    bool Contains(const std::string& key) const { return Find(key) != end(); }
    std::string Get(const std::string& key) const;
    std::optional<std::pair<bool, std::string>> TryGet(const std::string& key) const;
    void Remove(const std::string& key);
    bool Empty() const { return m_params.empty(); }
    // Keys as stored (but for "%", "&", "=", "+" and "#", which are
    // escaped so that Parse reads the key back), values encoded.
    std::string ToString() const;

private:
    std::vector<Param> m_params;
};

} // namespace util
