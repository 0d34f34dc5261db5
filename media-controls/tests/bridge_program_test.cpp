// The real program with the real bridge beside it, on a private session bus:
// a desktop client follows and drives playback through the player's MPRIS
// object. Without a bus the program runs on and says why it has no controls.
#include <gtest/gtest.h>

#include "media-controls/tests/support/private_session_bus.h"
#include "player/core/tests/support/startup_test_support.h"
#include "sdk/playback/media_controls_bridge.h"

namespace {

class bridge_program : public startup_test::sandbox {
public:
    explicit bridge_program(const std::string& bus_address) : sandbox(false) {
        startup_test::fs::copy_file(std::string(TAM_TEST_BINARY_DIR) + "/bin/" +
                                        media_controls_bridge::file_name,
                                    program_folder + "/" + media_controls_bridge::file_name);
        extra_env = {"TAMBERLYNE_SOUNDIO_BACKEND=dummy", "DBUS_SESSION_BUS_ADDRESS=" + bus_address};
    }
};

std::string playerctl(const std::string& arguments) {
    return bridge_test::output_of("playerctl -p tamberlyne " + arguments);
}

bool status_becomes(const std::string& status) {
    return bridge_test::wait_until([&] { return playerctl("status") == status; });
}

} // namespace

TEST(MprisBridgeProgram, DesktopClientsFollowAndDrivePlayback) {
    bridge_test::private_session_bus bus;
    ASSERT_TRUE(bus.running());
    bridge_program box(bus.address);
    const std::string command = "sox -n -r 44100 -c 2 -b 16 --add-comment 'TITLE=Long Tone' --add-comment "
                                "'ARTIST=Oscillators' '" +
                                box.work + "/tone.flac' synth 120 sine 440";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    startup_test::child player = box.start_instance({"tone.flac"});

    ASSERT_TRUE(status_becomes("Playing")) << box.log();
    EXPECT_TRUE(bridge_test::wait_until([] { return playerctl("metadata xesam:title") == "Long Tone"; }))
        << playerctl("metadata");
    EXPECT_EQ(playerctl("metadata xesam:artist"), "Oscillators");

    const struct {
        const char* command;
        const char* status;
    } steps[] = {
        {"pause", "Paused"},       {"play", "Playing"}, {"play-pause", "Paused"},
        {"play-pause", "Playing"}, {"stop", "Stopped"}, {"play", "Playing"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.command);
        bridge_test::output_of("playerctl -p tamberlyne " + std::string(step.command));
        EXPECT_TRUE(status_becomes(step.status)) << playerctl("status");
    }

    // The program's exit status is the core's start-up tests' business;
    // here it has to end and take its name off the bus.
    EXPECT_NE(box.stop_instance(player), -1) << player.output();
    EXPECT_FALSE(bridge_test::private_session_bus::has_owner("org.mpris.MediaPlayer2.tamberlyne"));
}

TEST(MprisBridgeProgram, WithoutABusTheProgramRunsAndSaysSo) {
    bridge_test::private_session_bus bus;
    bridge_program box("unix:path=" + bus.folder + "/no-bus-here");
    startup_test::child player = box.start_instance();
    EXPECT_EQ(box.stop_instance(player), 0) << player.output();
    EXPECT_TRUE(box.log_has("could not attach")) << box.log();
}
