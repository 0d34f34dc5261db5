// The two dialogs of the file-dialog service that are the program's own
// windows: Add Location (a URL with a history) and the choice of a playlist
// format (the formats some playlist loader can write). Each runs modeless,
// owned by its setup's parent, and reports once to its notify: the text on
// OK, a cancel on Cancel, Escape or any other end of its window. Main
// thread.
#pragma once

#include <string>
#include <vector>

#include "player/core/file_dialogs/file_dialog_setup_impl.h"
#include "player/core/ui/dropdown_history.h"
#include "sdk/config/cfg_var.h"

namespace tlyn_playlists {

using dropdown_history = tlyn_core::dropdown_history;

// The Add Location history (limit 10).
dropdown_history& add_location_history();

// The setup of setupAddLocation: the title becomes the caption, the file
// name is the initial text; the result is the trimmed location.
class add_location_setup final : public tlyn_core::file_dialog_setup_impl {
public:
    // Throws std::runtime_error when the window cannot be made.
    void run(const tlyn::fileDialogNotify::ptr& notify) override;
};

// The setup of setupSavePlaylist: the file name is the extension to
// preselect; the result is the chosen extension in lower case.
class playlist_format_setup final : public tlyn_core::file_dialog_setup_impl {
public:
    // Throws std::runtime_error when the window cannot be made.
    void run(const tlyn::fileDialogNotify::ptr& notify) override;
};

} // namespace tlyn_playlists
