// The cookies an HTTP client was given, kept in memory for the life of their
// owner and sent back with later requests. By default cookies never expire
// and are never replaced: a newer cookie of the same name wins at lookup. A
// jar made with replaceAndExpire keeps one cookie per name, domain and path,
// drops cookies when their Max-Age or Expires has passed, and holds at most
// perDomainLimit cookies per domain and totalLimit in all, dropping the
// oldest.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace KV {

// Less-than on byte strings ignoring ASCII case.
struct lessNoCase {
    bool operator()(std::string_view a, std::string_view b) const;
};

using cookieMap = std::map<std::string, std::string, lessNoCase>;

struct cookie {
    std::string name;
    std::string value;
    // Every stored cookie has "Domain" and "Path".
    cookieMap attributes;
    // When it stops being sent, as a file time (100 ns units since 1601,
    // UTC); 0: never. Set only by a replaceAndExpire jar.
    uint64_t expires = 0;
};

// Thread-safe: requests on several threads may share one jar.
class cookieJar {
public:
    static constexpr std::size_t perDomainLimit = 50;
    static constexpr std::size_t totalLimit = 1000;

    explicit cookieJar(bool replaceAndExpire = false) : replaceAndExpire_(replaceAndExpire) {}
    bool replacesAndExpires() const { return replaceAndExpire_; }
    // The file time now; replaceable for tests.
    std::function<uint64_t()> clock;

    // Stores one "Set-Cookie" value received for host and path. Domain and
    // Path default to them. A Domain the host does not belong to (the host
    // equals it or ends with "." and it) stores nothing: a server may not
    // set cookies for other sites.
    void store(const std::string& host, const std::string& path, std::string_view header);
    // The cookies that fit a request, by name; the newest of a name wins.
    cookieMap lookup(const std::string& host, const std::string& path, bool secure) const;
    std::vector<cookie> all() const;

private:
    uint64_t now() const;
    void storeManaged(cookie made);

    const bool replaceAndExpire_;
    mutable std::mutex lock_;
    std::vector<cookie> cookies_;
};

} // namespace KV
