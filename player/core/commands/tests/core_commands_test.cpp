// The configuration commands of the main menu, run by GUID as the menus and
// the command line run them, against a real store on a temporary
// config.sqlite.
#include "player/core/commands/core_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "player/core/startup/startup_state.h"
#include "player/core/tests/support/cfgvar_test_support.h"
#include "player/core/tests/support/core_commands_test_support.h"
#include "player/core/tests/support/fake_desktop_opener.h"
#include "sdk/service/console.h"
#include "sdk/testing/recording_ui_control.h"
#include "sdk/ui/mainmenu.h"

using namespace cfgvar_test;
using namespace core_commands_test;
namespace fs = std::filesystem;

namespace {

// Stands in for the user interface: records the pages it was asked to open.
using test_ui_control = tam_testing::recording_ui_control;
// Registered for the whole test program, so the preferences command finds a user interface here
// and takes its dialog path rather than the popup.
service_factory_single_t<test_ui_control> g_ui_control;

class CoreCommands : public ::testing::Test {
protected:
    // The console and popup records are shared by all tests in the program, so they are emptied
    // here; otherwise the checks for exactly one line would count earlier output.
    CoreCommands() {
        core();
        services_available = true;
        console().lines.clear();
        popups().shown.clear();
    }

    // As a member it is built before the constructor body runs and is destroyed only after the
    // test body, so a store is there throughout.
    storeHarness harness;
};

TEST_F(CoreCommands, ConfigurationSetNamesItsCommandsAndFlags) {
    // The flags are written as numbers so that the table's constants are checked against fixed
    // values: 8 is what shift_only must yield.
    struct {
        GUID guid;
        const char* name;
        uint32_t flags;
    } expected[] = {
        {tlyn_core::guid_command_preferences, "Preferences", 0},
        {tlyn_core::guid_command_reset_configuration, "Reset configuration", 8},
        {tlyn_core::guid_command_save_configuration, "Save configuration", 8},
        {tlyn_core::guid_command_browse_profile, "Browse profile folder", 8},
    };
    for (const auto& e : expected) {
        const command_ref found = find_command(e.guid);
        ASSERT_TRUE(found.set.is_valid()) << e.name;
        EXPECT_EQ(found.set->parent_group(), tlyn_core::guid_group_configuration);
        zcl::stringLite name, shown, description;
        // A value no entry expects, so a command_display that failed to write the flags would be
        // noticed.
        uint32_t flags = 99;
        found.set->command_name(found.index, name);
        EXPECT_STREQ(name.c_str(), e.name);
        EXPECT_TRUE(found.set->command_display(found.index, shown, flags));
        EXPECT_STREQ(shown.c_str(), e.name);
        EXPECT_EQ(flags, e.flags) << e.name;
        EXPECT_TRUE(found.set->command_description(found.index, description));
        EXPECT_GT(description.length(), 0u);
    }
}

TEST_F(CoreCommands, SaveConfigurationWritesPendingSettingsToTheFile) {
    // The harness's store writes only after a minute: what reaches the file
    // now was written by the command.
    harness.store().setConfigInt("corefix.saved", 42);
    run_command(tlyn_core::guid_command_save_configuration);

    // Reads the file with a query of its own. Asking the store would return 42 from memory even if
    // nothing had been written.
    EXPECT_EQ(
        sqltest::sqlite3Query(harness.file(), "SELECT value FROM configInts WHERE name='corefix.saved';"),
        "42");
    const std::vector<std::string> lines = console().lines;
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("Configuration saved in : ")) << lines[0];
    // Six decimals of seconds.
    const std::string seconds = lines[0].substr(std::string("Configuration saved in : ").size());
    // Must hold before the subtraction below, which means nothing when no point is found.
    ASSERT_NE(seconds.find('.'), std::string::npos);
    // For "0.012345" the size is 8 and the point is at 1, so 8 - 1 - 1 gives 6 decimals.
    EXPECT_EQ(seconds.size() - seconds.find('.') - 1, 6u) << seconds;
}

TEST_F(CoreCommands, PreferencesAsksTheUserInterfaceForTheDefaultPage) {
    auto& ui = g_ui_control.get_static_instance();
    // The instance is static and the fixture does not reset it, so pages from an earlier test
    // would otherwise be counted.
    ui.pages.clear();
    run_command(tlyn_core::guid_command_preferences);
    ASSERT_EQ(ui.pages.size(), 1u);
    EXPECT_EQ(ui.pages[0], zcl::guid_null);
    EXPECT_TRUE(popups().shown.empty());
}

using core_test::FakeOpener;

TEST_F(CoreCommands, BrowseProfileFolderHandsTheFolderToTheDesktopOpener) {
    // Has to exist before the command runs, as it takes the place of the desktop's opener.
    FakeOpener opener;
    const std::string saved_profile = tlyn_core::g_startup_state().profile_path;
    tlyn_core::g_startup_state().profile_path = "/tmp/a profile; with 'quotes'";
    run_command(tlyn_core::guid_command_browse_profile);
    // Put back before the check, so that a failure cannot leave the changed path in the state
    // other tests share.
    tlyn_core::g_startup_state().profile_path = saved_profile;
    // One argument, passed as it is: no shell splits or interprets it.
    EXPECT_EQ(opener.opened(), "/tmp/a profile; with 'quotes'|");
}

TEST_F(CoreCommands, MissingOpenerIsReportedOnTheConsole) {
    const char* path = std::getenv("PATH");
    // Copied at once, because setenv may invalidate the pointer getenv returned.
    const std::string saved = path ? path : "";
    ::setenv("PATH", "/nonexistent-tam-bin", 1);
    // With PATH naming a directory that does not exist, xdg-open cannot be found and the start
    // fails. The path is restored before anything is checked.
    const bool started = tlyn_core::open_folder_in_shell("/tmp");
    ::setenv("PATH", saved.c_str(), 1);
    EXPECT_FALSE(started);
    ASSERT_EQ(console().lines.size(), 1u);
    EXPECT_TRUE(console().lines[0].starts_with("Cannot start xdg-open: ")) << console().lines[0];
}

// Needs no store, so it does without the fixture and calls core() itself.
TEST(CoreCommandsDeathTest, IndexOutsideTheSetIsFatal) {
    core();
    const command_ref found = find_command(tlyn_core::guid_command_preferences);
    ASSERT_TRUE(found.set.is_valid());
    const uint32_t count = found.set->command_count();
    // Valid indexes are 0 to 3, which makes the count itself the first one out of range.
    EXPECT_EQ(count, 4u);
    // The statement runs in a child process, so the fatal check ends that one and the test program
    // goes on. The text must appear in what the child writes to stderr.
    EXPECT_DEATH(
        {
            zcl::stringLite name;
            found.set->command_name(count, name);
        },
        "TLYN_BugCheck");
}

} // namespace
