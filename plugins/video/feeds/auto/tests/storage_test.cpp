#include "plugins/video/feeds/auto/storage.h"

#include <memory>

#include <gtest/gtest.h>

#include "plugins/video/feeds/auto/playlist_update.h"
#include "plugins/video/feeds/auto/tests/support/feed_env.h"

namespace {

using auto_feed::GetStorage;
using auto_feed::Info;
using auto_feed::ModifyStorage;
using auto_feed::Storage;
using feed_test::Clock;

const std::string kPl1 = "zu+playlist://deridod.test?list=PL1";
const std::string kPl2 = "zu+playlist://deridod.test?list=PL2";

// The field numbers a serialized entry holds, in order.
std::vector<int> FieldNumbers(const std::string& bytes) {
    std::vector<int> out;
    std::size_t i = 0;
    auto varint = [&] {
        uint64_t v = 0;
        for (int shift = 0; i < bytes.size(); shift += 7) {
            const auto b = static_cast<unsigned char>(bytes[i++]);
            v |= uint64_t(b & 0x7F) << shift;
            if (!(b & 0x80)) break;
        }
        return v;
    };
    while (i < bytes.size()) {
        const uint64_t tag = varint();
        out.push_back(int(tag >> 3));
        if ((tag & 7) == 0)
            varint();
        else
            i += varint();
    }
    return out;
}

class AutoFeedStorage : public feed_test::FeedTest {
protected:
    void SetUp() override {
        FeedTest::SetUp();
        callback = std::make_unique<auto_feed::PlaylistUpdateCallback>();
    }
    void TearDown() override {
        callback.reset();
        FeedTest::TearDown();
    }
    std::unique_ptr<auto_feed::PlaylistUpdateCallback> callback;
    video_test::LogRecorder log;
};

TEST_F(AutoFeedStorage, TwoItemsOfOneSitePlaylistGiveOneNewEntry) {
    const std::size_t p = MakePlaylist("Feed", {"/a.mp4", kPl1 + "#Cats", kPl1 + "#Cats again"});
    const auto storage = GetStorage(p);
    ASSERT_TRUE(storage);
    ASSERT_EQ(storage->info_size(), 1);
    const Info& info = storage->info(0);
    EXPECT_EQ(info.url(), kPl1);
    EXPECT_EQ(info.title(), "Cats");
    EXPECT_EQ(info.interval(), 3600);
    EXPECT_FALSE(info.has_enabled());
    EXPECT_FALSE(info.has_next_run());
    EXPECT_EQ(FieldNumbers(info.SerializeAsString()), (std::vector<int>{2, 4, 7}));
    EXPECT_EQ(log.count("auto-updated playlists: added unlisted feed " + kPl1 + " to playlist #" +
                        std::to_string(p)),
              1);
}

TEST_F(AutoFeedStorage, PlainItemsMakeNoStorage) {
    const std::size_t p = MakePlaylist("Plain", {"/a.mp4", "zu+search://deridod.test?q=x"});
    EXPECT_FALSE(HasProperty(p));
}

TEST_F(AutoFeedStorage, RemovingFeedItemsRemovesTheirEntriesAndTheLastRemovesTheProperty) {
    const std::size_t p = MakePlaylist("Feed", {kPl1 + "#One", "/a.mp4", kPl2 + "#Two"});
    ASSERT_EQ(GetStorage(p)->info_size(), 2);
    playlists->RemovePath(p, kPl1 + "#One");
    auto storage = GetStorage(p);
    ASSERT_TRUE(storage);
    ASSERT_EQ(storage->info_size(), 1);
    EXPECT_EQ(storage->info(0).url(), kPl2);
    EXPECT_EQ(log.count("removed dead feed " + kPl1 + " from playlist #"), 1);
    playlists->RemovePath(p, "/a.mp4");
    EXPECT_EQ(GetStorage(p)->info_size(), 1);
    playlists->RemovePath(p, kPl2 + "#Two");
    EXPECT_FALSE(HasProperty(p));
}

TEST_F(AutoFeedStorage, GarbagePropertyIsLoggedAtEveryReadAndReplacedByTheNextFeedItem) {
    MakePlaylist("a");
    MakePlaylist("b");
    MakePlaylist("c");
    const std::size_t p = MakePlaylist("d", {"/a.mp4"});
    ASSERT_EQ(p, 3u);
    playlists->lists[p].properties[auto_feed::kStorageProperty] = std::string("\xff\xff\xff", 3);
    EXPECT_FALSE(GetStorage(p));
    EXPECT_FALSE(GetStorage(p));
    EXPECT_EQ(log.count("auto-updated playlists: could not parse playlist property of playlist 3"), 2);
    EXPECT_TRUE(HasProperty(p));
    playlists->Add(p, {kPl1 + "#One"});
    const auto storage = GetStorage(p);
    ASSERT_TRUE(storage);
    ASSERT_EQ(storage->info_size(), 1);
    EXPECT_EQ(storage->info(0).url(), kPl1);
}

TEST_F(AutoFeedStorage, RandomBytesNeverCrashAndEndInALogLineOrAStorage) {
    const std::size_t p = MakePlaylist("x", {"/a.mp4"});
    uint32_t seed = 12345;
    for (int round = 0; round < 500; ++round) {
        std::string bytes(1 + round % 40, '\0');
        for (char& c : bytes)
            c = char((seed = seed * 1103515245 + 12345) >> 16);
        playlists->lists[p].properties[auto_feed::kStorageProperty] = bytes;
        const uint64_t before = log.count("could not parse playlist property");
        const auto storage = GetStorage(p);
        EXPECT_TRUE(storage.has_value() || log.count("could not parse playlist property") == int(before) + 1);
    }
}

TEST_F(AutoFeedStorage, ModifyAcceptsReorderedFeedsAndRefusesOtherSizesOrFeeds) {
    const std::size_t p = MakePlaylist("Feed", {kPl1 + "#One", kPl2 + "#Two"});
    Storage reordered = *GetStorage(p);
    reordered.mutable_info()->SwapElements(0, 1);
    EXPECT_TRUE(ModifyStorage(p, reordered));
    EXPECT_EQ(GetStorage(p)->info(0).url(), kPl2);

    Storage bigger = *GetStorage(p);
    bigger.add_info()->set_url("zu+playlist://deridod.test?list=PL3");
    EXPECT_FALSE(ModifyStorage(p, bigger));
    EXPECT_EQ(
        log.count("could not modify storage: original and modified storages have different sizes (2!=3)"), 1);

    Storage other = *GetStorage(p);
    other.mutable_info(1)->set_url("zu+playlist://deridod.test?list=PL9");
    EXPECT_FALSE(ModifyStorage(p, other));
    EXPECT_EQ(log.count("could not modify storage: original storage does not have feed "
                        "zu+playlist://deridod.test?list=PL9"),
              1);
    EXPECT_EQ(GetStorage(p)->info(0).url(), kPl2);

    const std::size_t none = MakePlaylist("None");
    Storage empty;
    EXPECT_FALSE(ModifyStorage(none, empty));
    EXPECT_EQ(log.count("could not get storage for playlist with id=" + std::to_string(none)), 1);
}

TEST_F(AutoFeedStorage, ModifySchedulesEnabledFeedsAndClearsDisabledFutureTimes) {
    const int64_t now = Clock();
    const struct {
        bool enabled;
        int64_t next_run;
        int64_t expected;
    } cases[] = {
        {true, 0, now + 5},           // enabled, unscheduled: due in five seconds
        {true, now - 100, now - 100}, // overdue stays, so it is due at once
        {false, now + 3600, 0},       // disabling clears a future time
        {false, -1, -1},              // a running update keeps its mark
        {false, now - 10, now - 10},  // a passed time stays
        {false, now, now},
    };
    const std::size_t p = MakePlaylist("Feed", {kPl1 + "#One"});
    for (const auto& c : cases) {
        Storage s = *GetStorage(p);
        s.mutable_info(0)->set_enabled(c.enabled);
        s.mutable_info(0)->set_next_run(c.next_run);
        ASSERT_TRUE(ModifyStorage(p, s));
        EXPECT_EQ(GetStorage(p)->info(0).next_run(), c.expected) << c.enabled << " " << c.next_run - now;
        EXPECT_EQ(s.info(0).next_run(), c.expected);
    }
}

TEST_F(AutoFeedStorage, ListingSkipsPlaylistsWithoutIdOrReadableStorage) {
    const std::size_t a = MakePlaylist("A", {kPl1 + "#One"});
    MakePlaylist("B", {"/a.mp4"});
    const std::size_t c = playlists->create_playlist("C", SIZE_MAX, SIZE_MAX); // no id
    playlists->Add(c, {kPl2 + "#Two"});
    const std::size_t d = MakePlaylist("D", {kPl2 + "#Two"});
    playlists->lists[d].properties[auto_feed::kStorageProperty] = "\xff";
    const auto listed = auto_feed::Manager::get()->ListStorages();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, *zu::feed::GetPlaylistId(a));
    EXPECT_EQ(listed[0].name, "A");
    EXPECT_EQ(listed[0].storage.info(0).url(), kPl1);
}

TEST_F(AutoFeedStorage, StartUpPassReschedulesEnabledFeedsAndClearsDisabledOnes) {
    const int64_t now = Clock();
    const std::size_t p = MakePlaylist("Feed", {kPl1 + "#One", kPl2 + "#Two"});
    Storage s = *GetStorage(p);
    s.mutable_info(0)->set_enabled(true);
    s.mutable_info(0)->set_next_run(-1); // cut off by the last exit
    s.mutable_info(1)->set_next_run(now + 500);
    auto_feed::WriteStorage(p, s);
    std::vector<uint32_t> bounds;
    auto_feed::SanitizeAll(now, [&](uint32_t bound) {
        bounds.push_back(bound);
        return 59u;
    });
    const auto after = GetStorage(p);
    EXPECT_EQ(after->info(0).next_run(), now + 10 + 59);
    EXPECT_EQ(after->info(1).next_run(), 0);
    EXPECT_EQ(bounds, std::vector<uint32_t>{60});
    auto_feed::SanitizeAll(now, [](uint32_t) { return 0u; });
    EXPECT_EQ(GetStorage(p)->info(0).next_run(), now + 69) << "a future time is kept";
}

TEST_F(AutoFeedStorage, StartUpPassBringsStoragesInLineWithTheItems) {
    callback.reset(); // items changed while the plug-in was not listening
    const std::size_t p = MakePlaylist("Feed", {kPl1 + "#Renamed"});
    Storage stale;
    Info* gone = stale.add_info();
    gone->set_url(kPl2);
    gone->set_interval(3600);
    Info* kept = stale.add_info();
    kept->set_url(kPl1);
    kept->set_title("Old");
    auto_feed::WriteStorage(p, stale);
    const std::size_t orphan = MakePlaylist("Orphan", {"/a.mp4"});
    auto_feed::WriteStorage(orphan, stale);
    auto_feed::SanitizeAll(Clock(), [](uint32_t) { return 0u; });
    const auto storage = GetStorage(p);
    ASSERT_EQ(storage->info_size(), 1);
    EXPECT_EQ(storage->info(0).url(), kPl1);
    EXPECT_EQ(storage->info(0).title(), "Renamed");
    EXPECT_FALSE(HasProperty(orphan));
}

TEST_F(AutoFeedStorage, PlaylistIdsAreGivenInOrderAndFollowTheirPlaylist) {
    const std::size_t a = playlists->create_playlist("A", SIZE_MAX, SIZE_MAX);
    const std::size_t b = playlists->create_playlist("B", SIZE_MAX, SIZE_MAX);
    EXPECT_FALSE(zu::feed::GetPlaylistId(a));
    // The start-up pass numbers the playlists it finds in index order.
    zu::feed::AssignPlaylistId(a);
    zu::feed::AssignPlaylistId(b);
    const int32_t idA = *zu::feed::GetPlaylistId(a);
    const int32_t idB = *zu::feed::GetPlaylistId(b);
    EXPECT_EQ(idB, idA + 1);
    const std::size_t c = MakePlaylist("C");
    EXPECT_EQ(*zu::feed::GetPlaylistId(c), idB + 1);
    const std::size_t order[] = {2, 0, 1};
    playlists->reorder_playlists(order, 3);
    EXPECT_EQ(zu::feed::FindPlaylistById(idA), 1u);
    EXPECT_EQ(zu::feed::FindPlaylistById(idB + 1), 0u);
    zcl::bit_array_one first(0);
    playlists->remove_playlists(first);
    EXPECT_FALSE(zu::feed::FindPlaylistById(idB + 1));
    EXPECT_EQ(zu::feed::FindPlaylistById(idB), 1u);
}

TEST_F(AutoFeedStorage, StartUpStageSixtyNumbersThePlaylistsLoadedBeforeIt) {
    for (const char* name : {"A", "B", "C"}) playlists->create_playlist(name, SIZE_MAX, SIZE_MAX);
    video_test::run_stage(60);
    const auto a = zu::feed::GetPlaylistId(0), b = zu::feed::GetPlaylistId(1), c = zu::feed::GetPlaylistId(2);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(*b, *a + 1);
    EXPECT_EQ(*c, *a + 2);
    const std::size_t d = MakePlaylist("D");
    EXPECT_EQ(zu::feed::GetPlaylistId(d), *c + 1) << "ids are never given twice";
}

} // namespace
