// The album maker's cue sheet: one track per track of the chosen media of a
// release search, all in one FILE "CDImage.wav", with the release's artist,
// title and date as album-level lines. Pure; any thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "plugins/video/feeds/messages/release_db.pb.h"

namespace zu::album {

// The sheet for the rows (release index, medium index into result's
// releases, in list order) of an item of item_length seconds. Empty when
// there is no row or a row is out of range.
//
// Track numbers run on over all rows. A medium's starts count from its own
// beginning, so each medium after the first is moved to the end of the one
// before it; the sheet's INDEX times then rise over the whole item. A track
// that stops before the next one starts (or before the item's end) gets an
// INDEX 02 at its end.
std::string BuildCuesheet(const release_db::SearchResult& result,
                          const std::vector<std::pair<int, int>>& rows, int item_length);

// A release value as the sheet takes it: blanks trimmed from both ends, then
// one leading and one trailing double quote removed.
std::string UnquotedReleaseValue(const std::string& text);
// A text for one quoted cue value: control characters dropped (a CR or LF
// would start a line of its own); the sheet writer turns '"' into "'".
std::string CueSafeText(const std::string& text);

} // namespace zu::album
