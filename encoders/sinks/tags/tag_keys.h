// The tag vocabulary of the encoders: every reader brings its tag names to
// one canonical key ("artist", "track number", "DISC NUMBER", ...) and folds
// separate totals into "n/total"; MP4 item codes map to the same keys.
// Pure functions; any thread.
#pragma once

#include "encoders/sources/source.h"

#include <cstdint>
#include <optional>
#include <string>

// The canonical key of a tag name; a name outside the vocabulary comes back
// with its ASCII letters upper-cased ("Lyricist" gives "LYRICIST").
std::string canonicalTagKey(const std::string& key);
// A new map under canonical keys, with track and disc numbers and totals
// joined into "track number" and "DISC NUMBER" ("3/12", or "3" without a
// total; nothing when the number is 0).
TagMap normalizeTrackDiscTags(const TagMap& raw);

// The tag key of an MP4 item code ("\xA9nam" gives "title"), or none.
std::optional<std::string> tagNameForAtom(uint32_t atom);
