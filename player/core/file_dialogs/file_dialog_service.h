// The file-dialog service: open, save and folder requests run in the dialog
// helper program; the URL and playlist-format dialogs are the program's own
// windows, which the playlists module hands in. Main thread.
#pragma once

#include <functional>

#include "sdk/service/service.h"

namespace tlyn_core {

// Makes a new setup object of one of the program's own kinds.
using file_dialog_maker = std::function<service_ptr()>;

// The makers of the Add Location and playlist-format setups; the service
// answers an empty object for a kind that has none. Called once while the
// program's modules register themselves (any thread, before the service
// is used).
void set_location_dialog_makers(file_dialog_maker add_location, file_dialog_maker save_playlist);

} // namespace tlyn_core
