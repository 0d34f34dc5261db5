// The playing track formatted with its live playback fields, over scripted
// tracks that play on the null output.
#include "player/titleformat/titleformat_compiler_impl.h"
#include "support/control_fixture.h"

using namespace control_test;

namespace {

class NowPlayingFormat : public ControlFixture {
protected:
    // The script's text for the playing track at level; "-" when formatting
    // answered false.
    static std::string format(const char* script, int level) {
        zcl::stringLite out;
        if (!control().playback_format_title(nullptr, out, titleformat_compile(script), nullptr, level)) {
            EXPECT_STREQ(out.c_str(), "");
            return "-";
        }
        return out.c_str();
    }
    void play(const std::string& path, double stored_length) {
        make({{track(path, stored_length)}});
        control().start(playback_control::track_command_play, false);
        wait_until([&] { return control().get_now_playing(*std::make_unique<metadb_handle_ptr>()); });
    }
};

TEST_F(NowPlayingFormat, WhileStoppedTheTextIsEmpty) {
    make({{}});
    EXPECT_EQ(format("%title%", 3), "-");
}

TEST_F(NowPlayingFormat, TimeFieldsFollowTheLevelAndTheLength) {
    // The file plays longer than its stored length says.
    play(scripted("a.tdec", 2200).first, 199.6);
    control().playback_seek(199.6);
    play_until([&] { return control().last_whole_second() >= 201; });
    control().pause(true);
    struct row {
        const char* script;
        int level;
        const char* text;
    };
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
    control().pause(false);
    EXPECT_EQ(format("[%_ispaused%]", 3), "");
}

TEST_F(NowPlayingFormat, RemainingTimeCountsDownFromTheRoundedTotal) {
    play(scripted("a.tdec", 600).first, 59.5);
    control().playback_seek(10);
    EXPECT_EQ(format("%_time_remaining_seconds%|%_time_remaining%|%playback_time%", 3), "50|0:50|0:10");
}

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
    script->track_info_at = 1;
    make({{track(path, 0)}});
    control().start(playback_control::track_command_play, false);
    play_until([&] { return callbacks().dynamic_track_info_valid(); });
    // Without the decoder's information the title falls back to the file name.
    EXPECT_EQ(format("[%title%]", 1), "radio");
    EXPECT_EQ(format("[%title%]", 2), "track info title");
    EXPECT_EQ(format("[%title%]", 3), "track info title");
}

} // namespace
