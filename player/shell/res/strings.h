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

} // namespace tlyn_shell::res
