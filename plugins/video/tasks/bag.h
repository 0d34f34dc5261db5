// The typed writes of the property bags and the named accessors of the keys
// that the analysis uses. The bags and their typed reads are ctx::Context's
// (core/ctx.h, inet/media/media.h); values are always text and a failed
// conversion reads as none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "plugins/video/inet/media/media.h"

namespace ctx {

// "true" or "false".
void SetBool(Mutable& bag, const std::string& key, bool value);
void SetInt64(Mutable& bag, const std::string& key, int64_t value);
void SetInt(Mutable& bag, const std::string& key, int32_t value);
// "%.17g"; NaN "nan" ("-nan" with the sign bit), infinities "inf", "-inf".
void SetDouble(Mutable& bag, const std::string& key, double value);
std::string DoubleText(double value);

// A media kind, read from its exact lower-case word ("unknown" -1, "video" 0,
// "audio" 1, "data" 2, "subtitle" 3, "attachment" 4) or from its number
// ("-1" to "4"), which the probe and the extractors write.
std::optional<int> GetMediaTypeOpt(const Context& bag, const std::string& key);
// Throws std::invalid_argument for a number without a word.
void SetMediaType(Mutable& bag, int type);
// The origin of a subtitle stream under key: lower-cased, spaces as "_".
std::optional<sa::SubsOrigin> GetSubsOrigin(const Context& bag, const std::string& key);
inline std::optional<sa::SubsOrigin> GetOrigin(const Context& bag) { return GetSubsOrigin(bag, "origin"); }

inline std::optional<int64_t> GetSizeOpt(const Context& bag) { return GetInt64(bag, "size"); }
inline std::optional<std::string> GetSubsFmt(const Context& bag) { return GetProperty(bag, "subs_fmt"); }
inline std::optional<std::string> GetLanguageTag(const Context& bag) { return GetProperty(bag, "language_tag"); }
inline void SetStreamsCount(Mutable& bag, int64_t n) { SetInt64(bag, "streams_count", n); }
inline void ResetStreamsCount(Mutable& bag) { bag.Erase("streams_count"); }
inline void SetSize(Mutable& bag, int64_t n) { SetInt64(bag, "size", n); }
inline void SetChannels(Mutable& bag, int32_t n) { SetInt(bag, "channels", n); }
inline void SetSampleRate(Mutable& bag, int32_t n) { SetInt(bag, "sample_rate", n); }
inline void SetHeight(Mutable& bag, int32_t n) { SetInt(bag, "height", n); }
inline void SetWidth(Mutable& bag, int32_t n) { SetInt(bag, "width", n); }
inline void SetNumber(Mutable& bag, const std::string& key, int32_t n) { SetInt(bag, key, n); }
inline void SetPixFmt(Mutable& bag, int32_t n) { SetInt(bag, "pix_fmt", n); }
inline void SetFramerate(Mutable& bag, double fps) { SetDouble(bag, "framerate", fps); }
inline void SetFormatName(Mutable& bag, const std::string& v) { bag.Set("format_name", v); }
inline void SetCodecName(Mutable& bag, const std::string& v) { bag.Set("codec_name", v); }
inline void SetCodecProfile(Mutable& bag, const std::string& v) { bag.Set("codec_profile", v); }
inline void SetSubsFmt(Mutable& bag, const std::string& v) { bag.Set("subs_fmt", v); }

} // namespace ctx

namespace sa {

// The first stream, in list order, of media kind video; none without one.
const ctx::MutableImpl* FirstVideoStream(const Media& media);
// A stream of the kind "subtitle", or failing that "format_name" "srt".
bool IsSubtitleMedium(const Media& media);

} // namespace sa
