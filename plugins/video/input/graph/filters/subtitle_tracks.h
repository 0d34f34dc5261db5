// Which media of an analysed item become the subtitle source's tracks, in
// which order, and the language each track's pin is given. Pure; any thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "plugins/video/inet/media/media.h"

namespace zu::subs {

// The subtitle media: those with a stream of media type subtitle, or, when
// a medium has none, a "format_name" of "srt". Ordered by the "origin" of
// their first subtitle stream (absent counts as 0), then by its
// "language_tag" byte by byte; the order of equal media is kept.
std::vector<std::shared_ptr<sa::Media>> SubtitleMedia(const std::vector<std::shared_ptr<sa::Media>>& media);

// The language part of the first subtitle stream's "language_tag", a
// two-letter one replaced by its three-letter code where the ISO table has
// it; a tag that does not parse as a language tag is used whole; empty
// without a tag.
std::string TrackLanguage(const sa::Media& media);

} // namespace zu::subs
