#include "foundation/zcl/md5.h"

#include <cstdlib>
#include <cstring>

namespace zcl {
namespace {

inline uint32_t rotl(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

inline uint32_t load_le(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void store_le(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Per-round shift amounts and the sine-derived constants of RFC 1321.
constexpr int shifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

constexpr uint32_t sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

void transform(uint32_t state[4], const uint8_t block[64]) {
    uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = load_le(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) & 15;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) & 15;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) & 15;
        }
        uint32_t next = b + rotl(a + f + sines[i] + m[g], shifts[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

// Hashes one piece of at most 2^31 bytes, so the byte count's low word can
// carry into the high one at most once per piece.
void update_piece(md5_context& ctx, const uint8_t* p, uint32_t length) {
    uint32_t used = ctx.count[0] & 63;
    uint32_t low = ctx.count[0] + length;
    if (low < ctx.count[0]) ++ctx.count[1];
    ctx.count[0] = low;

    if (used > 0) {
        uint32_t room = 64 - used;
        if (length < room) {
            std::memcpy(ctx.block + used, p, length);
            return;
        }
        std::memcpy(ctx.block + used, p, room);
        transform(ctx.state, ctx.block);
        p += room;
        length -= room;
    }
    while (length >= 64) {
        transform(ctx.state, p);
        p += 64;
        length -= 64;
    }
    if (length > 0) std::memcpy(ctx.block, p, length);
}

} // namespace

void md5_init(md5_context& ctx) noexcept {
    std::memset(ctx.block, 0, sizeof ctx.block);
    ctx.state[0] = 0x67452301;
    ctx.state[1] = 0xefcdab89;
    ctx.state[2] = 0x98badcfe;
    ctx.state[3] = 0x10325476;
    ctx.count[0] = ctx.count[1] = 0;
    ctx.extra = nullptr;
}

void md5_update(md5_context& ctx, const void* data, uint64_t length) noexcept {
    const auto* p = static_cast<const uint8_t*>(data);
    constexpr uint64_t max_piece = uint64_t(1) << 31;
    while (length > 0) {
        uint32_t piece = uint32_t(length < max_piece ? length : max_piece);
        update_piece(ctx, p, piece);
        p += piece;
        length -= piece;
    }
}

void md5_final(md5_context& ctx, uint8_t out[16]) noexcept {
    uint8_t bits[8];
    store_le(bits, ctx.count[0] << 3);
    store_le(bits + 4, (ctx.count[1] << 3) | (ctx.count[0] >> 29));

    static const uint8_t padding[64] = {0x80};
    uint32_t used = ctx.count[0] & 63;
    // Room is left for the 8-byte length; 56 or more used bytes need an extra block.
    uint32_t pad = used < 56 ? 56 - used : 120 - used;
    md5_update(ctx, padding, pad);
    md5_update(ctx, bits, 8);

    for (int i = 0; i < 4; ++i)
        store_le(out + 4 * i, ctx.state[i]);
    std::free(ctx.extra);
    std::memset(&ctx, 0, sizeof ctx);
}

md5_hash::md5_hash() : m_ctx(std::make_unique<md5_context>()) {
    md5_init(*m_ctx);
}

md5_digest md5_hash::finish() noexcept {
    md5_digest d;
    md5_final(*m_ctx, d.data());
    md5_init(*m_ctx);
    return d;
}

md5_digest md5_of(const void* data, uint64_t length) {
    md5_hash h;
    h.update(data, length);
    return h.finish();
}

} // namespace zcl
