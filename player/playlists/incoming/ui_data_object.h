// The player's data objects in the window layer's shape, and the window
// layer's (what the clipboard or a drop hands over) in the player's, so that
// copy, paste and drag and drop carry tracks and playlists. Formats are
// matched by name: the standard file list and text by their numbers, the
// others through the clipboard's registered names. Main thread.
#pragma once

#include "platform/ui/core/exchange/data_object.h"
#include "sdk/ui/data_object.h"

namespace tamberlyne_playlists {

// For OleSetClipboard and DoDragDrop: serves object's formats in memory
// blocks. One reference, the caller's.
ui::com_ptr<ui::IDataObject> ui_data_object_of(const data_object::ptr& object);
// For the reading side of ole_transfer: what a paste or a drop offers.
data_object::ptr data_object_of_ui(ui::IDataObject* object);

} // namespace tamberlyne_playlists
