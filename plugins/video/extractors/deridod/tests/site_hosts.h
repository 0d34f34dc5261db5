// The test peers of the site's hosts (site_peer.h: a python3 TLS server on
// loopback per host name, reached under the host's own name through the
// connect-to hook and trusted through the test CA, recording every request);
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
#include "plugins/video/core/json/json.h"
#include "plugins/video/extractors/deridod/deridod_init.h"
#include "plugins/video/inet/http/manager.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/core/site_constants.h"
#include "plugins/video/tasks/tests/support/task_recorder.h"
#include "plugins/video/testing/inet_test_support.h"
#include "plugins/video/testing/site_peer.h"
#include "plugins/video/tests/support/video_test_env.h"

namespace deridod_test {

namespace json = util::json;

// The peer, its replies and its recorded requests.
using site_peer::ApiPeer;
using site_peer::Reply;
using site_peer::Seen;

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
