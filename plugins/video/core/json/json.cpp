// The JSON reader and writer over RapidJSON's SAX interfaces.
#include "plugins/video/core/json/json.h"

#include "plugins/video/core/json/json_reader.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace util::json {

namespace {

[[noreturn]] void wrong_type(const char* expected) {
    throw std::runtime_error(std::string("value is not ") + expected);
}

// The nearest double of a number text the reader accepted, whatever the
// program's locale; glibc rounds correctly.
double RealOf(const std::string& text) {
    static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", locale_t(0));
    return ::strtod_l(text.c_str(), nullptr, c_locale);
}

// A number text the reader accepted: an integer as the smallest of the
// signed and unsigned 64-bit types that holds it, else (beyond 64 bits) a
// real with its digits; a fraction or an exponent makes a real.
Value NumberOf(std::string_view text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (text.find_first_of(".eE") == std::string_view::npos) {
        if (text.front() == '-') {
            int64_t i = 0;
            const auto [at, error] = std::from_chars(begin, end, i);
            if (error == std::errc() && at == end) return Value(i);
        } else {
            uint64_t u = 0;
            const auto [at, error] = std::from_chars(begin, end, u);
            if (error == std::errc() && at == end) {
                if (u <= uint64_t(std::numeric_limits<int64_t>::max())) return Value(int64_t(u));
                return Value(u);
            }
        }
        std::string digits(text);
        const double approximation = RealOf(digits);
        return Value::LargeInteger(approximation, std::move(digits));
    }
    return Value(RealOf(std::string(text)));
}

// Builds the tree from the reader's events. Containers wait on a stack of
// their own until their end event.
struct TreeBuilder : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TreeBuilder> {
    struct Open {
        bool object;
        Array items;
        Object members;
        std::string key;
    };
    std::vector<Open> stack;
    Value result;
    bool too_big = false;

    bool put(Value v) {
        if (stack.empty()) {
            result = std::move(v);
        } else if (stack.back().object) {
            stack.back().members.insert_or_assign(std::move(stack.back().key), std::move(v));
        } else {
            stack.back().items.push_back(std::move(v));
        }
        return true;
    }
    bool Null() { return put(nullptr); }
    bool Bool(bool b) { return put(b); }
    bool Int(int i) { return put(int64_t(i)); }
    bool Uint(unsigned u) { return put(int64_t(u)); }
    bool Int64(int64_t i) { return put(i); }
    bool Uint64(uint64_t u) {
        if (u <= uint64_t(std::numeric_limits<int64_t>::max())) return put(int64_t(u));
        return put(u);
    }
    bool Double(double d) { return put(d); }
    // Numbers come as their text, so that every one is read exactly.
    bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
        Value number = NumberOf(std::string_view(s, n));
        // The reader refuses a number whose digits or exponent leave the
        // double range, but not one that rounds past its end ("1.8e308").
        if (const double* real = std::get_if<double>(&number.data()); real && !std::isfinite(*real)) {
            too_big = true;
            return false;
        }
        return put(std::move(number));
    }
    bool String(const char* s, rapidjson::SizeType n, bool) { return put(std::string(s, n)); }
    bool Key(const char* s, rapidjson::SizeType n, bool) {
        stack.back().key.assign(s, n);
        return true;
    }
    // Past the depth bound the reader stops with its handler error.
    bool StartObject() {
        if (stack.size() >= kMaxDepth) return false;
        stack.push_back({true, {}, {}, {}});
        return true;
    }
    bool EndObject(rapidjson::SizeType) {
        Object members = std::move(stack.back().members);
        stack.pop_back();
        return put(std::move(members));
    }
    bool StartArray() {
        if (stack.size() >= kMaxDepth) return false;
        stack.push_back({false, {}, {}, {}});
        return true;
    }
    bool EndArray(rapidjson::SizeType) {
        Array items = std::move(stack.back().items);
        stack.pop_back();
        return put(std::move(items));
    }
};

void write_value(Writer& w, const Value& v) {
    if (const std::string* digits = v.digits()) {
        w.RawValue(digits->data(), digits->size(), rapidjson::kNumberType);
        return;
    }
    std::visit(
        [&w](const auto& x) {
            using X = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<X, std::nullptr_t>) w.Null();
            else if constexpr (std::is_same_v<X, bool>) w.Bool(x);
            else if constexpr (std::is_same_v<X, int64_t>) w.Int64(x);
            else if constexpr (std::is_same_v<X, uint64_t>) w.Uint64(x);
            else if constexpr (std::is_same_v<X, double>) w.Double(x);
            else if constexpr (std::is_same_v<X, std::string>) w.String(x.data(), rapidjson::SizeType(x.size()));
            else if constexpr (std::is_same_v<X, Array>) {
                w.StartArray();
                for (const Value& item : x) write_value(w, item);
                w.EndArray();
            } else {
                w.StartObject();
                for (const auto& [key, item] : x) {
                    w.Key(key.data(), rapidjson::SizeType(key.size()));
                    write_value(w, item);
                }
                w.EndObject();
            }
        },
        v.data());
}

} // namespace

Value Value::LargeInteger(double approximation, std::string digits) {
    Value value(approximation);
    value.m_digits = std::make_shared<const std::string>(std::move(digits));
    return value;
}

bool Value::operator==(const Value& other) const {
    if (m_data != other.m_data) return false;
    if (!m_digits || !other.m_digits) return !m_digits && !other.m_digits;
    return *m_digits == *other.m_digits;
}

bool Value::get_bool() const {
    if (!is_bool()) wrong_type("a boolean");
    return std::get<bool>(m_data);
}

int64_t Value::get_int64() const {
    if (const auto* i = std::get_if<int64_t>(&m_data)) return *i;
    if (const auto* u = std::get_if<uint64_t>(&m_data)) {
        if (*u <= uint64_t(std::numeric_limits<int64_t>::max())) return int64_t(*u);
        throw std::overflow_error("value does not fit a signed 64-bit integer");
    }
    wrong_type("an integer");
}

uint64_t Value::get_uint64() const {
    if (const auto* u = std::get_if<uint64_t>(&m_data)) return *u;
    if (const auto* i = std::get_if<int64_t>(&m_data)) {
        if (*i >= 0) return uint64_t(*i);
        throw std::overflow_error("value does not fit an unsigned integer");
    }
    wrong_type("an integer");
}

const std::string& Value::get_str() const {
    if (!is_string()) wrong_type("a string");
    return std::get<std::string>(m_data);
}

const Array& Value::get_array() const {
    if (!is_array()) wrong_type("an array");
    return std::get<Array>(m_data);
}

const Object& Value::get_obj() const {
    if (!is_object()) wrong_type("an object");
    return std::get<Object>(m_data);
}

namespace {

template <unsigned flags> Value read_with(std::string_view text) {
    TreeBuilder builder;
    Reader reader;
    rapidjson::MemoryStream stream(text.data(), text.size());
    const rapidjson::ParseResult ok = reader.Parse<flags | rapidjson::kParseNumbersAsStringsFlag>(stream, builder);
    if (!ok) {
        const rapidjson::ParseErrorCode code = builder.too_big ? rapidjson::kParseErrorNumberTooBig : ok.Code();
        throw std::runtime_error("error(" + std::to_string(ok.Offset()) + "): " + rapidjson::GetParseError_En(code));
    }
    return std::move(builder.result);
}

} // namespace

Value read(std::string_view text) {
    return read_with<rapidjson::kParseCommentsFlag | rapidjson::kParseTrailingCommasFlag |
                     rapidjson::kParseStopWhenDoneFlag>(text);
}

Value read_document(std::string_view text) {
    return read_with<rapidjson::kParseDefaultFlags>(text);
}

std::string write(const Value& value) {
    StringBuffer buffer;
    Writer writer(buffer);
    write_value(writer, value);
    return std::string(buffer.GetString(), buffer.GetSize());
}

} // namespace util::json
