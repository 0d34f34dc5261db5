/*
 * Checks the menu command sets that choose log severities, together with the settings and the log
 * they act on. A test runs a command by index through execute_command, then reads the effect back
 * from the setting, from the bridge level or from the check mark that command_display reports.
 * Commands write the settings, while the check marks are worked out from them, so setting a value
 * directly also moves the mark. The log's own level is separate state, and one test sets the two
 * apart on purpose.
 */
#include <gtest/gtest.h>

#include "foundation/zcl/format.h"
#include "plugins/video/core/log/log.h"
#include "plugins/video/core/log/log_levels.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/tests/support/video_test_env.h"

using namespace video_test;
using util::log::Severity;

namespace {

// An empty result is a valid answer: it means the stored value matches no command of the set.
std::vector<uint32_t> checked_commands(util::log::LevelCommands& set) {
    std::vector<uint32_t> checked;
    for (uint32_t i = 0; i < set.command_count(); ++i) {
        zcl::stringLite name;
        // Starts at 0 for each command, so a flag left by one index cannot be counted for the
        // next.
        uint32_t flags = 0;
        set.command_display(i, name, flags);
        if (flags & mainmenu_display_flags::checked) checked.push_back(i);
    }
    return checked;
}

class LogLevels : public SettingsTest {};

} // namespace

TEST_F(LogLevels, CommandSetsNameTheirLevels) {
    struct Case {
        util::log::LevelCommands* set;
        uint32_t count;
        const char* last;
    } cases[] = {{&util::log::CoreLevelCommands(), 7, "trace"},
                 {&util::log::FfmpegLevelCommands(), 7, "trace"},
                 {&util::log::YtdlLevelCommands(), 3, "debug"}};
    for (const Case& c : cases) {
        ASSERT_EQ(c.set->command_count(), c.count);
        zcl::stringLite name;
        // Reading the name at count - 1 pins the order of the table as well as its size.
        c.set->command_name(c.count - 1, name);
        EXPECT_STREQ(name.c_str(), c.last);
        EXPECT_FALSE(c.set->command_description(0, name));
        EXPECT_EQ(c.set->sort_priority(), 0x80000000u);
    }
    EXPECT_STREQ(zcl::guid_to_text(util::log::CoreLevelCommands().command_guid(6)).c_str(),
                 "5DDA255E-36C1-42DD-A791-474568C844AD");
    EXPECT_STREQ(zcl::guid_to_text(util::log::FfmpegLevelCommands().command_guid(0)).c_str(),
                 "EC10E9E7-3E63-4726-8B96-3F26F713D1F4");
    EXPECT_STREQ(zcl::guid_to_text(util::log::CoreLevelCommands().parent_group()).c_str(),
                 "2E62B283-B46F-4F88-AA4D-E8C7AF1FF9E5");
}

TEST_F(LogLevels, FfmpegQuietStoresItsNumberButTheBridgeKeepsErrors) {
    util::log::FfmpegLevelCommands().execute_command(0, {});
    EXPECT_EQ(settings::log_ffmpeg.get(), -8);
    // Index 0 stores -8, FFmpeg's quiet level, yet the bridge level stays at 16, its error level.
    // From there up the two agree, as 48 shows.
    EXPECT_EQ(util::log::FfmpegBridgeLevel(), 16);
    util::log::FfmpegLevelCommands().execute_command(5, {});
    EXPECT_EQ(settings::log_ffmpeg.get(), 48);
    EXPECT_EQ(util::log::FfmpegBridgeLevel(), 48);
    EXPECT_EQ(checked_commands(util::log::FfmpegLevelCommands()), std::vector<uint32_t>{5});
}

TEST_F(LogLevels, AValueOutsideTheTableChecksNoCommand) {
    // 20 lies between FFmpeg's error (16) and warning (24) levels, so no entry equals it. The core
    // set behaves differently: 9 is past its last entry, and the last command, index 6, shows as
    // checked.
    settings::log_ffmpeg.set(20);
    EXPECT_TRUE(checked_commands(util::log::FfmpegLevelCommands()).empty());
    settings::log_core.set(static_cast<Severity>(9));
    EXPECT_EQ(checked_commands(util::log::CoreLevelCommands()), std::vector<uint32_t>{6});
}

TEST_F(LogLevels, RunningTheCheckedCommandFiresNothingButApplies) {
    int fired = 0;
    auto c = settings::log_core.changed.connect([&] { ++fired; });
    // Puts the log at quiet while the setting still holds info. Command 3 then changes no setting,
    // so the signal stays silent, but the log must still take the level again.
    util::log::TheLog().setLevel(Severity::quiet);
    util::log::CoreLevelCommands().execute_command(3, {}); // info, already held
    EXPECT_EQ(fired, 0);
    EXPECT_TRUE(util::log::TheLog().passesLevel(util::log::Record{Severity::info, {}, {}, {}, ""}));
    util::log::CoreLevelCommands().execute_command(5, {});
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(settings::log_core.get(), Severity::debug);
    EXPECT_TRUE(util::log::TheLog().passesLevel(util::log::Record{Severity::debug, {}, {}, {}, ""}));
    util::log::TheLog().setLevel(Severity::info);
    // The handler refers to the local counter, so it has to be disconnected before the test
    // returns.
    c.disconnect();
}

TEST_F(LogLevels, LibcurlCommandToggles) {
    auto& command = util::log::TheLibcurlCommand();
    zcl::stringLite name;
    uint32_t flags = 0;
    command.command_display(0, name, flags);
    EXPECT_STREQ(name.c_str(), "libcurl");
    EXPECT_EQ(flags, 0u);
    command.execute_command(0, {});
    EXPECT_TRUE(settings::log_libcurl.get());
    EXPECT_TRUE(util::log::LibcurlVerbose());
    command.command_display(0, name, flags);
    EXPECT_EQ(flags, mainmenu_display_flags::checked);
    command.execute_command(0, {});
    EXPECT_FALSE(util::log::LibcurlVerbose());
}

TEST_F(LogLevels, YtdlWordsReadCaseInsensitively) {
    const auto names = settings::enum_names<util::log::YtdlSeverity>();
    EXPECT_EQ(cfgex::enum_from_text(names, "Debug"), 2);
    EXPECT_EQ(cfgex::enum_from_text(names, "debug"), 2);
    EXPECT_THROW(cfgex::enum_from_text(names, "verbose"), std::runtime_error);
    EXPECT_THROW(cfgex::enum_from_text(names, " debug"), std::runtime_error);
}

TEST_F(LogLevels, AnIndexAtTheCountIsFatal) {
    // Valid indices run from 0 to count - 1, so 7, 3 and 1 are the first bad index of their sets.
    EXPECT_DEATH(util::log::CoreLevelCommands().command_guid(7), "TLYN_BugCheck");
    EXPECT_DEATH(util::log::YtdlLevelCommands().execute_command(3, {}), "TLYN_BugCheck");
    EXPECT_DEATH(util::log::TheLibcurlCommand().command_guid(1), "TLYN_BugCheck");
}
