// The desktop's database tools and data folders as the registration's
// writers use them. Any thread; run_installed_tool blocks until the tool
// ends.
#pragma once

#include <string>
#include <vector>

namespace tlyn_shell {

// Runs the tool found on $PATH (else /usr/bin:/bin) with the arguments and
// waits for it. False when it is not installed (one line on standard error
// says so), cannot start or does not exit with 0.
bool run_installed_tool(const char* name, const std::vector<std::string>& arguments);

// The pieces of text between separators; empty pieces are dropped (a
// search path's "a::b" gives a and b).
std::vector<std::string> split_fields(const std::string& text, char separator);

// $XDG_DATA_DIRS, else /usr/local/share and /usr/share.
std::vector<std::string> system_data_folders();
// $XDG_DATA_HOME when absolute, else ~/.local/share.
std::string user_data_folder();

} // namespace tlyn_shell
