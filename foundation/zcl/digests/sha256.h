// SHA-256 message digest (FIPS 180-4), computed by OpenSSL.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

struct evp_md_ctx_st;

namespace zcl {

using sha256_digest = std::array<uint8_t, 32>;

// A running digest. Owned by one thread at a time.
class sha256 {
public:
    sha256();
    ~sha256();
    sha256(const sha256&) = delete;
    sha256& operator=(const sha256&) = delete;

    // Feeds bytes; a length of 0 does nothing.
    void update(const void* data, std::size_t length);
    // Writes the digest of everything fed so far; the context starts over.
    void finish(uint8_t out[32]);
    sha256_digest finish();

private:
    evp_md_ctx_st* m_ctx;
};

sha256_digest sha256_of(const void* data, std::size_t length);
// 64 lower-case hexadecimal digits.
std::string sha256_hex(const sha256_digest& digest);

} // namespace zcl
