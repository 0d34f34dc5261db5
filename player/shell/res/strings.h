// The shell's texts shown to the user, in English.
#pragma once

namespace tlyn_shell::res {

// Starting the user-interface module.
inline constexpr const char* ui_duplicated_prefix =
    "The installation is corrupted: the user interface module \"";
inline constexpr const char* ui_duplicated_suffix = "\" is installed more than once.";
inline constexpr const char* ui_no_component = "No user interface component is installed.";
inline constexpr const char* ui_aborted = "User interface aborted by the user";
inline constexpr const char* ui_init_failed = "Initializing the user interface failed; exiting.";
inline constexpr const char* ui_initialized_in = "User interface initialized in: ";

// Dialog 224.
inline constexpr const char* ui_choice_title = "New user interface modules found";
inline constexpr const char* ui_choice_prompt = "Choose the user interface module to use:";
inline constexpr const char* ui_choice_note = "You can change this later on the Display page of the preferences.";
inline constexpr const char* ui_choice_terminal_answer = "Your choice (number): ";
inline constexpr const char* ui_choice_terminal_retry = "Please answer with the number of a row.";

// The Preferences dialog.
inline constexpr const char* preferences_title = "Preferences";
inline constexpr const char* preferences_select_subpage = "Please select a subpage.";
inline constexpr const char* preferences_error_placeholder = "<error>";
inline constexpr const char* preferences_open_failed = "Failed to create the preferences dialog";
inline constexpr const char* preferences_page_failed = "Failed to create preferences page";
inline constexpr const char* preferences_page_instantiation_failed = "Page instantiation failed";
inline constexpr const char* preferences_refresh_failure = "Critical preferences refresh failure";
inline constexpr const char* preferences_restart_question =
    "Applying these changes requires restarting tamberlyne. Continue?";
inline constexpr const char* preferences_reset_page_question =
    "This will reset all settings on the current page to their defaults. Continue?";
inline constexpr const char* preferences_no_help = "No help is available for this page.";
inline constexpr const char* preferences_busy_task = "Preferences page";
inline constexpr const char* warning_title = "Warning";
inline constexpr const char* information_title = "Information";
inline constexpr const char* product_name = "tamberlyne";

// The Display page.
inline constexpr const char* display_page_name = "Display";
inline constexpr const char* display_ui_module_caption = "User interface module";
inline constexpr const char* display_viewers_caption_text = "Selection viewers";
inline constexpr const char* display_prefer_selection_text = "Prefer current selection";
inline constexpr const char* display_prefer_playing_text = "Prefer currently playing track";
inline constexpr const char* display_album_art_caption_text = "Album art";
inline constexpr const char* album_art_patterns_caption = "Search patterns:";
inline constexpr const char* album_art_stub_caption_text = "Default image path (shown when there is no cover):";
inline constexpr const char* album_art_choose_title = "Choose an image to display";
inline constexpr const char* album_art_file_types = "Image files|*.jpg;*.jpeg;*.png;*.bmp;*.gif;*.webp|All files|*.*";

// Dialog 120.
inline constexpr const char* sort_by_title = "Sort by...";
inline constexpr const char* sort_by_prompt = "Sort by the title formatting pattern:";
inline constexpr const char* sort_by_help_text = "<a>Title formatting syntax help</a>";
inline constexpr const char* dialog_creation_error = "Dialog creation error";

} // namespace tlyn_shell::res
