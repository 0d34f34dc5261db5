// User names and passwords saved per network server, so that a URL without
// credentials can still be opened. Entries live in the configuration store as
// text values under "net.credentials." and the SHA-256 of the entry's scope
// (scheme, user when the URL names one, host, port other than the default).
// A value is three lines: the scope, the user and the protected password.
//
// Passwords are protected with AES-256-GCM under a key of the user account
// (credentials.key in the user's data folder, made on first use, mode 0600),
// not of the profile: a profile copied elsewhere does not carry it. Every
// operation swallows its own failures. Any thread.
#pragma once

#include <string>
#include <vector>

#include "foundation/kv/net/url.h"

namespace tlyn_net {

struct net_credentials {
    std::string user;
    std::string password;
};

// Whether the URL parses and its scheme takes saved credentials (ftp, ftps,
// ftpes, http, https, webdav-http, webdav-https, smb).
bool net_credentials_applicable(const std::string& url);

// The scope text of a parsed URL: webdav schemes become http and https,
// password and path go, the user stays when there is one, a default port
// goes.
std::string net_credentials_scope(const KV::urlParts& link);
// "net.credentials." and the 64 lower-case hexadecimal digits of the
// scope's SHA-256.
std::string net_credentials_key(const std::string& scope);

// Saves user and password for the URL's scope. True when a new or changed
// entry was written; false when it equals the stored one, when user or
// password holds "\n", when the URL does not parse, or when the password
// cannot be protected (the key file is unusable; one console line says so).
bool net_credentials_save(const std::string& url, const std::string& user, const std::string& password);

// Saves the user and password that a network URL handed over by the user
// carries, under the URL's scope, so that its canonical path (which drops
// the password) still opens. False, saving nothing, for a URL without a
// password or of another scheme; otherwise as net_credentials_save.
bool net_credentials_save_from_url(const std::string& url);

// What is saved for the link's scope (both empty when nothing is); the
// link's own user, when it names one, is returned as the user.
net_credentials net_credentials_lookup(const KV::urlParts& link);

// Fills in what is saved when the link carries no password: the user when it
// has none, the password. True when either was set.
bool net_credentials_fill_link(KV::urlParts& link);

// The URL with user and password put in where it has none; unchanged when
// both are empty or the URL is no network URL.
std::string net_credentials_embed_in_url(const std::string& url, const std::string& user,
                                         const std::string& password);

// One saved entry as the store holds it, its password unprotected (a
// password that does not unprotect is shown as stored).
struct net_credentials_entry {
    std::string key;    // "net.credentials." and the digest
    std::string server; // the scope
    std::string user;
    std::string password;
};
// Every saved entry in the order the configuration store lists the names.
// Names whose value is missing or has fewer than three lines are left out
// (and kept in the store).
std::vector<net_credentials_entry> net_credentials_entries();

// The key file's path: $XDG_DATA_HOME (else ~/.local/share), then
// "tamberlyne/credentials.key".
std::string net_credentials_key_file();

// The protected form of a password (base64 of a version byte, a 12-byte
// nonce, the ciphertext and the 16-byte tag); false when the key file cannot
// be made or read, or does not hold 32 bytes.
bool net_credentials_protect(const std::string& password, std::string& out);
// The password of a protected form; false when it does not decode or
// authenticate under the key.
bool net_credentials_unprotect(const std::string& text, std::string& out);

} // namespace tlyn_net
