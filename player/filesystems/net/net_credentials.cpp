// Saved network credentials: scopes, keys, the stored value and the password
// protection under the account's key file.
#include "player/filesystems/net/net_credentials.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "foundation/kv/text.h"
#include "foundation/zcl/containers/alloc.h"
#include "foundation/zcl/format.h"
#include "foundation/zcl/digests/sha256.h"
#include "platform/system/crypto_library.h"
#include "platform/system/known_folders.h"
#include "sdk/config/config_store.h"
#include "sdk/service/console.h"

namespace tlyn_net {
namespace {

// account_key checks the library; every call below comes after it.
const platform::crypto_api& crypto() {
    return *platform::crypto_library();
}

// The SHA-256 of the scope follows in hex, so each config name has the same length and shows
// nothing of the server or user.
constexpr const char* key_prefix = "net.credentials.";
// First byte of each protected value. net_credentials_unprotect refuses any other, so changing it
// makes the values already stored unreadable as protected ones.
constexpr unsigned char protect_version = 1;
// In bytes: an AES-256 key, and the nonce and tag of GCM. With the version byte they add 29 bytes
// to a password, so one of 8 bytes becomes 37 bytes, or 52 base64 characters.
constexpr std::size_t key_size = 32, nonce_size = 12, tag_size = 16;

// Compares exactly, so the scheme must already be in lower case.
bool is_network_scheme(const std::string& scheme) {
    for (const char* s : {"ftp", "ftps", "ftpes", "http", "https", "webdav-http", "webdav-https", "smb"})
        if (scheme == s) return true;
    return false;
}

// The config value in memory: three lines in this order. password_text is normally the base64 text
// from net_credentials_protect, but may also be a plain password.
struct stored_value {
    std::string scope, user, password_text;
};

// Three lines at least, "\r" dropped at the end of every line but the last;
// false for fewer.
bool split_value(const std::string& value, stored_value& out) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = value.find('\n', start);
        if (end == std::string::npos) {
            // The rest after the last line break is a line even when empty, so "s\nu\n" has three
            // lines and an empty password.
            lines.push_back(value.substr(start));
            break;
        }
        std::string line = value.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    if (lines.size() < 3) return false;
    // Lines after the third are ignored.
    out = {lines[0], lines[1], lines[2]};
    return true;
}

// An empty config string counts as no entry, as does one with too few lines.
bool read_value(const std::string& key, stored_value& out) {
    const std::string text = tlyn::configStore::get()->getConfigStringText(key.c_str(), "");
    return !text.empty() && split_value(text, out);
}

// Text that net_credentials_unprotect refuses is returned as it is, so a password stored in plain
// text still works.
std::string password_of(const std::string& password_text) {
    std::string password;
    return net_credentials_unprotect(password_text, password) ? password : password_text;
}

// Kept apart because account_key may create a key that is missing but must leave an unusable one
// alone.
enum class key_state { ok, missing, unusable };

key_state read_key(const std::string& path, std::vector<unsigned char>& key) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Only ENOENT means that there is no key. A file that exists but may not be opened is
    // unusable, so no attempt is made to create another.
    if (fd < 0) return errno == ENOENT ? key_state::missing : key_state::unusable;
    // One byte more than a key, so a longer file is noticed: it fills all 33 bytes and fails the
    // size test below.
    unsigned char buffer[key_size + 1];
    std::size_t got = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer + got, sizeof buffer - got);
        // A read interrupted by a signal is repeated; other errors and the end of the file leave
        // the loop, and the byte count then decides.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
        if (got == sizeof buffer) break;
    }
    ::close(fd);
    if (got != key_size) return key_state::unusable;
    key.assign(buffer, buffer + key_size);
    return key_state::ok;
}

// Writes a new key beside the final name and links it into place, so that a
// second process never reads a half-written key and never replaces one.
bool make_key(const std::string& path) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // The error is not examined: if the folder can't be made, mkstemp fails below.
    std::filesystem::create_directories(folder, error);
    unsigned char key[key_size];
    if (crypto().RAND_bytes(key, sizeof key) != 1) return false;
    // The temporary file lies in the same folder because link() can't cross file systems. mkstemp
    // replaces the six X characters in place, so it needs a writable string.
    std::string temp = (folder / "credentials.key.XXXXXX").string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    ::fchmod(fd, 0600);
    // A short write counts as a failure. fsync comes before the link, so the final name does not
    // appear ahead of the key's bytes on disk.
    const bool written = ::write(fd, key, sizeof key) == static_cast<ssize_t>(sizeof key) && ::fsync(fd) == 0;
    ::close(fd);
    // link() fails if the name already exists, whereas rename() would replace the other process's
    // key and make the passwords saved under it unreadable.
    const bool linked = written && ::link(temp.c_str(), path.c_str()) == 0;
    // Saved at once, since unlink may change errno.
    const int link_error = errno;
    ::unlink(temp.c_str());
    // EEXIST is a success: another process was first, and account_key then reads that key from the
    // file.
    return linked || (written && link_error == EEXIST);
}

// The account's key; made when missing and `create` asks for it. A key file
// of another size is never used and never replaced.
bool account_key(bool create, std::vector<unsigned char>& key) {
    if (platform::crypto_library() == nullptr) {
        if (create)
            console_broadcast(("Saved network passwords: " + platform::crypto_library_error()).c_str());
        return false;
    }
    const std::string path = net_credentials_key_file();
    key_state state = read_key(path, key);
    // The key is read back from the file and not taken from make_key, because the file may hold
    // another process's key. If make_key fails, the state stays missing and the result is false.
    if (state == key_state::missing && create && make_key(path)) state = read_key(path, key);
    // Told once per save; lookups fall back quietly.
    if (state == key_state::unusable && create)
        console_broadcast(("Saved network passwords: the key file " + path +
                           " is unreadable or does not hold 32 bytes; it is left as it is")
                              .c_str());
    return state == key_state::ok;
}

// Frees the context on every way out of the functions that use it. ctx is null when allocation
// fails, so they test it first. An object must not be copied, or the context would be freed twice,
// and it may be created only after account_key has succeeded.
struct cipher_context {
    EVP_CIPHER_CTX* ctx = crypto().EVP_CIPHER_CTX_new();
    ~cipher_context() { crypto().EVP_CIPHER_CTX_free(ctx); }
};

} // namespace

bool net_credentials_applicable(const std::string& url) {
    try {
        KV::urlParts link;
        return KV::parseUrl(url, {}, link) && is_network_scheme(link.scheme);
    } catch (const std::exception&) {
        return false;
    }
}

std::string net_credentials_scope(const KV::urlParts& link) {
    KV::urlParts scope = link;
    if (scope.scheme == "webdav-http")
        scope.scheme = "http";
    else if (scope.scheme == "webdav-https")
        scope.scheme = "https";
    scope.password.clear();
    scope.path.clear();
    return scope.toString();
}

std::string net_credentials_key(const std::string& scope) {
    return key_prefix + zcl::sha256_hex(zcl::sha256_of(scope.data(), scope.size()));
}

std::string net_credentials_key_file() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // A relative or empty XDG_DATA_HOME is ignored in favour of the folder under the home
    // directory.
    std::string folder =
        data && data[0] == '/' ? std::string(data) : platform::home_folder() + "/.local/share";
    return folder + "/tamberlyne/credentials.key";
}

bool net_credentials_protect(const std::string& password, std::string& out) {
    std::vector<unsigned char> key;
    if (!account_key(true, key)) return false;
    // Layout: version, nonce, ciphertext, tag. GCM ciphertext is as long as the password, so each
    // position follows from the one before.
    std::vector<unsigned char> blob(1 + nonce_size + password.size() + tag_size);
    blob[0] = protect_version;
    unsigned char* nonce = blob.data() + 1;
    unsigned char* cipher = nonce + nonce_size;
    unsigned char* tag = cipher + password.size();
    // Each call needs a new nonce, as GCM loses its protection when one repeats under the same
    // key. The same password therefore gives a different text each time.
    if (crypto().RAND_bytes(nonce, nonce_size) != 1) return false;
    cipher_context c;
    int length = 0;
    // The steps depend on their order: the tag can be fetched only after the final call. The first
    // failure stops the chain and leaves out unchanged.
    if (!c.ctx ||
        crypto().EVP_EncryptInit_ex(c.ctx, crypto().EVP_aes_256_gcm(), nullptr, key.data(), nonce) != 1 ||
        crypto().EVP_EncryptUpdate(c.ctx, cipher, &length,
                                   reinterpret_cast<const unsigned char*>(password.data()),
                                   static_cast<int>(password.size())) != 1 ||
        crypto().EVP_EncryptFinal_ex(c.ctx, cipher + length, &length) != 1 ||
        crypto().EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, tag_size, tag) != 1)
        return false;
    out = KV::base64Encode(blob.data(), blob.size());
    return true;
}

// The entries returned carry their passwords decrypted. Names whose value is empty or has fewer
// than three lines are skipped.
std::vector<net_credentials_entry> net_credentials_entries() {
    std::vector<net_credentials_entry> out;
    const auto names = tlyn::configStore::get()->listNamesByPrefix("net.credentials", false);
    if (!names.is_valid()) return out;
    out.reserve(names->count());
    for (std::size_t i = 0; i < names->count(); ++i) {
        const auto name = names->item_t<tlyn::string>(i);
        stored_value value;
        if (!read_value(name->c_str(), value)) continue;
        out.push_back({name->c_str(), value.scope, value.user, password_of(value.password_text)});
    }
    return out;
}

bool net_credentials_unprotect(const std::string& text, std::string& out) {
    // A character outside the base64 alphabet shows that the text is not a protected value, so
    // "pass word" is refused at its space before any decoding.
    for (unsigned char ch : text)
        if (!(std::isalnum(ch) || ch == '+' || ch == '/' || ch == '=')) return false;
    const zcl::mem_block decoded = zcl::base64_decode(text.c_str());
    const auto* blob = static_cast<const unsigned char*>(decoded.ptr);
    // The minimum is 29 bytes, which is an empty password. The size must be tested first: it
    // guards the read of blob[0] and keeps the unsigned subtraction for cipher_size from wrapping
    // round.
    if (decoded.size < 1 + nonce_size + tag_size || blob[0] != protect_version) return false;
    std::vector<unsigned char> key;
    // No key is created here, since a new one could not decrypt an existing value.
    if (!account_key(false, key)) return false;
    const std::size_t cipher_size = decoded.size - 1 - nonce_size - tag_size;
    const unsigned char* nonce = blob + 1;
    const unsigned char* cipher = nonce + nonce_size;
    // Copied because the call that sets the tag takes a pointer to non-const data.
    std::vector<unsigned char> tag(cipher + cipher_size, cipher + cipher_size + tag_size);
    std::string plain(cipher_size, '\0');
    cipher_context c;
    int length = 0;
    // The tag must be set before the final call, which checks it. With a wrong key or altered text
    // that call fails, and the decrypted bytes are dropped without reaching out.
    if (!c.ctx ||
        crypto().EVP_DecryptInit_ex(c.ctx, crypto().EVP_aes_256_gcm(), nullptr, key.data(), nonce) != 1 ||
        crypto().EVP_DecryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(plain.data()), &length, cipher,
                                   static_cast<int>(cipher_size)) != 1 ||
        crypto().EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, tag_size, tag.data()) != 1 ||
        crypto().EVP_DecryptFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(plain.data()) + length,
                                     &length) != 1)
        return false;
    out = std::move(plain);
    return true;
}

bool net_credentials_save(const std::string& url, const std::string& user, const std::string& password) {
    // The value is stored as lines, so a line break in the user or password would shift the fields
    // when it is read back. The scope is checked for the same reason below.
    if (user.find('\n') != std::string::npos || password.find('\n') != std::string::npos) return false;
    try {
        KV::urlParts link;
        if (!KV::parseUrl(url, {}, link)) return false;
        const std::string scope = net_credentials_scope(link);
        if (scope.find('\n') != std::string::npos) return false;
        const std::string key = net_credentials_key(scope);
        stored_value current;
        // Compares the decrypted password, because protecting the same one again would give a
        // different text. False thus also means that nothing had changed; true means that a value
        // was written.
        if (read_value(key, current) && current.scope == scope && current.user == user &&
            password_of(current.password_text) == password)
            return false;
        std::string protected_password;
        if (!net_credentials_protect(password, protected_password)) return false;
        const std::string value = scope + "\n" + user + "\n" + protected_password;
        tlyn::configStore::get()->setConfigString(key.c_str(), value.c_str());
        return true;
    } catch (const std::exception& e) {
        console_broadcast_labelled("Cannot save network credentials", e.what());
        return false;
    }
}

bool net_credentials_save_from_url(const std::string& url) {
    KV::urlParts link;
    try {
        // A URL without a password has nothing to save, even if it names a user.
        if (!KV::parseUrl(url, {}, link) || !is_network_scheme(link.scheme) || link.password.empty())
            return false;
    } catch (const std::exception&) {
        return false;
    }
    return net_credentials_save(url, link.user, link.password);
}

net_credentials net_credentials_lookup(const KV::urlParts& link) {
    try {
        stored_value stored;
        if (!read_value(net_credentials_key(net_credentials_scope(link)), stored)) return {};
        net_credentials out{stored.user, password_of(stored.password_text)};
        // A user named in the URL takes precedence over the stored one. Without an entry both
        // fields come back empty.
        if (!link.user.empty()) out.user = link.user;
        return out;
    } catch (const std::exception&) {
        return {};
    }
}

// Returns whether the link was changed. A link that already has a password is left alone, without
// a lookup. For a link with neither part and an entry holding "me" and "x", both are filled in and
// the result is true.
bool net_credentials_fill_link(KV::urlParts& link) {
    if (!link.password.empty()) return false;
    const net_credentials found = net_credentials_lookup(link);
    bool filled = false;
    if (link.user.empty() && !found.user.empty()) {
        link.user = found.user;
        filled = true;
    }
    if (!found.password.empty()) {
        link.password = found.password;
        filled = true;
    }
    return filled;
}

std::string net_credentials_embed_in_url(const std::string& url, const std::string& user,
                                         const std::string& password) {
    // With nothing to add, the URL is returned as written and not rebuilt by toString.
    if (user.empty() && password.empty()) return url;
    try {
        KV::urlParts link;
        if (!KV::parseUrl(url, {}, link) || !is_network_scheme(link.scheme)) return url;
        if (link.user.empty() && !user.empty()) link.user = user;
        if (link.password.empty() && !password.empty()) link.password = password;
        return link.toString();
    } catch (const std::exception&) {
        return url;
    }
}

} // namespace tlyn_net
