/*
 * Turns an item file text into a two-level member list in one pass. The parser calls the builder
 * for each value it meets, and the builder uses its depth counter and the last key to decide
 * whether to record the value or drop it. The URL lookup is a scan over that list.
 */
#include "plugins/video/input/fs/item_json.h"

#include "plugins/video/core/json/json_reader.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>

#include <limits>
#include <stdexcept>

namespace zu::fs {

namespace {

using Kind = JsonMember::Kind;

// Depth 0 is outside every value; the top-level object's members are at
// depth 1 and their object's members at depth 2.
struct ShallowBuilder : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, ShallowBuilder> {
    JsonTop top;
    std::size_t depth = 0;
    bool topSeen = false;
    // Stays in place until the value that follows it arrives and named() copies it into the new
    // member.
    std::string key;

    JsonMember& named(std::vector<JsonMember>& list) {
        JsonMember& m = list.emplace_back();
        m.key = key;
        return m;
    }
    // Picks the place for the next value, or null to drop it. In {"a":{"b":{"c":1},"d":2}}, "a" is
    // added at depth 1, "b" and "d" go into "a" at depth 2, and "c" at depth 3 is dropped. The
    // kind test at depth 2 keeps array elements, which have no key, from being stored under an old
    // one.
    JsonMember* target() {
        if (!top.object) return nullptr;
        if (depth == 1) return &named(top.members);
        if (depth == 2 && !top.members.empty() && top.members.back().kind == Kind::object)
            return &named(top.members.back().members);
        return nullptr;
    }
    bool scalar(Kind kind, auto&& set) {
        // A scalar as the whole text leaves top.object false and the member list empty.
        if (!topSeen) {
            topSeen = true;
            return true;
        }
        if (JsonMember* m = target()) {
            m->kind = kind;
            set(*m);
        }
        return true;
    }
    bool Null() { return scalar(Kind::null, [](JsonMember&) {}); }
    bool Bool(bool b) { return scalar(Kind::boolean, [b](JsonMember& m) { m.boolean = b; }); }
    bool Int(int i) { return Int64(i); }
    bool Uint(unsigned u) { return Int64(u); }
    bool Int64(int64_t i) { return scalar(Kind::integer, [i](JsonMember& m) { m.integer = i; }); }
    bool Uint64(uint64_t u) {
        // Kind unsigned_integer therefore appears only above the signed range: 9223372036854775807
        // is still integer, 9223372036854775808 is not.
        if (u <= uint64_t(std::numeric_limits<int64_t>::max())) return Int64(int64_t(u));
        return scalar(Kind::unsigned_integer, [u](JsonMember& m) { m.unsigned_integer = u; });
    }
    bool Double(double d) { return scalar(Kind::real, [d](JsonMember& m) { m.real = d; }); }
    bool String(const char* s, rapidjson::SizeType n, bool) {
        return scalar(Kind::string, [s, n](JsonMember& m) { m.text.assign(s, n); });
    }
    bool Key(const char* s, rapidjson::SizeType n, bool) {
        if (depth <= 2) key.assign(s, n);
        return true;
    }
    bool open(Kind kind) {
        if (!topSeen) {
            topSeen = true;
            top.object = kind == Kind::object;
        } else if (JsonMember* m = target()) {
            m->kind = kind;
        }
        // Raised only after target() has run, because the container itself belongs to the level
        // around it.
        ++depth;
        return true;
    }
    bool StartObject() { return open(Kind::object); }
    bool StartArray() { return open(Kind::array); }
    bool EndObject(rapidjson::SizeType) { return --depth, true; }
    bool EndArray(rapidjson::SizeType) { return --depth, true; }
};

} // namespace

JsonTop ReadShallowJson(std::string_view text) {
    ShallowBuilder builder;
    util::json::Reader reader;
    // Bounded by the given length, so the view needs no terminating zero.
    rapidjson::MemoryStream stream(text.data(), text.size());
    // The iterative flag avoids recursion on deep nesting. Stopping when done means that text
    // after the first complete value is ignored.
    constexpr unsigned flags = rapidjson::kParseCommentsFlag | rapidjson::kParseTrailingCommasFlag |
                               rapidjson::kParseStopWhenDoneFlag | rapidjson::kParseIterativeFlag;
    const rapidjson::ParseResult ok = reader.Parse<flags>(stream, builder);
    if (!ok)
        throw std::runtime_error("error(" + std::to_string(ok.Offset()) + "): " + rapidjson::GetParseError_En(ok.Code()));
    return std::move(builder.top);
}

std::optional<std::string> ReadUrlMember(std::string_view text) {
    try {
        const JsonTop top = ReadShallowJson(text);
        std::optional<std::string> url;
        // The last string "url" wins: "a" then "b" gives "b", while "a" then the number 1 still
        // gives "a".
        for (const JsonMember& m : top.members)
            if (m.key == "url" && m.kind == Kind::string) url = m.text;
        return url;
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

} // namespace zu::fs
