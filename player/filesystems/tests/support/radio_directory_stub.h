// The radio directory's stand-ins for tests: the process's name lookups put
// in by the test, so that the server-list host leads to HTTP stubs on
// 127.0.0.x and nothing leaves the loopback network, and the stubs' JSON
// replies. Header only.
#pragma once

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/kv/net/net_socket.h"
#include "player/filesystems/tests/support/net_test_support.h"

namespace radiotest {

// The host under which the test directory publishes its servers.
inline const char* const list_host = "directory.test";

inline std::vector<uint8_t> socket_address(const char* ip, unsigned port) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, ip, &in.sin_addr);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&in);
    return {bytes, bytes + sizeof in};
}

inline KV::resolvedAddress resolved(const char* ip, unsigned port) {
    KV::resolvedAddress a;
    a.family = AF_INET;
    a.socketType = SOCK_STREAM;
    a.protocol = IPPROTO_TCP;
    a.address = socket_address(ip, port);
    return a;
}

// A JSON reply of the stubs.
inline std::string reply(const std::string& body, const std::string& type = "application/json",
                  const char* status = "200 OK") {
    return "{'raw': " +
           nettest::pyBytes("HTTP/1.1 " + std::string(status) + "\r\nContent-Type: " + type +
                            "\r\nContent-Length: " + std::to_string(body.size()) +
                            "\r\nConnection: close\r\n\r\n" + body) +
           "}";
}
inline std::string failure() {
    return reply("{}", "application/json", "500 Internal Server Error");
}
inline const std::string config_ok = reply(R"({"server_name": "stub"})");

// The lookups of the process: the server-list host gives the addresses the
// test names when asked for the name alone (discovery), and the fallback
// stub when asked for a port (a connection to "http://<host>"); numeric
// hosts go to the system. Every name asked for is written down.
class lookups {
public:
    lookups() {
        KV::setAddressLookup([this](const std::string& host, const std::string& service,
                                    std::vector<KV::resolvedAddress>& out) {
            std::lock_guard<std::mutex> guard(m_lock);
            asked.push_back(host + "|" + service);
            if (auto it = by_name.find(host); it != by_name.end()) {
                out = {it->second};
                return 0;
            }
            if (host == list_host) {
                if (service.empty()) {
                    out = servers;
                } else {
                    if (fallback_port == 0) return EAI_NONAME;
                    out = {resolved("127.0.0.1", fallback_port)};
                }
                return 0;
            }
            return KV::systemLookup(host, service, out);
        });
        KV::setReverseLookup([this](const std::vector<uint8_t>& address, std::string& name) {
            std::lock_guard<std::mutex> guard(m_lock);
            reverse_asked++;
            for (const auto& [bytes, given] : reverse_names)
                if (bytes == address) {
                    name = given;
                    return true;
                }
            return false;
        });
    }
    ~lookups() {
        KV::setAddressLookup(nullptr);
        KV::setReverseLookup(nullptr);
    }
    std::vector<std::string> names() {
        std::lock_guard<std::mutex> guard(m_lock);
        return asked;
    }

    std::vector<KV::resolvedAddress> servers;
    unsigned fallback_port = 0;
    std::map<std::string, KV::resolvedAddress> by_name; // other names, any port
    std::vector<std::pair<std::vector<uint8_t>, std::string>> reverse_names;
    int reverse_asked = 0;

private:
    std::mutex m_lock;
    std::vector<std::string> asked;
};

} // namespace radiotest
