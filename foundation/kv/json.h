// JSON values with a reader and an indenting writer. Used for the DSP preset
// files and for replies of web services; texts are UTF-8.
//
// The reader is recursive; nesting is limited (jsonMaxDepth) so that a hostile
// or broken reply fails with invalid_input instead of exhausting the stack.
// Values are plain data owned by one thread at a time; the free functions are
// thread-safe.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace KV {

class jsonValue {
public:
    // Members are kept in the byte order of their keys (a prefix first); the
    // writer emits them in that order whatever order they were added in.
    using object_t = std::map<std::string, jsonValue>;
    using array_t = std::vector<jsonValue>;

    enum class kind { null, number, string, object, array, boolean };

    jsonValue() = default;
    jsonValue(double number);
    jsonValue(int number) : jsonValue(double(number)) {}
    jsonValue(std::string text);
    jsonValue(const char* text) : jsonValue(std::string(text)) {}
    jsonValue(bool value);
    jsonValue(object_t members);
    jsonValue(array_t elements);

    jsonValue(const jsonValue& other);
    jsonValue(jsonValue&& other) noexcept = default;
    jsonValue& operator=(const jsonValue& other);
    jsonValue& operator=(jsonValue&& other) noexcept = default;
    ~jsonValue();

    kind type() const noexcept { return m_kind; }
    bool isNull() const noexcept { return m_kind == kind::null; }
    bool isNumber() const noexcept { return m_kind == kind::number; }
    bool isString() const noexcept { return m_kind == kind::string; }
    bool isObject() const noexcept { return m_kind == kind::object; }
    bool isArray() const noexcept { return m_kind == kind::array; }
    bool isBool() const noexcept { return m_kind == kind::boolean; }

    // Each accessor throws KV::invalid_input when the value is of another kind.
    double number() const;
    const std::string& string() const;
    bool boolean() const;
    const object_t& object() const;
    object_t& object();
    const array_t& array() const;
    array_t& array();

    // The member under key, created as null when absent. A null value becomes
    // an empty object first; any other kind throws KV::invalid_input.
    jsonValue& operator[](const std::string& key);
    // The member under key, or null when absent or when this is no object.
    const jsonValue* find(const std::string& key) const;

    // The text of the value indented for nesting level depth (two spaces a
    // level); callers pass 0. Numbers are written in the shortest form that
    // reads back as the same double; an infinite or NaN number throws
    // KV::invalid_input.
    std::string toText(unsigned depth = 0) const;
    // The same, appended to out.
    void writeText(std::string& out, unsigned depth = 0) const;

private:
    kind m_kind = kind::null;
    double m_number = 0;
    bool m_bool = false;
    std::string m_string;
    std::unique_ptr<object_t> m_object;
    array_t m_array;
};

// Deeper nesting of arrays and objects than this fails to read.
inline constexpr unsigned jsonMaxDepth = 256;

// Reads one value of the NUL-terminated text starting at position and leaves
// position after it; what follows the value is not looked at. Syntax errors
// and nesting beyond jsonMaxDepth throw KV::invalid_input; so do numbers
// beyond the range of a double. Numbers of any length read as the nearest
// double.
jsonValue jsonParse(const char* text, std::size_t& position);

// The quoted string literal of text.
std::string jsonEscape(std::string_view text);
// The same, appended to out.
void appendEscaped(std::string& out, std::string_view text);
// The decoded inside of a string literal. Unknown escapes are dropped; a \u
// escape gives one UTF-16 unit, two escapes of a surrogate pair together give
// their code point (a lone surrogate reads U+FFFD, \u0000 nothing).
std::string jsonUnescape(std::string_view text);

} // namespace KV
