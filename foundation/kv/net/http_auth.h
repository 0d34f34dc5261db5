// HTTP authentication (Basic and Digest) with the process-wide store of the
// challenges servers sent, and CONNECT tunnels through HTTP proxies.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace KV {

class netStreamBase;
class netStreamSecure;
struct urlParts;

// The challenges ("WWW-Authenticate" and "Proxy-Authenticate" values) each
// server sent, so that later requests answer them at once. Keys: an origin
// server's or plain proxy's urlParts::hostAndPort(); a tunnel proxy's host,
// ":" and port, the port always written. Thread-safe; a lookup copies.
class authStore {
public:
    // The stored list; empty when the key is unknown.
    static std::vector<std::string> lookup(const std::string& key);
    // Replaces the list of the key.
    static void store(const std::string& key, std::vector<std::string> challenges);
};

// The user, then ":" and the password when the password is not empty.
std::string credentialsText(const std::string& user, const std::string& password);

// The Authorization (or Proxy-Authorization) value answering the first
// challenge that can be answered: Digest (MD5 or MD5-sess; qop "auth", taken
// from a list when offered) or Basic. A challenge of another scheme, or a
// Digest one that cannot be answered (no realm or nonce, another algorithm,
// only qop "auth-int", credentials without a password), is skipped. When none
// is left, Basic is the answer only over a TLS connection: over plain http the
// password would travel readable, so the result is empty (send no header).
std::string authorizationValue(std::string_view method, const std::vector<std::string>& challenges,
                               const std::string& credentials, std::string_view uri, bool secureConnection);

// The Authorization value for a request to `url` (uri: path and query) from
// the challenges stored for the server; empty when the URL has no user or
// nothing may be sent. An https URL without stored challenges gets Basic at
// once.
std::string storedAuthorization(std::string_view method, const urlParts& url, std::string_view uri);

// Opens a tunnel to host:port through the connection's proxy with CONNECT and
// returns the stream to the proxy, ready to carry the connection. A 407 is
// answered once when the proxy URL has a user. Throws invalid_proxy_url for a
// bad proxy, httpRequest::invalid_reply for a reply that is no HTTP reply,
// invalid_input for a reply line over 4096 bytes, httpRequest::error for any
// refusal ("Forbidden (403)"), and the network errors of the proxy stream.
std::shared_ptr<netStreamBase> tunnelThroughProxy(netStreamSecure& connection, const std::string& host,
                                                  const std::string& port);

} // namespace KV
