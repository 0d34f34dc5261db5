// Handing a page to the user's web browser: "xdg-open" with the target as
// its one argument (no shell), waited for at most ten seconds.
#pragma once

#include <string>

namespace extbin {

// Opens the https address; false (nothing run) for any other address, or
// when the opener could not be run or failed.
bool OpenAddress(const std::string& url);
// Opens a file the plug-in wrote itself (an absolute path).
bool OpenLocalFile(const std::string& path);

} // namespace extbin
