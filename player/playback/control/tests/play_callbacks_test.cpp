// Play callbacks: who hears which event in which order, what a late comer
// hears at once, and the fatal checks that keep the registry and playback
// still while an event runs.
#include <thread>

#include "player/core/services/main_loop.h"
#include "sdk/ui/album_art.h"
#include "support/control_fixture.h"

using namespace control_test;

namespace {

class PlayCallbacks : public ControlFixture {};

// A static callback with a priority, writing to a shared log.
class static_log : public play_callback_events_ignored<play_callback_static>, public metadb_service_priority {
public:
    using t_service_interfaces = service_interface_list<play_callback_static, metadb_service_priority>;
    static_log(std::vector<std::string>& out, std::string name, double priority)
        : m_out(out), m_name(std::move(name)), m_priority(priority) {}
    uint32_t get_flags() override { return play_callback_flag_starting; }
    double get_priority() override { return m_priority; }
    void on_playback_starting(int, bool) override { m_out.push_back(m_name); }

private:
    // Held by reference: the vector has to outlive each start made while the callback is
    // registered.
    std::vector<std::string>& m_out;
    std::string m_name;
    double m_priority;
};

// Constructing one is enough to register it for the starting event: the tests make no
// register_callback call for these objects and still find their names in the log.
class named_callback : public play_callback_impl_base {
public:
    named_callback(std::vector<std::string>& out, std::string name)
        : play_callback_impl_base(play_callback_flag_starting), m_out(out), m_name(std::move(name)) {}
    void on_playback_starting(int, bool) override { m_out.push_back(m_name); }

private:
    std::vector<std::string>& m_out;
    std::string m_name;
};

// The volume exists whether or not something plays, so it is the one thing a late comer can be
// told here.
TEST_F(PlayCallbacks, ACallbackRegisteredWhileNothingPlaysHearsOnlyTheVolume) {
    make({{}});
    control().set_volume(-6);
    callbacks().register_callback(&log, play_callback_flag_all, true);
    log_registered = true;
    EXPECT_EQ(log.lines, (std::vector<std::string>{"volume -6"}));
}

// The pause shows as the second number of "starting 6 1", the paused flag, so no separate pause
// event is sent. The first number is command 6, not the 1 this playback was started with.
TEST_F(PlayCallbacks, ACallbackRegisteredDuringAPausedPlaybackHearsTheStatusWithoutAPauseEvent) {
    auto [path, script] = scripted("a.tdec", 600);
    script->track_info_at = 1;
    make({{track(path, 60)}});
    control().start(playback_control::track_command_play, false);
    play_until([&] { return callbacks().dynamic_track_info_valid(); });
    control().pause(true);
    // Gives the late comer a known second for "time 7". The seek also forgets the track
    // information waited for above, which is why no "track info" line follows.
    control().playback_seek(7.0);
    callbacks().register_callback(&log, play_callback_flag_all & ~play_callback_flag_volume_change, true);
    log_registered = true;
    EXPECT_EQ(log.lines, (std::vector<std::string>{"starting 6 1", "new a.tdec", "time 7"}));
}

TEST_F(PlayCallbacks, ForwardedStatusCarriesTheValidDynamicInfo) {
    auto [path, script] = scripted("a.tdec", 600);
    script->track_info_at = 1;
    script->info_at = 2;
    make({{track(path, 60)}});
    control().start(playback_control::track_command_play, false);
    // Both kinds of information must have arrived before the pause, since no more is decoded for
    // the listener to be told about otherwise.
    play_until([&] { return callbacks().dynamic_track_info_valid() && callbacks().dynamic_info_valid(); });
    control().pause(true);
    callbacks().register_callback(&log, play_callback_flag_all & ~play_callback_flag_volume_change, true);
    log_registered = true;
    // Index 2 is left out of the checks below: it is the time, and its second depends on when both
    // kinds of information became valid. The count still shows that it was sent.
    ASSERT_EQ(log.lines.size(), 5u);
    EXPECT_EQ(log.lines[0], "starting 6 1");
    EXPECT_EQ(log.lines[1], "new a.tdec");
    EXPECT_EQ(log.lines[3], "track info");
    EXPECT_EQ(log.lines[4], "info");
    // The stream's information is merged over the track's.
    EXPECT_STREQ(callbacks().dynamic_info_record().meta_value_by_name("title"), "new stream title");
    EXPECT_STREQ(callbacks().dynamic_track_info_record().meta_value_by_name("title"), "track info title");

    // A seek forgets both until the decoder reports again.
    control().pause(false);
    // The information belongs to the place in the stream where it was reported, so a jump makes it
    // stale.
    control().playback_seek(30);
    EXPECT_FALSE(callbacks().dynamic_track_info_valid());
    EXPECT_FALSE(callbacks().dynamic_info_valid());
}

// A 1.5 s file passes one whole second, so a listener for time alone gets exactly one line, with
// no starting, new track or stop around it.
TEST_F(PlayCallbacks, FlagsChooseTheEvents) {
    const std::string a = wav("a.wav", 1.5);
    make({{track(a, 1.5)}});
    listen(play_callback_flag_time);
    control().start(playback_control::track_command_play, false);
    play_until([&] { return !control().is_playing(); });
    EXPECT_EQ(log.lines, (std::vector<std::string>{"time 1"}));
}

// Higher priorities come first: 2.0, then the two at 0, then -1. The additions are made in a
// different order on purpose, and a callback registered at run time takes its place among the
// static ones.
TEST_F(PlayCallbacks, StaticCallbacksAreCalledByPriorityWithEarlierRegistrationsAmongThem) {
    std::vector<std::string> order;
    core().add<play_callback_static>(new service_impl_t<static_log>(order, "low", 0.0 - 1));
    core().add<play_callback_static>(new service_impl_t<static_log>(order, "high", 2.0));
    named_callback early(order, "run-time");
    core().add<play_callback_static>(new service_impl_t<static_log>(order, "zero", 0.0));
    make({{track(scripted("a.tdec", 100).first, 10)}});
    // The starting event is sent inside start(), so the order is complete when it returns and no
    // polling is needed.
    control().start(playback_control::track_command_play, true);
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[0], "high");
    EXPECT_EQ(order[3], "low");
    // The run-time callback and "zero" share priority 0.
    EXPECT_TRUE((order[1] == "run-time" && order[2] == "zero") ||
                (order[1] == "zero" && order[2] == "run-time"));

    // A priority set later sorts it again.
    callbacks().set_callback_priority(&early, 5.0);
    // Only the next start counts for the new order; 5.0 now puts "run-time" above "high" at 2.0.
    order.clear();
    control().start(playback_control::track_command_play, true);
    EXPECT_EQ(order[0], "run-time");
    callbacks().unregister_callback(&early);
}

// Registering twice makes two entries, so the first start is heard twice. One unregister drops
// both, and the count stays at 2 after the second start.
TEST_F(PlayCallbacks, UnregisteringACallbackRegisteredTwiceRemovesBoth) {
    make({{track(scripted("a.tdec", 100).first, 10)}});
    callbacks().register_callback(&log, play_callback_flag_starting, false);
    callbacks().register_callback(&log, play_callback_flag_starting, false);
    control().start(playback_control::track_command_play, true);
    EXPECT_EQ(log.lines.size(), 2u);
    callbacks().unregister_callback(&log);
    control().start(playback_control::track_command_play, true);
    EXPECT_EQ(log.lines.size(), 2u);
}

TEST_F(PlayCallbacks, ANotANumberPriorityChangesNothing) {
    std::vector<std::string> order;
    named_callback a(order, "a"), b(order, "b");
    // NaN compares false with every number, so sorting by it would give no defined order; the call
    // is ignored and b keeps its place after a.
    callbacks().set_callback_priority(&b, std::nan(""));
    make({{track(scripted("a.tdec", 100).first, 10)}});
    control().start(playback_control::track_command_play, true);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));
}

// A picture source as a decoder hands it over with the track's information.
class picture_source : public album_art_extractor_instance {
public:
    // The contents do not matter here: the test compares only which object is held.
    tlyn::memBlock::ptr query(const GUID&, abort_callback&) override { return nullptr; }
};

TEST_F(PlayCallbacks, ATrackPictureGoesToTheNowPlayingAlbumArtHolder) {
    make({{}});
    tlyn::now_playing_album_art& art = callbacks().album_art();
    int checks = 0;
    // The hook runs when the held source changes, so checks and art.changes should move together.
    art.change_check = [&] { ++checks; };
    // Kept in a service_ptr so the object stays alive between the two calls and can be compared
    // with the held source.
    const service_ptr picture = new service_impl_t<picture_source>();
    // Nothing plays: nothing to hold.
    callbacks().dynamic_track_info(picture);
    EXPECT_EQ(art.changes, 0u);
    // Playback control itself starts nothing in this test; these two events alone make the manager
    // believe a track is playing.
    callbacks().on_playback_starting(playback_control::track_command_play, false);
    callbacks().on_playback_new_track(track("/m/a.flac"));
    callbacks().dynamic_track_info(picture);
    EXPECT_EQ(art.source, picture);
    EXPECT_EQ(art.changes, 1u);
    EXPECT_EQ(checks, 1);
    // A picture is not track information.
    EXPECT_FALSE(callbacks().dynamic_track_info_valid());
    // Ends the playback that the two hand-sent events began, so it does not stay open into the
    // fixture's teardown.
    callbacks().on_playback_stop(playback_control::stop_reason_user);
}

using PlayCallbacksDeathTest = PlayCallbacks;

// GoogleTest runs suites whose name ends in DeathTest ahead of the others, which is the use of the
// alias for the fixture.
TEST_F(PlayCallbacksDeathTest, AModalOperationInsideAnEventIsTheFatalCheck) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The playlist, the listener and the start are all inside the statement: it runs in a child
    // process, and the parent's fixture keeps no trace of the playback cut short.
    EXPECT_DEATH(
        {
            make({{track(scripted("a.tdec", 100).first, 10)}});
            log.on_starting = [] { tlyn_core::no_modal_ops_scope::g_check(); };
            listen(play_callback_flag_starting);
            control().start(playback_control::track_command_play, true);
        },
        "TLYN_BugCheck: tlyn_core::no_modal_ops_scope::g_check");
}

TEST_F(PlayCallbacksDeathTest, PlaybackCommandsAndRegistrationInsideAnEventAreTheFatalCheck) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct row {
        const char* what;
        std::function<void(event_log&)> act;
        const char* check;
    };
    // The registration row asks for flags 0, so a callback that wants no event at all is still
    // refused: what matters is that the registry changes while it is being walked.
    const std::vector<row> rows = {
        {"stop", [](event_log&) { control().stop(); },
         "TLYN_BugCheck: playback_control: called from a play callback"},
        {"register", [](event_log& l) { callbacks().register_callback(&l, 0, false); },
         "TLYN_BugCheck: play_callback_manager: registry change during dispatch"},
    };
    for (const auto& [what, action, check] : rows) {
        // Names the row in a failure message, since all rows share the same assertion.
        SCOPED_TRACE(what);
        // A lambda cannot capture a structured binding in clang 14, and a
        // capture list's comma would split the macro's argument.
        const auto& act = action;
        // Each row ends its process, so each needs a child and a fresh playlist of its own.
        EXPECT_DEATH(
            {
                make({{track(scripted("a.tdec", 100).first, 10)}});
                log.on_starting = [&] { act(log); };
                listen(play_callback_flag_starting);
                control().start(playback_control::track_command_play, true);
            },
            check);
    }
}

TEST_F(PlayCallbacksDeathTest, AGuardedCommandOffTheMainThreadIsTheFatalCheck) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The main thread is pinned first, so that the call from the new thread can be told apart from
    // it. The join does not return, because the process ends while the thread is in set_volume.
    EXPECT_DEATH(
        {
            make({{}});
            core().pin_main_thread();
            std::thread([] { control().set_volume(-1); }).join();
        },
        "Error: this function can be called only from main thread\\.");
}

} // namespace
