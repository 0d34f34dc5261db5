// The playing track formatted with its live playback fields, over scripted
// tracks that play on the null output.
#include "player/titleformat/titleformat_compiler_impl.h"
#include "support/control_fixture.h"

using namespace control_test;

namespace {

// Tests start playback with play(), bring it to a known second, and compare what format() returns.
// The position follows the test's clock, so it stands still between two format() calls.
class NowPlayingFormat : public ControlFixture {
protected:
    // The script's text for the playing track at level; "-" when formatting
    // answered false.
    static std::string format(const char* script, int level) {
        zcl::stringLite out;
        // The null handle means the playing track. A false answer must also leave the text empty,
        // which keeps "-" distinct from a script that formatted to nothing.
        if (!control().playback_format_title(nullptr, out, titleformat_compile(script), nullptr, level)) {
            EXPECT_STREQ(out.c_str(), "");
            return "-";
        }
        return out.c_str();
    }
    // The stored length is what the track's information claims; the script behind the path decides
    // how long it really plays, and the two may differ.
    void play(const std::string& path, double stored_length) {
        make({{track(path, stored_length)}});
        control().start(playback_control::track_command_play, false);
        // Starting only asks for the track; formatting needs one that is playing. The unique_ptr
        // gives the call a handle to write to that lives until the expression ends.
        wait_until([&] { return control().get_now_playing(*std::make_unique<metadb_handle_ptr>()); });
    }
};

// No start is made, so even a plain field such as the title has no track to come from, and
// format() reports the false answer.
TEST_F(NowPlayingFormat, WhileStoppedTheTextIsEmpty) {
    make({{}});
    EXPECT_EQ(format("%title%", 3), "-");
}

// 2200 scripted steps are 220 s of sound, while the stored length is 199.6 s. Playing on to second
// 201 puts the position past the known total.
TEST_F(NowPlayingFormat, TimeFieldsFollowTheLevelAndTheLength) {
    // The file plays longer than its stored length says.
    play(scripted("a.tdec", 2200).first, 199.6);
    // Seeks are held within the stored length, so this is the furthest a seek can go; the rest has
    // to be played.
    control().playback_seek(199.6);
    play_until([&] { return control().last_whole_second() >= 201; });
    // Pausing keeps the second at 201 for all the rows and gives %_ispaused% its value.
    control().pause(true);
    struct row {
        const char* script;
        int level;
        const char* text;
    };
    // 201 s is 3:21, and the total of 199.6 rounds to 200, or 3:20. Remaining would be 200 - 201,
    // below zero, so both remaining fields are missing and their brackets drop out. The level
    // decides which fields exist: elapsed time is absent at 1 and present at 3, and %_isplaying%
    // is absent at 0.
    const row rows[] = {
        {"[%_time_elapsed%]", 1, ""},
        {"[%_time_elapsed%]", 3, "3:21"},
        {"%_time_elapsed_seconds%|%playback_time_seconds%", 3, "201|201"},
        {"%_time_total_seconds%|%_time_total%", 3, "200|3:20"},
        {"[%_time_remaining%][%playback_time_remaining_seconds%]", 3, ""},
        {"%_isplaying%%ISPLAYING%", 1, "11"},
        {"[%_ispaused%]", 1, "1"},
        {"[%_isplaying%]", 0, ""},
    };
    for (const row& r : rows)
        EXPECT_EQ(format(r.script, r.level), r.text) << r.script << " at level " << r.level;
    // Once playback goes on, the field is missing rather than "0", so the bracketed text is empty.
    control().pause(false);
    EXPECT_EQ(format("[%_ispaused%]", 3), "");
}

// 59.5 rounds to 60 first and the 10 s played are taken from that: 60 - 10 = 50. Subtracting
// before rounding would start from 49.5.
TEST_F(NowPlayingFormat, RemainingTimeCountsDownFromTheRoundedTotal) {
    play(scripted("a.tdec", 600).first, 59.5);
    control().playback_seek(10);
    EXPECT_EQ(format("%_time_remaining_seconds%|%_time_remaining%|%playback_time%", 3), "50|0:50|0:10");
}

// A stored length of 0 means unknown. Both bracketed fields then vanish, and only the elapsed
// second is left in the text.
TEST_F(NowPlayingFormat, AStreamOfUnknownLengthHasElapsedButNoTotal) {
    auto [path, script] = scripted("radio.tdec", 1000000);
    script->live = true;
    play(path, 0);
    play_until([&] { return control().last_whole_second() >= 1; });
    EXPECT_EQ(format("%_time_elapsed_seconds%[%_time_total%][%_time_remaining%]", 3), "1");
}

TEST_F(NowPlayingFormat, TheDecodersTrackTitleShowsFromLevelTwo) {
    auto [path, script] = scripted("radio.tdec", 1000000);
    script->live = true;
    // Makes the script report track information during play; the test waits for it below, since
    // the title depends on it.
    script->track_info_at = 1;
    make({{track(path, 0)}});
    control().start(playback_control::track_command_play, false);
    play_until([&] { return callbacks().dynamic_track_info_valid(); });
    // Without the decoder's information the title falls back to the file name.
    EXPECT_EQ(format("[%title%]", 1), "radio");
    // From level 2 the decoder's title wins over the track's own; level 1 above ignores it even
    // though it is already valid.
    EXPECT_EQ(format("[%title%]", 2), "track info title");
    EXPECT_EQ(format("[%title%]", 3), "track info title");
}

// Records of a change, as the track database hands them over.
class given_records final : public metadb_io_callback_v2_data {
public:
    explicit given_records(std::vector<metadb_v2_rec_t> records) : m_records(std::move(records)) {}
    // at() throws on an index outside the list, so a callback that asks for more records than
    // there are changed tracks fails the test instead of reading past the end.
    metadb_v2_rec_t get(std::size_t index) override { return m_records.at(index); }

private:
    std::vector<metadb_v2_rec_t> m_records;
};

// The title and the length come from different places: the early callback is enough for the new
// title, but the total changes only with the ordinary one.
TEST_F(NowPlayingFormat, AChangeOfThePlayingTracksInformationIsSeenAtOnce) {
    const std::string path = scripted("a.tdec", 600).first;
    play(path, 60);
    // Registered after the track started and with false, so nothing about the running playback is
    // sent on registration and the log holds edits alone.
    callbacks().register_callback(&log, play_callback_flag_edited, false);
    log_registered = true;
    const metadb_handle_ptr playing = track(path), other = track(scripted("b.tdec", 10).first, 1);

    // The track database stores the new information, then tells the early
    // callback and the ordinary one.
    file_info_impl info;
    // 90 differs from the 60 the track was started with, so the total shows which of the two is in
    // use at each step.
    info.set_duration(90);
    info.append_meta_field("title", "Changed");
    const metadb_v2_rec_t record{metadb_info_record_create(info, tamberlyne_io::t_filestats2{}), nullptr,
                                 nullptr};
    // The record is stored before either callback is told, the order in which a real change
    // arrives.
    metadb_handle_impl::from(playing).store_record(record);
    metadb_handle_list_t changed;
    changed.add_item(playing);
    given_records data({record});
    service_ptr_t<metadb_io_callback_v2> early;
    ASSERT_TRUE(tlyn::now_playing_record_callback().service_query_t(early));
    EXPECT_EQ(early->get_callback_priority(), 1.0);
    early->on_changed_sorted_v2(changed, data, false);
    // In between the two calls the text is mixed: the new title with the old total of 60 s.
    EXPECT_EQ(format("%title%|%_time_total_seconds%", 3), "Changed|60");
    tlyn::now_playing_info_callback().on_changed_sorted(changed, false);
    EXPECT_EQ(format("%title%|%_time_total_seconds%", 3), "Changed|90");
    // Two notifications reached playback but listeners heard a single "edited", so the early one
    // must not send its own.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"edited a.tdec"}));

    // Another track's change sends nothing.
    metadb_handle_list_t others;
    others.add_item(other);
    given_records other_data({record});
    // Both calls are repeated with the same record but a track that is not playing; the playing
    // track is what decides whether listeners are told.
    early->on_changed_sorted_v2(others, other_data, false);
    tlyn::now_playing_info_callback().on_changed_sorted(others, false);
    EXPECT_EQ(log.lines.size(), 1u);
}

// The early callback is meant to be told through on_changed_sorted_v2, with the records; the plain
// form ends the program even for an empty list. No fixture is needed, as no playback is involved.
TEST(NowPlayingEarlyCallbackDeathTest, ItsPlainNotificationIsTheFatalCheck) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    metadb_handle_list_t none;
    EXPECT_DEATH(
        tlyn::now_playing_record_callback().on_changed_sorted(none, false),
        "TLYN_BugCheck: `anonymous-namespace'::metadb_io_callback_playback_early::on_changed_sorted");
}

} // namespace
