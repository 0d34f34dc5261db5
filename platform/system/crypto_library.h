// The TLS and crypto libraries' calls, bound when a feature first needs them:
// the first secure connection, hash, signature check or saved password. A
// start that needs none of them maps neither library, whose symbol tables
// are among the largest a start would otherwise load.
#pragma once

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "platform/system/shared_library.h"

#define TAM_CRYPTO_TEXT_(x) #x
#define TAM_CRYPTO_TEXT(x) TAM_CRYPTO_TEXT_(x)

namespace platform {

// Hashes, ciphers, keys, certificates, memory buffers and the error queue.
struct crypto_api {
    shared_library library{"libcrypto.so." TAM_CRYPTO_TEXT(OPENSSL_VERSION_MAJOR), "Hashing and encryption"};
    TAM_LIBRARY_ENTRY(ERR_peek_last_error)
    TAM_LIBRARY_ENTRY(ERR_clear_error)
    TAM_LIBRARY_ENTRY(ERR_error_string_n)
    TAM_LIBRARY_ENTRY(ERR_reason_error_string)
    TAM_LIBRARY_ENTRY(BIO_s_mem)
    TAM_LIBRARY_ENTRY(BIO_new)
    TAM_LIBRARY_ENTRY(BIO_new_mem_buf)
    TAM_LIBRARY_ENTRY(BIO_free)
    TAM_LIBRARY_ENTRY(BIO_free_all)
    TAM_LIBRARY_ENTRY(BIO_read)
    TAM_LIBRARY_ENTRY(BIO_write)
    TAM_LIBRARY_ENTRY(BIO_ctrl_pending)
    TAM_LIBRARY_ENTRY(X509_STORE_CTX_get_ex_data)
    TAM_LIBRARY_ENTRY(X509_STORE_CTX_get_error)
    TAM_LIBRARY_ENTRY(X509_STORE_CTX_get_error_depth)
    TAM_LIBRARY_ENTRY(X509_VERIFY_PARAM_set1_ip_asc)
    TAM_LIBRARY_ENTRY(X509_cmp_current_time)
    TAM_LIBRARY_ENTRY(X509_get0_notBefore)
    TAM_LIBRARY_ENTRY(X509_get0_notAfter)
    TAM_LIBRARY_ENTRY(X509_verify_cert_error_string)
    TAM_LIBRARY_ENTRY(EVP_MD_CTX_new)
    TAM_LIBRARY_ENTRY(EVP_MD_CTX_free)
    TAM_LIBRARY_ENTRY(EVP_DigestInit_ex)
    TAM_LIBRARY_ENTRY(EVP_DigestUpdate)
    TAM_LIBRARY_ENTRY(EVP_DigestFinal_ex)
    TAM_LIBRARY_ENTRY(EVP_Digest)
    TAM_LIBRARY_ENTRY(EVP_sha1)
    TAM_LIBRARY_ENTRY(EVP_sha256)
    TAM_LIBRARY_ENTRY(EVP_aes_256_gcm)
    TAM_LIBRARY_ENTRY(EVP_CIPHER_CTX_new)
    TAM_LIBRARY_ENTRY(EVP_CIPHER_CTX_free)
    TAM_LIBRARY_ENTRY(EVP_CIPHER_CTX_ctrl)
    TAM_LIBRARY_ENTRY(EVP_EncryptInit_ex)
    TAM_LIBRARY_ENTRY(EVP_EncryptUpdate)
    TAM_LIBRARY_ENTRY(EVP_EncryptFinal_ex)
    TAM_LIBRARY_ENTRY(EVP_DecryptInit_ex)
    TAM_LIBRARY_ENTRY(EVP_DecryptUpdate)
    TAM_LIBRARY_ENTRY(EVP_DecryptFinal_ex)
    TAM_LIBRARY_ENTRY(RAND_bytes)
    TAM_LIBRARY_ENTRY(PEM_read_bio_PUBKEY)
    TAM_LIBRARY_ENTRY(EVP_PKEY_free)
    TAM_LIBRARY_ENTRY(EVP_PKEY_get_base_id)
    TAM_LIBRARY_ENTRY(EVP_PKEY_get_bits)
    TAM_LIBRARY_ENTRY(EVP_PKEY_get_size)
    TAM_LIBRARY_ENTRY(EVP_PKEY_CTX_new)
    TAM_LIBRARY_ENTRY(EVP_PKEY_CTX_free)
    TAM_LIBRARY_ENTRY(EVP_PKEY_verify_init)
    TAM_LIBRARY_ENTRY(EVP_PKEY_CTX_set_rsa_padding)
    TAM_LIBRARY_ENTRY(EVP_PKEY_CTX_set_signature_md)
    TAM_LIBRARY_ENTRY(EVP_PKEY_verify)
    TAM_LIBRARY_ENTRY(OPENSSL_cleanse)
};

// TLS connections, both ends.
struct ssl_api {
    shared_library library{"libssl.so." TAM_CRYPTO_TEXT(OPENSSL_VERSION_MAJOR), "Secure connections"};
    TAM_LIBRARY_ENTRY(TLS_client_method)
    TAM_LIBRARY_ENTRY(TLS_server_method)
    TAM_LIBRARY_ENTRY(SSL_CTX_use_certificate_chain_file)
    TAM_LIBRARY_ENTRY(SSL_CTX_use_PrivateKey_file)
    TAM_LIBRARY_ENTRY(SSL_CTX_check_private_key)
    TAM_LIBRARY_ENTRY(SSL_CTX_load_verify_locations)
    TAM_LIBRARY_ENTRY(SSL_CTX_set_options)
    TAM_LIBRARY_ENTRY(SSL_set_accept_state)
    TAM_LIBRARY_ENTRY(SSL_version)
    TAM_LIBRARY_ENTRY(SSL_get_current_cipher)
    TAM_LIBRARY_ENTRY(SSL_CIPHER_get_name)
    TAM_LIBRARY_ENTRY(SSL_CTX_new)
    TAM_LIBRARY_ENTRY(SSL_CTX_free)
    TAM_LIBRARY_ENTRY(SSL_CTX_set_default_verify_paths)
    TAM_LIBRARY_ENTRY(SSL_CTX_set_verify)
    TAM_LIBRARY_ENTRY(SSL_new)
    TAM_LIBRARY_ENTRY(SSL_free)
    TAM_LIBRARY_ENTRY(SSL_shutdown)
    TAM_LIBRARY_ENTRY(SSL_set_bio)
    TAM_LIBRARY_ENTRY(SSL_set_connect_state)
    TAM_LIBRARY_ENTRY(SSL_set_ex_data)
    TAM_LIBRARY_ENTRY(SSL_get_ex_data)
    TAM_LIBRARY_ENTRY(SSL_get_ex_data_X509_STORE_CTX_idx)
    TAM_LIBRARY_ENTRY(SSL_ctrl)
    TAM_LIBRARY_ENTRY(SSL_get0_param)
    TAM_LIBRARY_ENTRY(SSL_set1_host)
    TAM_LIBRARY_ENTRY(SSL_get1_session)
    TAM_LIBRARY_ENTRY(SSL_set_session)
    TAM_LIBRARY_ENTRY(SSL_SESSION_free)
    TAM_LIBRARY_ENTRY(SSL_do_handshake)
    TAM_LIBRARY_ENTRY(SSL_get_error)
    TAM_LIBRARY_ENTRY(SSL_get0_peer_certificate)
    TAM_LIBRARY_ENTRY(SSL_read)
    TAM_LIBRARY_ENTRY(SSL_write)
    TAM_LIBRARY_ENTRY(SSL_has_pending)
};

// The tables, opened by the first call; never throw. Null when the library
// or one of its entries is missing; the error functions then say why
// ("Secure connections needs libssl.so.3: ...").
const crypto_api* crypto_library();
const std::string& crypto_library_error();
const ssl_api* ssl_library();
const std::string& ssl_library_error();

} // namespace platform
