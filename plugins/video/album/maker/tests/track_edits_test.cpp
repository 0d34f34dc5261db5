// Corrections of a medium's tracks: a start that moves the later tracks and
// the previous length, lengths held inside the item, the time editor's
// cancel and commit, and titles that are blank or unchanged.
#include "plugins/video/album/maker/track_edits.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using namespace zu::album;

// Four tracks of 150 s from 0; the item is 700 s long.
release_db::Medium Four() {
    // The tracks start at 0, 150, 300 and 450. The last one ends at 600, which leaves 100 s free
    // before the item's end at 700.
    release_db::Medium medium;
    for (int i = 0; i < 4; ++i) {
        auto* t = medium.add_tracks();
        t->set_title("T" + std::to_string(i + 1));
        t->set_offset(i * 150);
        t->set_length(150);
    }
    return medium;
}

// Pairs of start and length, so that one comparison also shows tracks that should not have
// changed.
std::vector<std::pair<int, int>> Times(const release_db::Medium& medium) {
    std::vector<std::pair<int, int>> out;
    for (const auto& t : medium.tracks())
        out.push_back({t.offset(), t.length()});
    return out;
}

TEST(TrackEdits, AStartMovesTheLaterTracksAndThePreviousLength) {
    using T = std::vector<std::pair<int, int>>;
    auto medium = Four();
    // The change is +10: tracks 3 and 4 move to 310 and 460, and track 2 grows from 150 to 160.
    SetTrackStart(medium, 2, 310, 700); // track 3: 05:00 -> 05:10
    EXPECT_EQ(Times(medium), (T{{0, 150}, {150, 160}, {310, 150}, {460, 150}}));
    // Counted from the present 310, the change is -20, so 460 becomes 440 and 160 becomes 140.
    SetTrackStart(medium, 2, 290, 700); // 04:50
    EXPECT_EQ(Times(medium), (T{{0, 150}, {150, 140}, {290, 150}, {440, 150}}));

    // The previous track keeps at least a second; the start stays after it.
    auto short_one = Four();
    // Track 2 still starts at 150 but lasts 5 s. Moving track 3 from 300 to 151 is a change of
    // -149, and 5 - 149 is held at 1.
    short_one.mutable_tracks(1)->set_length(5);
    SetTrackStart(short_one, 2, 151, 700);
    EXPECT_EQ(short_one.tracks(2).offset(), 151);
    EXPECT_EQ(short_one.tracks(1).length(), 1);
    // The lowest start allowed is 150 + 1, so 0 becomes 151, which is where the track already is.
    SetTrackStart(short_one, 2, 0, 700);
    EXPECT_EQ(short_one.tracks(2).offset(), 151) << "never at or before the previous start";
    // With no track before it, the first start may run from 0 to 700 - 1.
    SetTrackStart(short_one, 0, 5000, 700);
    EXPECT_EQ(short_one.tracks(0).offset(), 699);
}

TEST(TrackEdits, LengthsStayInsideTheItem) {
    auto medium = Four();
    EXPECT_EQ(LengthRange(medium, 3, 700).max, 700 - 450);
    SetTrackLength(medium, 3, 400, 700);
    EXPECT_EQ(medium.tracks(3).length(), 250);
    // Track 2 runs from 150 to the next start at 300, so 500 is cut to 150.
    SetTrackLength(medium, 1, 500, 700);
    EXPECT_EQ(medium.tracks(1).length(), 150) << "up to the next start";
    SetTrackLength(medium, 1, 0, 700);
    EXPECT_EQ(medium.tracks(1).length(), 1);
    EXPECT_EQ(medium.tracks(2).offset(), 300) << "lengths move no start";
}

TEST(TrackEdits, EscapeAfterStepsRestoresEnterKeeps) {
    auto medium = Four();
    const auto before = Times(medium);
    {
        TimeEditSession edit(medium, 2, TimeEditSession::Field::start, 700);
        // A step takes the new value itself, not an increment: the start goes 300, 301, 302, and
        // track 4 follows from 450 to 452.
        edit.Step(301);
        edit.Step(302);
        EXPECT_EQ(medium.tracks(3).offset(), 452) << "each step applies at once";
        // Going back to 300 is a change of -2, which also returns track 4 to 450 and track 2's
        // length from 152 to 150.
        edit.Cancel();
    }
    EXPECT_EQ(Times(medium), before);
    {
        TimeEditSession edit(medium, 1, TimeEditSession::Field::length, 700);
        edit.Step(149);
        edit.Step(148);
        // The steps have already written 148 into the medium, so committing has nothing left to
        // do.
        edit.Commit();
    }
    EXPECT_EQ(medium.tracks(1).length(), 148);
}

TEST(TrackEdits, BlankOrUnchangedTitlesAreIgnored) {
    auto medium = Four();
    EXPECT_FALSE(SetTrackTitle(medium, 0, "   \t"));
    // The comparison is made after trimming, so blanks around the present title do not count as a
    // change.
    EXPECT_FALSE(SetTrackTitle(medium, 0, " T1 "));
    EXPECT_EQ(medium.tracks(0).title(), "T1");
    EXPECT_TRUE(SetTrackTitle(medium, 0, "  Dogs  "));
    EXPECT_EQ(medium.tracks(0).title(), "Dogs");
    EXPECT_FALSE(SetTrackTitle(medium, 9, "x"));
}

} // namespace
