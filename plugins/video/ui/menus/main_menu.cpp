// The plug-in's main-menu popups and command sets, and what their commands
// reach: the add windows, the tool windows, the video window, the update
// check, the settings report and the report page.
#include "plugins/video/ui/menus/main_menu.h"

#include <boost/format.hpp>

#include "foundation/zcl/exceptions.h"
#include "platform/shared/bugcheck.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/state.h"
#include "plugins/video/core/cfgex.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/release_hosts.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/core/ui/window_helpers.h"
#include "plugins/video/extbin/env_info.h"
#include "plugins/video/input/video/playback.h"
#include "plugins/video/input/video/popup.h"
#include "plugins/video/ui/album/make_album_dlg.h"
#include "plugins/video/ui/add/add_windows.h"
#include "plugins/video/ui/feeds/auto_feed_wnd.h"
#include "plugins/video/ui/feeds/load_feed_wnd.h"
#include "plugins/video/ui/menus/menu_windows.h"
#include "plugins/video/ui/cache/history_logic.h"
#include "plugins/video/ui/search/search_page.h"
#include "plugins/video/ui/update_check.h"
#include "sdk/service/core_api.h"
#include "sdk/service/exceptions.h"

namespace zu::menus {

MenuWindows& TheMenuWindows() {
    static MenuWindows windows = [] {
        MenuWindows made;
        made.open_add_urls = [] { zu::add::OpenAddUrls(ui::detail::to_hwnd(core_api::get_main_window())); };
        made.open_add_titles = [] {
            zu::add::OpenAddTitles(ui::detail::to_hwnd(core_api::get_main_window()));
        };
        made.open_load_channel = [] { zu::feed::OpenLoadFeedWindow(); };
        made.make_album = [](const zu::ItemInfo& item, const metadb_handle_ptr& track) {
            zu::album::OpenMakeAlbum(item, track);
        };
        made.tools[static_cast<int>(ToolWindow::auto_playlists)] = {
            [] { return auto_feed::AutoFeedWindow() != nullptr; },
            [] {
                if (auto_feed::AutoFeedWindow())
                    auto_feed::CloseAutoFeedWnd();
                else
                    auto_feed::ShowAutoFeedWnd(true);
            }};
        made.tools[static_cast<int>(ToolWindow::site_search)] = {
            [] { return zu::search::PageWindow() != nullptr; },
            [] {
                if (zu::search::PageWindow())
                    zu::search::ClosePage();
                else
                    zu::search::ShowPage(true);
            }};
        made.tools[static_cast<int>(ToolWindow::analysis_cache)] = {
            [] { return zu::cache::CachePageWindow() != nullptr; },
            [] {
                if (zu::cache::CachePageWindow())
                    zu::cache::CloseCachePage();
                else
                    zu::cache::OpenCachePage(true);
            }};
        return made;
    }();
    return windows;
}

std::string MenuText(int id, const char* english) {
    bool missing = true;
    std::string text = TheMultiLanguage().Load(id, nullptr, &missing);
    if (missing) {
        const std::string* own = util::EnglishText(id);
        return own ? *own : std::string(english);
    }
    return text;
}

std::string WithCrLf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

MainMenuEnvironment MainMenuEnvironment::Defaults() {
    MainMenuEnvironment env;
    env.shift_held = [] { return (ui::GetKeyState(ui::VK_SHIFT) & 0x8000) != 0; };
    env.quiet_mode = [] { return core_api::is_quiet_mode(); };
    env.set_clipboard = [](const std::string& text) { return SetClipboardText(text); };
    env.settings_report = [](bool modified_only) { return cfgex::ExportYaml(modified_only); };
    env.open_report_page = [](const std::string& log) { extbin::OpenReportPage(extbin::kContactPage, log); };
    env.check_for_updates = [] {
        service_ptr_t<plugin_update::CheckForUpdate> check;
        if (std_api_try_get(check)) check->RunCheck(core_api::get_main_window());
    };
    env.task_logs = [] {
        service_ptr_t<util::log::TasksLog> logs;
        if (!std_api_try_get(logs)) return std::vector<util::log::TaskEntry>{};
        return logs->entries();
    };
    env.video_window_exists = [] { return zu::video::PopupWindowExists(); };
    env.video_window = [](bool show) {
        if (show) {
            zu::video::ShowPopup(false);
            return;
        }
        zu::video::Playback* const* controller = zu::video::GetController();
        if (controller && *controller) (*controller)->HidePopup(true);
    };
    return env;
}

MainMenuEnvironment& TheMainMenuEnvironment() {
    static MainMenuEnvironment env = MainMenuEnvironment::Defaults();
    return env;
}

MenuPopup::MenuPopup(const GUID& guid, const GUID& parent, uint32_t priority,
                     std::function<std::string()> caption)
    : m_guid(guid), m_parent(parent), m_priority(priority), m_caption(std::move(caption)) {}

void MenuPopup::display_name(zcl::string_base& out) {
    out.set_bounded(m_caption().c_str());
}

TableCommands::TableCommands(Table table) : m_parent(table.parent), m_commands(std::move(table.commands)) {}

const TableCommands::Command& TableCommands::at(uint32_t index) const {
    if (index >= m_commands.size()) uBugCheck("zu::menus::TableCommands: index out of range");
    return m_commands[index];
}

GUID TableCommands::command_guid(uint32_t index) {
    return at(index).guid;
}

void TableCommands::command_name(uint32_t index, zcl::string_base& out) {
    const Command& command = at(index);
    out.set_bounded(MenuText(command.name_id, command.name).c_str());
}

bool TableCommands::command_description(uint32_t index, zcl::string_base& out) {
    const Command& command = at(index);
    if (!command.description || !*command.description) return false;
    std::string text = command.description;
    const std::size_t at_s = text.find("%s");
    if (at_s != std::string::npos) text.replace(at_s, 2, MenuText(command.name_id, command.name));
    out.set_bounded(text.c_str());
    return true;
}

bool TableCommands::command_display(uint32_t index, zcl::string_base& name, uint32_t& flags) {
    const Command& command = at(index);
    command_name(index, name);
    flags = command.checked && command.checked() ? mainmenu_display_flags::checked : 0;
    return true;
}

void TableCommands::execute_command(uint32_t index, service_ptr) {
    const Command& command = at(index);
    if (command.run) command.run();
}

namespace {

// A window that belongs to another part of the plug-in; a program without
// it logs the command instead of opening nothing silently.
void Open(const std::function<void()>& opener, const char* what) {
    if (TheMainMenuEnvironment().quiet_mode()) return;
    if (!opener) {
        util::log::Logger(util::log::Severity::info) << what << ": not available";
        return;
    }
    opener();
}

TableCommands::Command ToolCommand(ToolWindow which, const GUID& guid, int name_id, const char* name) {
    const int slot = static_cast<int>(which);
    return {guid,
            name_id,
            name,
            "Toggles %s window.",
            [slot] {
                const ToolWindowEntry& tool = TheMenuWindows().tools[slot];
                return tool.is_open && tool.is_open();
            },
            [slot, name] {
                core_api::ensure_main_thread();
                const ToolWindowEntry& tool = TheMenuWindows().tools[slot];
                const bool open = tool.is_open && tool.is_open();
                // Closing is allowed in quiet mode; opening is not.
                if (!open && TheMainMenuEnvironment().quiet_mode()) return;
                if (!tool.toggle) {
                    util::log::Logger(util::log::Severity::info) << name << ": not available";
                    return;
                }
                tool.toggle();
            }};
}

} // namespace

TableCommands::Table FileCommands() {
    return TableCommands::Table{
        kFilePopup,
        {{kAddUrlsCommand,
          0,
          "Add multiple URLs...",
          "Adds specified list of URLs to current playlist.",
          {},
          [] { Open(TheMenuWindows().open_add_urls, "Add multiple URLs"); }},
         {kAddTitlesCommand,
          0,
          "Add titles...",
          "Searches for specified titles on site and adds search results to playlist.",
          {},
          [] { Open(TheMenuWindows().open_add_titles, "Add titles"); }},
         {kLoadChannelCommand,
          0,
          "Load channel or playlist...",
          "Loads content of the channel or playlist from supported site.",
          {},
          [] { Open(TheMenuWindows().open_load_channel, "Load channel or playlist"); }}}};
}

TableCommands::Table ViewCommands() {
    return TableCommands::Table{
        kViewPopup,
        {ToolCommand(ToolWindow::auto_playlists, kAutoPlaylistsCommand, 0, "Auto-updated Playlists"),
         ToolCommand(ToolWindow::site_search, kSearchOnSiteCommand, 0, "Search on Site"),
         ToolCommand(ToolWindow::analysis_cache, kAnalysisCacheCommand, 424, "Analysis Cache")}};
}

TableCommands::Table VisualisationCommands() {
    return TableCommands::Table{kPlayerVisualisations,
                                {{kVideoCommand, 0, "Video", "Toggles %s window.",
                                  [] { return TheMainMenuEnvironment().video_window_exists(); },
                                  [] {
                                      core_api::ensure_main_thread();
                                      MainMenuEnvironment& env = TheMainMenuEnvironment();
                                      const bool exists = env.video_window_exists();
                                      if (!exists && env.quiet_mode()) return;
                                      env.video_window(!exists);
                                  }}}};
}

namespace {

// The separator of the Help set, made afresh for every build.
class SeparatorNode : public mainmenu_node {
public:
    uint32_t node_type() override { return type_separator; }
    void node_display(zcl::string_base& name, uint32_t& flags) override {
        name.set_bounded("");
        flags = 0;
    }
    std::size_t child_count() override { return 0; }
    service_ptr_t<mainmenu_node> child(std::size_t) override { throw zcl::exception_invalid_params(); }
    void execute(service_ptr) override {}
    GUID node_guid() override { return zcl::guid_null; }
    bool node_description(zcl::string_base&) override { return false; }
};

} // namespace

GUID HelpCommands::command_guid(uint32_t index) {
    switch (index) {
    case 0:
        return kCheckUpdatesCommand;
    case 2:
        return kCopyReportCommand;
    case 3:
        return kReportProblemCommand;
    default:
        return zcl::guid_null;
    }
}

void HelpCommands::command_name(uint32_t index, zcl::string_base& out) {
    switch (index) {
    case 0:
        out.set_bounded("Check for Updates");
        break;
    case 2:
        out.set_bounded("Copy report");
        break;
    case 3:
        out.set_bounded("Report a problem");
        break;
    default:
        out.set_bounded("");
        break;
    }
}

bool HelpCommands::command_description(uint32_t index, zcl::string_base& out) {
    if (index != 3) return false;
    out.set_bounded("Opens web page where you can report a problem.");
    return true;
}

bool HelpCommands::command_display(uint32_t index, zcl::string_base& name, uint32_t& flags) {
    command_name(index, name);
    flags = 0;
    return true;
}

void HelpCommands::execute_command(uint32_t index, service_ptr) {
    MainMenuEnvironment& env = TheMainMenuEnvironment();
    switch (index) {
    case 0:
        env.check_for_updates();
        break;
    case 2:
        CopyReport();
        break;
    case 3:
        env.open_report_page("");
        break;
    default:
        break;
    }
}

service_ptr_t<mainmenu_node> HelpCommands::instantiate_dynamic(uint32_t index) {
    if (index != 1) throw zcl::exception_invalid_params();
    return new service_impl_t<SeparatorNode>();
}

void CopyReport() {
    MainMenuEnvironment& env = TheMainMenuEnvironment();
    const bool all = env.shift_held();
    // A clipboard held by another program loses the report silently: the
    // user sees nothing pasted and tries again.
    env.set_clipboard(WithCrLf(env.settings_report(!all)));
}

uint32_t ReportWithLogCommands::command_count() {
    m_snapshot = TheMainMenuEnvironment().task_logs();
    return m_snapshot.empty() ? 1u : static_cast<uint32_t>(m_snapshot.size());
}

void ReportWithLogCommands::command_name(uint32_t, zcl::string_base& out) {
    out.set_bounded("First available task log");
}

bool ReportWithLogCommands::command_display(uint32_t index, zcl::string_base& name, uint32_t& flags) {
    if (m_snapshot.empty() && index == 0) {
        name.set_bounded("none");
        flags = mainmenu_display_flags::disabled;
        return true;
    }
    if (index >= m_snapshot.size()) return false;
    const util::log::TaskEntry& entry = m_snapshot[index];
    const std::string text =
        (boost::format("(errors: %d, warnings: %d) %s") % entry.errors % entry.warnings % entry.title).str();
    name.set_bounded(text.c_str());
    flags = 0;
    return true;
}

void ReportWithLogCommands::execute_command(uint32_t index, service_ptr) {
    if (index >= m_snapshot.size()) return;
    TheMainMenuEnvironment().open_report_page(m_snapshot[index].text);
}

} // namespace zu::menus
