// The Playback menu's transport commands, found by GUID as menus, shortcuts
// and the command line find them, against a playback control that writes
// down what it is asked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/core/tests/support/cfgvar_test_support.h"
#include "sdk/ui/mainmenu.h"
#include "sdk/testing/recording_playback.h"

using namespace cfgvar_test;

namespace {

// The commands reach this recorder as the program's playback control. It is one static instance,
// so whatever a test leaves in calls, playing or paused would carry over into the next test if the
// fixture did not reset it.
service_factory_single_t<tam_testing::recording_playback, playback_control> g_playback;

const GUID stop = {0xC3378028, 0x165F, 0x4374, {0x96, 0x6C, 0x2F, 0xA2, 0xE0, 0xFC, 0xD3, 0xA8}};
const GUID pause = {0xFCEF5262, 0x7FA5, 0x452E, {0xA5, 0x27, 0xC1, 0x4E, 0x0C, 0xB5, 0x82, 0xDE}};
const GUID play = {0xD3F83B15, 0xD4AF, 0x4586, {0x8B, 0xD0, 0x4E, 0xA4, 0x15, 0xE3, 0x1F, 0xE1}};
const GUID play_or_pause = {0x8DEBC44E, 0xEDA2, 0x48D4, {0x86, 0x96, 0x31, 0xFC, 0x29, 0xD1, 0xF3, 0x83}};
const GUID previous = {0x059C4566, 0x4708, 0x4EBF, {0x81, 0x39, 0x6A, 0x8E, 0xA5, 0xA9, 0xDF, 0xC8}};
const GUID next = {0xE58895A0, 0xA2F0, 0x45B6, {0x87, 0x99, 0x14, 0x40, 0xE4, 0xDB, 0x72, 0x84}};
const GUID random = {0x42BDA765, 0x30A8, 0x40FA, {0xBF, 0xA4, 0x6A, 0x4E, 0x2F, 0x2B, 0x2C, 0xE9}};

class PlaybackCommands : public ::testing::Test {
protected:
    PlaybackCommands() {
        core();
        // Starting stopped, unpaused and with an empty record keeps the tests independent of the
        // order they run in.
        playback().calls.clear();
        playback().playing = false;
        playback().paused = false;
    }
    static tam_testing::recording_playback& playback() { return g_playback.get_static_instance(); }

    // The set and index that own the command.
    static bool find(const GUID& command, service_ptr_t<mainmenu_commands>& set, uint32_t& index) {
        service_enum_t<mainmenu_commands> e;
        // next() overwrites set at each step, so returning from inside the loop leaves set on the
        // command's owner. When nothing matches, index keeps the caller's value.
        while (e.next(set))
            for (uint32_t i = 0; i < set->command_count(); ++i)
                if (set->command_guid(i) == command) {
                    index = i;
                    return true;
                }
        return false;
    }
    static uint32_t flags_of(const GUID& command) {
        service_ptr_t<mainmenu_commands> set;
        uint32_t index = 0, flags = 0;
        EXPECT_TRUE(find(command, set, index));
        zcl::stringLite name;
        EXPECT_TRUE(set->command_display(index, name, flags));
        return flags;
    }
    std::vector<std::string> run(const GUID& command) {
        // Clearing here limits the result to the calls of this one command, while playing and
        // paused stay as the test set them.
        playback().calls.clear();
        service_ptr_t<mainmenu_commands> set;
        uint32_t index = 0;
        EXPECT_TRUE(find(command, set, index));
        set->execute_command(index, {});
        return playback().calls;
    }
};

using calls = std::vector<std::string>;

TEST_F(PlaybackCommands, EachCommandCallsPlaybackControl) {
    playback().playing = true;
    EXPECT_EQ(run(stop), calls{"stop"});
    EXPECT_EQ(run(random), calls{"start 5"});
    EXPECT_EQ(run(next), calls{"start 2"});
    EXPECT_EQ(run(previous), calls{"start 3"});
    EXPECT_EQ(run(pause), calls{"pause 1"});
    EXPECT_EQ(run(play_or_pause), calls{"pause 1"});
    EXPECT_EQ(run(play), calls{"start 1"});
    // A pause turns the answers round: pause and play_or_pause now ask for 0 instead of 1, and
    // play lifts the pause instead of sending "start 1".
    playback().paused = true;
    EXPECT_EQ(run(pause), calls{"pause 0"});
    EXPECT_EQ(run(play_or_pause), calls{"pause 0"});
    EXPECT_EQ(run(play), calls{"pause 0"});
    playback().playing = false;
    playback().paused = false;
    EXPECT_EQ(run(play_or_pause), calls{"start 1"});
}

TEST_F(PlaybackCommands, StateFollowsPlayback) {
    constexpr uint32_t checked = mainmenu_display_flags::checked, shift = mainmenu_display_flags::shift_only;
    EXPECT_EQ(flags_of(stop), checked);
    EXPECT_EQ(flags_of(play), 0u);
    EXPECT_EQ(flags_of(pause), 0u);
    // The flags are compared whole, so a checked flag beside shift_only would fail here too.
    EXPECT_EQ(flags_of(play_or_pause), shift);
    // Paused playback still counts as playing, so play and pause are expected to be checked
    // together while stop loses its check.
    playback().playing = true;
    playback().paused = true;
    EXPECT_EQ(flags_of(stop), 0u);
    EXPECT_EQ(flags_of(play), checked);
    EXPECT_EQ(flags_of(pause), checked);
    for (const GUID& g : {previous, next, random})
        EXPECT_EQ(flags_of(g), 0u);
}

TEST_F(PlaybackCommands, TheSetSitsInThePlaybackControlsSection) {
    service_ptr_t<mainmenu_commands> set;
    uint32_t index = 0;
    ASSERT_TRUE(find(next, set, index));
    EXPECT_EQ(set->parent_group(), (GUID{0x12F5E247, 0x5A81, 0x4734, {0x81, 0x19, 0x8F, 0x9B, 0xC1, 0x14, 0xFE, 0x74}}));
    EXPECT_EQ(set->sort_priority(), 0x80000000u);
    EXPECT_EQ(set->command_count(), 7u);
    // Seven commands take the indices 0 to 6, which makes 7 the first one out of range. The call
    // must end its process with this message; EXPECT_DEATH runs it in a child process, so the test
    // program itself goes on.
    EXPECT_DEATH(set->command_guid(7), "playback commands: index out of range");
}

} // namespace
