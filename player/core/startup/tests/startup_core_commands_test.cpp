// The core's start hooks and configuration commands in the real program.
#include <gtest/gtest.h>

#include "player/core/tests/support/startup_test_support.h"

using namespace startup_test;

namespace {

// Starts the real program in a sandbox and judges it from outside, by the version file in its
// profile, its log and its exit codes.
TEST(StartupCoreHooks, RunningProgramLeavesVersionFileInProfile) {
    sandbox box;
    // Seeded with another version, so the wait below can pass only after the file has been
    // rewritten.
    write_file(box.profile() + "/version.txt", "tamberlyne v0.1");
    child instance = box.start_instance();
    EXPECT_TRUE(wait_until([&] {
        return read_file(box.profile() + "/version.txt") == "tamberlyne v2.25.10";
    })) << read_file(box.profile() + "/version.txt");
    EXPECT_EQ(box.stop_instance(instance), 0);
}

TEST(StartupCoreCommands, SaveConfigurationByNameFromASecondStart) {
    sandbox box;
    child instance = box.start_instance();
    // The sender exits by itself with 0.
    child sender = box.start({"/command:Save configuration"});
    EXPECT_EQ(sender.exit_code(), 0);
    EXPECT_TRUE(wait_until([&] { return box.log_has("Configuration saved in : "); })) << box.log();
    EXPECT_EQ(box.stop_instance(instance), 0);
}

} // namespace
