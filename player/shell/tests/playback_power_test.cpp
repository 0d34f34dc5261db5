// Power requests while audio plays, against buses of the test's own: a
// private system bus with a stand-in for logind (its locks are pipe ends, so
// the test sees a lock end) and a private session bus with a stand-in
// screen saver written in Python. Playback events go through the registry
// of play callbacks, as playback control sends them.
#include "player/shell/ui/playback_power.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/system/power_lock.h"
#include "platform/system/sleep_inhibitor.h"
#include "platform/system/tests/support/fake_logind.h"
#include "player/playback/control/play_callback_manager_impl.h"
#include "sdk/playback/playback_control.h"
#include "support/shell_env.h"

namespace {

using logind_test::fake_logind;
using logind_test::private_bus;

// The fields are the arguments of logind's Inhibit call in order: what is blocked, who asks, why,
// and the mode.
const std::string idle_lock = "idle|tamberlyne|tamberlyne audio playback|block";

// The Python screen saver on a bus, ended with the object.
class fake_screen_saver {
public:
    // Success is told through ready and not by an exception, so a test has to check it before
    // relying on the log.
    fake_screen_saver(const std::string& address, const std::string& folder) : m_log(folder + "/saver.log") {
        std::string env_address = "DBUS_SESSION_BUS_ADDRESS=" + address;
        std::string script = std::string(TAM_SOURCE_DIR) + "/player/shell/tests/fake_screen_saver.py";
        std::vector<char*> argv = {const_cast<char*>("/usr/bin/python3"), script.data(), m_log.data(),
                                   nullptr};
        // The child gets this one variable and nothing of the test's environment, so it talks to
        // the given bus, and the interpreter is named by its full path.
        std::vector<char*> envp = {env_address.data(), nullptr};
        // posix_spawn returns an error number, and the pid is not to be relied on after a failure.
        // Setting it to -1 keeps the destructor from signalling or waiting for a process that was
        // never started.
        if (posix_spawn(&m_pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
        // The script's first line in the log says it is ready; waiting for it keeps a test from
        // sending calls before anyone listens.
        ready = m_pid > 0 && wait_for_lines(1);
    }
    ~fake_screen_saver() {
        if (m_pid > 0) {
            // The wait after the signal reaps the child, so none is left as a zombie and the
            // script has ended before its bus goes away.
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    // The calls heard so far, without the "ready" line.
    std::vector<std::string> calls() {
        std::vector<std::string> lines = read();
        if (!lines.empty()) lines.erase(lines.begin());
        return lines;
    }
    // Waits up to ten seconds for n calls.
    bool wait_for_calls(std::size_t n) { return wait_for_lines(n + 1); }

    bool ready = false;

private:
    // The log is opened afresh each time, as another process is adding to it. A log that does not
    // exist yet reads as no lines.
    std::vector<std::string> read() {
        std::ifstream in(m_log);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    bool wait_for_lines(std::size_t n) {
        // 1000 tries 10 ms apart make the ten seconds; having more lines than asked for also
        // counts.
        for (int i = 0; i < 1000; ++i) {
            if (read().size() >= n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::string m_log;
    pid_t m_pid = -1;
};

class PlaybackPower : public ::testing::Test {
protected:
    // The addresses have to be in the environment before the buses are reopened, since reopening
    // is what moves the code under test onto the private ones. The listener is registered before
    // the registry is reset.
    void SetUp() override {
        ASSERT_GT(system_bus.pid, 0);
        ASSERT_TRUE(logind.ready);
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", system_bus.address().c_str(), 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", session_bus.address().c_str(), 1);
        platform::reopen_desktop_buses();
        env.api.add<power_request_service>(service);
        env.api.add<play_callback_static>(listener);
        registry().reset();
    }
    // This runs before the members are destroyed, so the registry and the bus connections are
    // reset while the listener and both private buses still exist.
    void TearDown() override {
        registry().reset();
        platform::reopen_desktop_buses();
    }

    static tlyn::play_callback_manager_impl& registry() {
        return tlyn::play_callback_manager_impl::instance();
    }
    void keep_display_up(bool on) {
        env.store->setConfigBool("core.keepDisplayUp", on);
        // The setting's change reaches the listener through posted work, so that work is run here
        // and the tests can look at the result straight away.
        env.run_posted();
    }
    // Checked by the tests that use the screen saver and not in SetUp, so the test without a
    // session bus does not depend on it.
    bool saver_ready() { return saver.ready; }

    private_bus system_bus;
    fake_logind logind{system_bus.address()};
    private_bus session_bus;
    shell_test::shell_env env;
    fake_screen_saver saver{session_bus.address(), env.folder};
    service_ptr_t<power_request_service> service =
        new service_impl_t<tlyn_shell::power_request_service_impl>();
    service_ptr_t<tlyn_shell::playback_power_listener> listener =
        new service_impl_t<tlyn_shell::playback_power_listener>();
};

TEST_F(PlaybackPower, HoldsOneIdleLockFromUnpauseToPauseAndNothingTwiceAtStop) {
    ASSERT_TRUE(saver_ready());
    // The second argument says that playback starts paused.
    registry().on_playback_starting(playback_control::track_command_play, true);
    EXPECT_TRUE(logind.calls().empty()); // paused: nothing yet
    registry().on_playback_pause(false);
    EXPECT_EQ(logind.calls(), std::vector<std::string>{idle_lock});
    EXPECT_TRUE(logind.held(0));

    registry().on_playback_pause(true);
    EXPECT_TRUE(logind.released(0));
    registry().on_playback_stop(playback_control::stop_reason_user);
    // Still the one call from the unpause: the lock was already released at the pause, so the stop
    // has nothing left to end.
    EXPECT_EQ(logind.calls().size(), 1u);
    EXPECT_TRUE(saver.calls().empty()); // the display was never asked for
}

TEST_F(PlaybackPower, KeepDisplayUpAddsAScreenSaverInhibitAndTogglingWhilePlayingRetakesTheRequest) {
    ASSERT_TRUE(saver_ready());
    keep_display_up(true);
    registry().on_playback_starting(playback_control::track_command_play, false);
    // The saver writes its log from another process, so the test waits for the number of calls
    // before reading them. The number counts from the start of the test: 1 for the first inhibit,
    // 4 for the last uninhibit.
    ASSERT_TRUE(saver.wait_for_calls(1));
    EXPECT_EQ(saver.calls(), std::vector<std::string>{"inhibit tamberlyne|tamberlyne audio playback 42"});
    EXPECT_EQ(logind.calls(), std::vector<std::string>{idle_lock});

    // Off while playing: the display part goes, the system part is taken anew.
    keep_display_up(false);
    ASSERT_TRUE(saver.wait_for_calls(2));
    // 42 is the cookie the saver gave for the first inhibit. The uninhibit must name the same one,
    // and the next inhibit gets 43.
    EXPECT_EQ(saver.calls().back(), "uninhibit 42");
    // Locks are numbered in the order they were taken. Lock 0 has ended and lock 1 replaces it, so
    // the computer is still kept from idling while the display no longer is.
    EXPECT_TRUE(logind.released(0));
    ASSERT_EQ(logind.calls().size(), 2u);
    EXPECT_TRUE(logind.held(1));

    keep_display_up(true);
    ASSERT_TRUE(saver.wait_for_calls(3));
    EXPECT_EQ(saver.calls().back(), "inhibit tamberlyne|tamberlyne audio playback 43");
    // Switching on again replaces the request once more: lock 1 ends and lock 2 is taken, which
    // the stop then releases.
    EXPECT_TRUE(logind.released(1));

    registry().on_playback_stop(playback_control::stop_reason_user);
    ASSERT_TRUE(saver.wait_for_calls(4));
    EXPECT_EQ(saver.calls().back(), "uninhibit 43");
    EXPECT_TRUE(logind.released(2));
}

TEST_F(PlaybackPower, TogglingWhileStoppedChangesOnlyTheCachedSetting) {
    ASSERT_TRUE(saver_ready());
    registry().on_playback_starting(playback_control::track_command_play, false);
    registry().on_playback_stop(playback_control::stop_reason_user);
    // One lock from the start and stop above; the same count after the toggle shows that no
    // request was made for it.
    ASSERT_EQ(logind.calls().size(), 1u);
    keep_display_up(true);
    EXPECT_TRUE(listener->keep_display());
    EXPECT_FALSE(listener->holding());
    EXPECT_EQ(logind.calls().size(), 1u);
    EXPECT_TRUE(saver.calls().empty());

    // The next start asks for the display with the new setting.
    registry().on_playback_starting(playback_control::track_command_play, false);
    EXPECT_TRUE(saver.wait_for_calls(1));
}

TEST_F(PlaybackPower, WithoutASessionBusTheDisplayPartIsANoOpSaidOnce) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + env.folder + "/no-bus").c_str(), 1);
    // SetUp has already pointed the program at the private session bus, so the buses are reopened
    // for the new address, where no socket exists.
    platform::reopen_desktop_buses();
    keep_display_up(true);
    for (int round = 0; round < 2; ++round) {
        registry().on_playback_starting(playback_control::track_command_play, false);
        // The request counts as held on the strength of its system part alone.
        EXPECT_TRUE(listener->holding());
        registry().on_playback_stop(playback_control::stop_reason_user);
    }
    EXPECT_EQ(logind.calls().size(), 2u); // the system part still works
    int said = 0;
    for (const std::string& line : env.console->take())
        if (line.find("Cannot keep the display on: no session bus") != std::string::npos) ++said;
    // Two rounds fail to reach the display, but the message must appear once in all.
    EXPECT_EQ(said, 1);
}

} // namespace
