// The profile folder: where it lies (beside the program in portable mode,
// else in the user's configuration folder), the lock file "running" that
// keeps a second process off it, the question asked when the previous run
// left the lock behind, and the hard reset that empties it.
//
// Main thread, during start-up.
#pragma once

#include <string>

namespace tlyn_core {

// Marker files; their existence is their whole value.
inline constexpr const char* marker_portable = "portable_mode_enabled";
// Beside the program: the run after a crash shows nothing.
inline constexpr const char* marker_disable_crash_report = "disable-tamcrash";
inline constexpr const char* marker_hardreset = "hardreset.me";
inline constexpr const char* marker_nobadshutdown = "nobadshutdown";
inline constexpr const char* lock_file_name = "running";

// The user's configuration folder: $XDG_CONFIG_HOME, else $HOME/.config;
// empty when neither is set.
std::string user_config_folder();

// Fixes g_startup_state().profile_path (and the legacy portable layout flag)
// from g_startup_state().program_folder. Per-user: the profile is
// "tamberlyne-v2" in the user's configuration folder, prepared by
// prepare_profile_folder; without a configuration folder the portable rules
// apply. Portable: "profile" in the program folder when it exists, else the
// program folder itself when it holds "configuration", else "profile" made
// anew. Throws exception_messagebox when the folder cannot be made.
void select_profile_folder(bool use_per_user_folder);
// Builds the per-user profile in config_folder: a profile holding
// "hardreset.me" is deleted first; the folder is created when missing.
void prepare_profile_folder(const std::string& config_folder);

// What the user chose after an unclean exit.
enum abnormal_shutdown_choice {
    abnormal_shutdown_closed = 0,
    abnormal_shutdown_safe_mode = 1301,
    abnormal_shutdown_normal = 1302,
    abnormal_shutdown_troubleshooter = 1303,
};

// Where the question after an unclean exit is asked.
class abnormal_shutdown_prompt {
public:
    virtual ~abnormal_shutdown_prompt() = default;
    // Returns the choice; do_not_show_again reports the check box.
    virtual abnormal_shutdown_choice ask(bool& do_not_show_again) = 0;
};

// Without a display the question goes to the terminal: it is printed on
// standard error and answered by a line on standard input ("s" safe mode,
// "n" normal; a trailing "!" ticks the box). End of input closes it.
abnormal_shutdown_prompt& console_abnormal_shutdown_prompt();

// Takes the lock file of the profile: an exclusive advisory lock on
// "running", held until the process ends. Records whether the file was left
// behind (the previous run ended uncleanly) and then, unless quiet or safe
// mode, asks prompt. Throws exception_messagebox when another process holds
// the lock or the file cannot be opened, exception_shutdownrequest when the
// question was closed.
void acquire_profile_lock(abnormal_shutdown_prompt& prompt);
// The question after an unclean exit, unless "nobadshutdown" is in the profile.
void abnormal_shutdown_dialog(abnormal_shutdown_prompt& prompt);

// Deletes the lock file and lets the lock go; nothing when not held. Runs at
// process exit.
void release_profile_lock();
// Lets the lock go but leaves the file, so that the next start sees an
// unclean exit and offers safe mode.
void forget_profile_lock();
bool profile_lock_held();

// Removes every entry of the profile folder except, with keep_components,
// "user-components" and the names that begin with "user-components-".
// Nothing in the legacy portable layout. A failure is shown and start-up
// goes on with what is left.
void perform_hard_reset(bool keep_components);

// Whether the profile lies on a rotating disc (known through sysfs); false
// when unknown.
bool profile_on_seek_penalty_disk(const std::string& folder);

// The "nobadshutdown" marker as the advanced setting shows it.
bool nobadshutdown_get();
void nobadshutdown_set(bool state);

} // namespace tlyn_core
