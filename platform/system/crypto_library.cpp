/*
 * Keeps one table per library, built by whichever function here touches it first, and hands out
 * its address only while that library reports itself loaded; otherwise the matching error function
 * has the text.
 */
#include "platform/system/crypto_library.h"

namespace platform {

namespace {

const crypto_api& crypto_table() {
    static const crypto_api api;
    return api;
}

const ssl_api& ssl_table() {
    static const ssl_api api;
    return api;
}

} // namespace

const crypto_api* crypto_library() {
    return crypto_table().library.loaded() ? &crypto_table() : nullptr;
}

const std::string& crypto_library_error() {
    return crypto_table().library.error();
}

const ssl_api* ssl_library() {
    return ssl_table().library.loaded() ? &ssl_table() : nullptr;
}

const std::string& ssl_library_error() {
    return ssl_table().library.error();
}

} // namespace platform
