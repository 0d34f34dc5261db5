// Template 693 of the Shell Integration page, its control ids and texts.
// Any thread.
#pragma once

#include "platform/ui/core/types.h"

namespace tlyn_shell::res {

inline constexpr int shell_page_dialog = 693;
inline constexpr int shell_manage_associations = 1270;
inline constexpr int shell_register_on_startup = 1166;
inline constexpr int shell_audio_cd = 1165;
inline constexpr int shell_folder_verbs = 1247;
inline constexpr int shell_enqueue_default = 1248;
inline constexpr int shell_bring_to_front = 1035;
inline constexpr int shell_playlist_override = 1162;
inline constexpr int shell_playlist_name = 1077;
inline constexpr int shell_sort_pattern = 1106;
inline constexpr int shell_restrict = 1105;
inline constexpr int shell_exclude = 1108;
inline constexpr int shell_mask_example = 1179;
inline constexpr int shell_portable_note = 1288;

inline constexpr const char* shell_page_name = "Shell Integration";
inline constexpr const char* shell_manage_associations_text = "<a>Manage file associations</a>";
inline constexpr const char* shell_register_on_startup_text = "Register supported file types on startup";
inline constexpr const char* shell_audio_cd_text = "Set as default audio CD player";
inline constexpr const char* shell_folder_verbs_text = "Add folder context menu items";
inline constexpr const char* shell_enqueue_default_text = "Make \"Enqueue\" the default action";
inline constexpr const char* shell_bring_to_front_text =
    "Bring the main window to front when adding new files";
inline constexpr const char* shell_playlist_override_text = "Always send new files to playlist:";
inline constexpr const char* shell_sort_pattern_text = "Sort incoming files by:";
inline constexpr const char* shell_restrict_text = "Restrict incoming file types to:";
inline constexpr const char* shell_exclude_text = "Exclude file types:";
inline constexpr const char* shell_mask_example_text = "For example: *.MPC;*.OGG";
inline constexpr const char* shell_portable_note_text =
    "tamberlyne is running in portable mode. Functions that change system settings are disabled.";
inline constexpr const char* shell_default_playlist_name = "Default";
inline constexpr const char* shell_update_failed = "Unable to update settings: ";

// The handle the template is registered under (on the first call).
ui::HINSTANCE shell_page_module();

} // namespace tlyn_shell::res
