// What the analysis reads from its settings beside the values themselves:
// the default hosts filter of the extractor program, the probe window the
// probe limit stands for, the ISO-8601 duration pattern and the characters
// a file name must not hold.
//
// The four settings ("analysis.probe", "analysis.probe_limit",
// "ytdl.prefer", "ytdl.filter") are globals of the plug-in's catalogue
// (core/settings.h, names settings::analysis_probe, analysis_probe_limit,
// ytdl_prefer, ytdl_filter); reads clamp the numbers into their ranges and
// copy the text under its lock.
//
// Threads: every function may be called from any thread; the pattern and the
// character set never change once the module has loaded.
#pragma once

#include <boost/regex.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "plugins/video/core/settings.h"

namespace settings {

// DefaultHostsFilter(), the default of "ytdl.filter", is declared in
// core/settings.h and defined in analysis_settings.cpp.

// A local file is always probed with this analysis window (microseconds).
inline constexpr int64_t kLocalProbeAnalyzeDuration = 5000000;
// The "analyzeduration" option (microseconds) of a probe of media that are
// not local files: the probe limit times 1000; none when the limit is 0, so
// that the probe keeps the library's own window.
std::optional<int64_t> RemoteProbeAnalyzeDuration();

// The ISO-8601 duration pattern, compiled once; it must match a whole text.
// Groups 1 to 7: years, months, weeks, days, hours, minutes, seconds, each
// a number ended by its unit letter.
extern const char* const kIsoDurationPattern;
const boost::regex& IsoDurationPattern();
// The seconds a duration text stands for (years of 365 days, months of 30
// days), before any scale or truncation; none when the pattern does not
// match the whole text. A group that is absent or has no digits counts 0.
std::optional<double> IsoDurationSeconds(std::string_view text);

// The nine characters a file name must not hold: backslash, slash, bar,
// colon, less-than, greater-than, double quote, asterisk, question mark.
extern const std::string invalid_file_name_chars;

} // namespace settings

namespace zcl {

// The text with every control character (below 32) and every character of
// settings::invalid_file_name_chars replaced by replace(c), or by "_" when
// that answer itself holds such a character (or there is no function). Other
// bytes, UTF-8 sequences included, are copied unchanged.
std::string sanitize_file_name(std::string_view text, const std::function<std::string(char)>& replace);

} // namespace zcl
