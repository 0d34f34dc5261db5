// The playlist rename dialog (template 185): the name in edit 1046, OK
// renames. Main thread.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/core/types.h"

namespace tlyn_shell {

// Runs the dialog modal with the name preset; the edited text after OK,
// nothing after Cancel or a dialog that could not open. The dialog counts as
// a running modal dialog while it is open.
std::optional<std::string> rename_playlist_dialog(ui::HWND owner, const std::string& name);

} // namespace tlyn_shell
