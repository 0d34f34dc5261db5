// The cookies an HTTP client was given, kept in memory for the life of their
// owner and sent back with later requests. Cookies never expire and are never
// replaced: a newer cookie of the same name wins at lookup.
#pragma once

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
};

// Thread-safe: requests on several threads may share one jar.
class cookieJar {
public:
    // Stores one "Set-Cookie" value received for host and path. Domain and
    // Path default to them. A Domain the host does not belong to (the host
    // equals it or ends with "." and it) stores nothing: a server may not
    // set cookies for other sites.
    void store(const std::string& host, const std::string& path, std::string_view header);
    // The cookies that fit a request, by name; the newest of a name wins.
    cookieMap lookup(const std::string& host, const std::string& path, bool secure) const;
    std::vector<cookie> all() const;

private:
    mutable std::mutex lock_;
    std::vector<cookie> cookies_;
};

} // namespace KV
