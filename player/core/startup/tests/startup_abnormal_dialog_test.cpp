// The real program on a desktop (a private X server) with a profile whose
// last run was killed: the question after the unclean exit is dialog 257,
// and its safe-mode link starts the program in safe mode, as the terminal
// answer "s" does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/ui/testing/private_x_server.h"
#include "player/core/tests/support/startup_test_support.h"

using namespace startup_test;

namespace {

TEST(StartupAbnormalDialog, TheSafeModeLinkStartsInSafeMode) {
    if (std::system("command -v Xvfb >/dev/null && command -v xdotool >/dev/null") != 0)
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    ui_testing::private_x_server server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    sandbox box;
    box.extra_env.push_back("DISPLAY=" + server.display());
    // A run that was killed leaves its lock file behind.
    fs::create_directories(box.profile());
    std::ofstream(box.profile() + "/running") << "";
    child run = box.start();
    // The limit guards against a hang and is no speed goal.
    const std::string xdotool = "DISPLAY=" + server.display() + " timeout 180 xdotool ";
    EXPECT_EQ(std::system((xdotool + "search --sync --onlyvisible --name 'tamberlyne abnormal shutdown' "
                                     "windowfocus --sync")
                              .c_str()),
              0)
        << run.output();
    // The safe-mode link is the first control: Enter takes it.
    EXPECT_EQ(std::system((xdotool + "key Return").c_str()), 0);
    EXPECT_TRUE(wait_until([&] { return box.log_has("Startup time"); }, 180)) << run.output() << box.log();
    EXPECT_TRUE(box.log_has("Safe mode chosen after an abnormal shutdown")) << box.log();
    EXPECT_EQ(run.output().find("Your choice"), std::string::npos) << run.output();
    EXPECT_EQ(box.stop_instance(run), 0) << run.output();
}

} // namespace
