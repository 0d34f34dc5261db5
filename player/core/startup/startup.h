// The program's entry and its start-up sequence. Each start-up step that has
// something to undo is a scope handed to the exit-callback list, so that
// shut-down is exactly the reverse of start-up, whether the program leaves
// normally, through an orderly stop or through a failure shown to the user.
//
// Main thread.
#pragma once

#include <string>
#include <vector>

namespace tlyn_core {

class abnormal_shutdown_prompt;

// The entry function: installs the signal handlers, runs start-up, the main
// loop and the exit callbacks, and turns the start-up failures into exit
// codes (0 for an orderly stop, -1 for a failure shown to the user). tokens
// are the program's arguments, the program first. The terminal's --help and
// --version and "/dump-version" are answered before anything else starts,
// and the process then ends at once, without the static destructors.
int app_main(const std::vector<std::string>& tokens);

// The start-up sequence after the switches app_main answers itself. Returns
// when the program is up; throws exception_shutdownrequest to stop quietly
// and exception_messagebox (or a kind of it) to stop with a message. The
// scopes it started stay in the exit-callback list either way.
void app_startup(const std::vector<std::string>& tokens);

// Asks the quit checks, then records the restart mode (0 none, 1 restart, 2
// restart into a hard reset that keeps components, 3 restart into a full
// hard reset) and requests the exit. False when a check refused. Without a
// display, running tasks are not asked about: the exit waits for them
// (exit_wait.h) and the result is true.
bool request_exit_with_restart(int mode);

// Where the question after an unclean exit is asked; the terminal when null.
void set_abnormal_shutdown_prompt(abnormal_shutdown_prompt* prompt);

// The version text that "/dump-version" writes: path then holds that text
// alone, whatever it held before. Throws exception_io naming path when the
// file cannot be opened or written.
void write_version_dump(const std::string& path);

// Seconds since the program's globals were built, the moment start-up times
// are measured from. Any thread.
double seconds_since_start();

} // namespace tlyn_core
