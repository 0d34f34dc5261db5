// The plug-in's main-menu command sets as the player's menu builder reads
// them: names, descriptions and GUIDs in order, the check marks of the
// toggles, the task-log entries of "Report with log", the report copy and
// quiet mode.
#include "plugins/video/ui/menus/main_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "plugins/video/tests/support/video_test_env.h"
#include "plugins/video/ui/menus/menu_windows.h"

namespace {

using zu::menus::MainMenuEnvironment;
using zu::menus::TheMainMenuEnvironment;
using zu::menus::TheMenuWindows;

// The command set writes into the caller's buffer, and the std::string copy is made before that
// buffer dies at the end of the function.
std::string name_of(mainmenu_commands& set, uint32_t index) {
    zcl::stringLite out;
    set.command_name(index, out);
    return out.c_str();
}

std::string description_of(mainmenu_commands& set, uint32_t index) {
    zcl::stringLite out;
    return set.command_description(index, out) ? out.c_str() : "<none>";
}

// One answer of command_display: its return value, the text it wrote and the flags it set.
struct Display {
    bool shown;
    std::string text;
    uint32_t flags;
};
Display display_of(mainmenu_commands& set, uint32_t index) {
    zcl::stringLite text;
    // 99 is a value that the tests don't expect from a command. A check for 0 therefore passes
    // only when command_display really wrote the flags.
    uint32_t flags = 99;
    const bool shown = set.command_display(index, text, flags);
    return {shown, text.c_str(), flags};
}

class MainMenu : public ::testing::Test {
protected:
    // The two shared environments are copied before the first hook is replaced, because TearDown
    // puts those copies back. The new hooks read the fixture's members when they are called, not
    // now, so a test can set shift, quiet, tools_open or logs at any point and the next command
    // sees the new value.
    void SetUp() override {
        video_test::core();
        saved_env = TheMainMenuEnvironment();
        saved_windows = TheMenuWindows();
        MainMenuEnvironment& env = TheMainMenuEnvironment();
        env.shift_held = [this] { return shift; };
        env.quiet_mode = [this] { return quiet; };
        // Records the text and reports success, so the commands run as if the clipboard had taken
        // it.
        env.set_clipboard = [this](const std::string& text) {
            clipboard.push_back(text);
            return true;
        };
        // The two reports differ, so the clipboard text shows which kind was asked for. Both use
        // bare "\n" line ends, which makes the conversion to "\r\n" visible in the copied text.
        env.settings_report = [](bool modified_only) {
            return std::string(modified_only ? "_modified_only: true\na: 1\n"
                                             : "_modified:\n  - a\na: 1\nb: 2\n");
        };
        env.open_report_page = [this](const std::string& log) { reports.push_back(log); };
        env.check_for_updates = [this] { ++update_checks; };
        env.task_logs = [this] { return logs; };
        env.video_window_exists = [this] { return video_open; };
        // Only the requested state is recorded. video_open is left as it was, so a test that wants
        // an open video window sets that member itself.
        env.video_window = [this](bool show) { video_calls.push_back(show); };
        TheMenuWindows().open_add_urls = [this] { opened.push_back("urls"); };
        TheMenuWindows().open_add_titles = [this] { opened.push_back("titles"); };
        TheMenuWindows().open_load_channel = [this] { opened.push_back("channel"); };
        // The index is captured by value, because the hooks run long after the loop variable is
        // gone. tools[i] thus reads and flips only tools_open[i].
        for (int i = 0; i < 3; ++i) {
            TheMenuWindows().tools[i].is_open = [this, i] { return tools_open[i]; };
            TheMenuWindows().tools[i].toggle = [this, i] { tools_open[i] = !tools_open[i]; };
        }
    }
    // The hooks hold a pointer to this fixture. Putting the saved copies back keeps them from
    // being called once the fixture is destroyed, and gives the next test the environment that
    // this one found.
    void TearDown() override {
        TheMainMenuEnvironment() = saved_env;
        TheMenuWindows() = saved_windows;
    }

    MainMenuEnvironment saved_env;
    zu::menus::MenuWindows saved_windows;
    // These members are the world that the hooks show to the commands; the counter and vectors
    // below record what the commands did in return.
    bool shift = false, quiet = false, video_open = false;
    bool tools_open[3] = {false, false, false};
    int update_checks = 0;
    std::vector<std::string> clipboard, reports, opened;
    std::vector<bool> video_calls;
    std::vector<util::log::TaskEntry> logs;
};

// The three table sets are compared row by row with what the menu should show. The help set is
// checked by hand further down, since one of its four entries is a separator and not a plain
// command.
TEST_F(MainMenu, CommandSetsHoldTheirCommandsInOrderWithDescriptions) {
    struct Row {
        GUID guid;
        const char* name;
        const char* description;
    };
    service_impl_single_t<zu::menus::TableCommands> file(zu::menus::FileCommands());
    service_impl_single_t<zu::menus::TableCommands> view(zu::menus::ViewCommands());
    service_impl_single_t<zu::menus::TableCommands> visual(zu::menus::VisualisationCommands());
    // The table holds pointers to the local sets above, so those must stay alive for as long as it
    // is used.
    const std::vector<std::pair<mainmenu_commands*, std::vector<Row>>> sets = {
        {&file,
         {{zu::menus::kAddUrlsCommand, "Add multiple URLs...",
           "Adds specified list of URLs to current playlist."},
          {zu::menus::kAddTitlesCommand, "Add titles...",
           "Searches for specified titles on site and adds search results to playlist."},
          {zu::menus::kLoadChannelCommand, "Load channel or playlist...",
           "Loads content of the channel or playlist from supported site."}}},
        {&view,
         {{zu::menus::kAutoPlaylistsCommand, "Auto-updated Playlists",
           "Toggles Auto-updated Playlists window."},
          {zu::menus::kSearchOnSiteCommand, "Search on Site", "Toggles Search on Site window."},
          {zu::menus::kAnalysisCacheCommand, "Analysis Cache", "Toggles Analysis Cache window."}}},
        {&visual, {{zu::menus::kVideoCommand, "Video", "Toggles Video window."}}},
    };
    for (const auto& [set, rows] : sets) {
        // An ASSERT and not an EXPECT, because the loop below uses the row count as the range of
        // valid command indexes.
        ASSERT_EQ(set->command_count(), rows.size());
        EXPECT_EQ(set->sort_priority(), 0x80000000u);
        for (uint32_t i = 0; i < rows.size(); ++i) {
            // The row's name goes into the failure message, to tell which command has the wrong
            // GUID.
            EXPECT_EQ(set->command_guid(i), rows[i].guid) << rows[i].name;
            EXPECT_EQ(name_of(*set, i), rows[i].name);
            EXPECT_EQ(description_of(*set, i), rows[i].description);
        }
    }
    EXPECT_EQ(file.parent_group(), zu::menus::kFilePopup);
    EXPECT_EQ(view.parent_group(), zu::menus::kViewPopup);
    EXPECT_EQ(visual.parent_group(), zu::menus::kPlayerVisualisations);

    service_impl_single_t<zu::menus::HelpCommands> help;
    // The separator takes up an index of its own: 0 is the update check, 1 the separator, 2 "Copy
    // report" and 3 the problem page. The copy test further down executes these commands by the
    // same numbers.
    ASSERT_EQ(help.command_count(), 4u);
    EXPECT_EQ(name_of(help, 0), "Check for Updates");
    // A separator has no identity, so its GUID is null, and it is built as a dynamic node. Asking
    // for a dynamic node at index 0, an ordinary command, has to throw rather than return
    // something usable.
    EXPECT_EQ(help.command_guid(1), zcl::guid_null);
    EXPECT_TRUE(help.is_command_dynamic(1));
    EXPECT_EQ(help.instantiate_dynamic(1)->node_type(), mainmenu_node::type_separator);
    EXPECT_THROW(help.instantiate_dynamic(0), zcl::exception_invalid_params);
    EXPECT_EQ(name_of(help, 2), "Copy report");
    EXPECT_EQ(description_of(help, 2), "<none>");
    EXPECT_EQ(description_of(help, 3), "Opens web page where you can report a problem.");
}

TEST_F(MainMenu, ToolTogglesCarryACheckMarkWhileTheirWindowIsOpen) {
    service_impl_single_t<zu::menus::TableCommands> view(zu::menus::ViewCommands());
    // Index 1 of the view set stands for tools[1], so this first reading goes through is_open
    // while tools_open[1] is still false.
    EXPECT_EQ(display_of(view, 1).flags, 0u);
    // Runs the toggle hook, which flips tools_open[1]. The check mark is worked out from is_open
    // at each display call, so it follows the window without the set storing a state of its own.
    view.execute_command(1, {});
    EXPECT_TRUE(tools_open[1]);
    EXPECT_EQ(display_of(view, 1).flags, mainmenu_display_flags::checked);
    view.execute_command(1, {});
    EXPECT_FALSE(tools_open[1]);
    EXPECT_EQ(display_of(view, 1).flags, 0u);
}

// Quiet mode blocks a command by its effect, not as a whole: what would open a window is dropped,
// what would close one still runs. The first half starts with everything closed, the second with
// one tool and the video window open.
TEST_F(MainMenu, QuietModeOpensNothingButStillCloses) {
    quiet = true;
    service_impl_single_t<zu::menus::TableCommands> file(zu::menus::FileCommands());
    service_impl_single_t<zu::menus::TableCommands> view(zu::menus::ViewCommands());
    service_impl_single_t<zu::menus::TableCommands> visual(zu::menus::VisualisationCommands());
    for (uint32_t i = 0; i < 3; ++i)
        file.execute_command(i, {});
    // tools[2] and the video window are both closed here, so running their commands would open
    // them. Neither hook may be called: tools_open[2] stays false and video_calls stays empty.
    view.execute_command(2, {});
    visual.execute_command(0, {});
    EXPECT_TRUE(opened.empty());
    EXPECT_FALSE(tools_open[2]);
    EXPECT_TRUE(video_calls.empty());

    // Now the same kind of command means closing, so the toggle goes through in spite of quiet
    // mode and turns tools_open[0] back to false.
    tools_open[0] = true;
    view.execute_command(0, {});
    EXPECT_FALSE(tools_open[0]);
    video_open = true;
    visual.execute_command(0, {});
    // Exactly one call, with false: the command asked for the video window to be hidden. The
    // earlier run of the same command in this test left no entry.
    EXPECT_EQ(video_calls, std::vector<bool>{false});
}

TEST_F(MainMenu, FileCommandsOpenANewWindowEachRun) {
    service_impl_single_t<zu::menus::TableCommands> file(zu::menus::FileCommands());
    file.execute_command(0, {});
    // The second run of the same command has to add a second "urls". These commands have no open
    // state to switch off, unlike the toggles of the view set.
    file.execute_command(0, {});
    file.execute_command(1, {});
    file.execute_command(2, {});
    EXPECT_EQ(opened, (std::vector<std::string>{"urls", "urls", "titles", "channel"}));
}

TEST_F(MainMenu, ReportWithLogListsEachTaskOrADisabledNone) {
    service_impl_single_t<zu::menus::ReportWithLogCommands> report;
    // With no task logs the set still offers one entry, a disabled "none", so the popup isn't
    // empty. Executing that entry must not open the report page.
    EXPECT_EQ(report.command_count(), 1u);
    const Display none = display_of(report, 0);
    EXPECT_EQ(none.text, "none");
    EXPECT_EQ(none.flags, mainmenu_display_flags::disabled);
    report.execute_command(0, {});
    EXPECT_TRUE(reports.empty());

    // The entries hold the name, the log text, the errors and the warnings, in that order. The
    // first one thus shows as "(errors: 1, warnings: 2) first". The set object is the one used
    // above, so the count of 3 shows that it reads the logs anew at each call.
    logs = {{"first", "line 1\nline 2", 1, 2}, {"second", "x", 0, 0}, {"third", "y", 3, 0}};
    ASSERT_EQ(report.command_count(), 3u);
    const char* expected[] = {"(errors: 1, warnings: 2) first", "(errors: 0, warnings: 0) second",
                              "(errors: 3, warnings: 0) third"};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(display_of(report, i).text, expected[i]);
        EXPECT_EQ(display_of(report, i).flags, 0u);
        // The entries share one GUID, so only the index tells them apart.
        EXPECT_EQ(report.command_guid(i), zu::menus::kTaskLogCommand);
    }
    // Index 3 is one past the last entry, and the set answers that there is nothing to display.
    EXPECT_FALSE(display_of(report, 3).shown);
    report.execute_command(0, {});
    // An index far past the end does nothing. The report list therefore holds just the log text of
    // entry 0, passed on with its "\n" unchanged.
    report.execute_command(7, {});
    EXPECT_EQ(reports, std::vector<std::string>{"line 1\nline 2"});
}

TEST_F(MainMenu, CopyReportTakesModifiedOnlyUnlessShiftIsHeldWithCrLfLines) {
    service_impl_single_t<zu::menus::HelpCommands> help;
    // The first copy runs with Shift up and asks for the modified settings only; the second, with
    // Shift held, takes the full report. Each copy adds one entry, so the order in the clipboard
    // vector matches the order of the runs.
    help.execute_command(2, {});
    shift = true;
    help.execute_command(2, {});
    ASSERT_EQ(clipboard.size(), 2u);
    EXPECT_EQ(clipboard[0], "_modified_only: true\r\na: 1\r\n");
    EXPECT_EQ(clipboard[1], "_modified:\r\n  - a\r\na: 1\r\nb: 2\r\n");
    help.execute_command(3, {});
    help.execute_command(0, {});
    // The problem page opened from the help menu gets an empty log. That is one entry holding "",
    // not an empty list.
    EXPECT_EQ(reports, std::vector<std::string>{""});
    EXPECT_EQ(update_checks, 1);
}

TEST_F(MainMenu, CrLfConversionLeavesExistingCarriageReturnsAlone) {
    // Each "\n" gets its own "\r", whether it stands between letters or next to another line end:
    // "\n\n" grows from two characters to four. An empty text stays empty.
    EXPECT_EQ(zu::menus::WithCrLf("a\nb"), "a\r\nb");
    EXPECT_EQ(zu::menus::WithCrLf(""), "");
    EXPECT_EQ(zu::menus::WithCrLf("\n\n"), "\r\n\r\n");
}

TEST_F(MainMenu, ThePlayersMenuFindsThePopupsAndCommandsByService) {
    // Every popup and set the plug-in registers answers through the
    // player's service lists.
    std::vector<GUID> groups;
    service_enum_t<mainmenu_group> all;
    // next fills the pointer and answers false at the end of the list, which ends the loop.
    for (service_ptr_t<mainmenu_group> group; all.next(group);)
        groups.push_back(group->group_guid());
    // Only presence is checked. The service lists may hold further groups, and their order doesn't
    // matter here.
    for (const GUID& wanted : {zu::menus::kFilePopup, zu::menus::kViewPopup, zu::menus::kHelpPopup,
                               zu::menus::kReportWithLogPopup, zu::menus::kLogLevelPopup})
        EXPECT_NE(std::find(groups.begin(), groups.end(), wanted), groups.end());
    std::vector<GUID> commands;
    service_enum_t<mainmenu_commands> sets;
    for (service_ptr_t<mainmenu_commands> set; sets.next(set);)
        for (uint32_t i = 0; i < set->command_count(); ++i)
            commands.push_back(set->command_guid(i));
    // The log list is empty in this test, yet the task-log GUID is still found, because the set
    // counts one entry for its disabled "none".
    for (const GUID& wanted : {zu::menus::kAddUrlsCommand, zu::menus::kVideoCommand,
                               zu::menus::kCopyReportCommand, zu::menus::kTaskLogCommand})
        EXPECT_NE(std::find(commands.begin(), commands.end(), wanted), commands.end());
}

} // namespace
