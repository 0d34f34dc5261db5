// The incoming item filter's pieces that callers and tests reach directly:
// the settings behind it and the path filter of an import job.
#pragma once

#include <string>

#include "sdk/config/cfg_var.h"
#include "sdk/playlist/playlist_loader.h"

namespace tamberlyne_playlists {

// The shell-integration settings the filter reads.
extern config_string_value cfg_incoming_sort_pattern; // "%path_sort%"
extern config_string_value cfg_incoming_restrict;     // "*"
extern config_string_value cfg_incoming_exclude;      // "*.CUE"
extern config_string_value cfg_shell_playlist_name;

// Whether an entry found under type passes the masks: requested and
// playlist entries always do; others must be claimed by an input, match
// restrict (when not empty) and not match exclude (when not empty).
bool incoming_path_wanted(const char* path, playlist_loader_callback::t_entry_type type,
                          const std::string& restrict_mask, const std::string& exclude_mask);

} // namespace tamberlyne_playlists
