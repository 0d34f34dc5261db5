// Keeping the display on while video plays, against a stand-in screen saver
// on a session bus of the test's own (dbus-run-session): one inhibit for
// any number of playing requesters, its release with the same cookie, the
// setting's switch, a refused inhibit that counts as held, and no bus.
#include "plugins/video/input/video/display_power.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/sleep_inhibitor.h"
#include "plugins/video/album/stats/stats.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/input/video/video_child.h"
#include "plugins/video/tests/support/video_test_env.h"

// Each test starts from an address in DBUS_SESSION_BUS_ADDRESS, either that of a freshly spawned
// peer or a path where no bus listens, and then reopens the desktop buses. Requests go to a
// display power service, and the test checks the result from two sides: the peer's log file, which
// lists the calls in order, and the service's own Held(). Some tests use a local service, others
// the shared one, which TearDown empties. The environment declared here is handed to the spawned
// session unchanged.
extern char** environ;

namespace {

using zu::video::DisplayPowerImpl;

// testing/screen_saver_peer.py under dbus-run-session, waited for up to 60 s
// (a loaded machine starts Python slowly); the peer's end ends the bus too.
class screen_saver_peer {
public:
    // A failed start doesn't throw: m_peer stays at -1 and ready() returns false, so a test
    // asserts ready() before it uses the address.
    explicit screen_saver_peer(bool fail = false) {
        char pattern[] = "/tmp/tam_saver_XXXXXX";
        // mkdtemp writes the final name into its argument, so the pattern must be a writable array
        // and not a literal.
        m_folder = ::mkdtemp(pattern);
        m_log = m_folder + "/saver.log";
        std::vector<std::string> args = {
            "dbus-run-session", "--", "/usr/bin/python3",
            std::string(TAM_SOURCE_DIR) + "/plugins/video/testing/screen_saver_peer.py", m_log};
        if (fail) args.push_back("fail");
        std::vector<char*> argv;
        // argv only borrows the buffers of args, so args must be complete, "fail" included, before
        // this loop; a later push_back could move the strings.
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&m_session, argv[0], nullptr, nullptr, argv.data(), environ) != 0) m_session = -1;
        // 6000 rounds of 10 ms make the 60 s limit. The loop doesn't run at all when the spawn
        // failed.
        for (int i = 0; i < 6000 && m_session > 0 && m_peer <= 0; ++i) {
            const auto lines = read();
            if (!lines.empty() && lines[0].rfind("ready ", 0) == 0) {
                // The first line has the form "ready <pid> <address>"; dropping its first 6
                // characters leaves the two values to read in that order.
                std::istringstream ready(lines[0].substr(6));
                ready >> m_peer >> address;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }
    ~screen_saver_peer() {
        // The guard matters beyond the missing peer: kill with -1 would signal every process this
        // user may signal. The peer must end before the wait below, which would otherwise block on
        // a session still running.
        if (m_peer > 0) ::kill(m_peer, SIGTERM);
        if (m_session > 0) ::waitpid(m_session, nullptr, 0);
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    bool ready() const { return m_peer > 0 && !address.empty(); }
    // The calls heard so far. Each call returns after the peer wrote it.
    std::vector<std::string> calls() {
        // The ready line is taken off, so index 0 is the first call and size() is the number of
        // calls.
        auto lines = read();
        if (!lines.empty()) lines.erase(lines.begin());
        return lines;
    }

    std::string address;

private:
    std::vector<std::string> read() {
        // The log is read afresh from its start each time; while the file doesn't exist yet the
        // result is an empty list.
        std::ifstream in(m_log);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    std::string m_folder, m_log;
    pid_t m_session = -1;
    pid_t m_peer = -1;
};

std::string Reason() {
    return std::string(GetComponentName()) + ": Prevent display turn off while video is playing";
}

// Counts lines, not occurrences: a line that holds the part twice adds 1.
int Count(const std::vector<std::string>& lines, const std::string& part) {
    int n = 0;
    for (const auto& line : lines)
        n += line.find(part) != std::string::npos;
    return n;
}

class DisplayPower : public ::testing::Test {
protected:
    void SetUp() override {
        video_test::core();
        settings::video_no_display_turn_off.reset();
    }
    // The variable is set before the buses are reopened, so that the new connection is made to
    // this address.
    void UseBus(const std::string& address) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        platform::reopen_desktop_buses();
    }
    void TearDown() override {
        // The shared service outlives a test, so requesters left by one that stopped early at an
        // ASSERT are removed here.
        zu::video::TheDisplayPower().ReleaseAll();
        settings::video_no_display_turn_off.reset();
        platform::reopen_desktop_buses();
    }
};

TEST_F(DisplayPower, TwoPlayingRequestersHoldOneInhibitReleasedOnceWithItsCookie) {
    screen_saver_peer saver;
    ASSERT_TRUE(saver.ready());
    UseBus(saver.address);
    video_test::LogRecorder log;
    service_impl_single_t<DisplayPowerImpl> power;

    // Requesters are kept by identity, not counted. After these three calls the holders are 0x1000
    // and 0x2000, so one release of each is enough; a plain counter would stand at 3 and still be
    // at 1 after both.
    power.Request(true, 0x1000);
    power.Request(true, 0x2000);
    power.Request(true, 0x1000);
    EXPECT_EQ(saver.calls(), std::vector<std::string>{"inhibit tamberlyne|" + Reason() + " 71"});
    EXPECT_TRUE(power.Held());

    // Request with false gives up the hold just as Release does; 0x2000 still holds, so no call
    // goes out.
    power.Request(false, 0x1000);
    EXPECT_EQ(saver.calls().size(), 1u);
    power.Release(0x2000);
    EXPECT_EQ(saver.calls(),
              (std::vector<std::string>{"inhibit tamberlyne|" + Reason() + " 71", "uninhibit 71"}));
    // Releasing a requester that no longer holds must not send the cookie a second time.
    power.Release(0x1000);
    EXPECT_EQ(saver.calls().size(), 2u);
    EXPECT_FALSE(power.Held());

    EXPECT_EQ(Count(log.lines(), "prevent display turn off: ON"), 1);
    EXPECT_EQ(Count(log.lines(), "prevent display turn off: OFF"), 1);
    for (const auto& record : log.records())
        if (record.message.find("prevent display turn off") != std::string::npos)
            EXPECT_EQ(record.severity, util::log::Severity::verbose);
}

TEST_F(DisplayPower, RequesterZeroDoesNothing) {
    screen_saver_peer saver;
    ASSERT_TRUE(saver.ready());
    UseBus(saver.address);
    service_impl_single_t<DisplayPowerImpl> power;
    power.Request(true, 0);
    EXPECT_FALSE(power.Held());
    EXPECT_TRUE(saver.calls().empty());
}

// The shared service is used here because DisplayPowerInit works on that one; a local
// DisplayPowerImpl would not follow the setting.
TEST_F(DisplayPower, TheSettingReleasesAndRetakesTheInhibitWhilePlaying) {
    screen_saver_peer saver;
    ASSERT_TRUE(saver.ready());
    UseBus(saver.address);
    service_impl_single_t<zu::video::DisplayPowerInit> init;
    init.on_init();
    auto& power = zu::video::TheDisplayPower();

    power.Request(true, 0x1000);
    ASSERT_EQ(saver.calls().size(), 1u);
    settings::video_no_display_turn_off.set(false);
    EXPECT_EQ(saver.calls().back(), "uninhibit 71");
    EXPECT_FALSE(power.Held());
    power.Request(true, 0x2000); // the setting is off: nothing
    EXPECT_EQ(saver.calls().size(), 2u);

    // 0x1000 was still playing when the setting went off, so turning it on inhibits again without
    // a new request. The new cookie, 72, shows that this is a second inhibit and not the old one.
    settings::video_no_display_turn_off.set(true);
    EXPECT_EQ(saver.calls().back(), "inhibit tamberlyne|" + Reason() + " 72");
    init.on_quit(); // lets it go while the bus is there
    EXPECT_EQ(saver.calls().back(), "uninhibit 72");
    EXPECT_FALSE(power.Held());
}

TEST_F(DisplayPower, ARefusedInhibitCountsAsHeldUntilReleased) {
    screen_saver_peer saver(true);
    ASSERT_TRUE(saver.ready());
    UseBus(saver.address);
    video_test::LogRecorder log;
    service_impl_single_t<DisplayPowerImpl> power;

    // Two requests but one refused call: the refusal isn't retried for each further requester.
    power.Request(true, 0x1000);
    power.Request(true, 0x2000);
    EXPECT_EQ(saver.calls(), std::vector<std::string>{"inhibit tamberlyne|" + Reason() + " refused"});
    EXPECT_TRUE(power.Held());
    EXPECT_EQ(Count(log.lines(), "no inhibit today"), 1);

    power.Release(0x1000);
    power.Release(0x2000);
    EXPECT_EQ(saver.calls().size(), 1u); // nothing to let go
    EXPECT_FALSE(power.Held());
    // Once the last requester has gone the refusal is forgotten, and the next request asks the
    // screen saver again.
    power.Request(true, 0x1000);
    EXPECT_EQ(saver.calls().size(), 2u);
}

TEST_F(DisplayPower, WithoutASessionBusOneLineAndNothingElse) {
    UseBus("unix:path=/nonexistent/tam-no-bus");
    video_test::LogRecorder log;
    service_impl_single_t<DisplayPowerImpl> power;
    // The second round goes from not held to held again, which would bring out a repeated message
    // if there were one for each attempt.
    for (uint64_t id : {0x1000u, 0x2000u}) {
        power.Request(true, id);
        EXPECT_TRUE(power.Held());
        power.Release(id);
        EXPECT_FALSE(power.Held());
    }
    // Counts records at info or a more severe level; those without a severity are passed over.
    int shown = 0;
    for (const auto& record : log.records())
        if (record.severity && *record.severity <= util::log::Severity::info) {
            ++shown;
            EXPECT_NE(record.message.find("no session bus"), std::string::npos) << record.message;
        }
    EXPECT_EQ(shown, 1);
}

TEST_F(DisplayPower, AWindowsReportsReachTheRegisteredServices) {
    UseBus("unix:path=/nonexistent/tam-no-bus");
    const zu::video::ChildEnvironment env = zu::video::ChildEnvironment::Defaults();
    // No object stands behind this pointer, so it can serve only as the requester's identity and
    // must not be dereferenced.
    auto* window = reinterpret_cast<zu::video::Child*>(uintptr_t{0x5000});
    env.display_power(window, true);
    EXPECT_TRUE(zu::video::TheDisplayPower().Held());
    env.display_power(window, false);
    EXPECT_FALSE(zu::video::TheDisplayPower().Held());

    struct text_out : titleformat_text_out {
        std::string text;
        // Each write replaces the text, so the comparison below sees the last write only.
        void write(const GUID&, const char* t, std::size_t) override { text = t; }
    };
    // Each statistic's key is paired with the index under which TheStatsFields gives it back, so
    // changing the order of the fields breaks this table.
    const std::vector<std::pair<std::string, uint32_t>> keys = {
        {"video_playback_state", 0}, {"video_file_stats", 1}, {"video_popup_status", 2}};
    for (const auto& [key, index] : keys) {
        env.set_stat(key, "text of " + key);
        text_out out;
        EXPECT_TRUE(zu::video::TheStatsFields().FieldValue(index, nullptr, &out)) << key;
        EXPECT_EQ(out.text, "text of " + key);
    }
}

} // namespace
