// The network location prompt: a small modeless dialog (315) in which the
// user types the address of a network folder with a user name and password,
// tests it with the folder probe, and adds it. Main thread.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/core/types.h"

namespace tlyn_filesystems {

// Receives the URL the location was reached under, or null when the user
// cancelled or the prompt went without an answer (its owner closed, the
// program quitting). Called exactly once.
using network_location_completion = std::function<void(const std::string* url)>;

// Opens the prompt owned by parent and returns its window at once. Throws
// std::runtime_error when the window cannot be made.
ui::HWND show_network_location_prompt(ui::HWND parent, network_location_completion completion);

// The status line's text for a probe report: every "&" doubled, so that it
// shows as itself rather than marking a mnemonic.
std::string status_text_of(const char* report);

} // namespace tlyn_filesystems
