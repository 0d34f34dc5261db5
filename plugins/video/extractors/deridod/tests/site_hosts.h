// The test peers of the site's hosts: a python3 TLS server on loopback
// (api_peer.py) per host name, reached under the host's own name through the
// connect-to hook and trusted through the test CA, recording every request;
// the fixture that sets the hooks up; a callback that records result lines;
// and a task that runs one job. Header only, for the site's test programs,
// which run themselves in a private network namespace.
#pragma once

#include <gtest/gtest.h>
#include <strings.h>

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/kv/tests/support/http_peers.h"
#include "foundation/kv/tests/support/net_peers.h"
#include "foundation/kv/tests/support/temp_folder.h"
#include "plugins/video/core/json.h"
#include "plugins/video/extractors/deridod/deridod_init.h"
#include "plugins/video/inet/manager.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/tasks/settings/site_constants.h"
#include "plugins/video/tasks/tests/support/task_recorder.h"
#include "plugins/video/testing/inet_test_support.h"
#include "plugins/video/tests/support/video_test_env.h"

namespace deridod_test {

namespace json = util::json;

// One recorded request.
struct Seen {
    std::string method, path, body;
    std::vector<std::pair<std::string, std::string>> query, headers;
    std::string Header(const std::string& name) const {
        for (const auto& [k, v] : headers)
            if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
        return {};
    }
};

struct Reply {
    int status = 200;
    std::string body;
    double delay = 0;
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
        : m_log(folder / (host + std::to_string(++count) + ".log")) {
        authority.issue(host, host);
        const std::string repliesFile = m_log + ".replies";
        std::ofstream(repliesFile) << json::write(replies);
        std::ifstream script(std::string(TAM_SOURCE_DIR) +
                             "/plugins/video/extractors/deridod/tests/api_peer.py");
        std::stringstream text;
        text << script.rdbuf();
        m_server = std::make_unique<kvtest::scriptedServer>(
            folder.path(), text.str(),
            std::vector<std::string>{m_log, authority.pem(host), authority.key(host), repliesFile});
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
            for (const auto& p : v["query"].get_array())
                s.query.emplace_back(p.get_array()[0].get_str(), p.get_array()[1].get_str());
            for (const auto& p : v["headers"].get_array())
                s.headers.emplace_back(p.get_array()[0].get_str(), p.get_array()[1].get_str());
            seen.push_back(s);
        }
        return seen;
    }
    std::string mapping;

private:
    static json::Array List(const std::vector<Reply>& replies) {
        json::Array list;
        for (const auto& r : replies)
            list.push_back(
                json::Object{{"status", r.status}, {"body", r.body}, {"delay", r.delay}, {"gate", r.gate}});
        return list;
    }
    static inline int count = 0;
    std::string m_log;
    std::unique_ptr<kvtest::scriptedServer> m_server;
};

class SiteHosts : public ::testing::Test {
protected:
    void SetUp() override {
        video_test::core();
        video_test::clear_proxy_environment();
        inet::StartManager();
        static bool once = [] {
            inet::TheManager().AddTaskDefaults(&task::extractor::DeridodInit::SetConsentCookies);
            return true;
        }();
        (void)once;
        authority = std::make_unique<kvtest::testAuthority>(folder.path());
    }
    void TearDown() override {
        inet::SetTestNetworkHooks({}, "");
        inet::StopManager();
    }
    void Use(const std::vector<const ApiPeer*>& peers) {
        std::vector<std::string> map;
        for (const auto* p : peers)
            map.push_back(p->mapping);
        inet::SetTestNetworkHooks(map, authority->certificate());
    }
    kvtest::tempFolder folder;
    std::unique_ptr<kvtest::testAuthority> authority;
};

inline const std::string kWebHost = std::string("www.") + site::site_domain;
inline const std::string kApiHost = util::Url([] {
                                        util::Url u;
                                        u.Parse(site::data_api_origin);
                                        return u;
                                    }())
                                        .host();

// Records the analysis' result lines.
class Lines : public task::Callback {
public:
    using Callback::Callback;
    void AddResultLine(int32_t kind, const std::string& text) override {
        std::lock_guard lock(m);
        lines.emplace_back(kind, text);
        Callback::AddResultLine(kind, text);
    }
    std::mutex m;
    std::vector<std::pair<int32_t, std::string>> lines;
};

inline // Runs body as a job of a task with the options, waiting for its end.
    void
    InTask(const video_test::Props& options,
           const std::function<void(task::Callback&, ctx::MutableImplMT&)>& body) {
    video_test::Task t(options);
    t.scheduler->Post([&] { body(t.scheduler->GetCallback(), *t.context); });
    ASSERT_TRUE(t.events->WaitEnded());
}

} // namespace deridod_test
