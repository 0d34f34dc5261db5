// The commands that end or restart the program, run by GUID. Each request
// marks this test program as shutting down, so they live in a program of
// their own.
#include "player/core/commands/core_commands.h"

#include <gtest/gtest.h>

#include <string>

#include "player/core/startup/startup_state.h"
#include "player/core/tests/support/cfgvar_test_support.h"
#include "player/core/tests/support/core_commands_test_support.h"

using namespace cfgvar_test;
using namespace core_commands_test;

namespace {

constexpr GUID guid_restart = {0xEF9B60FE, 0xCB03, 0x4C40, {0xA8, 0xFD, 0x3F, 0x18, 0x21, 0x02, 0x0B, 0x37}};
constexpr GUID guid_exit = {0x6D38C73A, 0x15D8, 0x472C, {0x8E, 0x68, 0x6F, 0x94, 0x6B, 0x82, 0xEC, 0xB4}};

class CoreRestartCommands : public ::testing::Test {
protected:
    CoreRestartCommands() {
        core();
        services_available = true;
        popups().shown.clear();
        message_boxes().queries.clear();
        state().legacy_portable_layout = false;
        state().restart_mode = -1;
    }
    static tlyn_core::startup_state& state() { return tlyn_core::g_startup_state(); }
};

TEST_F(CoreRestartCommands, ResetAsksBeforeAnythingHappens) {
    ASSERT_TRUE(run_command(tlyn_core::guid_command_reset_configuration));
    ASSERT_EQ(message_boxes().queries.size(), 1u);
    const query_record& q = message_boxes().queries[0];
    EXPECT_EQ(q.title, "Reset tamberlyne");
    EXPECT_NE(q.message.find("All your settings will be lost"), std::string::npos) << q.message;
    // Yes and No with the check box, No the default.
    EXPECT_EQ(q.buttons, 0x1000Cu);
    EXPECT_EQ(q.default_button, 8u);
    EXPECT_EQ(q.check_box, "Also uninstall additional components");
    EXPECT_TRUE(q.reply.is_valid());
    EXPECT_EQ(state().restart_mode, -1) << "nothing happens until the user answers";
}

TEST_F(CoreRestartCommands, ResetAnswerChoosesTheRestart) {
    struct {
        uint32_t answer;
        int mode; // -1: no restart requested
    } cases[] = {
        {0x4, 2},           // Yes: hard reset that keeps the components
        {0x4 | 0x10000, 3}, // Yes with the box: components go too
        {0x8, -1},          // No
        {0x8 | 0x10000, -1},
        {0x0, -1}, // closed without a button
    };
    for (const auto& c : cases) {
        message_boxes().queries.clear();
        state().restart_mode = -1;
        run_command(tlyn_core::guid_command_reset_configuration);
        ASSERT_EQ(message_boxes().queries.size(), 1u);
        message_boxes().queries[0].reply->on_completion(c.answer);
        EXPECT_EQ(state().restart_mode, c.mode) << "answer " << c.answer;
    }
}

TEST_F(CoreRestartCommands, ResetInLegacyPortableLayoutOnlyExplains) {
    state().legacy_portable_layout = true;
    run_command(tlyn_core::guid_command_reset_configuration);
    EXPECT_TRUE(message_boxes().queries.empty());
    ASSERT_EQ(popups().shown.size(), 1u);
    EXPECT_EQ(popups().shown[0].title, "Reset tamberlyne");
    EXPECT_NE(popups().shown[0].message.find("portable installation"), std::string::npos);
    EXPECT_EQ(popups().shown[0].icon, 0u);
    EXPECT_EQ(state().restart_mode, -1);
}

TEST_F(CoreRestartCommands, RestartAndExitRecordTheirModes) {
    struct {
        GUID command;
        int mode;
    } cases[] = {{guid_restart, 1}, {guid_exit, 0}};
    for (const auto& c : cases) {
        state().restart_mode = -1;
        ASSERT_TRUE(run_command(c.command));
        EXPECT_EQ(state().restart_mode, c.mode);
    }
}

// This program registers no user interface.
TEST_F(CoreRestartCommands, PreferencesWithoutUserInterfaceSaysSo) {
    run_command(tlyn_core::guid_command_preferences);
    ASSERT_EQ(popups().shown.size(), 1u);
    EXPECT_EQ(popups().shown[0].title, "Preferences");
    EXPECT_EQ(state().restart_mode, -1);
}

} // namespace
