#include "foundation/kv/json.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "foundation/kv/exceptions.h"
#include "foundation/kv/text.h"

namespace KV {

jsonValue::jsonValue(double number) : m_kind(kind::number), m_number(number) {}
jsonValue::jsonValue(std::string text) : m_kind(kind::string), m_string(std::move(text)) {}
jsonValue::jsonValue(bool value) : m_kind(kind::boolean), m_bool(value) {}
jsonValue::jsonValue(object_t members)
    : m_kind(kind::object), m_object(std::make_unique<object_t>(std::move(members))) {}
jsonValue::jsonValue(array_t elements) : m_kind(kind::array), m_array(std::move(elements)) {}

jsonValue::jsonValue(const jsonValue& other)
    : m_kind(other.m_kind), m_number(other.m_number), m_bool(other.m_bool), m_string(other.m_string),
      m_object(other.m_object ? std::make_unique<object_t>(*other.m_object) : nullptr),
      m_array(other.m_array) {}

jsonValue& jsonValue::operator=(const jsonValue& other) {
    if (this != &other) {
        jsonValue copy(other);
        *this = std::move(copy);
    }
    return *this;
}

jsonValue::~jsonValue() = default;

double jsonValue::number() const {
    if (m_kind != kind::number) throw invalid_input();
    return m_number;
}
const std::string& jsonValue::string() const {
    if (m_kind != kind::string) throw invalid_input();
    return m_string;
}
bool jsonValue::boolean() const {
    if (m_kind != kind::boolean) throw invalid_input();
    return m_bool;
}
const jsonValue::object_t& jsonValue::object() const {
    if (m_kind != kind::object) throw invalid_input();
    return *m_object;
}
jsonValue::object_t& jsonValue::object() {
    if (m_kind != kind::object) throw invalid_input();
    return *m_object;
}
const jsonValue::array_t& jsonValue::array() const {
    if (m_kind != kind::array) throw invalid_input();
    return m_array;
}
jsonValue::array_t& jsonValue::array() {
    if (m_kind != kind::array) throw invalid_input();
    return m_array;
}

jsonValue& jsonValue::operator[](const std::string& key) {
    if (m_kind == kind::null) *this = jsonValue(object_t{});
    return object()[key];
}

const jsonValue* jsonValue::find(const std::string& key) const {
    if (m_kind != kind::object) return nullptr;
    auto it = m_object->find(key);
    return it == m_object->end() ? nullptr : &it->second;
}

namespace {

void appendNumber(std::string& out, double x) {
    // JSON has no text for them; writing one would give a file no reader takes.
    if (!std::isfinite(x)) throw invalid_input("JSON cannot hold an infinite or undefined number");
    char text[32];
    char* end;
    // Whole numbers within the 64-bit range print as integers ("3", not "3.0");
    // the range check keeps the conversion defined for huge values. Others
    // get the shortest text that reads back as the same double, so that
    // writing and reading again changes nothing.
    const auto whole = x >= -9223372036854775808.0 && x < 9223372036854775808.0 ? static_cast<int64_t>(x) : 0;
    if (static_cast<double>(whole) == x)
        end = std::to_chars(text, text + sizeof(text), whole).ptr;
    else
        end = std::to_chars(text, text + sizeof(text), x).ptr;
    out.append(text, end);
}

// The number text the reader takes ("[-][+...]digits[.digits][e[+-]digits]",
// empty parts meaning 0, an "e" at the very end ignored), read as the nearest
// double whatever its length. A bad byte, or a value beyond the range of a
// double, throws invalid_input.
double jsonNumber(std::string_view text) {
    std::string normal;
    normal.reserve(text.size() + 2);
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-') normal += '-', ++i;
    while (i < text.size() && text[i] == '+')
        ++i;
    auto digits = [&](bool& any) {
        for (; i < text.size() && text[i] != '.' && text[i] != 'e' && text[i] != 'E'; ++i) {
            if (text[i] < '0' || text[i] > '9') throw invalid_input();
            normal += text[i];
            any = true;
        }
    };
    bool integer = false, fraction = false, exponent = false;
    digits(integer);
    if (!integer) normal += '0';
    if (i < text.size() && text[i] == '.') {
        normal += '.';
        ++i;
        digits(fraction);
        if (!fraction) normal += '0';
    }
    if (i < text.size() && text[i] == '.') throw invalid_input();
    if (i + 1 < text.size()) {
        ++i; // the "e"
        normal += 'e';
        if (text[i] == '-' || text[i] == '+') normal += text[i++];
        digits(exponent);
        if (i < text.size()) throw invalid_input();
        if (!exponent) normal += '0';
    }
    double value = 0;
    const auto result = std::from_chars(normal.data(), normal.data() + normal.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // Too small is zero (or the nearest subnormal); too large is an error.
        errno = 0;
        value = std::strtod(normal.c_str(), nullptr);
        if (std::isinf(value)) throw invalid_input("JSON number out of range");
    } else if (result.ec != std::errc() || result.ptr != normal.data() + normal.size()) {
        throw invalid_input();
    }
    return value;
}

void indent(std::string& out, unsigned depth) {
    out.append(std::size_t(depth) * 2, ' ');
}

} // namespace

std::string jsonValue::toText(unsigned depth) const {
    std::string out;
    writeText(out, depth);
    return out;
}

void jsonValue::writeText(std::string& out, unsigned depth) const {
    switch (m_kind) {
    case kind::null:
        out += "null";
        return;
    case kind::boolean:
        out += m_bool ? "true" : "false";
        return;
    case kind::number:
        appendNumber(out, m_number);
        return;
    case kind::string:
        appendEscaped(out, m_string);
        return;
    case kind::array: {
        out += "[\n";
        bool first = true;
        for (const jsonValue& element : m_array) {
            if (!first) out += ",\n";
            first = false;
            indent(out, depth + 1);
            element.writeText(out, depth + 1);
        }
        out += '\n';
        indent(out, depth);
        out += ']';
        return;
    }
    case kind::object: {
        out += "{\n";
        bool first = true;
        for (const auto& [key, member] : *m_object) {
            if (!first) out += ",\n";
            first = false;
            indent(out, depth + 1);
            appendEscaped(out, key);
            out += ": ";
            member.writeText(out, depth + 1);
        }
        out += '\n';
        indent(out, depth);
        out += '}';
        return;
    }
    }
    out += "null";
}

std::string jsonEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    appendEscaped(out, text);
    return out;
}

void appendEscaped(std::string& out, std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t run = 0; // start of the bytes that pass unchanged
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 32 && byte != '"' && byte != '\\') continue;
        out.append(text.data() + run, i - run);
        run = i + 1;
        switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case 8:
            out += "\\b";
            break;
        case 9:
            out += "\\t";
            break;
        case 10:
            out += "\\n";
            break;
        case 12:
            out += "\\f";
            break;
        case 13:
            out += "\\r";
            break;
        default:
            out += "\\u00";
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
    out.append(text.data() + run, text.size() - run);
    out += '"';
}

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One code point as UTF-8. Surrogates cannot stand alone in UTF-8: a lone
// one becomes U+FFFD.
void appendUnit(std::string& out, unsigned unit) {
    if (unit == 0) return;
    if (unit >= 0xD800 && unit <= 0xDFFF) unit = 0xFFFD;
    if (unit >= 0x10000) {
        out += char(0xF0 | (unit >> 18));
        out += char(0x80 | ((unit >> 12) & 0x3F));
        out += char(0x80 | ((unit >> 6) & 0x3F));
        out += char(0x80 | (unit & 0x3F));
    } else if (unit < 0x80) {
        out += char(unit);
    } else if (unit < 0x800) {
        out += char(0xC0 | (unit >> 6));
        out += char(0x80 | (unit & 0x3F));
    } else {
        out += char(0xE0 | (unit >> 12));
        out += char(0x80 | ((unit >> 6) & 0x3F));
        out += char(0x80 | (unit & 0x3F));
    }
}

// Up to four hexadecimal digits at i, which moves past them.
unsigned readUnit(std::string_view text, std::size_t& i) {
    unsigned unit = 0;
    for (int digits = 0; digits < 4 && i < text.size(); ++digits) {
        const int v = hexValue(text[i]);
        if (v < 0) break;
        unit = unit * 16 + unsigned(v);
        ++i;
    }
    return unit;
}

} // namespace

std::string jsonUnescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i++];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (i >= text.size()) break; // a backslash at the very end is dropped
        const char e = text[i++];
        switch (e) {
        case '"':
            out += '"';
            break;
        case '\\':
            out += '\\';
            break;
        case '/':
            out += '/';
            break;
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'u':
        case 'U': {
            unsigned unit = readUnit(text, i);
            // A high surrogate followed by the escape of a low one is a pair:
            // together they are one code point beyond the first plane.
            if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i] == '\\' &&
                (text[i + 1] == 'u' || text[i + 1] == 'U')) {
                std::size_t next = i + 2;
                const unsigned low = readUnit(text, next);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    i = next;
                }
            }
            appendUnit(out, unit);
            break;
        }
        default:
            break; // unknown escapes vanish with their backslash
        }
    }
    return out;
}

namespace {

class reader {
public:
    explicit reader(const char* text, std::size_t& position) : m_text(text), m_pos(position) {}

    jsonValue value(unsigned depth) {
        skipBlanks();
        const char c = m_text[m_pos];
        if (c == '"') return stringValue();
        if (c == '+' || c == '-' || (c >= '0' && c <= '9')) return numberValue();
        if (c == '[') return arrayValue(depth + 1);
        if (c == '{') return objectValue(depth + 1);
        if (word("true")) return jsonValue(true);
        if (word("false")) return jsonValue(false);
        if (word("null")) return jsonValue();
        throw invalid_input();
    }

private:
    void skipBlanks() {
        while (true) {
            const auto b = static_cast<unsigned char>(m_text[m_pos]);
            if (b < 1 || b > 32) return;
            ++m_pos;
        }
    }

    // The word, ignoring ASCII case; the position moves past it only.
    bool word(const char* w) {
        std::size_t n = 0;
        for (; w[n]; ++n) {
            char c = m_text[m_pos + n];
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            if (c != w[n]) return false;
        }
        m_pos += n;
        return true;
    }

    jsonValue stringValue() { return jsonValue(stringText()); }

    // The decoded string literal at the position (its opening quote).
    std::string stringText() {
        const std::size_t start = ++m_pos;
        bool escaped = false;
        for (;;) {
            const char c = m_text[m_pos];
            if (c == '"' || c == 0) break;
            if (c == '\\') {
                escaped = true;
                if (m_text[m_pos + 1]) ++m_pos;
            }
            ++m_pos;
        }
        const std::string_view inside(m_text + start, m_pos - start);
        if (m_text[m_pos] == '"') ++m_pos;
        // Most strings hold no escape: their bytes are the text.
        return escaped ? jsonUnescape(inside) : std::string(inside);
    }

    jsonValue numberValue() {
        const std::size_t start = m_pos;
        while (true) {
            const char c = m_text[m_pos];
            if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e')
                ++m_pos;
            else
                break;
        }
        const std::string_view text(m_text + start, m_pos - start);
        // The common form ("-12.5e3") reads straight from the text; anything
        // else (a leading "+", an empty part, an overflow) takes the full way.
        double number = 0;
        if (!text.empty() && text[0] != '+') {
            const auto result = std::from_chars(text.data(), text.data() + text.size(), number);
            if (result.ec == std::errc() && result.ptr == text.data() + text.size() && std::isfinite(number))
                return jsonValue(number);
        }
        return jsonValue(jsonNumber(text));
    }

    static void checkDepth(unsigned depth) {
        if (depth > jsonMaxDepth) throw invalid_input("JSON nesting too deep");
    }

    jsonValue arrayValue(unsigned depth) {
        checkDepth(depth);
        ++m_pos;
        jsonValue::array_t elements;
        skipBlanks();
        if (m_text[m_pos] == ']') {
            ++m_pos;
            return jsonValue(std::move(elements));
        }
        while (true) {
            elements.push_back(value(depth));
            skipBlanks();
            const char c = m_text[m_pos];
            if (c == ']') {
                ++m_pos;
                return jsonValue(std::move(elements));
            }
            if (c != ',') throw invalid_input();
            ++m_pos;
        }
    }

    jsonValue objectValue(unsigned depth) {
        checkDepth(depth);
        ++m_pos;
        jsonValue::object_t members;
        skipBlanks();
        if (m_text[m_pos] == '}') {
            ++m_pos;
            return jsonValue(std::move(members));
        }
        while (true) {
            skipBlanks();
            if (m_text[m_pos] != '"') throw invalid_input();
            std::string key = stringText();
            skipBlanks();
            if (m_text[m_pos] != ':') throw invalid_input();
            ++m_pos;
            jsonValue member = value(depth);
            // Members usually come in key order: the end is then the place.
            const auto hint =
                members.empty() || members.rbegin()->first < key ? members.end() : members.lower_bound(key);
            if (hint != members.end() && hint->first == key)
                hint->second = std::move(member); // a repeated key: the last value counts
            else
                members.emplace_hint(hint, std::move(key), std::move(member));
            skipBlanks();
            const char c = m_text[m_pos];
            if (c == '}') {
                ++m_pos;
                return jsonValue(std::move(members));
            }
            if (c != ',') throw invalid_input();
            ++m_pos;
        }
    }

    const char* m_text;
    std::size_t& m_pos;
};

} // namespace

jsonValue jsonParse(const char* text, std::size_t& position) {
    // Work on a copy so that a failure leaves the caller's position alone.
    std::size_t pos = position;
    jsonValue result = reader(text, pos).value(0);
    position = pos;
    return result;
}

} // namespace KV
