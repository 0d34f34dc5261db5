// The incoming item filter's pieces that callers and tests reach directly:
// the settings behind it and the path filter of an import job.
#pragma once

#include <string>

#include "sdk/config/cfg_var.h"
#include "sdk/playlist/playlist_loader.h"
#include "sdk/titleformat/titleformat.h"

namespace tamberlyne_playlists {

// The shell-integration settings the filter reads.
extern config_string_value cfg_incoming_sort_pattern; // "%path_sort%"
extern config_string_value cfg_incoming_restrict;     // "*"
extern config_string_value cfg_incoming_exclude;      // "*.CUE"
extern config_string_value cfg_shell_playlist_name;

// The sort pattern of new files and its compiled script. The pattern's
// setting is read and written only through these, under one reader-writer
// lock that also guards the one-entry cache of the script. Any thread.
//
// The stored pattern; an empty one reads as "%path_sort%".
std::string get_incoming_sort_pattern();
// The script of that pattern, compiled once per distinct text: a pattern
// that does not compile gives the script of "%path_sort%" (the stored text
// stays as it is). Callers get their own reference to the cached script.
service_ptr_t<titleformat_object> get_incoming_sort_script();
// Stores a new pattern under the exclusive lock; the next
// get_incoming_sort_script compiles it.
void set_incoming_sort_pattern(const std::string& pattern);

// Whether an entry found under type passes the masks: requested and
// playlist entries always do; others must be claimed by an input, match
// restrict (when not empty) and not match exclude (when not empty).
bool incoming_path_wanted(const char* path, playlist_loader_callback::t_entry_type type,
                          const std::string& restrict_mask, const std::string& exclude_mask);

} // namespace tamberlyne_playlists
