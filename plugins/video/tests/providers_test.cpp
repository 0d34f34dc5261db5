// The data providers: option bags, notification nodes, the factory, local,
// temporary and feed providers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "plugins/video/inet/ctx.h"
#include "plugins/video/inet/feed_provider.h"
#include "plugins/video/inet/file_provider.h"
#include "plugins/video/inet/notify_node.h"
#include "plugins/video/inet/provider_factory.h"
#include "plugins/video/tests/support/video_test_env.h"

using namespace data::provider;

TEST(Providers, Builds) {
    video_test::core();
    auto p = TheFactory().Open("tmp://x", nullptr, nullptr);
    EXPECT_TRUE(p);
}
