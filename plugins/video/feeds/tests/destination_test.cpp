#include "plugins/video/feeds/destination.h"

#include <gtest/gtest.h>

#include "plugins/video/feeds/auto/tests/support/feed_env.h"

namespace {

using feed_test::Track;
using zu::feed::PlaceEntries;
using zu::feed::Placement;

zu::feed::Portion Portion(const std::string& prefix, int count) {
    zu::feed::Portion out;
    for (int i = 1; i <= count; ++i)
        out.handles.add_item(Track("/" + prefix + std::to_string(i)));
    return out;
}

std::vector<std::string> Names(const feed_test::FakePlaylists& playlists) {
    std::vector<std::string> out;
    for (const auto& l : playlists.lists)
        out.push_back(l.name);
    return out;
}

class FeedDestination : public feed_test::FeedTest {
protected:
    video_test::LogRecorder log;
};

TEST_F(FeedDestination, SpecificPlaylistIsFoundByFoldedNameUnlessLocked) {
    MakePlaylist("Straße");
    MakePlaylist("Cats");
    Placement request;
    request.destination.set_mode(pb::DESTINATION_SPECIFIC_PLAYLIST);
    EXPECT_EQ(PlaceEntries(request, "CATS", "", {Portion("a", 2)}), 1u);
    EXPECT_EQ(playlists->active, 1u);
    EXPECT_EQ(playlists->lists[1].undoBackups, 1);
    EXPECT_EQ(PlaceEntries(request, "STRASSE", "", {Portion("b", 1)}), 2u)
        << "simple case folding does not expand ß, so these names differ";
    EXPECT_TRUE(zu::feed::SamePlaylistName("ÉTÉ", "été"));
    EXPECT_TRUE(zu::feed::SamePlaylistName("ΣΊΣΥΦΟΣ", "σίσυφος"));
    EXPECT_FALSE(zu::feed::SamePlaylistName("Cats", "Cat"));

    playlists->lists[1].locked = true;
    Placement locked;
    locked.destination.set_mode(pb::DESTINATION_SPECIFIC_PLAYLIST);
    const auto made = PlaceEntries(locked, "Cats", "", {Portion("c", 1)});
    ASSERT_TRUE(made);
    EXPECT_EQ(Names(*playlists), (std::vector<std::string>{"Straße", "Cats", "STRASSE", "Cats"}));
    EXPECT_EQ(*made, 3u);
    EXPECT_EQ(locked.destination.mode(), pb::DESTINATION_NEW_PLAYLIST);
    EXPECT_EQ(playlists->lists[3].undoBackups, 0) << "a new playlist has nothing to undo";
    EXPECT_EQ(playlists->lists[1].items.size(), 2u);
}

TEST_F(FeedDestination, LockedActivePlaylistGivesANewActivePlaylistNamedAfterTheFeed) {
    MakePlaylist("Locked", {"/x"});
    playlists->lists[0].locked = true;
    playlists->active = 0;
    Placement request;
    const auto made = PlaceEntries(request, "", "cats", {Portion("a", 3)});
    ASSERT_EQ(made, 1u);
    EXPECT_EQ(playlists->lists[1].name, "cats");
    EXPECT_EQ(playlists->active, 1u);
    EXPECT_EQ(request.destination.mode(), pb::DESTINATION_NEW_PLAYLIST);
    EXPECT_EQ(playlists->Paths(0), (std::vector<std::string>{"/x"}));

    MakePlaylist("Open", {"/y"});
    playlists->active = 2;
    Placement active;
    EXPECT_EQ(PlaceEntries(active, "", "ignored", {Portion("b", 1)}), 2u);
    EXPECT_EQ(playlists->Paths(2), (std::vector<std::string>{"/y", "/b1"}));
    EXPECT_EQ(playlists->lists[2].undoBackups, 1);
}

TEST_F(FeedDestination, NewPlaylistsWithoutTitleTakeTheFirstFreeDefaultName) {
    Placement first;
    first.destination.set_mode(pb::DESTINATION_NEW_PLAYLIST);
    PlaceEntries(first, "", "", {Portion("a", 1)});
    Placement second = first;
    PlaceEntries(second, "", "", {Portion("b", 1)});
    EXPECT_EQ(Names(*playlists), (std::vector<std::string>{"New Playlist", "New Playlist (2)"}));
    EXPECT_EQ(playlists->active, 1u);
}

TEST_F(FeedDestination, PortionsGoInFrontInFeedOrderOrAtTheEndAfterAnOptionalWipe) {
    const std::size_t p = MakePlaylist("P", {"/old1", "/old2"});
    Placement front;
    front.playlistId = *zu::feed::GetPlaylistId(p);
    front.destination.set_insert_in_front(true);
    PlaceEntries(front, "", "", {Portion("a", 50), Portion("b", 20)});
    const auto paths = playlists->Paths(p);
    ASSERT_EQ(paths.size(), 72u);
    EXPECT_EQ(paths[0], "/a1");
    EXPECT_EQ(paths[49], "/a50");
    EXPECT_EQ(paths[50], "/b1");
    EXPECT_EQ(paths[69], "/b20");
    EXPECT_EQ(paths[70], "/old1");

    Placement wipe;
    wipe.playlistId = front.playlistId;
    wipe.destination.set_wipe_before_add(true);
    PlaceEntries(wipe, "", "", {Portion("c", 2), Portion("d", 1)});
    EXPECT_EQ(playlists->Paths(p), (std::vector<std::string>{"/c1", "/c2", "/d1"}));
}

TEST_F(FeedDestination, UnknownIdInsertsNothing) {
    Placement request;
    request.playlistId = 987654;
    EXPECT_FALSE(PlaceEntries(request, "", "", {Portion("a", 1)}));
    EXPECT_EQ(log.count("could not find destination playlist"), 1);
    EXPECT_TRUE(playlists->lists.empty());
}

TEST_F(FeedDestination, ReplaceFindsTheFeedEntryAfterTheUserMovedIt) {
    const std::size_t p = MakePlaylist("P", {"/0", "/1", "/2", "/3", "zu+search://deridod.test?q=x", "/5"});
    Placement request;
    request.playlistId = *zu::feed::GetPlaylistId(p);
    request.replace = true;
    request.position = 4;
    request.replaced = playlists->lists[p].items[4];
    // The user moves the entry from 4 to 0 while the job runs.
    const std::size_t order[] = {4, 0, 1, 2, 3, 5};
    playlists->playlist_reorder_items(p, order, 6);
    std::shared_ptr<int32_t> token = std::make_shared<int32_t>(1);
    request.playToken = token;
    PlaceEntries(request, "", "", {Portion("r", 2)});
    EXPECT_EQ(playlists->Paths(p), (std::vector<std::string>{"/r1", "/r2", "/0", "/1", "/2", "/3", "/5"}));
    ASSERT_EQ(playlists->executed.size(), 1u);
    EXPECT_EQ(playlists->executed[0], std::make_pair(p, std::size_t(0)));
}

TEST_F(FeedDestination, ReplaceOfARemovedEntryInsertsWithoutRemovingAndPlaysNothingWithoutToken) {
    const std::size_t p = MakePlaylist("P", {"/0", "/1", "zu+search://deridod.test?q=x", "/3"});
    Placement request;
    request.playlistId = *zu::feed::GetPlaylistId(p);
    request.replace = true;
    request.position = 2;
    request.replaced = playlists->lists[p].items[2];
    playlists->RemovePath(p, "zu+search://deridod.test?q=x");
    PlaceEntries(request, "", "", {Portion("r", 1)});
    EXPECT_EQ(playlists->Paths(p), (std::vector<std::string>{"/0", "/1", "/r1", "/3"}));
    EXPECT_TRUE(playlists->executed.empty());
}

} // namespace
