// The standard commands in the real program, run by name from a second start.
#include <gtest/gtest.h>

#include <string>

#include "player/core/tests/support/startup_test_support.h"

using namespace startup_test;

namespace {

TEST(StandardMenuProgram, NewPlaylistFromASecondStartLandsInTheFirstInstancesStore) {
    sandbox box;
    child instance = box.start_instance();
    child sender = box.start({"/command:New playlist"});
    EXPECT_EQ(sender.exit_code(), 0);
    // The store has written its index by the time the program has ended.
    EXPECT_EQ(box.stop_instance(instance), 0);
    const std::string index = read_file(box.profile() + "/playlists-v2.0/index.txt");
    EXPECT_NE(index.find(":New Playlist"), std::string::npos) << index << box.log();
}

} // namespace
