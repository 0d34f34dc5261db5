/*
 * Checks an RSA signature over a SHA-1 digest, calling OpenSSL through the crypto_api object. The
 * library, the key, its size and the signature's length are tested in that order; only then are
 * the data hashed and the signature verified. Once the library is there, failing steps go through
 * library_failure, which fills both error outputs; the other results leave them untouched.
 */
#include "platform/shared/signature_check.h"

#include <memory>

#include "platform/system/crypto_library.h"

namespace {

// Checked at the start of every check: each call below comes after it.
const platform::crypto_api& crypto() {
    return *platform::crypto_library();
}

// A unique_ptr skips its deleter when it holds null, so these run only for objects the library
// itself made, when crypto() is known to be usable.
struct bio_free {
    void operator()(BIO* p) const { crypto().BIO_free_all(p); }
};
struct key_free {
    void operator()(EVP_PKEY* p) const { crypto().EVP_PKEY_free(p); }
};
struct context_free {
    void operator()(EVP_PKEY_CTX* p) const { crypto().EVP_PKEY_CTX_free(p); }
};
using bio_ptr = std::unique_ptr<BIO, bio_free>;
using key_ptr = std::unique_ptr<EVP_PKEY, key_free>;
using context_ptr = std::unique_ptr<EVP_PKEY_CTX, context_free>;

// Reads the newest queued error before emptying the queue, which would wipe it. Emptying it keeps
// this failure from showing up in the thread's next use of OpenSSL.
signature_check_result library_failure(int& error_code, std::string& error_text, const char* step) {
    const unsigned long code = crypto().ERR_peek_last_error();
    crypto().ERR_clear_error();
    // A step can fail without queueing an error; the caller still needs a code.
    error_code = code != 0 ? static_cast<int>(code & 0x7FFFFFFF) : -1;
    char text[256];
    crypto().ERR_error_string_n(code, text, sizeof(text));
    error_text = std::string(step) + ": " + (code != 0 ? text : "failed");
    return signature_check_result::library_error;
}

} // namespace

signature_check_result uVerifySignatureSha1(const std::string& public_key_pem, const void* data,
                                            std::size_t data_size, const void* signature,
                                            std::size_t signature_size, int& error_code,
                                            std::string& error_text) {
    if (platform::crypto_library() == nullptr) {
        error_code = -1;
        error_text = platform::crypto_library_error();
        return signature_check_result::library_error;
    }
    // Errors left by earlier calls on this thread would otherwise be reported as the cause of a
    // failure here.
    crypto().ERR_clear_error();
    // The BIO reads the string's bytes in place, without a copy.
    bio_ptr source(crypto().BIO_new_mem_buf(public_key_pem.data(), static_cast<int>(public_key_pem.size())));
    if (!source) return library_failure(error_code, error_text, "Reading the public key");
    key_ptr key(crypto().PEM_read_bio_PUBKEY(source.get(), nullptr, nullptr, nullptr));
    // A key of another type can parse without queueing an error; the caller then gets -1 and
    // "Reading the public key: failed".
    if (!key || crypto().EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA)
        return library_failure(error_code, error_text, "Reading the public key");
    // A 2048-bit key passes and then requires a signature of exactly 256 bytes.
    if (crypto().EVP_PKEY_get_bits(key.get()) < signature_minimum_key_bits)
        return signature_check_result::weak_key;
    // A signature is exactly as long as the modulus; any other length cannot
    // match and is never handed on.
    if (signature_size != static_cast<std::size_t>(crypto().EVP_PKEY_get_size(key.get())))
        return signature_check_result::invalid;

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_size = 0;
    if (crypto().EVP_Digest(data, data_size, digest, &digest_size, crypto().EVP_sha1(), nullptr) != 1)
        return library_failure(error_code, error_text, "Hashing the data");

    context_ptr context(crypto().EVP_PKEY_CTX_new(key.get(), nullptr));
    // The padding and digest can be set only after the init. Naming SHA-1 makes the verification
    // also match the digest identifier inside the padded block.
    if (!context || crypto().EVP_PKEY_verify_init(context.get()) != 1 ||
        crypto().EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1 ||
        crypto().EVP_PKEY_CTX_set_signature_md(context.get(), crypto().EVP_sha1()) != 1)
        return library_failure(error_code, error_text, "Preparing the check");
    // Takes the 20-byte digest, not the data.
    const int verdict = crypto().EVP_PKEY_verify(context.get(), static_cast<const unsigned char*>(signature),
                                                 signature_size, digest, digest_size);
    if (verdict == 1) return signature_check_result::valid;
    if (verdict < 0) return library_failure(error_code, error_text, "Checking the signature");
    // 0: a signature that does not decode to a well-formed block is as wrong
    // as one that decodes to another digest.
    crypto().ERR_clear_error();
    return signature_check_result::invalid;
}
