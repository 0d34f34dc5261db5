// The program needs the standard input component: its trailing-tag
// processor is a service the core cannot start without.
#include <gtest/gtest.h>

#include "player/core/tests/support/startup_test_support.h"

using namespace startup_test;

namespace {

TEST(StartupStandardInput, StartsWithTheShippedPlugins) {
    sandbox box;
    child c = box.start_instance();
    ASSERT_TRUE(box.log_has("Startup time"));
    EXPECT_FALSE(box.log_has("Critical service missing"));
    EXPECT_EQ(box.stop_instance(c), 0);
}

TEST(StartupStandardInput, WithoutItStartUpEndsAsADamagedInstallation) {
    sandbox box(true, false);
    child c = box.start();
    EXPECT_EQ(c.exit_code(), 255);
    EXPECT_TRUE(box.log_has("Critical service missing: tag_processor_trailing"));
    EXPECT_FALSE(box.log_has("Startup time"));
}

} // namespace
