// Timed lyrics (LRC) as SubRip text, for the lyrics pin of the subtitle
// source. Pure; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace zu::subs {

// Each time tag of a line puts the line's trimmed text at offset + the tag's
// time; the "[offset:N]" line gives the offset in ms. Cues (numbered from 1)
// are the non-empty texts in time order; each ends where the next timed
// line starts, the last at duration_s (when not 0) or 3000 ms after its
// start, and an end before the start becomes start + 3000. Times before 0
// are written as 0.
std::string LrcToSrt(const std::string& lrc, int64_t duration_s);

} // namespace zu::subs
