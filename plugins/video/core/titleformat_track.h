// Running a title script for the plug-in's texts: on a track (the playing one
// with its playback fields), or with fields from a map.
#pragma once

#include <map>
#include <string>

#include "sdk/metadb/metadb_handle.h"

namespace zu::props {

// Formats one track with a script (the playing track with its playback
// fields) and trims white space from both ends; true when the result is not
// empty. out is left unchanged when the script cannot be run.
bool TitleformatTrack(const metadb_handle_ptr& track, const std::string& script, std::string& out);

// Runs a script whose fields come from the map (exact, case-sensitive names;
// others are absent). A script that cannot be run gives "".
std::string TitleformatSubstitute(const std::string& script, const std::map<std::string, std::string>& fields);

} // namespace zu::props
