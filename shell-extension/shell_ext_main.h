// The command line of TlynShellExt:
//   TlynShellExt --verb <name> [<path or URI>...]   hand the selection over
//   TlynShellExt --install [--user]                 write the desktop entries
//   TlynShellExt --uninstall [--user]               remove them
// The exit status is 0 on success and 1 on a failure, which is also written
// as one line to the error stream.
//
// Calling thread.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace tlyn_shell_ext {

struct shell_ext_context {
    // This program's own file, canonical.
    std::string program_path;
    // Where relative paths of the selection point.
    std::string working_folder;
    // The user's data folder: $XDG_DATA_HOME, else ~/.local/share.
    std::string data_home;
    // The folder of the instance sockets; empty for the player's own rule.
    std::string socket_folder;
    // The millisecond count of the wait for a starting player; empty for the
    // system's monotonic clock.
    std::function<uint64_t()> tick_ms;
};

// Runs the command line (without the program name); returns the exit status.
int shell_ext_run(const std::vector<std::string>& arguments, const shell_ext_context& context,
                  std::ostream& errors);

} // namespace tlyn_shell_ext
