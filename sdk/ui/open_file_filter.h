// The filter list of the open-file dialogs, from what the installed
// components read: "label|mask;mask|label|mask|..." with a group for all
// files, all supported types, playlists, archives, and one per type name.
#pragma once

#include "foundation/zcl/stringLite.h"

void build_open_file_filter(zcl::string_base& out);
