// The watch page's host on the built module, run in this program's network
// namespace, and what it reports for one page: the media found, the itags
// of those ranked by "Video Quality.Best" in order, the error, and the whole
// output for messages. Header only; the test links the kv peers' support.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/kv/tests/support/net_peers.h"
#include "foundation/kv/tests/support/temp_folder.h"
#include "plugins/video/core/ctx.h"
#include "plugins/video/tasks/analysis.h"
#include "plugins/video/tests/support/host_lines.h"
#include "plugins/video/tests/support/video_test_env.h"

namespace video_test {

struct PageHostRun {
    sa::MediaList media;
    std::vector<std::string> best;
    std::optional<std::string> error;
    std::string output;
};

// Runs host on module with probing on, the connect-to entries and the CA
// file authority; choices are made on the host's Maintenance tab before it
// starts ("member=item"). The host's profile, settings and output go under
// folder.
inline PageHostRun RunPageHost(const std::string& host, const std::string& module,
                               const kvtest::tempFolder& folder, const std::string& url,
                               const std::vector<std::string>& mappings, const std::string& authority,
                               const std::vector<std::string>& choices = {}) {
    const std::string profile = folder / "profile";
    std::filesystem::create_directories(profile);
    const std::string config = folder / "settings.json";
    std::ofstream(config) << R"({"analysis": {"probe": true}})";
    std::string connectTo;
    for (const auto& mapping : mappings)
        connectTo += (connectTo.empty() ? "" : ",") + mapping;
    const std::string out = folder / "host.out";
    PageHostRun run;
    std::vector<std::string> args{host, module, profile, config, url, connectTo, authority};
    args.insert(args.end(), choices.begin(), choices.end());
    const int rc = kvtest::runProgram(args, out);
    run.output = read_file(out);
    EXPECT_EQ(rc, 0) << run.output;
    // A medium's or a stream's "name=value" fields after the line's head.
    const auto setAll = [](ctx::Mutable& bag, const std::vector<std::string>& fields) {
        for (std::size_t i = 1; i < fields.size(); ++i) {
            const std::size_t equals = fields[i].find('=');
            bag.Set(fields[i].substr(0, equals), fields[i].substr(equals + 1));
        }
    };
    for (const std::vector<std::string>& fields : TabLines(run.output)) {
        if (fields.empty()) continue;
        if (fields[0] == "medium") {
            run.media.push_back(std::make_shared<sa::Media>());
            setAll(run.media.back()->props, fields);
        } else if (fields[0] == "stream" && !run.media.empty()) {
            run.media.back()->streams.emplace_back();
            setAll(run.media.back()->streams.back(), fields);
        } else if (fields[0] == "best") {
            run.best.assign(fields.begin() + 1, fields.end());
        } else if (fields[0] == "error") {
            run.error = fields.size() > 1 ? fields[1] : "";
        }
    }
    return run;
}

} // namespace video_test
