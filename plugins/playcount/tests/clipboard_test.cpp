// The statistics clipboard through the window layer's clipboard in a
// headless session: the block's bytes, the confirmation and what a paste
// writes, and the damaged or missing blocks that only beep.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/exchange/clipboard.h"
#include "platform/ui/testing/driver.h"
#include "plugins/playcount/stats_clipboard.h"
#include "plugins/playcount/stats_keys.h"
#include "plugins/playcount/tests/support/playcount_test_env.h"
#include "plugins/playcount/tests/support/scripted_boxes.h"

namespace {

using playcount::rating_none;
using playcount::t_playback_stats;
using playcount_test::describe;
using playcount_test::rec;

// Gives each test a headless window driver, a statistics environment and a message box service
// that replies from a script and records what it was asked. Members are built in the order
// declared and destroyed in reverse, so driver outlives env and boxes.
class StatsClipboard : public ::testing::Test {
protected:
    void SetUp() override {
        env.core->add(popup_message_v3::class_guid, boxes.get_ptr());
        env.add_config_store();
        env.register_index();
        // The beep counter is not part of the fixture, so beeps from an earlier test would
        // otherwise be counted in this one.
        ui::detail::reset_beeps();
    }
    metadb_handle_list_t tracks(std::initializer_list<metadb_handle_ptr> list) {
        metadb_handle_list_t out;
        for (const metadb_handle_ptr& h : list)
            out.add_item(h);
        return out;
    }
    // An empty result means the format is not on the clipboard at all. A copied empty selection is
    // different: it gives four zero bytes.
    std::vector<uint8_t> held_block() {
        for (const ui::clipboard_format& f : ui::clipboard_contents())
            if (f.name == playcount::clipboard_stats_format_name) return f.bytes;
        return {};
    }
    // A failed ASSERT leaves only this helper, not the test that called it; the test would go on
    // with whatever the clipboard held before.
    void hold(const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(ui::replace_clipboard_contents({{0, playcount::clipboard_stats_format_name, bytes}}));
    }
    // Stores r for a new track, so that a test can tell whether a paste changed it or left it
    // alone.
    metadb_handle_ptr titled(const std::string& title, const t_playback_stats& r) {
        metadb_handle_ptr h = env.track(title.c_str());
        env.put(h, r);
        return h;
    }

    ui::test::Driver driver;
    playcount_test::statistics_env env;
    service_ptr_t<playcount_test::scripted_boxes> boxes =
        new service_impl_t<playcount_test::scripted_boxes>();
};

TEST_F(StatsClipboard, CopyWritesTheBlockBesideTheTextOnTheClipboard) {
    ASSERT_TRUE(ui::OpenClipboard(nullptr));
    ui::EmptyClipboard();
    ui::set_clipboard_text("kept");
    ui::CloseClipboard();

    metadb_handle_ptr a = titled("A", rec(7, 100, 200, 50, 234));
    metadb_handle_ptr b = env.track("B");
    metadb_handle_ptr c = env.bare_track();
    // Three kinds of track: one with a record, one without, and one made by bare_track. None is
    // skipped, so positions in the block match positions in the selection.
    playcount::copyStatsToClipboard(tracks({a, b, c}));
    const std::vector<uint8_t> block = held_block();
    // A 4-byte count and three records of 36 bytes each, four 8-byte numbers and a 4-byte rating:
    // 4 + 3 * 36 = 112. The first record's fields therefore start at 4, 12, 20, 28 and 36. The
    // values are all below 256, so the lowest byte, which comes first, shows each one whole.
    ASSERT_EQ(block.size(), 112u);
    EXPECT_EQ(block[0], 3);
    EXPECT_EQ(block[4], 7);
    EXPECT_EQ(block[12], 100);
    EXPECT_EQ(block[20], 200);
    EXPECT_EQ(block[28], 50);
    EXPECT_EQ(block[36], 234);
    const std::vector<t_playback_stats> back = playcount::stats_from_block(block.data(), block.size());
    // Tracks without statistics are written as zeros with the number for not rated, 4294967295.
    EXPECT_EQ(describe(back[1]), "0 0 0 0 4294967295");
    EXPECT_EQ(describe(back[2]), "0 0 0 0 4294967295");
    ASSERT_TRUE(ui::OpenClipboard(nullptr));
    // Copying adds its format and leaves the text that was already there.
    EXPECT_EQ(ui::get_clipboard_text().value_or(""), "kept");
    ui::CloseClipboard();

    // An empty selection still replaces the block, with a count of 0 and no records.
    playcount::copyStatsToClipboard({});
    EXPECT_EQ(held_block(), std::vector<uint8_t>(4, 0));
}

TEST_F(StatsClipboard, PasteAsksFirstAndGivesEachTrackItsRecord) {
    const std::vector<t_playback_stats> records = {rec(1, 0, 0, 0, rating_none), rec(2, 10, 20, 30, 234),
                                                   rec(3, 0, 0, 0, 30)};
    hold(playcount::stats_block(records));
    metadb_handle_ptr x = titled("First", rec(9, 9, 9, 9, 63));
    metadb_handle_ptr y = env.track("Second");
    metadb_handle_ptr z = env.track("Third");

    // On Cancel the box has been shown but the paste returns false and the old record stays.
    boxes->answers = {popup_message_v3::buttonCancel};
    EXPECT_FALSE(playcount::pasteStatsFromClipboard(tracks({x, y, z})));
    EXPECT_EQ(describe(playcount::stats_for_handle(*x)), "9 9 9 9 63");
    ASSERT_EQ(boxes->boxes.size(), 1u);
    const std::string& text = boxes->boxes[0].message;
    EXPECT_EQ(boxes->boxes[0].buttons, popup_message_v3::buttonOK | popup_message_v3::buttonCancel);
    EXPECT_EQ(boxes->boxes[0].title, "Playback Statistics");
    EXPECT_NE(text.find("Item: First\nPlayed 1 times, first: N/A, last: N/A, added: N/A, rating: N/A\n\n"),
              std::string::npos)
        << text;
    // Only the second record, rated 234, shows five stars.
    EXPECT_NE(text.find("rating: *****\n\n"), std::string::npos) << text;
    // A rating of 30 is set but shows no star, so the text after "rating: " is empty; "N/A" is
    // kept for records without a rating, such as the first.
    EXPECT_NE(text.find("Item: Third\nPlayed 3 times, first: N/A, last: N/A, added: N/A, rating: \n\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("more..."), std::string::npos);

    boxes->answers = {popup_message_v3::buttonOK};
    EXPECT_TRUE(playcount::pasteStatsFromClipboard(tracks({x, y, z})));
    // The record is replaced as a whole: zeros and the missing rating overwrite the nines and the
    // 63 that were stored.
    EXPECT_EQ(describe(playcount::stats_for_handle(*x)), "1 0 0 0 4294967295");
    EXPECT_EQ(describe(playcount::stats_for_handle(*y)), "2 10 20 30 234");
    EXPECT_EQ(describe(playcount::stats_for_handle(*z)), "3 0 0 0 30");
    EXPECT_EQ(ui::detail::beep_count(), 0);
}

// Three records meet four selected tracks. The box offers OK alone, as there is nothing to decide,
// and names the number of records held, not the number selected.
TEST_F(StatsClipboard, ACountOtherThanTheSelectionIsToldAndNothingWritten) {
    hold(playcount::stats_block({rec(1, 0, 0, 0, 63), rec(2, 0, 0, 0, 63), rec(3, 0, 0, 0, 63)}));
    metadb_handle_ptr a = titled("A", rec(5, 0, 0, 0, 21));
    EXPECT_FALSE(
        playcount::pasteStatsFromClipboard(tracks({a, env.track("B"), env.track("C"), env.track("D")})));
    ASSERT_EQ(boxes->boxes.size(), 1u);
    EXPECT_EQ(boxes->boxes[0].buttons, popup_message_v3::buttonOK);
    EXPECT_NE(boxes->boxes[0].message.find(" 3 tracks"), std::string::npos) << boxes->boxes[0].message;
    EXPECT_EQ(describe(playcount::stats_for_handle(*a)), "5 0 0 0 21");
}

TEST_F(StatsClipboard, SevenRecordsListFiveAndCountTheRest) {
    std::vector<t_playback_stats> records;
    metadb_handle_list_t selection;
    for (int i = 0; i < 7; ++i) {
        records.push_back(rec(i, 0, 0, 0, rating_none));
        selection.add_item(env.track(("T" + std::to_string(i)).c_str()));
    }
    hold(playcount::stats_block(records));
    // No answer is scripted, and the paste counts that as a refusal.
    EXPECT_FALSE(playcount::pasteStatsFromClipboard(selection));
    ASSERT_EQ(boxes->boxes.size(), 1u);
    const std::string& text = boxes->boxes[0].message;
    EXPECT_NE(text.find("Item: T4\n"), std::string::npos);
    EXPECT_EQ(text.find("Item: T5\n"), std::string::npos);
    // T0 to T4 are listed, which leaves 7 - 5 = 2. The expected ending is 12 characters long, line
    // break included, so the check also shows that nothing follows it.
    EXPECT_EQ(text.substr(text.size() - 12), "(2 more...)\n") << text;
}

// The count is compared with the positions in the selection, not with distinct tracks: a, b, a
// takes three records. They are applied in order, so the third overwrites the first for a.
TEST_F(StatsClipboard, ATrackSelectedTwiceGetsItsLaterRecord) {
    hold(playcount::stats_block({rec(1, 0, 0, 0, 63), rec(2, 0, 0, 0, 106), rec(3, 0, 0, 0, 149)}));
    metadb_handle_ptr a = env.track("A");
    metadb_handle_ptr b = env.track("B");
    boxes->answers = {popup_message_v3::buttonOK};
    EXPECT_TRUE(playcount::pasteStatsFromClipboard(tracks({a, b, a})));
    EXPECT_EQ(describe(playcount::stats_for_handle(*a)), "3 0 0 0 149");
    EXPECT_EQ(describe(playcount::stats_for_handle(*b)), "2 0 0 0 106");
}

TEST_F(StatsClipboard, MissingOrDamagedBlocksOnlyBeep) {
    metadb_handle_ptr a = titled("A", rec(5, 0, 0, 0, 21));
    std::vector<uint8_t> lying = playcount::stats_block({rec(1, 0, 0, 0, 63)});
    // The lowest byte of the count. Two records would need 4 + 2 * 36 = 76 bytes, and the block
    // has 40.
    lying[0] = 2; // says two records, holds one
    std::vector<uint8_t> longer = playcount::stats_block({rec(1, 0, 0, 0, 63)});
    // One byte too many, 41 instead of 40: the size has to match the count exactly, not merely
    // suffice.
    longer.push_back(0);
    const std::vector<std::pair<const char*, std::vector<ui::clipboard_format>>> cases = {
        {"only text", {{ui::CF_UNICODETEXT, "", {'h', 0, 0, 0}}}},
        {"count above the size", {{0, playcount::clipboard_stats_format_name, lying}}},
        {"bytes beyond the records", {{0, playcount::clipboard_stats_format_name, longer}}},
        {"shorter than a count", {{0, playcount::clipboard_stats_format_name, {1, 0}}}},
    };
    for (const auto& [name, contents] : cases) {
        // Reset for each case, so that the expected count of 1 belongs to this case alone.
        ui::detail::reset_beeps();
        ASSERT_TRUE(ui::replace_clipboard_contents(contents)) << name;
        EXPECT_FALSE(playcount::pasteStatsFromClipboard(tracks({a}))) << name;
        EXPECT_EQ(ui::detail::beep_count(), 1) << name;
        // The list of boxes is not cleared between cases, so a box shown by an earlier case would
        // fail the later ones as well.
        EXPECT_TRUE(boxes->boxes.empty()) << name;
        EXPECT_EQ(describe(playcount::stats_for_handle(*a)), "5 0 0 0 21") << name;
    }
}

} // namespace
