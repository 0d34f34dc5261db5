// Where the album maker's tracks go, on the player's playlist manager: after
// the item's first entry in the active playlist and selected alone, at the
// end with the selection kept when the item is not there, and into a new
// playlist of the first free default name when none is active.
#include <gtest/gtest.h>

#include "player/playlists/tests/playlist_test_support.h"
#include "plugins/video/album/maker/apply_cuesheet.h"
#include "sdk/playlist/playlist_helpers.h"

using namespace playlist_test;

namespace {

class AlbumPlacement : public fixture {
protected:
    AlbumPlacement() { services_available = true; }

    static metadb_handle_list_t Tracks() {
        metadb_handle_list_t out;
        out.add_item(track("t1"));
        out.add_item(track("t2"));
        return out;
    }
    std::string Selection(std::size_t playlist) {
        std::string out;
        for (std::size_t k = 0; k < manager->playlist_get_item_count(playlist); ++k)
            out += playlist_helpers::is_entry_selected(*manager, playlist, k) ? '1' : '0';
        return out;
    }
    void Select(std::size_t playlist, std::size_t item) {
        manager->playlist_set_selection(playlist, zcl::bit_array_one(item), zcl::bit_array_true());
    }
};

TEST_F(AlbumPlacement, TracksFollowTheItemsFirstEntryAndAloneAreSelected) {
    make({{"Default", {"a", "item", "b", "item"}}});
    manager->set_active_playlist(0);
    Select(0, 0);
    ASSERT_TRUE(zu::album::PlaceAlbumTracks(*manager, track("item"), Tracks()));
    EXPECT_EQ(items(0), (std::vector<std::string>{"a", "item", "t1", "t2", "b", "item"}));
    EXPECT_EQ(Selection(0), "001100");
    EXPECT_TRUE(manager->playlist_is_undo_available(0));
}

TEST_F(AlbumPlacement, WithoutTheItemTheTracksAreAppendedAndTheSelectionStays) {
    make({{"Other", {"x"}}, {"Default", {"a", "b"}}});
    manager->set_active_playlist(1);
    Select(1, 0);
    ASSERT_TRUE(zu::album::PlaceAlbumTracks(*manager, track("item"), Tracks()));
    EXPECT_EQ(items(1), (std::vector<std::string>{"a", "b", "t1", "t2"}));
    EXPECT_EQ(Selection(1), "1011");
    EXPECT_EQ(items(0), (std::vector<std::string>{"x"}));
}

TEST_F(AlbumPlacement, WithNoActivePlaylistANewOneTakesTheFirstFreeName) {
    make({{"New Playlist", {"item"}}});
    manager->set_active_playlist(SIZE_MAX);
    ASSERT_EQ(manager->get_active_playlist(), SIZE_MAX);
    ASSERT_TRUE(zu::album::PlaceAlbumTracks(*manager, track("item"), Tracks()));
    ASSERT_EQ(manager->get_playlist_count(), 2u);
    zcl::stringLite name;
    manager->playlist_get_name(1, name);
    EXPECT_STREQ(name.c_str(), "New Playlist (2)");
    EXPECT_EQ(items(1), (std::vector<std::string>{"t1", "t2"}));
    EXPECT_EQ(items(0), (std::vector<std::string>{"item"}));
}

} // namespace
