// The shallow reading of an item file text: the members of its top-level
// object in text order, each with its value when that is a scalar, and with
// the scalar members of an object value (repeated keys kept, in order).
// Deeper content is skipped without being built, so no nesting depth costs
// stack or memory beyond the text.
//
// Threads: plain functions on the caller's data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zu::fs {

struct JsonMember {
    enum class Kind { null, boolean, integer, unsigned_integer, real, string, array, object };
    std::string key;
    Kind kind = Kind::null;
    bool boolean = false;
    int64_t integer = 0;
    uint64_t unsigned_integer = 0;
    double real = 0;
    std::string text;
    // For an object value: its members (their own object or array values
    // keep only their kind).
    std::vector<JsonMember> members;

    bool IsInteger() const { return kind == Kind::integer || kind == Kind::unsigned_integer; }
};

struct JsonTop {
    bool object = false;
    std::vector<JsonMember> members;
};

// Throws std::runtime_error with the parser's reason when text is no JSON
// value. Comments and trailing commas are accepted.
JsonTop ReadShallowJson(std::string_view text);

// The "url" member's text of an item file text; none when the text does not
// parse or holds no string "url".
std::optional<std::string> ReadUrlMember(std::string_view text);

} // namespace zu::fs
