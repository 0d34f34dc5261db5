// The MD5 digest that names feed buffers, and the page memory cache that
// keeps the last fetched web page, so two extractors reading the same page
// one after the other fetch it once.
//
// Threads: an Md5 object is used by one thread; PageMemCache from any thread
// (one lock, each call atomic, Get returns a copy).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/zcl/digests/md5.h"

namespace util {

class Md5 {
public:
    void Update(const void* bytes, uint32_t count) { m_hash.update(bytes, count); }
    // Completes the digest; the object is spent afterwards.
    void Final() { m_digest = m_hash.finish(); }
    const std::array<uint8_t, 16>& Digest() const { return m_digest; }
    // 32 lower-case hexadecimal digits of the digest.
    std::string Hex() const;

private:
    zcl::md5_hash m_hash;
    std::array<uint8_t, 16> m_digest{};
};

// The hexadecimal MD5 of text.
std::string Md5Hex(const std::string& text);

namespace PageMemCache {
// The value stored under key, if the one page kept has that key.
std::optional<std::string> Get(const std::string& key);
// Keeps value under key in place of the page kept so far.
void Put(const std::string& key, const std::string& value);
} // namespace PageMemCache

} // namespace util
