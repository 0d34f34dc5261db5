// Texts of the criteria editors: a translated phrase with two arguments and
// safe fallbacks, the equality-threshold menu text, and the title of an
// analysis result of the history.
#pragma once

#include <string>

#include "plugins/video/tasks/history.h"

namespace util {

// The wide form of UTF-8 text.
std::wstring WideFromUtf8(const std::string& text);

// The loaded text of id formatted with the two arguments ("%1%", "%2%" or
// printf-like directives, "%%" a percent sign); when that fails, the default
// formatted with them; when that fails too, the default as it stands.
std::wstring TrFormat2(int id, const char* default_text, const std::string& first, const std::string& second);
// The same rule over a given loaded text.
std::string Format2(const std::string& loaded, const std::string& default_text, const std::string& first,
                    const std::string& second);

} // namespace util

namespace cr::repo {
// "Equality Threshold: 5%" for 5, by the same rule with one argument.
std::wstring FormatEqualityThreshold(int32_t threshold);
std::string Format1(const std::string& loaded, const std::string& default_text, int32_t argument);
} // namespace cr::repo

namespace history {
// The title text (key 0) when the record has one; otherwise the last path
// segment of its location ("file" URLs decoded, other ones with "?" and the
// query); "?" without a usable location.
std::string EntryTitle(const Item& record);
} // namespace history
