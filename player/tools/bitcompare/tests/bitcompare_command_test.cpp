/*
 * Checks the rules of the command that need no decoding: when the menu item shows, the message for
 * a self-comparison, when chapters are offered as whole files, and the limits of progress and
 * duration. Tracks are plain path and subsong values, so the paths need not exist. The chapters
 * and joined helpers build selections whose first half is one side of the comparison and whose
 * second half is the other.
 */
#include "player/tools/bitcompare/bitcompare_command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace bitcompare;

namespace {

// Subsongs start at 1, because subsong 0 is what the expectations below use for a whole file.
std::vector<playable_location> chapters(const char* path, uint32_t count) {
    std::vector<playable_location> out;
    for (uint32_t k = 1; k <= count; ++k)
        out.emplace_back(path, k);
    return out;
}

// Takes a by value, so the caller's list stays unchanged when b is appended.
std::vector<playable_location> joined(std::vector<playable_location> a,
                                      const std::vector<playable_location>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(BitcompareCommand, ShowsForAnEvenNonZeroSelectionOnly) {
    EXPECT_FALSE(bitcompare_item_shown(0, 3));
    EXPECT_FALSE(bitcompare_item_shown(0, 0));
    EXPECT_TRUE(bitcompare_item_shown(0, 2));
    // An even selection is not enough: command index 1 stays hidden.
    EXPECT_FALSE(bitcompare_item_shown(1, 2));
}

TEST(BitcompareCommand, SameTrackTwiceIsNamedOnce) {
    const playable_location x("/m/a.flac", 0);
    EXPECT_EQ(self_compare_message({x}, {x}), "You are trying to compare a file with itself:\n\"/m/a.flac\"");
    const playable_location y("/m/b.flac", 2);
    // Repeated tracks are listed once, in order of first appearance, and the index is left out for
    // subsong 0.
    EXPECT_EQ(self_compare_message({x, y, x}, {x, y, x}),
              "You are trying to compare files with themselves:\n\"/m/a.flac\"\n\"/m/b.flac\" / index: 2");
    EXPECT_EQ(self_compare_message({x}, {y}), "");
}

TEST(BitcompareCommand, ChaptersOfTwoFilesAskForWholeFiles) {
    const auto lists = detect_chapters(joined(chapters("/m/x.flac", 8), chapters("/m/y.flac", 8)));
    ASSERT_TRUE(lists);
    EXPECT_EQ(lists->a, (std::vector<playable_location>{{"/m/x.flac", 0}}));
    EXPECT_EQ(lists->b, (std::vector<playable_location>{{"/m/y.flac", 0}}));
}

// The last case has the same eight subsongs on both sides, but y starts 2, 1, so matching counts
// alone do not make a question.
TEST(BitcompareCommand, OtherSelectionsNeverAsk) {
    const std::vector<std::vector<playable_location>> cases = {
        {{"/m/x.flac", 0}, {"/m/y.flac", 0}},                      // two single-track files
        joined(chapters("/m/x.cue", 8), chapters("/m/y.cue", 8)),  // cue sheets
        joined(chapters("/m/x.MP4", 8), chapters("/m/y.mp4", 8)),  // MP4
        joined(chapters("/m/x.m4a", 8), chapters("/m/y.flac", 8)), // M4A on one side
        joined(chapters("/m/x.ogg", 8), chapters("/m/y.ogg", 8)),  // Ogg
        joined(chapters("/m/x.flac", 8), {{"/m/y.flac", 2},
                                          {"/m/y.flac", 1},
                                          {"/m/y.flac", 3},
                                          {"/m/y.flac", 4},
                                          {"/m/y.flac", 5},
                                          {"/m/y.flac", 6},
                                          {"/m/y.flac", 7},
                                          {"/m/y.flac", 8}}),
    };
    for (const auto& selection : cases)
        EXPECT_FALSE(detect_chapters(selection)) << selection[0].get_path();
}

TEST(BitcompareCommand, ProgressAndDuration) {
    EXPECT_EQ(bitcompare_progress_value(-0.1), 0u);
    // NaN compares false with every number, so it has its own check beside the negative fraction.
    EXPECT_EQ(bitcompare_progress_value(std::nan("")), 0u);
    // The scale has 5000 steps: 0.5 * 5000 = 2500.
    EXPECT_EQ(bitcompare_progress_value(0.5), 2500u);
    EXPECT_EQ(bitcompare_progress_value(1.0), 5000u);
    EXPECT_EQ(bitcompare_progress_value(7.0), 5000u);
    EXPECT_EQ(bitcompare_pair_duration(3.0, 4.5), 4.5);
    // The longer track counts, with 0 as the floor: the larger of -1 and -2 is still negative.
    EXPECT_EQ(bitcompare_pair_duration(-1.0, -2.0), 0.0);
}

} // namespace
