// Texts of playback errors and the actions of audio-device failures, through
// the engine's callback object as the engine calls it.
#include <cmath>
#include <sstream>

#include "sdk/playback/output_exceptions.h"
#include "sdk/testing/recording_playback.h"
#include "support/control_fixture.h"

using namespace control_test;

namespace {

// Drives playback error reporting from two sides: the text functions are called directly, and
// failures reach the engine's callback object either by hand or through real playback of broken
// files. The fixture swaps the process-wide report sink for one that appends to `reports`, and the
// tests read the outcome there. Before they look, they run the queued main-thread work with
// `queue.run_all()` or `play_until`. Text meant for a terminal is read from captured standard
// error instead.
class PlaybackErrors : public ControlFixture {
protected:
    PlaybackErrors() {
        previous = tlyn::playback_error_report_set_sink(
            [this](const std::string& text) { reports.push_back(text); });
    }
    // The installed lambda holds `this`, so the old sink has to be back before `reports` is
    // destroyed; a destructor body runs ahead of the members' destruction.
    ~PlaybackErrors() override { tlyn::playback_error_report_set_sink(previous); }

    tlyn::playback_error_sink previous;
    std::vector<std::string> reports;
};

// The kind picks the wording. Kinds 1 to 3 carry the position with three decimals, so 83.5 reads
// 83.500, and a subsong of 2 adds "/ index: 2" while 0 adds nothing. Kinds 6 to 8 put the reason
// after the colon instead of in brackets. A null track gives "[invalid location]" for kinds 4 and
// 8, but for the unknown kind 5 the location line is left out.
TEST_F(PlaybackErrors, TrackErrorTexts) {
    const metadb_handle_ptr song = track("/music/song.flac");
    const metadb_handle_ptr second = metadb_handle_create(playable_location("/music/cue.flac", 2));
    struct row {
        int kind;
        metadb_handle_ptr track;
        double position;
        const char* text;
    };
    const row rows[] = {
        {0, song, 0, "Unable to open item for playback (Broken):\r\n\"/music/song.flac\""},
        {1, song, 83.5, "Seeking failed at 83.500 (Broken):\r\n\"/music/song.flac\""},
        {2, second, 1.25, "Decoding failure at 1.250 (Broken):\r\n\"/music/cue.flac\" / index: 2"},
        {3, song, 0, "Unable to continue decoding at 0.000 (Broken):\r\n\"/music/song.flac\""},
        {4, nullptr, 0, "Unable to read file info (Broken):\r\n[invalid location]"},
        {6, song, 0, "File verification status: Broken\r\n\"/music/song.flac\""},
        {7, song, 0, "File verification warning: Broken\r\n\"/music/song.flac\""},
        {8, nullptr, 0, "File verification error: Broken\r\n[invalid location]"},
        {5, song, 0, "Unknown error (Broken):\r\n\"/music/song.flac\""},
        {5, nullptr, 0, "Unknown error (Broken)"},
    };
    for (const row& r : rows)
        EXPECT_EQ(tlyn::playback_track_error_text(r.kind, r.track, r.position, "Broken"), r.text) << r.kind;
}

// No window exists here, as in a run without a display: the terminal gets
// each report as one line.
TEST_F(PlaybackErrors, WithoutAWindowEachReportIsOneLineOnStandardError) {
    const std::string bad = env.write_file("x.wav", "this is not audio\n");
    make({{track(bad, 1.0)}});
    testing::internal::CaptureStderr();
    control().start(playback_control::track_command_play, false);
    // Waiting for the stop and the report together keeps the capture from ending before the report
    // was delivered.
    play_until([&] { return !control().is_playing() && !reports.empty(); });
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(reports.size(), 1u);
    // The test core writes its own lines there too.
    std::vector<std::string> ours;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("tamberlyne: ", 0) == 0) ours.push_back(line);
    // The report holds a line break before the path. It must have become a single space: otherwise
    // the path would stand on a second line without the prefix, and the entry kept here would end
    // at the colon.
    ASSERT_EQ(ours.size(), 1u) << err;
    EXPECT_EQ(ours[0],
              "tamberlyne: Unable to open item for playback (Not a WAV or Wave64 file): \"" + bad + "\"");
}

// A main window that no desktop shows is no place for a report either: the
// terminal still gets the line.
TEST_F(PlaybackErrors, AMainWindowWithoutADesktopLeavesTheLineOnStandardError) {
    core().main_window = platform::window_handle{42};
    testing::internal::CaptureStderr();
    tlyn::playback_terminal_line("Unable to open item for playback (Broken):\r\n\"/music/song.flac\"");
    const std::string err = testing::internal::GetCapturedStderr();
    core().main_window = {};
    EXPECT_EQ(err, "tamberlyne: Unable to open item for playback (Broken): \"/music/song.flac\"\n");
}

// The title decides whether there is a line at all: missing or empty, it gives an empty text even
// when an artist is known. A missing or empty artist just drops the "artist - " part. A null in a
// row leaves the field unset, while "" sets it to an empty value, so both forms are covered.
TEST_F(PlaybackErrors, AStreamsNewTitleIsOneTerminalLine) {
    struct row {
        const char* artist;
        const char* title;
        const char* text;
    };
    const row rows[] = {
        {"Some Artist", "New Song", "Now playing: Some Artist - New Song"},
        {nullptr, "Only A Title", "Now playing: Only A Title"},
        {"", "Empty Artist", "Now playing: Empty Artist"},
        {"An Artist", nullptr, ""},
        {"An Artist", "", ""},
    };
    for (const row& r : rows) {
        file_info_impl info;
        if (r.artist) info.replace_meta_field("ARTIST", r.artist);
        if (r.title) info.replace_meta_field("TITLE", r.title);
        EXPECT_EQ(tlyn::playback_stream_title_text(info), r.text) << r.text;
    }
    testing::internal::CaptureStderr();
    tlyn::playback_terminal_line("Now playing: A - B");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tamberlyne: Now playing: A - B\n");
}

// The broken file comes first and a playable one second, so the new-track event for b.wav shows
// that playback went on by itself after the failure.
TEST_F(PlaybackErrors, AFailingTrackIsReportedOnTheMainThreadAndSkipped) {
    const std::string bad = env.write_file("x.wav", "this is not audio\n");
    const std::string good = wav("b.wav", 0.5);
    make({{track(bad, 1.0), track(good, 0.5)}});
    listen(play_callback_flag_new_track | play_callback_flag_stop);
    control().start(playback_control::track_command_play, false);
    play_until([&] { return !control().is_playing(); });
    ASSERT_EQ(reports.size(), 1u);
    // The start of the text and the quoted end of the path are compared, which leaves out the
    // reason and the directory of the test files.
    EXPECT_EQ(reports[0].rfind("Unable to open item for playback (", 0), 0u) << reports[0];
    EXPECT_NE(reports[0].find("x.wav\""), std::string::npos);
    // The console has it too.
    EXPECT_NE(std::find(env.console_lines.begin(), env.console_lines.end(), reports[0]),
              env.console_lines.end());
    EXPECT_EQ(log.lines.back(), "stop 1");
    EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), "new b.wav"), log.lines.end());
}

TEST_F(PlaybackErrors, DeviceFailuresLeadToARestartOnlyAfterAudioWasPlayed) {
    service_impl_single_t<tam_testing::recording_playback> playback;
    // The class is emptied first so that the recorder is the one playback control the core can
    // find. It lives on this stack frame, so its registration has to be cleared again before the
    // test returns.
    core().clear_class(playback_control::class_guid);
    core().add<playback_control>(&playback);
    tlyn::playback_process_callback& engine = tlyn::playback_engine_callback();
    // The callback object lives for the process: any report forgets audio
    // that earlier tests played.
    engine.on_exiting_unrecoverable_error(std::runtime_error("earlier"));
    queue.run_all();
    reports.clear();

    // Lost before any audio reached it: reported.
    engine.on_exiting_unrecoverable_error(exception_output_invalidated());
    queue.run_all();
    EXPECT_TRUE(playback.calls.empty());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "Unrecoverable playback error: Audio device is invalid");

    // Lost after audio was played: one restart, and the next loss counts
    // from there.
    audio_chunk_impl chunk;
    // The call itself marks audio as played; the chunk is left empty. The first loss below uses up
    // that mark and restarts, and the second finds none and is reported, which takes `reports`
    // from one entry to two.
    engine.on_output_data(chunk, 0);
    engine.on_exiting_unrecoverable_error(exception_output_invalidated());
    engine.on_exiting_unrecoverable_error(exception_output_invalidated());
    queue.run_all();
    EXPECT_EQ(playback.calls, (std::vector<std::string>{"restart"}));
    EXPECT_EQ(reports.size(), 2u);
    core().clear_class(playback_control::class_guid);
}

// Neither exception leads to a restart here: each gives a report made of the fixed prefix and the
// exception's own message, in the order of the calls.
TEST_F(PlaybackErrors, AMissingDeviceWithoutFocusGivesAMessage) {
    tlyn::playback_engine_callback().on_exiting_unrecoverable_error(exception_output_device_not_found());
    tlyn::playback_engine_callback().on_exiting_unrecoverable_error(std::runtime_error("Something else"));
    queue.run_all();
    EXPECT_EQ(reports, (std::vector<std::string>{"Unrecoverable playback error: Audio device not found",
                                                 "Unrecoverable playback error: Something else"}));
}

TEST_F(PlaybackErrors, ADeviceLostWhilePlayingRestartsAtTheSamePosition) {
    auto [path, script] = scripted("a.tdec", 600);
    make({{track(path, 60)}});
    listen(play_callback_flag_starting | play_callback_flag_new_track | play_callback_flag_stop);
    control().start(playback_control::track_command_play, false);
    // Two seconds in, a restart from the beginning would show as a position below `before`.
    play_until([&] { return control().playback_get_position() >= 2.0; });
    const double before = control().playback_get_position();
    // The count of decoder openings is taken before the loss, so that a higher count afterwards
    // proves the track was opened again.
    const int opened = script->initializes.load();
    audio_chunk_impl chunk;
    // Reported by hand so that the loss on the next line certainly counts as one after audio was
    // played.
    tlyn::playback_engine_callback().on_output_data(chunk, 0);
    tlyn::playback_engine_callback().on_exiting_unrecoverable_error(exception_output_invalidated());
    queue.run_all();
    // The engine reopened the track where it was heard; playback control
    // sent no stop and no new start.
    wait_until([&, &script = script] { return script->initializes.load() > opened; });
    EXPECT_TRUE(control().is_playing());
    EXPECT_GE(control().playback_get_position(), before);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"starting 1 0", "new a.tdec"}));
    EXPECT_TRUE(reports.empty());
}

} // namespace
