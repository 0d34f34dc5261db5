// A python3 TLS peer on 127.0.0.1 that plays one site host under its own
// name (a certificate of the test CA, reached through the connect-to hook)
// and records every request: method, path, decoded query pairs in order,
// header pairs in order, body; and, after each reply's delay, that the reply
// starts. Replies are scripted in turn, for any path or per path. Header
// only; for the test programs.
#pragma once

#include <strings.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/kv/tests/support/http_peers.h"
#include "foundation/kv/tests/support/net_peers.h"
#include "foundation/kv/tests/support/temp_folder.h"
#include "plugins/video/core/json/json.h"

namespace site_peer {

namespace json = util::json;

// One recorded request.
struct Seen {
    std::string method, path, body;
    // The address the request came from.
    std::string client;
    // Requests being answered when this one arrived.
    int64_t active = 0;
    std::vector<std::pair<std::string, std::string>> query, headers;
    std::string Header(const std::string& name) const {
        for (const auto& [k, v] : headers)
            if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
        return {};
    }
    std::string Query(const std::string& key) const {
        for (const auto& [k, v] : query)
            if (k == key) return v;
        return {};
    }
};

struct Reply {
    int status = 200;
    std::string body;
    double delay = 0;
    std::string type = "application/json";
    // Held until this many held requests have arrived (any path); after 60 s
    // the peer answers 504 instead.
    int gate = 0;
};

// The TLS peer for one host name.
class ApiPeer {
public:
    // The replies in turn, whatever the path.
    ApiPeer(const kvtest::tempFolder& folder, kvtest::testAuthority& authority, const std::string& host,
            const std::vector<Reply>& replies)
        : ApiPeer(folder, authority, host, json::Value(List(replies)), Raw{}) {}
    // Each path's own replies in turn; other paths get 404.
    ApiPeer(const kvtest::tempFolder& folder, kvtest::testAuthority& authority, const std::string& host,
            const std::map<std::string, std::vector<Reply>>& routes)
        : ApiPeer(
              folder, authority, host,
              [&] {
                  json::Object byPath;
                  for (const auto& [path, replies] : routes)
                      byPath[path] = List(replies);
                  return json::Value(byPath);
              }(),
              Raw{}) {}
    struct Raw {};
    ApiPeer(const kvtest::tempFolder& folder, kvtest::testAuthority& authority, const std::string& host,
            const json::Value& replies, Raw)
        : m_log(folder / (host + std::to_string(++count) + ".log")), m_ends(m_log + ".ends") {
        authority.issue(host, host);
        const std::string repliesFile = m_log + ".replies";
        std::ofstream(repliesFile) << json::write(replies);
        std::ifstream script(std::string(TAM_SOURCE_DIR) +
                             "/plugins/video/extractors/deridod/tests/api_peer.py");
        std::stringstream text;
        text << script.rdbuf();
        m_server = std::make_unique<kvtest::scriptedServer>(
            folder.path(), text.str(),
            std::vector<std::string>{m_log, authority.pem(host), authority.key(host), repliesFile, m_ends});
        mapping = host + ":443:127.0.0.1:" + std::to_string(m_server->port());
    }
    std::vector<Seen> requests() const {
        std::vector<Seen> seen;
        std::ifstream in(m_log);
        std::string line;
        while (std::getline(in, line)) {
            auto v = json::read(line).get_obj();
            Seen s;
            s.method = v["method"].get_str();
            s.path = v["path"].get_str();
            s.body = v["body"].get_str();
            if (v.count("active")) s.active = v["active"].get_int64();
            if (v.count("client")) s.client = v["client"].get_str();
            for (const auto& p : v["query"].get_array())
                s.query.emplace_back(p.get_array()[0].get_str(), p.get_array()[1].get_str());
            for (const auto& p : v["headers"].get_array())
                s.headers.emplace_back(p.get_array()[0].get_str(), p.get_array()[1].get_str());
            seen.push_back(s);
        }
        return seen;
    }
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& r : requests()) out.push_back(r.path);
        return out;
    }
    // The paths whose replies have started, in that order.
    std::vector<std::string> ended() const {
        std::vector<std::string> out;
        std::ifstream in(m_ends);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    std::string mapping;
    unsigned port() const { return m_server->port(); }

private:
    static json::Array List(const std::vector<Reply>& replies) {
        json::Array list;
        for (const auto& r : replies)
            list.push_back(json::Object{
                {"status", r.status}, {"body", r.body}, {"delay", r.delay}, {"gate", r.gate}, {"type", r.type}});
        return list;
    }
    static inline int count = 0;
    std::string m_log, m_ends;
    std::unique_ptr<kvtest::scriptedServer> m_server;
};

} // namespace site_peer
