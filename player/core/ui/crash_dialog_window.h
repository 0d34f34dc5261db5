// The window of the crash report: dialog 252 over the crash dialog's state,
// its buttons pressing the state's and its texts read from it. Main thread.
#pragma once

#include "player/core/system/crash_report.h"

namespace tlyn_core {

// Runs the dialog modally without owner until it closes; with ask_first
// false the report is sent as the window opens.
void run_crash_dialog_window(crash_dialog& dialog, bool ask_first);

} // namespace tlyn_core
