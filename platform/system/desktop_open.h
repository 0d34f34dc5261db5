// Handing a folder or a web address to the desktop (xdg-open), the way the
// shell opens them on other systems.
#pragma once

#include <functional>
#include <string>

namespace platform {

// Starts xdg-open with the target as its one argument (an argument vector,
// never a shell line) and returns without waiting; the opener is reaped in
// the background. 0 when it started, else the error number. Any thread.
int open_in_desktop(const std::string& target);

// As open_in_desktop; once the opener has ended, finished gets its exit code
// (-1 when a signal ended it) on the thread that reaped it. finished is not
// called when the opener could not be started.
int open_in_desktop(const std::string& target, std::function<void(int exit_code)> finished);

} // namespace platform
