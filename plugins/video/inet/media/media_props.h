// The shared vocabulary of analysed media: the naming schemes for repeated
// values (".alt" names when results are merged, "comment:" names for extra
// values), the item metadata fields as text, and the queries over a medium
// (lengths, quality indices, subtitle names, the short URL of log lines).
// The record itself is sa::Media (inet/media/media.h). Plain functions; a
// medium is used by one thread at a time while it is written.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "plugins/video/inet/media/media.h"

namespace ctx {

// Keeps the first value of a name under the name and every other value once
// under name.alt, name.alt.2, name.alt.3, ...
void SetUnique(Mutable& bag, const std::string& name, const std::string& value);
// SetUnique of every entry of source, in name order.
void Merge(Mutable& destination, const Context& source);
// Height known only from a quality label: -(nominal height) when the bag has
// no "height" and index is 0 to 9.
void SetHeightForQuality(Mutable& bag, int32_t index);
// "hls" as a boolean.
std::optional<bool> GetHls(const Context& bag);

} // namespace ctx

namespace sa {

// The real-number text form: %.17g, "infinity" and "-infinity".
std::string FormatReal(double value);
void SetDuration(ctx::Mutable& bag, double seconds);
void SetBitrate(ctx::Mutable& bag, int64_t bits_per_second);
// Sets "media.<name>"; a field without a name sets nothing.
void SetMediaProperty(Media& media, Property field, const std::string& text);

// Writes the field's name; a value without a name writes nothing and sets
// the stream's fail state.
std::ostream& operator<<(std::ostream& out, Property field);
// One line, lower-cased, spaces as "_", compared with the names; no match
// sets the fail state.
std::istream& operator>>(std::istream& in, Property& field);

// The value goes under the first free of "comment:<name>", "comment:<name>.2",
// "comment:<name>.3", ...
void AddComment(ctx::Mutable& bag, const std::string& name, const std::string& text);
std::optional<std::string> GetComment(const ctx::Context& bag, const std::string& name);

// A new stream bag of the media type; "streams_count" follows the list.
ctx::MutableImpl& AddStream(Media& media, int32_t media_type);
// The first stream bag whose "media_type" is 1.
ctx::MutableImpl* GetFirstAudioStream(Media& media);

std::optional<double> GetDuration(const ctx::Context& bag);
std::optional<std::string> GetName(const ctx::Context& bag);
std::optional<int32_t> GetHeight(const ctx::Context& bag);

// The average of the non-zero lengths less than 5 s from their (upper)
// median; 0 without any.
double TypicalDuration(const std::vector<const Media*>& media);
// 0 for 1-144 lines … 9 for 3073 and above; none for 0 and below.
std::optional<int32_t> QualityIndex(int32_t height);
bool HasSubtitles(const Media& media);
// Name or the language's name, " (tag)", and the origin's words.
std::string SubtitleDisplayName(const ctx::Context& stream);
// "url", or "dash://[<length>]" for a dash URL.
std::string ShortUrlText(const Media& media);

} // namespace sa
