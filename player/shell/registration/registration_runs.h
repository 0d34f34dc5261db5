// When the registration reaches the registry: at start-up (the initquit
// service), on request from the Shell Integration page, and as a file through
// "/exportshelldata". The program never writes the machine hive itself: it
// compares it with the plan and, when something differs, hands a shell data
// file to the associations updater beside it and waits for that to end.
#pragma once

#include <string>

#include "sdk/config/cfg_var.h"
#include "sdk/service/core_api.h"

// Register the supported file types at every start.
extern config_bool_value cfg_register_types_on_startup;

// Starts the associations updater and waits for it. The seam lets tests stand
// in for the system: the real launcher spawns the program with an argument
// vector and waits with waitpid, and never refuses.
class associations_updater_launcher {
public:
    virtual ~associations_updater_launcher() = default;
    // Runs updater with the one argument data_file and returns when it has
    // ended (its exit status is not looked at). Throws
    // tamberlyne_io::exception_aborted when the user refused, exception_win32
    // when it cannot be started. Blocks; any thread.
    virtual void run(const std::string& updater, const std::string& data_file, core_window_handle owner) = 0;
};

// The launcher in use; a null one puts the real one back. Set it before any
// run starts.
void associations_updater_launcher_set(associations_updater_launcher* launcher);

// The program file name of the updater, looked for in the program's folder.
inline constexpr const char* associations_updater_name = "tamberlyne-shell-associations-updater";

// Builds the data and, unless the machine hive already holds its plan with
// the shell extension registered from this program's folder, writes the
// shell data file into a new private temporary file, runs the updater on it
// and removes the file again (also on failure). True. Throws
// tamberlyne_io::exception_aborted for a refusal, exception_win32 when the
// updater cannot start, and whatever building the data throws. Blocks until
// the updater ends; a second run waits for the first. Any thread.
bool run_associations_updater(core_window_handle owner);
// The same for a program at program_path.
bool run_associations_updater(core_window_handle owner, const std::string& program_path);

// run_associations_updater, with every failure turned into one console line
// ("Unable to register as the default program: " and the reason) and false.
bool register_file_types_reporting(core_window_handle owner);
bool register_file_types_reporting(core_window_handle owner, const std::string& program_path);

// After a refusal at start-up: asks, without blocking, whether to stop
// trying at start-up; Yes turns cfg_register_types_on_startup off. Nothing
// while shutting down, when the setting is already off, or in install mode.
// Main thread.
void RegisterDefaultPrograms_Aborted();

// What initquit_defaultprograms does at start-up: nothing in portable, safe
// or quiet mode, nor when the setting is off outside install mode; otherwise
// it queues the run on the CPU pool and returns at once. Main thread.
void register_file_types_on_startup();
