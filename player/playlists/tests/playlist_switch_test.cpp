#include "player/playlists/tests/playlist_test_support.h"

#include "foundation/zcl/stringLite.h"
#include "player/core/startup/command_line.h"

using namespace playlist_test;

namespace {

using PlaylistSwitch = fixture;

std::string name_of(playlist_manager_impl& m, std::size_t index) {
    zcl::stringLite text;
    m.playlist_get_name(index, text);
    return text.c_str();
}

TEST_F(PlaylistSwitch, ActivatesTheFirstPlaylistOfTheName) {
    make({{"a", {}}, {"rock", {}}, {"Rock", {}}});
    EXPECT_TRUE(tlyn_core::handle_playlist_switch("/playlist:ROCK"));
    EXPECT_EQ(manager->get_active_playlist(), 1u);
    EXPECT_EQ(manager->get_playing_playlist(), 1u);
    EXPECT_EQ(manager->get_playlist_count(), 3u);
}

TEST_F(PlaylistSwitch, MakesAMissingPlaylistAtTheEnd) {
    make({{"a", {}}, {"rock", {}}});
    EXPECT_TRUE(tlyn_core::handle_playlist_switch("/PLAYLIST:new"));
    ASSERT_EQ(manager->get_playlist_count(), 3u);
    EXPECT_EQ(name_of(*manager, 2), "new");
    EXPECT_EQ(manager->get_active_playlist(), 2u);
    EXPECT_EQ(manager->get_playing_playlist(), 2u);
}

TEST_F(PlaylistSwitch, AFailedCreationChangesNothing) {
    make({{"a", {}}, {"rock", {}}});
    manager->set_active_playlist(1);
    manager->set_playing_playlist(0);
    core.shutting_down = true;
    EXPECT_TRUE(tlyn_core::handle_playlist_switch("/playlist:new"));
    core.shutting_down = false;
    EXPECT_EQ(manager->get_playlist_count(), 2u);
    EXPECT_EQ(manager->get_active_playlist(), 1u);
    EXPECT_EQ(manager->get_playing_playlist(), 0u);
}

TEST_F(PlaylistSwitch, LeavesOtherTokensAlone) {
    make({{"a", {}}});
    for (const char* token : {"/playlist", "/playlists:x", "/play", "/playlist_command:x"})
        EXPECT_FALSE(tlyn_core::handle_playlist_switch(token)) << token;
    EXPECT_EQ(manager->get_playlist_count(), 1u);
}

} // namespace
