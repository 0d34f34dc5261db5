// Playback across a system sleep: the pause, the unpause and the delay lock
// against a playback control that keeps its state and a lock that writes
// down what happens to it; then the same through a private system bus whose
// logind stand-in sends PrepareForSleep, and the start without any bus.
#include "player/core/system/suspend_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/main_loop.h"
#include "platform/system/tests/support/fake_logind.h"
#include "sdk/playback/play_callback.h"
#include "sdk/service/console.h"
#include "sdk/testing/captured_console.h"
#include "sdk/testing/holding_play_callbacks.h"
#include "sdk/testing/recording_playback.h"
#include "sdk/testing/test_core_api.h"

namespace {

using journal_t = std::vector<std::string>;

// Keeps its pause state, and writes pauses into the shared journal.
class stateful_playback : public tam_testing::recording_playback {
public:
    // The journal is the fixture's, shared with the lock, so one list shows in which order pauses
    // and lock changes happened.
    explicit stateful_playback(journal_t& journal) : m_journal(journal) {}
    // Sets paused as well as writing the journal, so whoever asks for the state after a pause gets
    // the new answer. The bus tests also wait on this field to learn that the watch has acted.
    void pause(bool state) override {
        recording_playback::pause(state);
        paused = state;
        m_journal.push_back(std::string("pause ") + (state ? "1" : "0"));
    }

private:
    journal_t& m_journal;
};

// Writes down changes only: setting the state it already has leaves no entry. It starts off, so a
// first set(false) is silent too, and an empty journal means the lock was never taken.
class journal_lock : public tlyn_core::power_request {
public:
    explicit journal_lock(journal_t& journal) : m_journal(journal) {}
    void set(bool on) override {
        if (on == m_on) return;
        m_on = on;
        m_journal.push_back(on ? "lock on" : "lock off");
    }

private:
    journal_t& m_journal;
    bool m_on = false;
};

class SuspendWatch : public ::testing::Test {
protected:
    // The watch is built before playback control is registered in the body, so it cannot have
    // picked it up at construction and has to look for it when an event comes.
    SuspendWatch() : watch(std::make_unique<journal_lock>(journal)) {
        playback = new service_impl_t<stateful_playback>(journal);
        api.add<playback_control>(playback);
    }

    tam_testing::scoped_test_core_api api;
    // Declared before watch, because the lock that the watch owns keeps a reference to it and must
    // be gone before the journal is.
    journal_t journal;
    service_ptr_t<stateful_playback> playback;
    tlyn_core::suspend_watch watch;
};

TEST_F(SuspendWatch, SleepWhilePlayingPausesBeforeLettingGoAndWakingUnpauses) {
    playback->playing = true;
    watch.on_playback_changed();
    EXPECT_EQ(journal, (journal_t{"lock on"}));

    watch.on_prepare_for_sleep(true);
    // The pause has to come before "lock off". A delay lock holds the sleep back only while it is
    // held, so letting go first could put the machine to sleep with playback still running.
    EXPECT_EQ(journal, (journal_t{"lock on", "pause 1", "lock off"}));
    EXPECT_TRUE(watch.paused_by_suspend());
    // The pause's own notification must not take the lock back.
    watch.on_playback_changed();
    EXPECT_EQ(journal.back(), "lock off");

    watch.on_prepare_for_sleep(false);
    // Waking undoes the pause first; playback then runs again, so the lock is taken for the next
    // sleep.
    EXPECT_EQ(journal, (journal_t{"lock on", "pause 1", "lock off", "pause 0", "lock on"}));
    EXPECT_FALSE(playback->paused);
}

// The watch may only undo a pause of its own. Here playback is already paused, so no lock is
// taken, sleep adds no pause, and waking must not start what the user had stopped.
TEST_F(SuspendWatch, PlaybackPausedByTheUserStaysPaused) {
    playback->playing = true;
    playback->paused = true;
    watch.on_playback_changed();
    watch.on_prepare_for_sleep(true);
    watch.on_prepare_for_sleep(false);
    // The streamed text is evaluated only when the check fails, and then the journal has an entry,
    // so front() is never called on an empty list.
    EXPECT_TRUE(journal.empty()) << journal.front();
    EXPECT_TRUE(playback->paused);
}

TEST_F(SuspendWatch, TheLockFollowsPlaybackStartsPausesAndStops) {
    struct step {
        bool playing;
        bool paused;
        const char* lock;
    };
    // The lock is wanted only while playing and not paused. Each step turns that answer round, so
    // each must add exactly one entry; the size of 4 checked after the loop shows there were no
    // extra ones.
    const step steps[] = {{true, false, "lock on"},
                          {true, true, "lock off"},
                          {true, false, "lock on"},
                          {false, false, "lock off"}};
    for (const step& s : steps) {
        playback->playing = s.playing;
        playback->paused = s.paused;
        watch.on_playback_changed();
        EXPECT_EQ(journal.back(), s.lock);
    }
    EXPECT_EQ(journal.size(), 4u);
}

TEST_F(SuspendWatch, WithoutPlaybackControlNothingPauses) {
    // Takes away what the constructor registered, so the lookup finds nothing. The watch must then
    // neither take the lock nor remember a pause it could not make.
    api.clear_class(playback_control::class_guid);
    watch.on_playback_changed();
    watch.on_prepare_for_sleep(true);
    watch.on_prepare_for_sleep(false);
    EXPECT_TRUE(journal.empty());
    EXPECT_FALSE(watch.paused_by_suspend());
}

// The connection to logind: the signal arrives through the main loop and the
// lock taken is a "delay" one.
class SuspendWatchBus : public ::testing::Test {
protected:
    SuspendWatchBus() {
        services_available = true;
        playback = new service_impl_t<stateful_playback>(journal);
        api.add<playback_control>(playback);
        api.add<console_sink>(console);
    }
    // The variable belongs to the whole process; left set, it would point later tests at a bus
    // that ends with this fixture.
    ~SuspendWatchBus() override { ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS"); }

    // A private system bus with logind's stand-in on it, made the system bus.
    bool start_bus() {
        m_bus = std::make_unique<logind_test::private_bus>();
        if (m_bus->pid <= 0) return false;
        m_logind = std::make_unique<logind_test::fake_logind>(m_bus->address());
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", m_bus->address().c_str(), 1);
        return m_logind->ready;
    }

    // Runs the loop's messages and descriptors until done() holds (for at
    // most ten seconds).
    template <typename F> bool pump_until(F done) {
        // Up to 2000 rounds with a 5 ms sleep, each emptying the message queue first. done() is
        // asked several times a round and once more for the result, so it must have no side
        // effects.
        for (int i = 0; i < 2000 && !done(); ++i) {
            platform::message msg;
            while (loop.peek_message(msg, true))
                loop.dispatch_message(msg);
            if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }

    platform::message_loop loop;
    tam_testing::scoped_test_core_api api;
    journal_t journal;
    service_ptr_t<stateful_playback> playback;
    service_ptr_t<tam_testing::captured_console> console =
        new service_impl_t<tam_testing::captured_console>();
    std::unique_ptr<logind_test::private_bus> m_bus;
    std::unique_ptr<logind_test::fake_logind> m_logind; // ends before m_bus
};

TEST_F(SuspendWatchBus, PrepareForSleepFromLogindPausesAndResumes) {
    ASSERT_TRUE(start_bus());
    logind_test::fake_logind& logind = *m_logind;

    // A local of the test, so it is destroyed before the fixture's loop, playback and bus, even
    // when an assertion returns early.
    std::unique_ptr<tlyn_core::suspend_watch> watch = tlyn_core::suspend_watch_start();
    ASSERT_TRUE(watch);
    playback->playing = true;
    watch->on_playback_changed();
    ASSERT_EQ(logind.calls(),
              (std::vector<std::string>{"sleep|tamberlyne|tamberlyne: pausing playback|delay"}));
    EXPECT_TRUE(logind.held(0));

    ASSERT_TRUE(logind.prepare_for_sleep(true));
    ASSERT_TRUE(pump_until([&] { return playback->paused; }));
    EXPECT_TRUE(logind.released(0));

    ASSERT_TRUE(logind.prepare_for_sleep(false));
    ASSERT_TRUE(pump_until([&] { return !playback->paused; }));
    // A lock that was let go cannot be taken up again, so waking asks logind for a second one,
    // found at index 1.
    ASSERT_EQ(logind.calls().size(), 2u);
    EXPECT_TRUE(logind.held(1));

    // Playback is still running here, so it is the end of the watch that releases the lock and not
    // a playback change.
    watch.reset();
    EXPECT_TRUE(logind.released(1));
}

using holding_callbacks = tam_testing::holding_play_callbacks;

TEST_F(SuspendWatchBus, TheLockFollowsPlayEventsAndStoppingLetsItGo) {
    ASSERT_TRUE(start_bus());
    logind_test::fake_logind& logind = *m_logind;
    service_ptr_t<holding_callbacks> callbacks = new service_impl_t<holding_callbacks>();
    api.add<play_callback_manager>(callbacks);

    std::unique_ptr<tlyn_core::suspend_watch> watch = tlyn_core::suspend_watch_start();
    ASSERT_TRUE(watch);
    ASSERT_NE(callbacks->registered, nullptr);
    EXPECT_TRUE(callbacks->forwarded) << "a playback already running must be heard";
    // Compared exactly: these are the events after which the lock may have to change.
    EXPECT_EQ(callbacks->registered_flags,
              play_callback_flag_starting | play_callback_flag_stop | play_callback_flag_pause);

    // The state is set before the event is raised, so the watch finds playback already running
    // when it hears of the start; the stop below keeps the same order.
    playback->playing = true;
    callbacks->registered->on_playback_starting(playback_control::track_command_play, false);
    ASSERT_EQ(logind.calls().size(), 1u);
    EXPECT_TRUE(logind.held(0));
    playback->playing = false;
    callbacks->registered->on_playback_stop(playback_control::stop_reason_user);
    EXPECT_TRUE(logind.released(0));

    watch.reset();
    // The watch must take its callback back when it ends, or the manager would keep a pointer to
    // an object that is gone.
    EXPECT_EQ(callbacks->registered, nullptr);
}

TEST_F(SuspendWatchBus, WithoutASystemBusStartGoesOnAndNothingPauses) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tamberlyne-test-bus", 1);
    // A bus that cannot be reached gives a null pointer and one console line instead of an
    // exception, so the caller can carry on without the watch.
    EXPECT_FALSE(tlyn_core::suspend_watch_start());
    const auto lines = console->take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Playback will not pause for system sleep"), std::string::npos) << lines[0];
    EXPECT_TRUE(playback->calls.empty());
}

} // namespace
