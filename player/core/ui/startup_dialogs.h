// The questions of start-up as dialogs: after an unclean exit (257) and on the
// first run beside an older profile (709). Main thread.
#pragma once

#include "platform/ui/core/types.h"
#include "player/core/startup/profile.h"

namespace tlyn_core {

// The question after an unclean exit as a modal dialog without owner: safe
// mode, a normal start, or closed; the check box reports do_not_show_again.
tlyn_core::abnormal_shutdown_prompt& dialog_abnormal_shutdown_prompt();

// The first-run question as a modal dialog over owner: true imports the old
// profile, false starts fresh. Closing the dialog, or a dialog that cannot
// be made, ends start-up (exception_shutdownrequest).
bool first_run_dialog(ui::HWND owner);

} // namespace tlyn_core
