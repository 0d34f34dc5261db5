// The outside programs' file and folder choices through the player's
// file-dialog service: an existing file among the callers' filters, or a
// folder. Main thread (the dialogs are modal).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plugins/video/extbin/binary.h"

namespace extbin {

// Pairs of display name and pattern ("node", "node"; "Libraries", "*.so"),
// in the order shown.
using FileFilters = std::vector<std::pair<std::string, std::string>>;

// The chosen file's full path; none when cancelled, when nothing could be
// shown, and at once, with no dialog, for an empty filter list. A start
// folder that is not there still opens the dialog, where the service
// chooses.
std::optional<std::string> shellBrowseForFile(const FileFilters& filters, platform::window_handle owner,
                                              const std::string& start_folder);

// What ChoosePath asks, answered with the player's dialogs: a file through
// shellBrowseForFile with the request's one filter (any file without one),
// a folder through the folder dialog. The plug-in's window module installs
// it when the player starts.
std::optional<std::string> ChooseWithPlayerDialogs(const PathRequest& request);

} // namespace extbin
