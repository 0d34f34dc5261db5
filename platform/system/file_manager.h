// Showing files selected in the desktop's file manager: the freedesktop.org
// file-manager interface on the session bus, which opens each item's folder
// with the item selected.
#pragma once

#include <string>
#include <vector>

namespace platform {

enum class show_items_result {
    shown,      // the file manager took the request
    no_service, // no session bus, or nothing on it answers the interface
    failed,     // the file manager answered with an error
};

// Asks org.freedesktop.FileManager1.ShowItems to show the items (file://
// URIs). error receives the bus's message when the result is not shown.
// Blocks for the answer, at most a few seconds. Any thread.
show_items_result file_manager_show_items(const std::vector<std::string>& uris, std::string& error);

} // namespace platform
