// The program itself keeps its playlists across a restart: started twice in
// a sandbox with "/playlist:" switches, checked from its profile's files.
#include <gtest/gtest.h>

#include <sstream>

#include "player/core/tests/support/startup_test_support.h"

using namespace startup_test;

namespace {

// The lines of index.txt after the byte-order mark, without CR LF.
std::vector<std::string> index_lines(const sandbox& box) {
    const std::string text = read_file(box.profile() + "/playlists-v2.0/index.txt");
    std::vector<std::string> lines;
    if (text.rfind("\xEF\xBB\xBF", 0) != 0) return lines;
    std::istringstream in(text.substr(3));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.substr(0, line.size() - (line.empty() || line.back() != '\r' ? 0 : 1)));
    return lines;
}

TEST(PlaylistStoreProgram, PlaylistsSurviveARestart) {
    sandbox box;
    child first = box.start_instance({"/playlist:Rock"});
    ASSERT_EQ(box.stop_instance(first), 0) << first.output();
    const std::vector<std::string> written = index_lines(box);
    ASSERT_EQ(written.size(), 2u) << first.output();
    EXPECT_EQ(written[0].substr(36), ":Default");
    EXPECT_EQ(written[1].substr(36), ":Rock");

    // The second start finds "rock" among the stored playlists instead of
    // making another.
    child second = box.start_instance({"/playlist:rock"});
    ASSERT_EQ(box.stop_instance(second), 0) << second.output();
    EXPECT_EQ(index_lines(box), written);
}

} // namespace
