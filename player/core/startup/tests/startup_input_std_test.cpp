// The program needs the standard input component and the standard
// user-interface module: the trailing-tag processor and the element host are
// services the core cannot start without.
#include <gtest/gtest.h>

#include "player/core/tests/support/startup_test_support.h"

using namespace startup_test;

namespace {

TEST(StartupStandardInput, StartsWithTheShippedPlugins) {
    sandbox box;
    child c = box.start_instance();
    ASSERT_TRUE(box.log_has("Startup time"));
    EXPECT_FALSE(box.log_has("Critical service missing"));
    EXPECT_FALSE(box.log_has("Initialization failed"));
    EXPECT_EQ(box.stop_instance(c), 0);
    EXPECT_EQ(c.output().find("has encountered an error"), std::string::npos) << c.output();
}

TEST(StartupStandardInput, WithoutItStartUpEndsAsADamagedInstallation) {
    sandbox box(true, false);
    child c = box.start();
    EXPECT_EQ(c.exit_code(), 255);
    EXPECT_TRUE(box.log_has("Critical service missing: tag_processor_trailing"));
    EXPECT_FALSE(box.log_has("Startup time"));
}

// The standard user-interface module hosts the elements; a start that finds
// no element host is refused as a damaged installation: the user is told so,
// and the profile's lock stays behind for the next start to offer safe mode.
TEST(StartupStandardInput, WithoutTheElementHostStartUpEndsAsADamagedInstallation) {
    sandbox box(true, true, false);
    child c = box.start();
    EXPECT_EQ(c.exit_code(), 255);
    EXPECT_TRUE(box.log_has("Critical service missing: ui_element_common_methods")) << box.log();
    EXPECT_FALSE(box.log_has("Critical service missing: tag_processor_trailing"));
    EXPECT_FALSE(box.log_has("Startup time"));
    const std::string damaged = "Internal error - one or more of the installed components have been damaged. "
                                "Please reinstall tamberlyne to fix this problem.";
    EXPECT_TRUE(box.log_has("Initialization failed : " + damaged)) << box.log();
    EXPECT_NE(c.output().find("tamberlyne has encountered an error: " + damaged), std::string::npos)
        << c.output();
    EXPECT_TRUE(fs::exists(box.profile() + "/running"));
}

} // namespace
