// The column-UI layout across two host processes: a host program loads the
// built module through its entry, lays out the four panels, shows an open
// stream of the module's registry in the Activity panel, changes one option
// of each panel through its options popup and stores the layout; a second
// run restores it from the file, and every panel's settings come back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "plugins/video/tests/support/video_test_env.h"

namespace {

struct HostRun {
    int rc = -1;
    std::map<std::string, std::string> blobs; // panel name → blob in hex
    std::string snapshot;
    std::string factories_after_quit;
    int activity_pixels = -1;
    std::string output;
};

// A folder of the test's own, gone with it.
struct Folder {
    Folder() {
        char pattern[] = "/tmp/tam_cui_layout_XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~Folder() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

HostRun RunHost(const Folder& dir, const std::string& script) {
    const std::filesystem::path& folder = dir.path;
    const std::string profile = folder / ("profile-" + script);
    std::filesystem::create_directories(profile);
    const std::string config = folder / "settings.json";
    std::ofstream(config) << "{}";
    const std::string home = folder / "home";
    std::filesystem::create_directories(home);
    const std::string out = folder / ("cui_layout_host." + script + ".out");
    HostRun run;
    // A private home: nothing of the user's is read or written.
    const std::string command = "/usr/bin/env HOME=" + home + " " + VIDEO_CUI_LAYOUT_HOST + " " +
                                DERIDOD_MODULE + " " + profile + " " + config + " " +
                                (folder / "layout.bin").string() + " " + script + " > " + out + " 2>&1";
    const int status = std::system(command.c_str());
    run.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    run.output = text.str();
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> f;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');)
            f.push_back(field);
        if (f.size() == 3 && f[0] == "panel") run.blobs[f[1]] = f[2];
        if (f.size() == 2 && f[0] == "snapshot") run.snapshot = f[1];
        if (f.size() == 2 && f[0] == "factories after quit") run.factories_after_quit = f[1];
        if (f.size() == 2 && f[0] == "activity pixels") run.activity_pixels = std::stoi(f[1]);
    }
    return run;
}

TEST(CuiLayoutAcrossHosts, EveryOptionSurvivesASecondHostProcess) {
    Folder folder;
    const HostRun stored = RunHost(folder, "store");
    ASSERT_EQ(stored.rc, 0) << stored.output;
    EXPECT_TRUE(std::filesystem::exists(stored.snapshot)) << stored.output;
    // The registry's open stream is drawn as the block "#1" (see the snapshot).
    EXPECT_GT(stored.activity_pixels, 0) << stored.output;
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

    const HostRun restored = RunHost(folder, "restore");
    ASSERT_EQ(restored.rc, 0) << restored.output;
    EXPECT_EQ(restored.blobs, stored.blobs);
    EXPECT_EQ(restored.factories_after_quit, "4") << "the factories stay linked, holding nothing";
}

} // namespace
