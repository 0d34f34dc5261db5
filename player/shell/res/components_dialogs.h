// Templates of the Components page (146) and the Available updates dialog
// (258), their control ids and texts. Any thread.
#pragma once

#include "platform/ui/core/types.h"

namespace tlyn_shell::res {

inline constexpr int components_page_dialog = 146;
inline constexpr int components_title = 1309;
inline constexpr int components_list = 1031;
inline constexpr int components_links = 1308;
inline constexpr int components_install = 1271;
inline constexpr int components_copy_report = 1270;
inline constexpr int components_get_updates = 1272;
inline constexpr int components_command_line_timer = 1234;
inline constexpr int components_command_about = 1;
inline constexpr int components_command_remove = 2;

inline constexpr const char* components_page_name = "Components";
inline constexpr const char* components_title_text = "Installed components:";
inline constexpr const char* components_hint_text = "Right-click a component for more options.";
inline constexpr const char* components_links_text =
    "<a>Get more components</a>    <a>Why are some components grayed out?</a>";
inline constexpr const char* components_install_text = "Install...";
inline constexpr const char* components_copy_report_text = "Copy report";
inline constexpr const char* components_get_updates_text = "Get updates";
inline constexpr const char* components_column_name = "Name";
inline constexpr const char* components_column_version = "Version";
inline constexpr const char* components_column_module = "Component";
inline constexpr const char* components_menu_about = "About";
inline constexpr const char* components_menu_remove = "Remove";
inline constexpr const char* components_grayed_explanation =
    "Components that came with the installer or were installed manually are shown grayed out. They cannot be "
    "uninstalled or updated from here.\r\nTo make them updatable, run the installer again and choose to move "
    "the components into your personal folder (user-components).";
inline constexpr const char* components_install_title = "Install components";
inline constexpr const char* components_file_types = "tamberlyne components|tam_*.zip;*.tlyn-component";
inline constexpr const char* components_could_not_load = "Could not load component";
inline constexpr const char* components_in_program_folder =
    "Another instance of this component is present in the application folder. Remove it by hand before this "
    "component can be updated automatically.";
inline constexpr const char* components_removal_failed = "Component removal failed";
inline constexpr const char* components_maintenance_failed = "Component maintenance failed";
inline constexpr const char* components_nothing_to_update =
    "There are currently no components that can be updated.";
inline constexpr const char* components_checking = "Checking for updates";
inline constexpr const char* components_could_not_check = "Could not check for updates";
inline constexpr const char* components_no_updates = "No updates are available at this time.";
inline constexpr const char* components_installer_title = "tamberlyne component installer";
inline constexpr const char* components_question_one = "The following component will be installed:";
inline constexpr const char* components_question_many = "The following components will be installed:";
inline constexpr const char* components_trust_one =
    "Go on only if you trust the web site from which this component package was downloaded.";
inline constexpr const char* components_trust_many =
    "Go on only if you trust the web site from which these component packages were downloaded.";
inline constexpr const char* components_continue = "Do you want to continue?";

inline constexpr int updates_dialog = 258;
inline constexpr int updates_list = 1069;
inline constexpr int updates_link = 1343;
inline constexpr int updates_installed_label = 1311;
inline constexpr int updates_author_label = 1317;
inline constexpr int updates_latest_label = 1312;
inline constexpr int updates_released_label = 1318;
inline constexpr int updates_installed = 1315;
inline constexpr int updates_author = 1319;
inline constexpr int updates_latest = 1316;
inline constexpr int updates_released = 1320;
inline constexpr int updates_notes = 1077;
inline constexpr int updates_not_automatic = 1313;
inline constexpr int updates_command_skip = 2;

inline constexpr const char* updates_caption = "Available updates found";
inline constexpr const char* updates_installed_text = "Installed version:";
inline constexpr const char* updates_author_text = "Author:";
inline constexpr const char* updates_latest_text = "Latest version:";
inline constexpr const char* updates_released_text = "Released:";
inline constexpr const char* updates_not_automatic_text = "This component cannot be updated automatically.";
inline constexpr const char* updates_column_name = "Name";
inline constexpr const char* updates_column_version = "Version";
inline constexpr const char* updates_column_released = "Released";
inline constexpr const char* updates_close = "Close";
inline constexpr const char* updates_no_notes = "No updates available.";
inline constexpr const char* updates_skip = "Skip this version";
inline constexpr const char* updates_skip_description = "Tick to not be asked to install this version again.";
inline constexpr const char* updates_update_from = "update from";

// The handle these templates are registered under (on the first call).
ui::HINSTANCE components_module();

} // namespace tlyn_shell::res
