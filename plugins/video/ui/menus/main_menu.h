// The plug-in's entries in the player's main menu: a popup named after the
// plug-in in each of File, View and Help, the "Report with log" and
// "Log level" popups inside the Help one, and the command sets that open the
// add windows, toggle the tool windows and the video window, check for
// updates, copy the settings report and open the report page.
//
// Threads: the host asks and runs everything on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "plugins/video/core/log/tasks_log.h"
#include "sdk/ui/mainmenu.h"

namespace zu::menus {

inline constexpr GUID kFilePopup = {
    0xD56AEDC6, 0x5172, 0x47AF, {0x9B, 0xF3, 0xE9, 0x76, 0x86, 0x0F, 0xF6, 0xD1}};
inline constexpr GUID kViewPopup = {
    0x72C8B358, 0xF9A3, 0x4631, {0x94, 0x0F, 0x15, 0x1A, 0x4F, 0xD9, 0xD1, 0xE8}};
inline constexpr GUID kHelpPopup = {
    0x1572F9E4, 0x10E8, 0x4D06, {0xB5, 0x3C, 0xF5, 0x51, 0x5E, 0x92, 0x1F, 0x85}};
inline constexpr GUID kReportWithLogPopup = {
    0xC23F9285, 0x749A, 0x4CB8, {0x8A, 0x66, 0xAB, 0x16, 0x4F, 0x00, 0x94, 0x86}};
inline constexpr GUID kLogLevelPopup = {
    0xF39C5E6A, 0x1565, 0x4373, {0xA4, 0x45, 0xC2, 0x89, 0x21, 0xB5, 0x9C, 0x7A}};

// The player's groups the popups hang in.
inline constexpr GUID kPlayerFile = {
    0x8F487F1F, 0x419F, 0x47A7, {0x8E, 0xCF, 0xEC, 0x44, 0xAF, 0x44, 0x49, 0xA3}};
inline constexpr GUID kPlayerView = {
    0xF8BE5604, 0x165F, 0x4BB9, {0xB6, 0xA9, 0x15, 0xE5, 0x5E, 0x0E, 0x0D, 0x3A}};
inline constexpr GUID kPlayerHelp = {
    0x25DC3DB7, 0x996A, 0x4F48, {0xAF, 0x53, 0x71, 0x20, 0x32, 0xEF, 0xA0, 0x4F}};
inline constexpr GUID kPlayerVisualisations = {
    0x29272FEC, 0x21C7, 0x4B00, {0xA9, 0xA7, 0x01, 0xA8, 0xCE, 0x67, 0x5E, 0xBF}};

inline constexpr GUID kAddUrlsCommand = {
    0x307DC730, 0x85CD, 0x43D6, {0xB5, 0x48, 0x8F, 0x5C, 0x1B, 0x97, 0xE4, 0x0A}};
inline constexpr GUID kAddTitlesCommand = {
    0x0BC3311A, 0x8230, 0x41DA, {0xB7, 0x4C, 0x0B, 0x93, 0xD1, 0x02, 0x5A, 0x5C}};
inline constexpr GUID kLoadChannelCommand = {
    0x1BA34A1C, 0x92CE, 0x423F, {0x8D, 0x93, 0x71, 0xA1, 0x65, 0xC7, 0xAA, 0x23}};
inline constexpr GUID kAutoPlaylistsCommand = {
    0xE8BC2D09, 0xC2BF, 0x46EB, {0x9C, 0x2A, 0x80, 0xE0, 0x1A, 0x69, 0x84, 0xF5}};
inline constexpr GUID kSearchOnSiteCommand = {
    0x3378D9BF, 0x32EC, 0x49C3, {0x83, 0x74, 0x89, 0x61, 0x72, 0x4D, 0xED, 0xC2}};
inline constexpr GUID kAnalysisCacheCommand = {
    0x24B9A6F5, 0x0AE6, 0x4194, {0x90, 0x00, 0x7D, 0xBE, 0x68, 0xFA, 0xB3, 0xED}};
inline constexpr GUID kVideoCommand = {
    0x32044E0F, 0x0E13, 0x491D, {0xA2, 0xAB, 0x47, 0x00, 0x7A, 0x0B, 0x38, 0xFE}};
inline constexpr GUID kCheckUpdatesCommand = {
    0x98921B5D, 0x17DD, 0x45D6, {0x9F, 0x93, 0x3D, 0xF1, 0xBA, 0x36, 0x81, 0x51}};
inline constexpr GUID kCopyReportCommand = {
    0xB1E1A92B, 0x0B38, 0x4E58, {0x81, 0x0F, 0x64, 0xC9, 0xA0, 0x42, 0xFC, 0x9D}};
inline constexpr GUID kReportProblemCommand = {
    0xA1B89EF5, 0x5A9C, 0x440B, {0xAE, 0x18, 0x85, 0x70, 0xDE, 0x29, 0x13, 0xCD}};
inline constexpr GUID kTaskLogCommand = {
    0x602710E6, 0x8D15, 0x4157, {0xAF, 0xD3, 0x6C, 0xC3, 0x5D, 0xE1, 0x94, 0x30}};

// Every command set and popup sorts at this priority unless it says
// otherwise.
inline constexpr uint32_t kMenuPriority = 0x80000000u;

// What the commands reach outside the menus; tests put recorders in.
struct MainMenuEnvironment {
    std::function<bool()> shift_held;
    std::function<bool()> quiet_mode;
    std::function<bool(const std::string& text)> set_clipboard;
    // The settings report: modified_only leaves the defaults out.
    std::function<std::string(bool modified_only)> settings_report;
    // The maker's report page with a task log (empty for none).
    std::function<void(const std::string& log)> open_report_page;
    std::function<void()> check_for_updates;
    std::function<std::vector<util::log::TaskEntry>()> task_logs;
    std::function<bool()> video_window_exists;
    // Shows the video window, or hides it as the user's choice.
    std::function<void(bool show)> video_window;

    static MainMenuEnvironment Defaults();
};
MainMenuEnvironment& TheMainMenuEnvironment();

// The report text as the clipboard gets it: every line feed becomes CR LF.
std::string WithCrLf(const std::string& text);

// A popup group of the plug-in's main-menu entries.
class MenuPopup : public mainmenu_group_popup {
public:
    MenuPopup(const GUID& guid, const GUID& parent, uint32_t priority, std::function<std::string()> caption);
    GUID group_guid() override { return m_guid; }
    GUID parent_group() override { return m_parent; }
    uint32_t sort_priority() override { return m_priority; }
    void display_name(zcl::string_base& out) override;

private:
    GUID m_guid, m_parent;
    uint32_t m_priority;
    std::function<std::string()> m_caption;
};

// The command sets of the File, View and Visualisations groups: a fixed
// table of commands. An index past the count is the fatal check.
class TableCommands : public mainmenu_commands {
public:
    struct Command {
        GUID guid;
        int name_id;
        const char* name;
        // Empty: no description; "%s" takes the name.
        const char* description;
        std::function<bool()> checked;
        std::function<void()> run;
    };
    struct Table {
        GUID parent;
        std::vector<Command> commands;
    };
    explicit TableCommands(Table table);

    uint32_t command_count() override { return static_cast<uint32_t>(m_commands.size()); }
    GUID command_guid(uint32_t index) override;
    void command_name(uint32_t index, zcl::string_base& out) override;
    bool command_description(uint32_t index, zcl::string_base& out) override;
    GUID parent_group() override { return m_parent; }
    uint32_t sort_priority() override { return kMenuPriority; }
    bool command_display(uint32_t index, zcl::string_base& name, uint32_t& flags) override;
    void execute_command(uint32_t index, service_ptr callback) override;

private:
    const Command& at(uint32_t index) const;
    GUID m_parent;
    std::vector<Command> m_commands;
};

TableCommands::Table FileCommands();
TableCommands::Table ViewCommands();
TableCommands::Table VisualisationCommands();

// The Help popup's set: "Check for Updates", a separator, "Copy report" and
// "Report a problem".
class HelpCommands : public mainmenu_commands_v2 {
public:
    uint32_t command_count() override { return 4; }
    GUID command_guid(uint32_t index) override;
    void command_name(uint32_t index, zcl::string_base& out) override;
    bool command_description(uint32_t index, zcl::string_base& out) override;
    GUID parent_group() override { return kHelpPopup; }
    uint32_t sort_priority() override { return kMenuPriority; }
    bool command_display(uint32_t index, zcl::string_base& name, uint32_t& flags) override;
    void execute_command(uint32_t index, service_ptr callback) override;
    // Only index 1, the separator, is dynamic; any other index throws the
    // invalid-parameters exception.
    bool is_command_dynamic(uint32_t index) override { return index == 1; }
    service_ptr_t<mainmenu_node> instantiate_dynamic(uint32_t index) override;
};

// Copies the settings report: all settings while Shift is held, else the
// modified ones.
void CopyReport();

// "Report with log": one entry per task log, or a disabled "none".
class ReportWithLogCommands : public mainmenu_commands {
public:
    // Takes a fresh snapshot of the task logs.
    uint32_t command_count() override;
    GUID command_guid(uint32_t) override { return kTaskLogCommand; }
    void command_name(uint32_t index, zcl::string_base& out) override;
    bool command_description(uint32_t, zcl::string_base&) override { return false; }
    GUID parent_group() override { return kReportWithLogPopup; }
    uint32_t sort_priority() override { return kMenuPriority; }
    bool command_display(uint32_t index, zcl::string_base& name, uint32_t& flags) override;
    void execute_command(uint32_t index, service_ptr callback) override;

private:
    std::vector<util::log::TaskEntry> m_snapshot;
};

// The plug-in's text of id, its English default when no language has it.
std::string MenuText(int id, const char* english);

} // namespace zu::menus
