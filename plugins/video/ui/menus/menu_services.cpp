// Registers the plug-in's main-menu popups and command sets, the log-level
// popups of the Help popup and the context-menu group with the player.
#include "plugins/video/core/log/log_levels.h"
#include "plugins/video/ui/menus/context_menu.h"
#include "plugins/video/ui/menus/main_menu.h"

namespace zu::menus {
namespace {

// The log-level popups inside "Log level".
constexpr GUID kCoreLevels = {0x2E62B283, 0xB46F, 0x4F88, {0xAA, 0x4D, 0xE8, 0xC7, 0xAF, 0x1F, 0xF9, 0xE5}};
// The three level popups take priorities -4, -3 and -1 cast to uint32_t, that is 0xFFFFFFFC,
// 0xFFFFFFFD and 0xFFFFFFFF. The numbers order them inside "Log level" as core, ffmpeg, ytdl, and
// none of the popups registered here takes -2.
constexpr GUID kFfmpegLevels = {0xC6A194D5, 0x6979, 0x4ECB, {0x9E, 0x3B, 0x9B, 0x8C, 0xB8, 0x64, 0x95, 0x7E}};
constexpr GUID kYtdlLevels = {0xC543C21B, 0x5573, 0x43A7, {0x89, 0xFF, 0xA0, 0x9A, 0x4A, 0x94, 0x6E, 0x29}};

// Passed to the popups as a function, not as a finished string, so the text can be looked up later
// than static initialisation. The three top popups share it and so carry the same caption.
std::string ComponentCaption() {
    return MenuText(93, "Deridod");
}

service_factory_single_t<MenuPopup, mainmenu_group> g_file_popup(kFilePopup, kPlayerFile, kMenuPriority,
                                                                 ComponentCaption);
service_factory_single_t<MenuPopup, mainmenu_group> g_view_popup(kViewPopup, kPlayerView, kMenuPriority,
                                                                 ComponentCaption);
service_factory_single_t<MenuPopup, mainmenu_group> g_help_popup(kHelpPopup, kPlayerHelp, kMenuPriority,
                                                                 ComponentCaption);
// 0xFFFFFFFE lies between kMenuPriority (0x80000000), used by the Help commands, and the
// 0xFFFFFFFF of "Log level", so the three have distinct places inside the Help popup.
service_factory_single_t<MenuPopup, mainmenu_group>
    g_report_popup(kReportWithLogPopup, kHelpPopup, 0xFFFFFFFEu,
                   [] { return MenuText(457, "Report with log"); });
service_factory_single_t<MenuPopup, mainmenu_group>
    g_log_level_popup(kLogLevelPopup, kHelpPopup, 0xFFFFFFFFu, [] { return MenuText(459, "Log level"); });
// The captions of the level popups are plain literals and do not go through MenuText.
service_factory_single_t<MenuPopup, mainmenu_group> g_core_levels(kCoreLevels, kLogLevelPopup, uint32_t(-4),
                                                                  [] { return std::string("core"); });
service_factory_single_t<MenuPopup, mainmenu_group>
    g_ffmpeg_levels(kFfmpegLevels, kLogLevelPopup, uint32_t(-3), [] { return std::string("ffmpeg"); });
service_factory_single_t<MenuPopup, mainmenu_group> g_ytdl_levels(kYtdlLevels, kLogLevelPopup, uint32_t(-1),
                                                                  [] { return std::string("ytdl"); });

// The tables are built while the globals are initialised. FileCommands and its siblings must
// therefore not rely on globals of other source files, whose initialisation order is not fixed.
service_factory_single_t<TableCommands, mainmenu_commands> g_file_commands(FileCommands());
service_factory_single_t<TableCommands, mainmenu_commands> g_view_commands(ViewCommands());
service_factory_single_t<TableCommands, mainmenu_commands> g_visualisation_commands(VisualisationCommands());
service_factory_single_t<HelpCommands, mainmenu_commands> g_help_commands;
// One instance serves every request, so its snapshot is shared state: an index belongs to the
// latest command_count call.
service_factory_single_t<ReportWithLogCommands, mainmenu_commands> g_report_commands;

// The ref factories register objects that these functions hand out by reference; no new command
// set is built here.
service_factory_single_ref_t<mainmenu_commands> g_core_level_commands(util::log::CoreLevelCommands());
service_factory_single_ref_t<mainmenu_commands> g_ffmpeg_level_commands(util::log::FfmpegLevelCommands());
service_factory_single_ref_t<mainmenu_commands> g_ytdl_level_commands(util::log::YtdlLevelCommands());
service_factory_single_ref_t<mainmenu_commands> g_libcurl_command(util::log::TheLibcurlCommand());

service_factory_single_t<ContextMenuItem, contextmenu_item> g_context_menu;

} // namespace
} // namespace zu::menus
