// AES-256-GCM sealing: marker "TZS1", a 12-byte nonce, the cipher text and
// the 16-byte tag. The crypto library opens with the first secret sealed or
// read, not with the plug-in.
#include "plugins/video/core/protect.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <unistd.h>

#include "platform/system/crypto_library.h"
#include "plugins/video/core/files.h"

namespace util::protect {

namespace {

// The array holds four characters and no terminating zero, so sizeof(kMarker) is exactly the 4
// bytes that are written and compared.
constexpr char kMarker[4] = {'T', 'Z', 'S', '1'};
// Sealing adds 4 + 12 + 16 = 32 bytes to the plain text, so 5 bytes of text seal to 37.
constexpr std::size_t kKeySize = 32, kNonceSize = 12, kTagSize = 16;

// One cached key for the process, tied to the file it was read from: when the profile folder
// changes, path no longer matches and the key is read again.
struct Key {
    std::mutex lock; // guards loaded, path and bytes
    bool loaded = false;
    std::string path;
    unsigned char bytes[kKeySize];
};

// The library's table, or runtime_error with the reason it is missing.
const platform::crypto_api& crypto() {
    const platform::crypto_api* api = platform::crypto_library();
    if (!api) throw std::runtime_error(platform::crypto_library_error());
    return *api;
}

// A function-local static is built on first use, and the language has it built once even when
// several threads arrive together.
Key& key_state() {
    static Key k;
    return k;
}

// Succeeds only when exactly 32 bytes come back. out is written after that test, so a failed read
// leaves it as it was.
bool read_key(const std::string& path, unsigned char* out) {
    std::string data;
    if (util::ReadWholeFile(data, path, kKeySize) != 0 || data.size() != kKeySize) return false;
    std::memcpy(out, data.data(), kKeySize);
    return true;
}

// The key of the current profile: read, or made once and written with
// O_EXCL so that two processes never end up with two keys.
const unsigned char* user_key() {
    Key& k = key_state();
    std::lock_guard lock(k.lock);
    const std::string path = util::GetProfileSubfolder() + "/protect.key";
    if (k.loaded && k.path == path) return k.bytes;
    // Cleared before bytes can be overwritten, so an exception further down leaves the key marked
    // as not loaded and the next call starts over.
    k.loaded = false;
    if (!read_key(path, k.bytes)) {
        unsigned char fresh[kKeySize];
        if (crypto().RAND_bytes(fresh, sizeof(fresh)) != 1)
            throw std::runtime_error("no random bytes for the key");
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            // A short count is a failure too. The file is then removed, because O_EXCL would
            // refuse to replace a truncated one and later calls would keep failing to read it.
            const bool ok = ::write(fd, fresh, sizeof(fresh)) == ssize_t(sizeof(fresh));
            ::close(fd);
            if (!ok) {
                ::unlink(path.c_str());
                throw std::runtime_error("could not write the key file");
            }
        } else if (errno != EEXIST) {
            throw std::runtime_error(std::string("could not create the key file: ") + std::strerror(errno));
        }
        // Made by us or by a process that won the race: read what is there.
        if (!read_key(path, k.bytes)) throw std::runtime_error("could not read the key file");
    }
    k.path = path;
    k.loaded = true;
    return k.bytes;
}

// Releases the context on every way out, the throw in Seal and the early return in Unseal
// included; unique_ptr skips the call for a null context.
struct CipherFree {
    void operator()(EVP_CIPHER_CTX* c) const { crypto().EVP_CIPHER_CTX_free(c); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

} // namespace

std::string Seal(const std::string& plain) {
    crypto(); // without the library no key is made
    const unsigned char* key = user_key();
    unsigned char nonce[kNonceSize];
    // GCM must not see the same nonce twice under one key, so each call draws a new one; sealing
    // the same text again therefore gives different bytes.
    if (crypto().RAND_bytes(nonce, sizeof(nonce)) != 1)
        throw std::runtime_error("no random bytes for the nonce");
    Cipher ctx(crypto().EVP_CIPHER_CTX_new());
    std::string out(kMarker, sizeof(kMarker));
    out.append(reinterpret_cast<const char*>(nonce), sizeof(nonce));
    std::string body(plain.size(), '\0');
    // GCM puts out as many bytes as it takes in, so body gets its final size up front and len is
    // only there because the calls require it.
    int len = 0;
    unsigned char tag[kTagSize];
    // The chain stops at the first failure, beginning with a null context. The tag exists only
    // after the final step, so it is fetched last.
    if (!ctx ||
        crypto().EVP_EncryptInit_ex(ctx.get(), crypto().EVP_aes_256_gcm(), nullptr, key, nonce) != 1 ||
        crypto().EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(body.data()), &len,
                                   reinterpret_cast<const unsigned char*>(plain.data()),
                                   int(plain.size())) != 1 ||
        crypto().EVP_EncryptFinal_ex(ctx.get(), nullptr, &len) != 1 ||
        crypto().EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) != 1) {
        throw std::runtime_error("sealing failed");
    }
    out += body;
    out.append(reinterpret_cast<const char*>(tag), sizeof(tag));
    return out;
}

bool Unseal(const std::string& bytes, std::string& plain) {
    // An empty text seals to exactly 32 bytes, so anything shorter is refused. This also keeps the
    // subtraction for body_size from wrapping below zero.
    if (bytes.size() < sizeof(kMarker) + kNonceSize + kTagSize) return false;
    if (std::memcmp(bytes.data(), kMarker, sizeof(kMarker)) != 0) return false;
    // Tested first because crypto() throws when the library is missing, while this function
    // answers false.
    if (!platform::crypto_library()) return false;
    const unsigned char* key;
    try {
        // When the folder has no key file this makes one; a text sealed under another key then
        // fails at the tag check.
        key = user_key();
    } catch (const std::runtime_error&) {
        return false;
    }
    const auto* nonce = reinterpret_cast<const unsigned char*>(bytes.data() + sizeof(kMarker));
    const std::size_t body_size = bytes.size() - sizeof(kMarker) - kNonceSize - kTagSize;
    const auto* body = nonce + kNonceSize;
    unsigned char tag[kTagSize];
    std::memcpy(tag, body + body_size, kTagSize);
    Cipher ctx(crypto().EVP_CIPHER_CTX_new());
    std::string out(body_size, '\0');
    int len = 0;
    // The tag has to be set before the final step, which compares it. Until that succeeds out
    // holds unverified text, so plain is assigned only afterwards.
    if (!ctx ||
        crypto().EVP_DecryptInit_ex(ctx.get(), crypto().EVP_aes_256_gcm(), nullptr, key, nonce) != 1 ||
        crypto().EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len, body,
                                   int(body_size)) != 1 ||
        crypto().EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) != 1 ||
        crypto().EVP_DecryptFinal_ex(ctx.get(), nullptr, &len) != 1) {
        return false;
    }
    plain = std::move(out);
    return true;
}

} // namespace util::protect
