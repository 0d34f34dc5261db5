// The About box: one modeless dialog (template 267) with the logo, the
// version text, a credits line and three links (licence, home page, a
// further page). Seven clicks on the logo switch "core.debugMode". Main
// thread only.
#pragma once

#include <string>

#include "platform/ui/core/types.h"
#include "sdk/service/service.h"

namespace tlyn_shell {

// The Help menu's About command.
extern const GUID guid_command_about;

// "tamberlyne v2.25.10 [x64]".
std::string about_version_text();

// Opens the About box, or brings the open one to the front. Throws
// exception_win32 when the window cannot be created (nothing is left
// behind).
void about_dialog_open();

// The open About box, or null.
ui::HWND about_dialog_window();
// Whether the open About box has a logo to draw (false when none is open).
bool about_dialog_has_logo();

// The folder whose doc/license.html link 0 opens; the folder of the running
// program unless a test gave another (empty: the program's again).
void set_about_program_folder(std::string folder);

} // namespace tlyn_shell
