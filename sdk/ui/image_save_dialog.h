// Saves a picture held in memory to a file the user chooses: the save dialog
// offers the picture's own type, and the file is written on a thread of its
// own, a failure shown in a popup message.
#pragma once

#include <string>

#include "platform/system/window.h"
#include "sdk/service/service_values.h"

namespace tlyn {

// The file types and default extension offered for the picture: its format
// ("PNG files|*.png", "png"), or all files and no extension when the
// format is not recognised.
struct imageSaveTypes {
    std::string types;
    std::string extension;
};
imageSaveTypes imageSaveTypesOf(const memBlock::ptr& picture);

// Shows the save dialog (owned by parent, opening in folder when given);
// true when a file was chosen, whose writing then runs in the background.
// False when the dialog was cancelled. Main thread.
bool imageSaveDialog(const memBlock::ptr& picture, platform::window_handle parent, const char* folder);

} // namespace tlyn
