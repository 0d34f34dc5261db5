#include "foundation/zcl/md5.h"

// The MD5 functions are all this needs of OpenSSL; the 1.1 interface keeps
// them free of deprecation notes.
#define OPENSSL_API_COMPAT 10101
#include <openssl/crypto.h>
#include <openssl/md5.h>
#include <openssl/opensslv.h>

#define MD5_LIBRARY_TEXT_(x) #x
#define MD5_LIBRARY_TEXT(x) MD5_LIBRARY_TEXT_(x)
#define MD5_LIBRARY_VERSION MD5_LIBRARY_TEXT(OPENSSL_VERSION_MAJOR)

#include <cstdlib>
#include <cstring>

#include "platform/shared/bugcheck.h"
#include "platform/system/shared_library.h"

namespace zcl {
namespace {

// The block function is the crypto library's, opened by the first hash.
struct md5_api {
    platform::shared_library library{"libcrypto.so." MD5_LIBRARY_VERSION, "MD5"};
    TAM_LIBRARY_ENTRY(MD5_Update)
    TAM_LIBRARY_ENTRY(MD5_Final)
    TAM_LIBRARY_ENTRY(OPENSSL_cleanse)
};

// These calls cannot fail, so there is nobody to tell: a program without
// the library stops with the reason rather than handing out wrong digests.
const md5_api& md5_library() {
    static const md5_api api;
    if (!api.library.loaded()) uBugCheck(api.library.error().c_str());
    return api;
}

// OpenSSL's MD5 runs hand-tuned assembly; our context keeps its own layout
// (callers embed it), so each call moves the running state into OpenSSL's
// record and back.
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
    MD5_CTX c;
    to_openssl(ctx, c);
    // MD5_Update takes a size_t, which holds any length here.
    md5_library().MD5_Update(&c, data, static_cast<std::size_t>(length));
    ctx.state[0] = c.A;
    ctx.state[1] = c.B;
    ctx.state[2] = c.C;
    ctx.state[3] = c.D;
    const uint64_t bytes = ((uint64_t(ctx.count[1]) << 32) | ctx.count[0]) + length;
    ctx.count[0] = uint32_t(bytes);
    ctx.count[1] = uint32_t(bytes >> 32);
    std::memcpy(ctx.block, c.data, c.num);
}

void md5_final(md5_context& ctx, uint8_t out[16]) noexcept {
    MD5_CTX c;
    to_openssl(ctx, c);
    md5_library().MD5_Final(out, &c);
    md5_library().OPENSSL_cleanse(&c, sizeof c);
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
