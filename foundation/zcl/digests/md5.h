// MD5 message digest (RFC 1321).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace zcl {

// Running state of one digest. A plain record: not shared between threads.
struct md5_context {
    uint8_t block[64]; // input not yet hashed (count mod 64 bytes are valid)
    uint32_t state[4]; // A, B, C, D
    uint32_t count[2]; // bytes hashed so far: low word, high word
    void* extra;       // optional malloc'd block owned by the context, freed by md5_final
};

// Starts a new digest.
void md5_init(md5_context& ctx) noexcept;
// Hashes `length` bytes. Never throws.
void md5_update(md5_context& ctx, const void* data, uint64_t length) noexcept;
// Pads, writes the 16-byte digest, frees `extra` and zeroes the context; the
// context must be initialised again before further use.
void md5_final(md5_context& ctx, uint8_t out[16]) noexcept;

using md5_digest = std::array<uint8_t, 16>;

// A hashing object owning its context. Owned by one thread at a time.
class md5_hash {
public:
    md5_hash();
    void update(const void* data, uint64_t length) noexcept { md5_update(*m_ctx, data, length); }
    // Returns the digest of everything fed so far and starts over.
    md5_digest finish() noexcept;

private:
    std::unique_ptr<md5_context> m_ctx;
};

// Digest of one buffer.
md5_digest md5_of(const void* data, uint64_t length);

} // namespace zcl
