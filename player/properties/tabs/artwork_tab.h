// What the Artwork tab shows and does, apart from its window: the art type
// of each row, the cell texts, which dropped files it takes, where its file
// dialogs open, and importing a file into a row.
//
// Main thread.
#pragma once

#include "player/properties/tabs/tab_list_base.h"

#include <string>

namespace MultiProperties {

// Rows 0 to 4: front cover, back cover, artist, disc, icon.
const GUID& artwork_row_type(std::size_t row);

// A row's cell text; before the art load one placeholder row.
std::string artwork_cell_text(const CPropertiesState& state, std::size_t row, std::size_t column);

// Whether a dropped file's extension names a picture (ASCII case ignored).
bool artwork_accepts_file(const std::string& path);

// The folder of the first track with a native path (an archive member
// counts as the archive), up to its last separator; empty when none has.
std::string artwork_default_folder(const metadb_handle_list_t& tracks);

// Reads the file into the row's type. A failed read shows a popup and
// changes nothing; before the art load the import is refused with a status
// line. Returns whether the picture was set.
bool artwork_import_file(CPropertiesState& state, std::size_t row, const char* path);

} // namespace MultiProperties
