#include "foundation/zcl/digests/sha256.h"

#include <new>
#include <stdexcept>

#include "platform/system/crypto_library.h"

namespace zcl {

namespace {

// A context is only had from the constructor, which checks the library.
const platform::crypto_api& crypto() {
    return *platform::crypto_library();
}

} // namespace

sha256::sha256() : m_ctx(nullptr) {
    if (platform::crypto_library() == nullptr) throw std::runtime_error(platform::crypto_library_error());
    m_ctx = crypto().EVP_MD_CTX_new();
    if (m_ctx == nullptr || crypto().EVP_DigestInit_ex(m_ctx, crypto().EVP_sha256(), nullptr) != 1) {
        crypto().EVP_MD_CTX_free(m_ctx);
        throw std::bad_alloc();
    }
}

// EVP_MD_CTX_free clears the running state before it frees it, so nothing of
// the hashed text stays in the heap.
sha256::~sha256() {
    crypto().EVP_MD_CTX_free(m_ctx);
}

void sha256::update(const void* data, std::size_t length) {
    if (length == 0) return;
    crypto().EVP_DigestUpdate(m_ctx, data, length);
}

void sha256::finish(uint8_t out[32]) {
    unsigned int written = 0;
    crypto().EVP_DigestFinal_ex(m_ctx, out, &written);
    crypto().EVP_DigestInit_ex(m_ctx, crypto().EVP_sha256(), nullptr);
}

sha256_digest sha256::finish() {
    sha256_digest out{};
    finish(out.data());
    return out;
}

sha256_digest sha256_of(const void* data, std::size_t length) {
    sha256 context;
    context.update(data, length);
    return context.finish();
}

std::string sha256_hex(const sha256_digest& digest) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : digest) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

} // namespace zcl
