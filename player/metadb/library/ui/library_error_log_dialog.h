// The library error log window (template 296): the entries of both log
// files with file, reason and local time, new entries as they are logged,
// copying reports to the clipboard, showing files in the file manager,
// saving every report to a text file and clearing the log. At most one is
// open. Main thread.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/core/types.h"
#include "player/metadb/library/library_error_log.h"

namespace tlyn_library {

// Opens the window, or brings the open one forward. Throws
// std::runtime_error when the window cannot be made.
void library_error_log_show(ui::HWND parent);
// The open window; null when none is.
ui::HWND library_error_log_window();

// Asks for the file to save to: true with a native path. The default runs
// the save-file dialog; tests put their answer in its place (empty: the
// default again).
using error_log_save_chooser = std::function<bool(ui::HWND owner, std::string& path)>;
void library_error_log_set_save_chooser(error_log_save_chooser chooser);

// The report of one entry as Copy and Save write it.
std::string library_error_report(const library_error_entry& entry);

} // namespace tlyn_library
