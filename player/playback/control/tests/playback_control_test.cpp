// Playback control drives the real engine over playlists of WAV files made
// by sox and scripted tracks, on the null output at the pace of a clock the
// test advances.
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "foundation/kv/tests/support/http_peers.h"
#include "player/filesystems/net/http_filesystem.h"
#include "support/control_fixture.h"

using namespace control_test;

namespace {

class PlaybackControl : public ControlFixture {};

// The log's numbers are the command and the paused flag for "starting", and the reason for "stop".
TEST_F(PlaybackControl, StopWhileNothingPlaysSendsNothingAndAStartWhilePlayingStopsFirst) {
    const std::string a = wav("a.wav", 2.0), b = wav("b.wav", 2.0);
    make({{track(a, 2.0), track(b, 2.0)}});
    listen();
    control().stop();
    EXPECT_TRUE(log.lines.empty());

    // Inside the starting event playback already counts as playing, with the
    // paused flag the start asked for.
    std::vector<std::string> seen;
    // Asking about the state is allowed inside an event; giving playback commands there is the
    // fatal check.
    log.on_starting = [&] {
        seen.push_back(std::string(control().is_playing() ? "playing" : "stopped") +
                       (control().is_paused() ? " paused" : ""));
    };
    control().start(playback_control::track_command_play, true);
    // The first track must have begun before the second start, or "new a.wav" would be missing
    // from the log.
    wait_until([&] { return control().get_now_playing(*std::make_unique<metadb_handle_ptr>()); });
    control().start(playback_control::track_command_next, false);
    EXPECT_EQ(seen, (std::vector<std::string>{"playing paused", "playing"}));
    // Starting over a playing track sends its stop with reason 2, not the 1 sent when playback
    // runs out of tracks, and the stop comes before the new starting event.
    const std::vector<std::string> want = {"starting 1 1", "new a.wav", "stop 2", "starting 2 0"};
    // Only the first four lines are fixed: "new b.wav" may or may not have arrived by now,
    // depending on how soon the track opens.
    ASSERT_GE(log.lines.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(log.lines.begin(), log.lines.begin() + 4), want);
}

// Each 2.5 s track ticks at 1 and 2; the last half second gives no tick, and the count starts
// again for the second track. Played time does add up across them, to about 5.0 s.
TEST_F(PlaybackControl, TwoTracksGiveTheirEventsInOrderWithATickPerWholeSecond) {
    const std::string a = wav("a.wav", 2.5), b = wav("b.wav", 2.5);
    make({{track(a, 2.5), track(b, 2.5)}});
    listen(play_callback_flag_all & ~play_callback_flag_volume_change);
    control().start(playback_control::track_command_play, false);
    play_until([&] { return !control().is_playing(); });
    EXPECT_EQ(log.lines, (std::vector<std::string>{"starting 1 0", "new a.wav", "time 1", "time 2",
                                                   "new b.wav", "time 1", "time 2", "stop 1"}));
    // Nothing is left waiting on the clock once playback has ended by itself.
    EXPECT_EQ(timers.armed(), 0u);
    // Both tracks counted as played, and the total was saved at the stop.
    EXPECT_NEAR(env.store->getConfigFloat("core.totalTimePlayed", 0), 5.0, 0.3);
}

// An address a web server of the test (on 127.0.0.1) answers with 403: the
// refused open is reported, and is no track: no new track and no second of
// its play come before the error, the track before it gets no more time
// than it has, and the track after it plays.
TEST_F(PlaybackControl, AnOpenTheServerRefusesIsNoTrack) {
    // The stub gives the same refusal for every path and closes the connection, so each open of
    // the address fails in the same way.
    kvtest::httpStub web(env.folder, "{'*': [{'raw': b'HTTP/1.1 403 Forbidden\\r\\nContent-Length: 0\\r\\n"
                                     "Connection: close\\r\\n\\r\\n'}]}");
    // Web addresses need a file system that handles them; without it the open would fail before a
    // request was made.
    core().add<tamberlyne_io::filesystem>(new service_impl_t<tamberlyne_io::http_filesystem>());
    std::vector<std::string>* lines = &log.lines;
    // Error reports go into the same log as the events, which shows where each falls between them.
    // The expected report is shortened to "refused"; any other text is logged whole and breaks the
    // comparison.
    const auto previous = tlyn::playback_error_report_set_sink([lines](const std::string& text) {
        lines->push_back(text.rfind("Unable to open item for playback", 0) == 0 ? "refused" : text);
    });
    const std::string refused = web.url("/a.wav"), b = wav("b.wav", 1.5);
    // The refused address stands both first and last: once with no track before it, once right
    // after a playing track.
    make({{track(refused), track(b, 1.5), track(refused)}});
    listen(play_callback_flag_all & ~play_callback_flag_volume_change);
    control().start(playback_control::track_command_play, false);
    play_until([&] { return !control().is_playing(); });
    // The 1.5 s track gives one tick. Neither refusal has a "new" line or a tick, and the last one
    // lets playback end normally with reason 1.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"starting 1 0", "refused", "new b.wav", "time 1",
                                                   "refused", "stop 1"}));
    // The sink writes to this test's log through a pointer, so the previous one is put back before
    // the log goes away.
    tlyn::playback_error_report_set_sink(previous);
    // Shows that the refusals came from the server's answer and not from an open that failed
    // earlier.
    EXPECT_FALSE(web.requests().empty());
}

// An empty playlist is no error at start(): the starting event is sent and playback counts as
// playing until a poll finds nothing to play, so each starting still gets its stop.
TEST_F(PlaybackControl, AStartThatFindsNoTrackEndsAtTheNextPoll) {
    make({{}});
    listen(play_callback_flag_starting | play_callback_flag_stop);
    control().start(playback_control::track_command_play, false);
    wait_until([&] { return !control().is_playing(); });
    EXPECT_EQ(log.lines, (std::vector<std::string>{"starting 1 0", "stop 1"}));
}

// A single step keeps queueing while the tracks it has added are short. The first three are stored
// as 0.1 s each, so it goes on to the fourth; that one is 5 s, so the fifth waits. The stored
// length decides, as all five scripts are equally long.
TEST_F(PlaybackControl, ShortTracksGoToTheEngineWithTheTrackAfterThemInOneStep) {
    std::vector<metadb_handle_ptr> items;
    for (const char* name : {"1.tdec", "2.tdec", "3.tdec", "4.tdec", "5.tdec"})
        items.push_back(track(scripted(name, 50).first, std::string(name) == "4.tdec" ? 5.0 : 0.1));
    make({items});
    // Started paused, so no track is used up and what the engine was given stays in view.
    control().start(playback_control::track_command_play, true);
    queue.run_all();
    EXPECT_EQ(queued_from(0), (std::vector<std::string>{"1.tdec", "2.tdec", "3.tdec", "4.tdec"}));
}

// The seek event carries the position really used: 10000 becomes the length, 200, while -5 and NaN
// become 0.
TEST_F(PlaybackControl, SeeksAreHeldWithinTheTrack) {
    auto [path, script] = scripted("long.tdec", 2000); // 200 s
    auto [unknown, other] = scripted("unknown.tdec", 2000);
    // The second track is stored with length 0 although its script runs for 200 s, so the limit
    // comes from the stored information and not from the decoder.
    make({{track(path, 200.0), track(unknown, 0)}});
    listen(play_callback_flag_seek);
    // Paused, so the position moves only by the seeks.
    control().start(playback_control::track_command_play, true);
    wait_until([&] { return control().playback_can_seek(); });
    struct row {
        double asked, went;
    };
    for (const row& r : {row{10000, 200}, row{-5, 0}, row{std::nan(""), 0}, row{12.5, 12.5}}) {
        log.lines.clear();
        control().playback_seek(r.asked);
        EXPECT_EQ(log.lines, (std::vector<std::string>{"seek " + event_log::number(r.went)})) << r.asked;
    }
    // A track of unknown length seeks only to its start.
    control().start(playback_control::track_command_next, true);
    // The name is checked as well, because being able to seek could still be the answer for the
    // track before.
    wait_until([&] {
        metadb_handle_ptr now;
        return control().get_now_playing(now) && event_log::name_of(now) == "unknown.tdec" &&
               control().playback_can_seek();
    });
    log.lines.clear();
    control().playback_seek(50);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"seek 0"}));
}

// A step first rounds to a whole decibel and then moves: -3.4 becomes -3, then -2 going up or -4
// going down. Set values are held to -100 through 0, and NaN counts as the lowest.
TEST_F(PlaybackControl, VolumeIsHeldWithinItsRangeAndStepsLandOnWholeDecibels) {
    make({{}});
    struct row {
        const char* what;
        float from;
        std::function<void()> act;
        float to;
    };
    const std::vector<row> rows = {
        {"set 3", -10, [] { control().set_volume(3); }, 0},
        {"set -150", -10, [] { control().set_volume(-150); }, -100},
        {"set NaN", -10, [] { control().set_volume(std::nanf("")); }, -100},
        {"up", -3.4f, [] { control().volume_up(); }, -2},
        {"down", -3.4f, [] { control().volume_down(); }, -4},
        {"up from a whole step", -3, [] { control().volume_up(); }, -2},
    };
    for (const row& r : rows) {
        // Each row starts from its own volume, so the order of the rows does not matter.
        control().set_volume(r.from);
        r.act();
        EXPECT_FLOAT_EQ(control().get_volume(), r.to) << r.what;
    }
    // Mute and back.
    control().set_volume(-20);
    // Muting is the lowest volume, -100, and not a separate state; the second toggle brings back
    // the -20 that was set before.
    control().volume_mute_toggle();
    EXPECT_EQ(control().get_volume(), -100);
    control().volume_mute_toggle();
    EXPECT_EQ(control().get_volume(), -20);
    // The volume is the output device's stored setting.
    EXPECT_EQ(tlyn::output_device_volume(), -20);
}

// Only a positive number is taken as the step; "0", "-2" and "x" fall back to 1.
TEST_F(PlaybackControl, TheVolumeStepComesFromItsSetting) {
    struct row {
        const char* text;
        float step;
    };
    for (const row& r :
         {row{nullptr, 1.0f}, row{"0.5", 0.5f}, row{"0", 1.0f}, row{"-2", 1.0f}, row{"x", 1.0f}}) {
        // The row without text has to stay first: it checks the default, and nothing here clears
        // the setting once a row has written it.
        if (r.text) env.store->setConfigString("playback.volumeStepDB", r.text);
        EXPECT_EQ(control().get_volume_step(), r.step) << (r.text ? r.text : "default");
    }
    // A step of 0.5 lands on halves.
    make({{}});
    env.store->setConfigString("playback.volumeStepDB", "0.5");
    // -3.4 rounds to the half at -3.5, and one step of 0.5 up gives -3.0.
    control().set_volume(-3.4f);
    control().volume_up();
    EXPECT_FLOAT_EQ(control().get_volume(), -3.0f);
}

// Eleven of the twelve picks have one before them to compare with. Independent picks among three
// items would pass by luck about once in 86 runs, as (2/3)^11 is near 0.012.
TEST_F(PlaybackControl, UnderTheRandomOrderTwoPicksInARowAreNeverTheSameItem) {
    std::vector<metadb_handle_ptr> items;
    for (const char* name : {"a.tdec", "b.tdec", "c.tdec"})
        items.push_back(track(scripted(name, 100).first, 10.0));
    playlist_manager_impl& m = make({items});
    m.playback_order_set_active(3); // random
    std::string last;
    for (int k = 0; k < 12; ++k) {
        control().start(playback_control::track_command_next, true);
        metadb_handle_ptr now;
        // The pick is known only once a track is playing; start() itself does not return it.
        wait_until([&] { return control().get_now_playing(now); });
        const std::string name = event_log::name_of(now);
        EXPECT_NE(name, last);
        last = name;
    }
}

// The action takes playlist 0 and item 2. It starts with command 4, not paused, and leaves the
// focus on the item it played.
TEST_F(PlaybackControl, ThePlaylistDefaultActionPlaysTheItemThroughPlaybackControl) {
    std::vector<metadb_handle_ptr> items;
    for (const char* name : {"a.tdec", "b.tdec", "c.tdec"})
        items.push_back(track(scripted(name, 100).first, 10.0));
    playlist_manager_impl& m = make({items});
    listen(play_callback_flag_starting | play_callback_flag_new_track);
    EXPECT_TRUE(m.playlist_execute_default_action(0, 2));
    wait_until([&] { return log.lines.size() >= 2; });
    EXPECT_EQ(log.lines, (std::vector<std::string>{"starting 4 0", "new c.tdec"}));
    EXPECT_EQ(m.playlist_get_focus_item(0), 2u);
}

// The track comes from the second playlist, with y and z already queued. It is played ahead of
// them through the queue; the setting decides whether they are dropped or wait behind it.
TEST_F(PlaybackControl, PlayNowOfAnOuterTrackPutsItFirstInTheQueue) {
    for (const bool flush : {true, false}) {
        SCOPED_TRACE(flush ? "flush on manual change" : "queue kept");
        std::vector<metadb_handle_ptr> active, other;
        for (const char* name : {"a.tdec", "b.tdec"})
            active.push_back(track(scripted(name, 100).first, 10.0));
        for (const char* name : {"x.tdec", "y.tdec", "z.tdec"})
            other.push_back(track(scripted(name, 100).first, 10.0));
        playlist_manager_impl& m = make({active, other});
        env.store->setConfigBool("playback.queue.flushOnManualChange", flush);
        m.queue_add_playlist_item(1, 1); // y
        m.queue_add_playlist_item(1, 2); // z

        tlyn::playback_play_now(other[0], 1, 0);
        metadb_handle_ptr now;
        wait_until([&] { return control().get_now_playing(now); });
        EXPECT_EQ(event_log::name_of(now), "x.tdec");
        // Read after x has started: x has left the queue by then, so only what was queued before
        // can remain.
        zcl::list_impl_t<playlist_queue_entry> left;
        m.queue_get_items(left);
        std::vector<std::string> names;
        for (std::size_t k = 0; k < left.get_count(); ++k)
            names.push_back(event_log::name_of(left[k].handle));
        const std::vector<std::string> kept = {"y.tdec", "z.tdec"};
        EXPECT_EQ(names, flush ? std::vector<std::string>() : kept);
        // Every round builds its own playlist manager. Playback is stopped and shut down before
        // the old manager is taken out of the core, since playback works on that manager's
        // playlists.
        tlyn::playback_stop_internal(playback_control::stop_reason_user);
        tlyn::playback_control_shutdown();
        core().clear_class(playlist_manager::class_guid);
    }
}

// Two items are queued in each row. Play and next take the first and leave 1; the other commands
// flush both and leave 0; with the setting off, prev leaves the queue alone at 2.
TEST_F(PlaybackControl, ManualTrackChangesEmptyThePlaybackQueue) {
    std::vector<metadb_handle_ptr> items;
    for (const char* name : {"a.tdec", "b.tdec", "c.tdec"})
        items.push_back(track(scripted(name, 100).first, 10.0));
    playlist_manager_impl& m = make({items});
    struct row {
        int command;
        bool flush;
        std::size_t left; // queued items after the start
    };
    const row rows[] = {
        {playback_control::track_command_play, true, 1}, {playback_control::track_command_next, true, 1},
        {playback_control::track_command_prev, true, 0}, {playback_control::track_command_settrack, true, 0},
        {playback_control::track_command_rand, true, 0}, {playback_control::track_command_resume, true, 0},
        {playback_control::track_command_prev, false, 2}};
    for (const row& r : rows) {
        env.store->setConfigBool("playback.queue.flushOnManualChange", r.flush);
        // Clears what the row before left behind, so that each row starts from exactly two
        // entries.
        m.queue_remove_by_mask(zcl::bit_array_true());
        m.queue_add_playlist_item(0, 2);
        m.queue_add_playlist_item(0, 1);
        control().start(r.command, true);
        // A queued track leaves the queue once it is heard.
        wait_until([&] { return control().playback_can_seek(); });
        EXPECT_EQ(m.queue_count(), r.left) << r.command << (r.flush ? " flushing" : " keeping");
    }
}

// A stopped player holds no decoder, so no file or stream stays open while
// nothing plays; a start of another track while one plays keeps the output
// going and closes the track before.
TEST_F(PlaybackControl, AStopLetsGoOfTheLastTracksDecoder) {
    auto [a, first] = scripted("a.tdec", 100);
    auto [b, second] = scripted("b.tdec", 100);
    playlist_manager_impl& m = make({{track(a, 10.0), track(b, 10.0)}});
    // Without the opens > 0 part, a script that was not opened yet would count as closed, 0 being
    // equal to 0.
    const auto all_closed = [](const engine_test::decoder_script& s) { return s.opens > 0 && s.closes == s.opens; };
    // Drives playback with tick() and gives up after 60 s of real time, so a decoder that stays
    // open fails the test instead of hanging it. The short sleep leaves time for work on other
    // threads.
    const auto until = [&](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Asked once more after the loop, so a condition met by the last tick still counts.
        return done();
    };
    // A stop is tried both from paused and from running playback. The script's counters keep
    // adding up over both rounds, so opens and closes are compared with each other and not with
    // fixed numbers.
    for (const bool paused : {false, true}) {
        control().start(playback_control::track_command_play, paused);
        ASSERT_TRUE(until([&] { return control().playback_can_seek(); }));
        control().stop();
        EXPECT_TRUE(until([&] { return all_closed(*first); }))
            << (paused ? "paused: " : "") << first->opens << " opened, " << first->closes << " closed";
    }

    // Another track started by hand, then a stop.
    control().start(playback_control::track_command_play, false);
    ASSERT_TRUE(until([&] { return control().playback_can_seek(); }));
    // The settrack command plays the focused item, so the focus has to move before the start.
    m.playlist_set_focus_item(0, 1);
    control().start(playback_control::track_command_settrack, false);
    ASSERT_TRUE(until([&] { return second->opens > 0 && control().playback_can_seek(); }));
    // The first track has to close while the second one plays; the stop comes only afterwards.
    EXPECT_TRUE(until([&] { return all_closed(*first); })) << first->opens << " opened, " << first->closes << " closed";
    control().stop();
    EXPECT_TRUE(until([&] { return all_closed(*second); }))
        << second->opens << " opened, " << second->closes << " closed";
}

// The first use only arms the stop after the current track and the second stops at once. With the
// setting off, the first use already stops.
TEST_F(PlaybackControl, SmartStopStopsAfterTheCurrentTrackFirst) {
    make({{track(scripted("a.tdec", 100).first, 10.0)}});
    env.store->setConfigBool("playback.smartStop", true);
    control().start(playback_control::track_command_play, false);
    tlyn::playback_smart_stop();
    EXPECT_TRUE(control().get_stop_after_current());
    EXPECT_TRUE(control().is_playing());
    tlyn::playback_smart_stop();
    EXPECT_FALSE(control().is_playing());

    // Off, the command just stops.
    env.store->setConfigBool("playback.smartStop", false);
    control().start(playback_control::track_command_play, false);
    tlyn::playback_smart_stop();
    EXPECT_FALSE(control().is_playing());
}

// Playback ends with reason 1, as it does at the end of a playlist, though two tracks remain. The
// focus and the selection move to item 1, so a later start can go on from there.
TEST_F(PlaybackControl, StopAfterCurrentEndsAtTheTracksEndWithTheNextItemFocused) {
    const std::string a = wav("a.wav", 0.6), b = wav("b.wav", 0.6), c = wav("c.wav", 0.6);
    playlist_manager_impl& m = make({{track(a, 0.6), track(b, 0.6), track(c, 0.6)}});
    listen(play_callback_flag_new_track | play_callback_flag_stop);
    control().start(playback_control::track_command_play, false);
    control().set_stop_after_current(true);
    play_until([&] { return !control().is_playing(); });
    EXPECT_EQ(log.lines, (std::vector<std::string>{"new a.wav", "stop 1"}));
    EXPECT_EQ(m.playlist_get_focus_item(0), 1u);
    // Writes one character for each item; returning true goes on to the next one, so the text
    // covers the whole playlist.
    struct selection final : playlist_enum_callback {
        std::string marks;
        bool on_item(std::size_t, const metadb_handle_ptr&, bool selected) override {
            marks += selected ? '1' : '0';
            return true;
        }
    } s;
    m.playlist_enum_items(0, s, zcl::bit_array_true());
    // Item 1 is the only one selected, so the selection has moved along with the focus.
    EXPECT_EQ(s.marks, "010");
    // The flag holds for one stop: it is cleared once used, and the next playback runs on as
    // usual.
    EXPECT_FALSE(control().get_stop_after_current());
}

// Of the five calls only two change anything. Pausing with nothing playing is dropped and does not
// carry over into the start, so the pause(false) after it is no change either.
TEST_F(PlaybackControl, PauseIsSentOnlyWhenItChanges) {
    make({{track(scripted("a.tdec", 100).first, 10.0)}});
    listen(play_callback_flag_pause);
    control().pause(true); // nothing plays
    control().start(playback_control::track_command_play, false);
    control().pause(false);
    control().pause(true);
    control().pause(true);
    EXPECT_TRUE(control().is_paused());
    control().pause(false);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"pause 1", "pause 0"}));
}

// Three things come back: the item, the position of 42.5 s and the pause. The item is the second
// in the playlist, so a resume that merely began at the top would log b.tdec.
TEST_F(PlaybackControl, TheStateIsSavedAndPlaysAgainAtTheNextStart) {
    auto [path, script] = scripted("a.tdec", 600); // 60 s
    auto [next, other] = scripted("b.tdec", 600);
    playlist_manager_impl& m = make({{track(next, 60), track(path, 60)}});
    m.playlist_set_focus_item(0, 1);
    control().start(playback_control::track_command_settrack, true);
    wait_until([&] { return control().playback_can_seek(); });
    control().playback_seek(42.5);
    // Saved while the track is still there to save; the shutdown follows, and the settings and
    // playlists stay for the second init.
    control().save_state();
    tlyn::playback_stop_internal(playback_control::stop_reason_shutting_down);
    tlyn::playback_control_shutdown();

    tlyn::playback_control_init(&clock);
    // Listening starts only now, so the log holds nothing of the first playback.
    listen(play_callback_flag_starting | play_callback_flag_new_track | play_callback_flag_seek);
    tlyn::playback_control_resume(true);
    // The seek comes last, after the track has opened, so all three lines are waited for.
    wait_until([&] { return log.lines.size() >= 3; });
    EXPECT_EQ(log.lines, (std::vector<std::string>{"starting 6 1", "new a.tdec", "seek 42.5"}));
    EXPECT_TRUE(control().is_paused());
}

// Each round has exactly one reason not to resume: first the item is gone though resuming is
// allowed, then the item is there but resuming is not allowed.
TEST_F(PlaybackControl, NothingIsResumedWhenTheStoredItemIsGoneOrResumeIsNotAllowed) {
    for (const bool remove : {true, false}) {
        SCOPED_TRACE(remove ? "item removed" : "not allowed");
        playlist_manager_impl& m =
            make({{track(scripted("a.tdec", 100).first, 10.0), track(scripted("b.tdec", 100).first, 10.0)}});
        m.playlist_set_focus_item(0, 1);
        control().start(playback_control::track_command_settrack, false);
        wait_until([&] { return control().playback_can_seek(); });
        control().save_state();
        tlyn::playback_stop_internal(playback_control::stop_reason_shutting_down);
        // Removed after the save, so the stored state still points at item 1, which the playlist
        // no longer has.
        if (remove) m.playlist_remove_items(0, zcl::bit_array_one(1));
        tlyn::playback_control_shutdown();

        tlyn::playback_control_init(&clock);
        tlyn::playback_control_resume(/*allowed=*/remove);
        // A resume could begin in a queued task, so the queue is emptied before checking that
        // nothing plays.
        queue.run_all();
        EXPECT_FALSE(control().is_playing());
        // The next round builds a new playlist manager, so the control lets go of the old one
        // before it leaves the core.
        tlyn::playback_control_shutdown();
        core().clear_class(playlist_manager::class_guid);
    }
}

// With nothing playing, the saved state is the cursor: 2 is stored, the cursor is moved to 0, and
// resuming puts it back to 2 without the files being opened.
TEST_F(PlaybackControl, TheStoppedCursorIsPutBack) {
    playlist_manager_impl& m = make({{track("/m/a.flac"), track("/m/b.flac"), track("/m/c.flac")}});
    m.playlist_set_cursor(0, 2);
    control().save_state();
    m.playlist_set_cursor(0, 0);
    tlyn::playback_control_resume(true);
    EXPECT_EQ(m.playlist_get_cursor(0), 2u);
}

TEST_F(PlaybackControl, TheProgramReachesTheEntryPointsThroughItsService) {
    // The service the core finds in the module's registrations.
    service_ptr_t<playback_control_internal> internal;
    // Walks the list of registered factories as the core would, so the test also fails when the
    // service is missing from the registrations.
    for (service_factory_base* f = service_factory_base::list_head(); f; f = f->get_next())
        if (f->get_class_guid() == playback_control_internal::class_guid) {
            service_ptr made;
            f->instance_create(made);
            ASSERT_TRUE(made->service_query_t(internal));
        }
    ASSERT_TRUE(internal.is_valid());
    make({{track(scripted("a.tdec", 100).first, 10.0)}});
    // Takes down the playback control that is already set up, so the engine found below can only
    // come from the service's own init().
    tlyn::playback_control_shutdown();
    internal->init();
    ASSERT_NE(control().engine(), nullptr);
    control().start(playback_control::track_command_play, true);
    // Stopped before the shutdown, the same order the other tests keep.
    internal->stop_internal(playback_control::stop_reason_user);
    EXPECT_FALSE(control().is_playing());
    internal->shutdown();
    EXPECT_EQ(control().engine(), nullptr);

    // Playback control answers each of its identifiers with itself.
    service_ptr_t<playback_control_v2> v2;
    service_ptr_t<playback_control_v3> v3;
    service_ptr_t<playback_control_v4> v4;
    ASSERT_TRUE(control().service_query_t(v2) && control().service_query_t(v3) &&
                control().service_query_t(v4));
    // Both sides are cast to the same base first, as pointers to different interfaces of one
    // object need not hold the same address.
    EXPECT_EQ(static_cast<playback_control*>(v3.get_ptr()), static_cast<playback_control*>(&control()));
}

} // namespace
