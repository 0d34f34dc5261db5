// Where an item's timed lyrics file is looked for: the lyrics location
// pattern, a title-formatting script with the plug-in's path variables,
// formatted for the item's track. The subtitle filter offers the file as
// its "Lyrics" track.
#pragma once

#include <string>

#include "plugins/video/core/cfgex.h"
#include "plugins/video/tasks/history.h"

namespace zu {

// Keyless; default "%profile_dir%/lyrics/$if(%artist%,%artist% - )$if2(%title%,%_filename%).lrc".
extern cfgex::string LyricsFilePattern;

// The lyrics path of pattern for the track at location (subsong 0): the
// path variables expanded, a leading root ("/" and any more of them) kept
// as it is and the rest formatted for the track. Empty when the rest does
// not compile, formats to nothing or no track can be made. Any thread.
std::string FormatLyricsPath(const std::string& pattern, const std::string& location);

// The path for the item's "zu+" track with the pattern's current value.
std::string LyricsPathOf(const history::Item& item);

} // namespace zu
