#include "foundation/zcl/digests/md5.h"

// The MD5 functions are all this needs of OpenSSL; the 1.1 interface keeps
// them free of deprecation notes.
#define OPENSSL_API_COMPAT 10101
#include <openssl/crypto.h>
#include <openssl/md5.h>
#include <openssl/opensslv.h>

#define MD5_LIBRARY_TEXT_(x) #x
#define MD5_LIBRARY_TEXT(x) MD5_LIBRARY_TEXT_(x)
#define MD5_LIBRARY_VERSION MD5_LIBRARY_TEXT(OPENSSL_VERSION_MAJOR)

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/shared/bugcheck.h"
#include "platform/system/shared_library.h"

namespace zcl {
namespace {

// The block function for long input is the crypto library's, opened by
// the first long hash.
struct md5_api {
    platform::shared_library library{"libcrypto.so." MD5_LIBRARY_VERSION, "MD5"};
    TAM_LIBRARY_ENTRY(MD5_Update)
    TAM_LIBRARY_ENTRY(OPENSSL_cleanse)
};

// These calls cannot fail, so there is nobody to tell: a program without
// the library stops with the reason rather than handing out wrong digests.
const md5_api& md5_library() {
    static const md5_api api;
    if (!api.library.loaded()) uBugCheck(api.library.error().c_str());
    return api;
}

// Below this many bytes a call hashes with the block function here: a
// start fingerprints short file names and the components' settings files
// (a few kB each), and opening the crypto library for them would cost the
// start its loading and map it for the whole run, where the block function
// takes well under a millisecond. Longer input goes to OpenSSL, whose
// hand-tuned assembly pays for the library.
constexpr uint64_t kShortInput = 256 * 1024;

uint32_t rotate_left(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// One 64-byte block into the running state (RFC 1321, 3.4).
void transform(uint32_t state[4], const uint8_t block[64]) {
    static constexpr uint32_t k[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
    };
    static constexpr int shift[16] = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};
    uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = uint32_t(block[i * 4]) | uint32_t(block[i * 4 + 1]) << 8 | uint32_t(block[i * 4 + 2]) << 16 |
               uint32_t(block[i * 4 + 3]) << 24;
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        const uint32_t next = b + rotate_left(a + f + k[i] + m[g], shift[(i / 16) * 4 + i % 4]);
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

void add_to_count(md5_context& ctx, uint64_t length) {
    const uint64_t bytes = ((uint64_t(ctx.count[1]) << 32) | ctx.count[0]) + length;
    ctx.count[0] = uint32_t(bytes);
    ctx.count[1] = uint32_t(bytes >> 32);
}

void update_here(md5_context& ctx, const uint8_t* data, uint64_t length) {
    std::size_t used = ctx.count[0] & 63;
    add_to_count(ctx, length);
    while (length > 0) {
        const std::size_t take = static_cast<std::size_t>(std::min<uint64_t>(64 - used, length));
        std::memcpy(ctx.block + used, data, take);
        used += take;
        data += take;
        length -= take;
        if (used == 64) {
            transform(ctx.state, ctx.block);
            used = 0;
        }
    }
}

// For long input our context (callers embed its layout) moves into
// OpenSSL's record and back around the call.
void to_openssl(const md5_context& ctx, MD5_CTX& c) {
    c.A = ctx.state[0];
    c.B = ctx.state[1];
    c.C = ctx.state[2];
    c.D = ctx.state[3];
    const uint64_t bits = ((uint64_t(ctx.count[1]) << 32) | ctx.count[0]) << 3;
    c.Nl = uint32_t(bits);
    c.Nh = uint32_t(bits >> 32);
    c.num = ctx.count[0] & 63;
    std::memcpy(c.data, ctx.block, c.num);
}

void update_openssl(md5_context& ctx, const void* data, uint64_t length) {
    MD5_CTX c;
    to_openssl(ctx, c);
    // MD5_Update takes a size_t, which holds any length here.
    md5_library().MD5_Update(&c, data, static_cast<std::size_t>(length));
    ctx.state[0] = c.A;
    ctx.state[1] = c.B;
    ctx.state[2] = c.C;
    ctx.state[3] = c.D;
    add_to_count(ctx, length);
    std::memcpy(ctx.block, c.data, c.num);
    md5_library().OPENSSL_cleanse(&c, sizeof c);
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
    if (length == 0) return;
    if (length < kShortInput)
        update_here(ctx, static_cast<const uint8_t*>(data), length);
    else
        update_openssl(ctx, data, length);
}

void md5_final(md5_context& ctx, uint8_t out[16]) noexcept {
    // The padding is at most two blocks: never worth the library.
    const uint64_t bits = ((uint64_t(ctx.count[1]) << 32) | ctx.count[0]) << 3;
    uint8_t tail[72] = {0x80};
    const std::size_t used = ctx.count[0] & 63;
    const std::size_t pad = used < 56 ? 56 - used : 120 - used;
    for (int i = 0; i < 8; ++i)
        tail[pad + i] = uint8_t(bits >> (8 * i));
    update_here(ctx, tail, pad + 8);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out[i * 4 + j] = uint8_t(ctx.state[i] >> (8 * j));
    std::free(ctx.extra);
    explicit_bzero(&ctx, sizeof ctx);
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
