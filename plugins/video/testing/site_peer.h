// The python3 TLS peer of the extractor tests (extractors/deridod/tests/
// api_peer.py) for one host name: it answers with scripted replies, each
// path its own in turn, with a certificate of the test's CA, and records
// every request (and, after its delay, when each reply starts). The test
// maps the host to the peer through the HTTP manager's connect-to hook.
// Header only.
#pragma once

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

#include "foundation/kv/tests/support/net_peers.h"
#include "foundation/kv/tests/support/temp_folder.h"
#include "plugins/video/core/json.h"

namespace video_testing {

struct PeerReply {
    int status = 200;
    std::string body;
    double delay = 0;
    std::string type = "text/html";
};

// One request as the peer saw it.
struct PeerRequest {
    std::string method, path;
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

class SitePeer {
public:
    using Routes = std::map<std::string, std::vector<PeerReply>>;

    // Each path's replies in turn (the last repeats); other paths get 404.
    SitePeer(const kvtest::tempFolder& folder, kvtest::testAuthority& authority, const std::string& host,
             const Routes& routes)
        : m_log(folder / (host + "." + std::to_string(++count) + ".log")), m_ends(m_log + ".ends") {
        authority.issue(host, host);
        util::json::Object byPath;
        for (const auto& [path, replies] : routes) {
            util::json::Array list;
            for (const auto& r : replies)
                list.push_back(
                    util::json::Object{{"status", r.status}, {"body", r.body}, {"delay", r.delay}, {"type", r.type}});
            byPath[path] = list;
        }
        const std::string repliesFile = m_log + ".replies";
        std::ofstream(repliesFile) << util::json::write(util::json::Value(byPath));
        std::ifstream script(std::string(TAM_SOURCE_DIR) + "/plugins/video/extractors/deridod/tests/api_peer.py");
        std::stringstream text;
        text << script.rdbuf();
        m_server = std::make_unique<kvtest::scriptedServer>(
            folder.path(), text.str(),
            std::vector<std::string>{m_log, authority.pem(host), authority.key(host), repliesFile, m_ends});
        mapping = host + ":443:127.0.0.1:" + std::to_string(m_server->port());
    }

    std::vector<PeerRequest> requests() const {
        std::vector<PeerRequest> seen;
        std::ifstream in(m_log);
        std::string line;
        while (std::getline(in, line)) {
            auto v = util::json::read(line).get_obj();
            PeerRequest s;
            s.method = v["method"].get_str();
            s.path = v["path"].get_str();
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

private:
    static inline int count = 0;
    std::string m_log, m_ends;
    std::unique_ptr<kvtest::scriptedServer> m_server;
};

} // namespace video_testing
