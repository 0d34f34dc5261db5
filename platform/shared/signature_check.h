// Checking an RSA signature (RSASSA-PKCS1-v1_5 with SHA-1) of a block of
// bytes against a public key in PEM form, through OpenSSL.
#pragma once

#include <cstddef>
#include <string>

enum class signature_check_result {
    valid,
    invalid,      // the signature does not match, or has the wrong length
    weak_key,     // an RSA key of fewer than signature_minimum_key_bits bits
    library_error // OpenSSL itself failed (unreadable key, no memory, ...)
};

// Shorter RSA keys can be factored with modest means, so a signature made
// with one proves nothing.
inline constexpr int signature_minimum_key_bits = 2048;

// Checks signature (signature_size bytes, most significant byte first, as
// RFC 8017 gives it) over data. On library_error, error_code holds OpenSSL's
// packed error code (never 0) and error_text its text. Reads no byte beyond
// either length. Thread-safe; does not throw.
signature_check_result uVerifySignatureSha1(const std::string& public_key_pem, const void* data,
                                            std::size_t data_size, const void* signature,
                                            std::size_t signature_size, int& error_code,
                                            std::string& error_text);
