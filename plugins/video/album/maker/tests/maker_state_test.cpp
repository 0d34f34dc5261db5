// The album maker's kept search and list layout: written on closing after a
// search or a restore, taken back only for its own item, left alone by a
// run on another item, and column widths carried across screen densities.
#include "plugins/video/album/maker/maker_state.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "plugins/video/feeds/settings/page_settings.h"
#include "plugins/video/tests/support/video_test_env.h"

namespace {

using zu::album::MakerState;

// The directory is a member, so a test's MakerState objects share the same two files; making a
// second one stands for opening the maker again.
class MakerStateTest : public ::testing::Test {
protected:
    void SetUp() override { video_test::core(); }
    // The last item is a setting outside the test directory. Without the reset, one test's item
    // could match in the next.
    void TearDown() override { page_settings::album_maker_last_item.reset(); }
    MakerState Maker() { return MakerState(dir / "make_album_data.2.bin", dir / "make_album_state.bin"); }
    // Adds one release with one medium and one track at 10 s, the shape the tests read back
    // through releases(0).media(0).tracks(0).
    static void Edit(MakerState& maker, const std::string& title) {
        auto* release = maker.result().add_releases();
        release->set_id("4e5d8b58-0f1c-4b8e-9f4a-2f9d7b1f0c11");
        auto* track = release->add_media()->add_tracks();
        track->set_title(title);
        track->set_offset(10);
    }
    video_test::TestDir dir;
};

TEST_F(MakerStateTest, ClosingAfterASearchKeepsItForThatItemOnly) {
    const std::string a = "zu+https://h.test/watch?v=a", b = "zu+https://h.test/watch?v=b";
    {
        // The block ends this maker before the next one reads, so what Restore finds later must
        // have come through the files and the setting, not from memory.
        MakerState maker = Maker();
        // Nothing has been stored yet, so there is nothing to take back.
        EXPECT_FALSE(maker.Restore(a));
        maker.BeginSearch(a, "\"Blue Hour\"", "Animals", "");
        Edit(maker, "Dogs (edited)");
        lvctrl::State state;
        state.add_selected(0);
        state.set_scroll(40);
        state.set_focused(0);
        // Close reports true because a search was begun; the edit made after BeginSearch has to be
        // in what it keeps.
        EXPECT_TRUE(maker.Close(state));
    }
    {
        MakerState maker = Maker();
        ASSERT_TRUE(maker.Restore(a));
        EXPECT_EQ(maker.result().artist(), "\"Blue Hour\"");
        EXPECT_EQ(maker.result().releases(0).media(0).tracks(0).title(), "Dogs (edited)");
        EXPECT_EQ(maker.result().releases_view().scroll(), 40);
    }
    // The file parses, but it was made for a: b starts empty.
    MakerState other = Maker();
    EXPECT_FALSE(other.Restore(b));
    EXPECT_EQ(other.result().releases_size(), 0);
}

TEST_F(MakerStateTest, ARunOnAnotherItemWithoutASearchLeavesTheKeptOneAlone) {
    const std::string a = "zu+https://h.test/watch?v=a", b = "zu+https://h.test/watch?v=b";
    {
        MakerState maker = Maker();
        maker.BeginSearch(a, "x", "y", "");
        Edit(maker, "kept");
        ASSERT_TRUE(maker.Close({}));
    }
    {
        // This maker neither searched nor restored anything, so Close must report false. Writing
        // its empty result here would destroy what was kept for a.
        MakerState maker = Maker();
        EXPECT_FALSE(maker.Restore(b));
        EXPECT_FALSE(maker.Close({}));
    }
    MakerState maker = Maker();
    ASSERT_TRUE(maker.Restore(a));
    EXPECT_EQ(maker.result().releases(0).media(0).tracks(0).title(), "kept");
}

TEST_F(MakerStateTest, RandomBytesAreNoStoredSearch) {
    // The stored item matches the one asked for, so the refusal below has to come from the bytes
    // and not from a different item.
    page_settings::album_maker_last_item.set("zu+https://h.test/watch?v=a");
    // Binary mode and an explicit length put the bytes in the file just as given. The temporary
    // stream closes at the end of the statement, before Restore reads.
    std::ofstream(dir / "make_album_data.2.bin", std::ios::binary)
        << std::string("\xFF\xFF\xFF\x0F\x08garbage", 12);
    MakerState maker = Maker();
    EXPECT_FALSE(maker.Restore("zu+https://h.test/watch?v=a"));
    EXPECT_EQ(maker.result().releases_size(), 0);
}

TEST_F(MakerStateTest, ColumnWidthsFollowTheScreensDensityAndResetGivesTheDefaults) {
    MakerState maker = Maker();
    auto columns = MakerState::DefaultColumns();
    columns[0].width = 100;
    ASSERT_TRUE(maker.StoreColumns(columns, 96));
    EXPECT_EQ(maker.Columns(96)[0].width, 100);
    // Stored as 100 at 96 dpi, the width grows with the density: 100 * 144 / 96 = 150, and 100 *
    // 120 / 96 = 125 below.
    EXPECT_EQ(maker.Columns(144)[0].width, 150);
    EXPECT_EQ(maker.Columns(120)[0].width, 125);
    // A width in dialog units is not scaled.
    EXPECT_EQ(maker.Columns(144)[3].width, MakerState::DefaultColumns()[3].width);

    // The layout file is overwritten under the same maker. The defaults can come back only if
    // Columns looks at the file again instead of at the widths stored a moment ago.
    std::ofstream(dir / "make_album_state.bin", std::ios::binary) << "\x01\x02\x03";
    const auto defaults = MakerState::DefaultColumns();
    const auto read = maker.Columns(96);
    // The sizes must agree before the loop, which indexes both lists.
    ASSERT_EQ(read.size(), defaults.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].width, defaults[i].width) << i;
        EXPECT_EQ(read[i].shown, defaults[i].shown) << i;
    }
}

} // namespace
