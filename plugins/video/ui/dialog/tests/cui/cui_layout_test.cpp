// The column-UI layout across two host processes: a host program loads the
// built module through its entry, lays out the four panels, changes one
// option of each panel through its options popup, downloads tone.m4a from
// nginx through the module's data provider while the Activity panel shows
// the download, and stores the layout; a second run restores it from the
// file, and every panel's settings come back. nginx hands the download on
// from a peer that holds the reply after its first 64 KiB until the host
// has read the panel, so the panel is read at a known point of a running
// download. The program runs in a private network namespace
// (testing/netns_run.sh, entered before any test).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/kv/tests/support/http_peers.h"
#include "foundation/kv/tests/support/net_peers.h"
#include "foundation/kv/tests/support/temp_folder.h"
#include "plugins/video/testing/inet_test_support.h"

namespace {

struct HostRun {
    int rc = -1;
    std::map<std::string, std::string> blobs; // panel name → blob in hex
    std::vector<std::string> activity;        // #id, information text, received, size
    int bar_filled = -1;
    int bar_columns = -1;
    std::string snapshot;
    std::string copied;
    std::string failure;
    std::string factories_after_quit;
    std::string output;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The layout file and the profiles live in the case's folder; a private
// home keeps everything of the user's out of reach.
class CuiLayoutAcrossHosts : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(folder / "home");
        std::filesystem::create_directories(folder / "www");
        kvtest::writeFile(folder / "settings.json", "{}");
    }

    HostRun Run(const std::string& script, const std::vector<std::string>& download = {}) {
        const std::string profile = folder / ("profile-" + script);
        std::filesystem::create_directories(profile);
        std::vector<std::string> command{"/usr/bin/env",        "HOME=" + (folder / "home"),
                                         VIDEO_CUI_LAYOUT_HOST, DERIDOD_MODULE,
                                         profile,               folder / "settings.json",
                                         folder / "layout.bin", script};
        command.insert(command.end(), download.begin(), download.end());
        const std::string out = folder / ("cui_layout_host." + script + ".out");
        HostRun run;
        run.rc = kvtest::runProgram(command, out);
        run.output = ReadFile(out);
        std::istringstream lines(run.output);
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> f;
            std::istringstream split(line);
            for (std::string field; std::getline(split, field, '\t');)
                f.push_back(field);
            if (f.size() == 3 && f[0] == "panel") run.blobs[f[1]] = f[2];
            if (f.size() == 5 && f[0] == "activity") run.activity.assign(f.begin() + 1, f.end());
            if (f.size() == 3 && f[0] == "activity bar") {
                run.bar_filled = std::stoi(f[1]);
                run.bar_columns = std::stoi(f[2]);
            }
            if (f.size() == 2 && f[0] == "snapshot") run.snapshot = f[1];
            if (f.size() == 2 && f[0] == "copied") run.copied = f[1];
            if (f.size() == 2 && f[0] == "download failed") run.failure = f[1];
            if (f.size() == 2 && f[0] == "factories after quit") run.factories_after_quit = f[1];
        }
        return run;
    }

    // nginx on a free loopback port, handing tone.m4a on from the holding
    // peer as it comes; it waits on the held reply longer than the host's
    // own 60-s bound.
    void StartServers() {
        const std::string tone = folder / "www/tone.m4a";
        const std::string make = "ffmpeg -loglevel error -y -f lavfi -i sine=frequency=440:duration=10 "
                                 "-c:a aac -b:a 128k " +
                                 tone;
        ASSERT_EQ(std::system(make.c_str()), 0);
        held = std::make_unique<kvtest::scriptedServer>(
            folder.path(), ReadFile(std::string(TAM_SOURCE_DIR) + "/plugins/video/testing/held_peer.py"),
            std::vector<std::string>{tone, "65536", folder / "go", folder / "held.log"});
        nginx = std::make_unique<kvtest::nginxServer>(
            folder.path(), folder / "www", "audio/mp4 m4a;",
            "location = /tone.m4a { proxy_pass http://127.0.0.1:" + std::to_string(held->port()) +
                "; proxy_buffering off; proxy_http_version 1.1; proxy_read_timeout 180s; }");
    }

    kvtest::tempFolder folder;
    std::unique_ptr<kvtest::scriptedServer> held;
    std::unique_ptr<kvtest::nginxServer> nginx;
};

TEST_F(CuiLayoutAcrossHosts, EveryOptionSurvivesASecondHostProcess) {
    ASSERT_NO_FATAL_FAILURE(StartServers());
    const std::string tone = folder / "www/tone.m4a";
    const auto size = static_cast<long long>(std::filesystem::file_size(tone));
    ASSERT_GT(size, 65536) << "the download must go on past the held part";
    const HostRun stored = Run("store", {nginx->url("/tone.m4a"), folder / "copy.m4a", folder / "go"});
    ASSERT_EQ(stored.rc, 0) << stored.output;

    // Mid-download the Activity panel showed block #1 with the file's size,
    // and its bar filled as far as the received part.
    char size_text[32];
    std::snprintf(size_text, sizeof size_text, "%.1f KB", size / 1024.0);
    EXPECT_EQ(stored.activity, (std::vector<std::string>{"#1", size_text, "65536", std::to_string(size)}))
        << stored.output;
    ASSERT_GT(stored.bar_columns, 100) << stored.output;
    EXPECT_NEAR(stored.bar_filled, stored.bar_columns * 65536.0 / size, 2.0) << stored.output;
    EXPECT_TRUE(std::filesystem::exists(stored.snapshot)) << stored.output;

    // The copy is the file, from one request.
    EXPECT_EQ(stored.copied, std::to_string(size));
    EXPECT_EQ(ReadFile(folder / "copy.m4a"), ReadFile(tone));
    ASSERT_TRUE(inet_test::waitFor([&] { return !nginx->accessLog().empty(); }));
    const std::vector<std::string> requests = nginx->accessLog();
    ASSERT_EQ(requests.size(), 1u) << ReadFile(folder / "held.log");
    EXPECT_EQ(requests[0].rfind("GET /tone.m4a ", 0), 0u) << requests[0];

    // GUID, header 0x71F46A3E, length, then each panel's message with its
    // changed option's presence bit set; the logics that keep a state add
    // their sub-message (field 2) on their first use.
    const std::map<std::string, std::string> expected{
        {"Activity", "5CD0C8389607E14B827C4AF87F0F4AC73E6AF47104000000"
                     "0A020800"},
        {"Analysis Cache", "0A8EFBFF61AB124B9FA9749DEBC221443E6AF47104000000"
                           "12001801"},
        {"Search (Integrated)", "2C5C2198CB68414F80C1ED103862ED4E3E6AF4710E000000"
                                "120A0A080A060A043A0212001800"},
        {"Video", "9063FF0DBEECF94B940E7E1FC499986F3E6AF47102000000"
                  "1801"},
    };
    EXPECT_EQ(stored.blobs, expected) << stored.output;

    const HostRun restored = Run("restore");
    ASSERT_EQ(restored.rc, 0) << restored.output;
    EXPECT_EQ(restored.blobs, stored.blobs);
    EXPECT_EQ(restored.factories_after_quit, "4") << "the factories stay linked, holding nothing";
}

// A download that gives no first bytes leaves no copy and no layout; the
// host says why and shows the module's log.
TEST_F(CuiLayoutAcrossHosts, ADownloadThatNeverStartsCopiesNothingAndShowsTheModulesLog) {
    ASSERT_NO_FATAL_FAILURE(StartServers());
    const HostRun run = Run("store", {nginx->url("/missing.m4a"), folder / "copy.m4a", folder / "go"});
    EXPECT_EQ(run.rc, 1) << run.output;
    EXPECT_FALSE(run.failure.empty()) << run.output;
    // The module's own line about the refused request.
    EXPECT_NE(run.output.find("missing.m4a\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\nlog\t"), std::string::npos) << run.output;
    EXPECT_FALSE(std::filesystem::exists(folder / "copy.m4a"));
    EXPECT_FALSE(std::filesystem::exists(folder / "layout.bin"));
    EXPECT_TRUE(run.blobs.empty());
    EXPECT_TRUE(run.copied.empty());
}

} // namespace
