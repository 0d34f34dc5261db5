// The extractor program's loose JSON members read as text: a string as it
// stands (empty counts as absent), an integer in decimal, a real number with
// 17 significant digits, a boolean as "true" or "false"; anything else is
// absent. Digits means a non-empty run of 0 to 9 and nothing else.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "plugins/video/core/json.h"

namespace task::extractor::ytdl_json {

std::optional<std::string> Text(const util::json::Value& value);
// The member key of object read as Text; absent for a missing member.
std::optional<std::string> MemberText(const util::json::Object& object, const std::string& key);
// The string member key only; absent for a missing or non-string member.
std::optional<std::string> MemberString(const util::json::Object& object, const std::string& key);
bool AllDigits(const std::string& text);
// The object member key, or an empty object.
const util::json::Object& MemberObject(const util::json::Object& object, const std::string& key);
// A decimal text of digits as a 64-bit number; std::out_of_range names the
// member when it does not fit.
int64_t DigitsValue(const std::string& text, const char* member);

} // namespace task::extractor::ytdl_json
