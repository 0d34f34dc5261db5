// util::json: the plug-in's JSON values. Objects keep their members sorted by
// name, signed, unsigned and real numbers stay apart, and texts are UTF-8.
// An integer beyond 64 bits is a real that keeps its source text, so that
// writing it gives the same digits back. The reader accepts comments and
// trailing commas, stops after one value and refuses nesting deeper than
// 512 containers. Values are plain data: one thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace util::json {

class Value;
using Array = std::vector<Value>;
using Object = std::map<std::string, Value>;

class Value {
public:
    using Data = std::variant<std::nullptr_t, bool, int64_t, uint64_t, double, std::string, Array, Object>;

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool v) : m_data(v) {}
    Value(int v) : m_data(int64_t(v)) {}
    Value(int64_t v) : m_data(v) {}
    Value(uint64_t v) : m_data(v) {}
    Value(unsigned v) : m_data(uint64_t(v)) {}
    Value(double v) : m_data(v) {}
    Value(const char* v) : m_data(std::string(v)) {}
    Value(std::string v) : m_data(std::move(v)) {}
    Value(Array v) : m_data(std::move(v)) {}
    Value(Object v) : m_data(std::move(v)) {}
    // A real read from the digits of an integer that no 64-bit type holds.
    static Value LargeInteger(double approximation, std::string digits);

    bool is_null() const { return std::holds_alternative<std::nullptr_t>(m_data); }
    bool is_bool() const { return std::holds_alternative<bool>(m_data); }
    // A signed or an unsigned integer.
    bool is_integer() const {
        return std::holds_alternative<int64_t>(m_data) || std::holds_alternative<uint64_t>(m_data);
    }
    bool is_string() const { return std::holds_alternative<std::string>(m_data); }
    bool is_array() const { return std::holds_alternative<Array>(m_data); }
    bool is_object() const { return std::holds_alternative<Object>(m_data); }

    // The typed reads throw std::runtime_error naming the expected type when
    // the value holds another one.
    bool get_bool() const;
    int64_t get_int64() const;   // also an unsigned value up to INT64_MAX
    uint64_t get_uint64() const; // also a signed value of 0 or more
    const std::string& get_str() const;
    const Array& get_array() const;
    const Object& get_obj() const;

    const Data& data() const { return m_data; }
    // The digits of a large integer; null for every other value.
    const std::string* digits() const { return m_digits.get(); }
    bool operator==(const Value& other) const;

private:
    Data m_data;
    std::shared_ptr<const std::string> m_digits;
};

// Parses one value from text; what follows it is ignored. Throws
// std::runtime_error "error(<offset>): <reason>" with the parser's reason,
// also for a container nested deeper than kMaxDepth.
Value read(std::string_view text);
// The strict form for a reply that is one JSON document: white space may
// surround the value, nothing else (no comments, no trailing commas, no text
// after it). Throws as read does.
Value read_document(std::string_view text);

// Compact text: no white space, non-ASCII characters as raw UTF-8, real
// numbers without trailing zeros.
std::string write(const Value& value);

} // namespace util::json
