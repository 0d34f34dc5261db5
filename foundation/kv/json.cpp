#include "foundation/kv/json.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <forward_list>
#include <iterator>
#include <stdexcept>
#include <tuple>
#include <type_traits>

#include "foundation/kv/exceptions.h"
#include "foundation/kv/text.h"

namespace KV {

jsonObject::jsonObject() noexcept = default;
jsonObject::jsonObject(std::initializer_list<value_type> members) {
    for (const value_type& member : members)
        (*this)[member.first] = member.second;
}
jsonObject::jsonObject(const jsonObject& other) = default;
jsonObject::jsonObject(jsonObject&& other) noexcept = default;
jsonObject& jsonObject::operator=(const jsonObject& other) = default;
jsonObject& jsonObject::operator=(jsonObject&& other) noexcept = default;
jsonObject::~jsonObject() = default;

void jsonObject::clear() noexcept {
    m_members.clear();
}

jsonObject::iterator jsonObject::lowerBound(std::string_view key) {
    return std::lower_bound(m_members.begin(), m_members.end(), key,
                            [](const value_type& member, std::string_view k) { return member.first < k; });
}

jsonObject::iterator jsonObject::find(std::string_view key) {
    const auto it = lowerBound(key);
    return it != m_members.end() && it->first == key ? it : m_members.end();
}

jsonObject::const_iterator jsonObject::find(std::string_view key) const {
    return const_cast<jsonObject*>(this)->find(key);
}

jsonObject::size_type jsonObject::count(std::string_view key) const {
    return find(key) == end() ? 0 : 1;
}

jsonValue& jsonObject::at(std::string_view key) {
    const auto it = find(key);
    if (it == m_members.end()) throw std::out_of_range("no JSON member " + std::string(key));
    return it->second;
}

const jsonValue& jsonObject::at(std::string_view key) const {
    return const_cast<jsonObject*>(this)->at(key);
}

jsonValue& jsonObject::operator[](std::string_view key) {
    return emplace(std::string(key), jsonValue()).first->second;
}

std::pair<jsonObject::iterator, bool> jsonObject::emplace(std::string key, jsonValue value) {
    // Members are mostly added in key order: the end is then the place.
    auto it = m_members.empty() || m_members.back().first < key ? m_members.end() : lowerBound(key);
    if (it != m_members.end() && it->first == key) return {it, false};
    it = m_members.emplace(it, std::move(key), std::move(value));
    return {it, true};
}

std::pair<jsonObject::iterator, bool> jsonObject::insert(value_type member) {
    return emplace(std::move(member.first), std::move(member.second));
}

jsonObject::size_type jsonObject::erase(std::string_view key) {
    const auto it = find(key);
    if (it == m_members.end()) return 0;
    m_members.erase(it);
    return 1;
}

jsonObject::iterator jsonObject::erase(const_iterator where) {
    return m_members.erase(where);
}

jsonValue::jsonValue(double number) : m_kind(kind::number), m_number(number) {}
jsonValue::jsonValue(std::string text) : m_kind(kind::string), m_string(std::move(text)) {}
jsonValue::jsonValue(bool value) : m_kind(kind::boolean), m_bool(value) {}
jsonValue::jsonValue(object_t members) : m_kind(kind::object), m_object(std::move(members)) {}
jsonValue::jsonValue(array_t elements) : m_kind(kind::array), m_array(std::move(elements)) {}

// this holds no member: it becomes a copy of other or, when other is an
// rvalue, takes other's member, which ends there.
template <class Other> void jsonValue::construct(Other&& other) {
    constexpr bool taking = !std::is_lvalue_reference_v<Other>;
    m_kind = other.m_kind;
    switch (m_kind) {
    case kind::null:
        m_number = 0;
        break;
    case kind::number:
        m_number = other.m_number;
        break;
    case kind::boolean:
        m_bool = other.m_bool;
        break;
    case kind::string:
        new (&m_string) std::string(std::forward<Other>(other).m_string);
        if constexpr (taking) other.m_string.~basic_string();
        break;
    case kind::object:
        new (&m_object) object_t(std::forward<Other>(other).m_object);
        if constexpr (taking) other.m_object.~object_t();
        break;
    case kind::array:
        new (&m_array) array_t(std::forward<Other>(other).m_array);
        if constexpr (taking) other.m_array.~vector();
        break;
    }
}

jsonValue::jsonValue(const jsonValue& other) {
    construct(other);
}

jsonValue::jsonValue(jsonValue&& other) noexcept {
    takeFrom(other);
}

jsonValue& jsonValue::operator=(const jsonValue& other) {
    if (this != &other) {
        jsonValue copy(other);
        *this = std::move(copy);
    }
    return *this;
}

jsonValue& jsonValue::operator=(jsonValue&& other) noexcept {
    if (this != &other) {
        // The old member may own other (a value given one of its own
        // elements): take other first, then end the old member.
        jsonValue old(std::move(*this));
        takeFrom(other);
    }
    return *this;
}

jsonValue::~jsonValue() {
    // Most values a reader's slots and a tree end hold nothing to free.
    if (m_kind != kind::null && m_kind != kind::number && m_kind != kind::boolean) release();
}

void jsonValue::release() noexcept {
    switch (m_kind) {
    case kind::string:
        m_string.~basic_string();
        break;
    case kind::object:
        m_object.~object_t();
        break;
    case kind::array:
        m_array.~vector();
        break;
    default:
        break;
    }
    m_kind = kind::null;
    m_number = 0;
}

// this holds no member; other ends null.
void jsonValue::takeFrom(jsonValue& other) noexcept {
    construct(std::move(other));
    other.m_kind = kind::null;
    other.m_number = 0;
}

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
    return m_object;
}
jsonValue::object_t& jsonValue::object() {
    if (m_kind != kind::object) throw invalid_input();
    return m_object;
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
    auto it = m_object.find(key);
    return it == m_object.end() ? nullptr : &it->second;
}

namespace {

// Writes into the free end of a string grown ahead of need, so that each
// piece costs a copy and no check of its own; the string is cut back to what
// was written when the writer ends, a failure included.
class textWriter {
public:
    explicit textWriter(std::string& out) : m_out(out), m_used(out.size()) {}
    ~textWriter() { m_out.resize(m_used); }
    textWriter(const textWriter&) = delete;
    textWriter& operator=(const textWriter&) = delete;

    void value(const jsonValue& v, unsigned depth);

    // Reserves room for about all of v's text at once: a dump's text then
    // grows in one buffer, not through a chain of copies each touching memory
    // anew. A long list is reckoned from a sample of its elements, with an
    // eighth to spare (counting them all would cost as much as the copies);
    // should that fall short, the string grows as it otherwise would. So it
    // does when a sample reckons more than a gigabyte: a few huge elements
    // among small ones may have been the ones looked at.
    void roomFor(const jsonValue& v, unsigned depth) {
        constexpr std::size_t sampled = 64;
        std::size_t need;
        if (v.isArray() && v.array().size() > 4 * sampled) {
            const jsonValue::array_t& elements = v.array();
            const std::size_t step = elements.size() / sampled;
            std::size_t sum = 0, count = 0;
            for (std::size_t i = 0; i < elements.size(); i += step, ++count)
                sum += 2 + std::size_t(depth + 1) * 2 + bound(elements[i], depth + 1);
            constexpr std::size_t most = std::size_t(1) << 30;
            if (sum / count > most / elements.size()) return;
            need = 3 + std::size_t(depth) * 2 + sum / count * elements.size() / 8 * 9;
        } else {
            need = bound(v, depth);
        }
        m_out.reserve(m_used + need);
    }

    void escaped(std::string_view text) {
        // Bytes that pass unchanged go in runs; a byte to escape takes at most
        // six, and the reservation covers the run after it.
        static const char hex[] = "0123456789abcdef";
        room(text.size() + 2);
        put('"');
        std::size_t run = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto byte = static_cast<unsigned char>(text[i]);
            if (!escapedBytes[byte]) continue;
            put(text.data() + run, i - run);
            run = i + 1;
            room(text.size() - i + 7);
            put('\\');
            switch (byte) {
            case '"':
                put('"');
                break;
            case '\\':
                put('\\');
                break;
            case 8:
                put('b');
                break;
            case 9:
                put('t');
                break;
            case 10:
                put('n');
                break;
            case 12:
                put('f');
                break;
            case 13:
                put('r');
                break;
            default:
                put("u00", 3);
                put(hex[byte >> 4]);
                put(hex[byte & 15]);
            }
        }
        put(text.data() + run, text.size() - run);
        put('"');
    }

private:
    // The bytes a string literal cannot hold as they are: control bytes, the
    // quote and the backslash.
    static constexpr auto escapedBytes = [] {
        std::array<bool, 256> table{};
        for (int b = 0; b < 32; ++b)
            table[std::size_t(b)] = true;
        table['"'] = table['\\'] = true;
        return table;
    }();

    // The bytes escaped() adds to each byte of a text.
    static constexpr auto escapeCost = [] {
        std::array<unsigned char, 256> table{};
        for (int b = 0; b < 32; ++b)
            table[std::size_t(b)] = 5;
        for (unsigned char b : {'"', '\\', '\b', '\t', '\n', '\f', '\r'})
            table[b] = 1;
        return table;
    }();

    static std::size_t escapedSize(std::string_view text) {
        std::size_t size = text.size() + 2;
        for (const char c : text)
            size += escapeCost[static_cast<unsigned char>(c)];
        return size;
    }
    // At least the bytes value(v, depth) writes: the exact count, but for
    // a number that is not whole, counted at the longest a number's text is.
    static std::size_t bound(const jsonValue& v, unsigned depth) {
        switch (v.type()) {
        case jsonValue::kind::null:
        case jsonValue::kind::boolean:
            return 5;
        case jsonValue::kind::number: {
            const double x = v.number();
            const auto whole =
                x >= -9223372036854775808.0 && x < 9223372036854775808.0 ? static_cast<int64_t>(x) : 0;
            if (static_cast<double>(whole) != x) return 24;
            std::size_t digits = whole < 0 ? 2 : 1;
            for (auto rest = whole < 0 ? 0 - static_cast<uint64_t>(whole) : static_cast<uint64_t>(whole);
                 rest >= 10; rest /= 10)
                ++digits;
            return digits;
        }
        case jsonValue::kind::string:
            return escapedSize(v.string());
        case jsonValue::kind::array: {
            // The brackets, the last line's indentation and its line feed (or
            // an empty container's second one); then per element its line and
            // a comma.
            std::size_t size = 3 + std::size_t(depth) * 2;
            for (const jsonValue& element : v.array())
                size += 2 + std::size_t(depth + 1) * 2 + bound(element, depth + 1);
            return size;
        }
        case jsonValue::kind::object: {
            std::size_t size = 3 + std::size_t(depth) * 2;
            for (const auto& [key, member] : v.object())
                size += 4 + std::size_t(depth + 1) * 2 + escapedSize(key) + bound(member, depth + 1);
            return size;
        }
        }
        return 4;
    }

    void room(std::size_t n) {
        if (m_out.size() - m_used >= n) return;
        // Within the reserved room, the string is lengthened a step ahead of
        // the text only, so that no memory past the text's end is written.
        if (m_out.capacity() - m_used >= n)
            m_out.resize(std::min(m_out.capacity(), m_used + n + 65536));
        else
            m_out.resize(std::max(m_out.size() * 2, m_used + n + 4096));
    }
    // The callers have made room.
    void put(char c) { m_out[m_used++] = c; }
    void put(const char* text, std::size_t n) {
        std::memcpy(m_out.data() + m_used, text, n);
        m_used += n;
    }
    void text(const char* text, std::size_t n) {
        room(n);
        put(text, n);
    }
    void lineAndIndent(unsigned depth) {
        room(std::size_t(depth) * 2 + 1);
        put('\n');
        std::memset(m_out.data() + m_used, ' ', std::size_t(depth) * 2);
        m_used += std::size_t(depth) * 2;
    }
    void number(double x);

    std::string& m_out;
    std::size_t m_used; // the length of the text; the string beyond it is room
    // The short way to a decimal's text reckons with rounding to nearest.
    const bool m_roundsToNearest = std::fegetround() == FE_TONEAREST;
};

// Powers of ten that a double holds exactly.
constexpr double exactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The shortest text of x that reads back as x, for a number that is not
// whole and has few digits (a gain, a peak, a length in seconds): the text
// std::to_chars gives, found without its general search. Returns the end of
// the text at at, or null for any other number.
//
// For each count of decimals d, x * 10^d rounded is the only candidate: below
// 2^50 the product is within 1/8 of it, and within 1/8 there is no second one.
// The first candidate that, divided back (both exact, so the division rounds
// as reading its text does), gives x again has the fewest digits. From 0.001
// on, these digits without an exponent are never longer than with one. The
// arithmetic must round to nearest.
char* shortDecimal(double x, char* at) {
    const double magnitude = std::fabs(x);
    if (!(magnitude >= 1e-3)) return nullptr;
    for (std::size_t decimals = 1; decimals < std::size(exactPowersOfTen); ++decimals) {
        const double scaled = magnitude * exactPowersOfTen[decimals];
        if (!(scaled < 0x1p50)) return nullptr;
        // Rounded half up: at a half the candidate is too far to be the one.
        const auto candidate = static_cast<uint64_t>(scaled + 0.5);
        if (static_cast<double>(candidate) / exactPowersOfTen[decimals] != magnitude) continue;
        char digits[24];
        char* const digitsEnd = std::to_chars(digits, digits + sizeof digits, candidate).ptr;
        const std::size_t count = std::size_t(digitsEnd - digits);
        if (x < 0) *at++ = '-';
        if (count <= decimals) {
            *at++ = '0';
            *at++ = '.';
            at = std::fill_n(at, decimals - count, '0');
            return std::copy(digits, digitsEnd, at);
        }
        at = std::copy(digits, digitsEnd - decimals, at);
        *at++ = '.';
        return std::copy(digitsEnd - decimals, digitsEnd, at);
    }
    return nullptr;
}

void textWriter::number(double x) {
    // JSON has no text for them; writing one would give a file no reader takes.
    if (!std::isfinite(x)) throw invalid_input("JSON cannot hold an infinite or undefined number");
    char at[32];
    char* end;
    // Whole numbers within the 64-bit range print as integers ("3", not "3.0");
    // the range check keeps the conversion defined for huge values. Others
    // get the shortest text that reads back as the same double, so that
    // writing and reading again changes nothing.
    const auto whole = x >= -9223372036854775808.0 && x < 9223372036854775808.0 ? static_cast<int64_t>(x) : 0;
    if (static_cast<double>(whole) == x)
        end = std::to_chars(at, at + 32, whole).ptr;
    else if (!m_roundsToNearest || !(end = shortDecimal(x, at)))
        end = std::to_chars(at, at + 32, x).ptr;
    text(at, std::size_t(end - at));
}

void textWriter::value(const jsonValue& v, unsigned depth) {
    switch (v.type()) {
    case jsonValue::kind::null:
        text("null", 4);
        return;
    case jsonValue::kind::boolean:
        if (v.boolean())
            text("true", 4);
        else
            text("false", 5);
        return;
    case jsonValue::kind::number:
        number(v.number());
        return;
    case jsonValue::kind::string:
        escaped(v.string());
        return;
    case jsonValue::kind::array: {
        text("[", 1);
        bool first = true;
        for (const jsonValue& element : v.array()) {
            if (!first) text(",", 1);
            first = false;
            lineAndIndent(depth + 1);
            value(element, depth + 1);
        }
        // An empty array still has its two lines.
        if (first) text("\n", 1);
        lineAndIndent(depth);
        text("]", 1);
        return;
    }
    case jsonValue::kind::object: {
        text("{", 1);
        bool first = true;
        for (const auto& [key, member] : v.object()) {
            if (!first) text(",", 1);
            first = false;
            lineAndIndent(depth + 1);
            escaped(key);
            text(": ", 2);
            value(member, depth + 1);
        }
        if (first) text("\n", 1);
        lineAndIndent(depth);
        text("}", 1);
        return;
    }
    }
    text("null", 4);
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

} // namespace

std::string jsonValue::toText(unsigned depth) const {
    std::string out;
    writeText(out, depth);
    return out;
}

void jsonValue::writeText(std::string& out, unsigned depth) const {
    textWriter writer(out);
    writer.roomFor(*this, depth);
    writer.value(*this, depth);
}

std::string jsonEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    appendEscaped(out, text);
    return out;
}

void appendEscaped(std::string& out, std::string_view text) {
    textWriter(out).escaped(text);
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
        // The bytes up to the next backslash pass as they are, in one piece.
        const std::size_t backslash = text.find('\\', i);
        if (backslash == std::string_view::npos) {
            out.append(text.data() + i, text.size() - i);
            break;
        }
        out.append(text.data() + i, backslash - i);
        i = backslash + 1;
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

// Reads one value. The elements and members of the containers being read
// wait in one stack of slots of the reader's own, innermost last, and each
// container is made in one allocation of its final size when its end is
// read. A string literal without escapes waits as its place in the text, so
// that each string and each key is made once, where it stays: in a library
// dump most values are short strings, and every move of one is a copy.
class jsonReader {
public:
    explicit jsonReader(const char* text, std::size_t& position) : m_text(text), m_pos(position) {}

    jsonValue value(unsigned depth) {
        m_slots.emplace_back();
        read(0, depth);
        jsonValue result;
        place(result, m_slots[0]);
        return result;
    }

private:
    // A value read whose container has not ended yet.
    struct slot {
        std::string_view key;  // the decoded key, for a member of an object
        std::string_view text; // the literal's inside, when isText
        bool isText = false;   // the value is a string literal without escapes
        jsonValue value;       // the value otherwise
    };

    // Reads the value at the position into m_slots[at]. The reference is
    // taken again after a container is read, whose members may have moved
    // the stack.
    void read(std::size_t at, unsigned depth) {
        skipBlanks();
        const char c = m_text[m_pos];
        if (c == '"') {
            bool escaped = false;
            const std::string_view inside = literal(escaped);
            slot& s = m_slots[at];
            if (!escaped) {
                s.text = inside;
                s.isText = true;
            } else {
                setString(s.value, jsonUnescape(inside));
            }
            return;
        }
        if (c == '+' || c == '-' || (c >= '0' && c <= '9')) {
            jsonValue& v = m_slots[at].value;
            v.m_number = number();
            v.m_kind = jsonValue::kind::number;
            return;
        }
        if (c == '[') return arrayValue(at, depth + 1);
        if (c == '{') return objectValue(at, depth + 1);
        jsonValue& v = m_slots[at].value;
        if (word("true")) {
            v.m_bool = true;
            v.m_kind = jsonValue::kind::boolean;
        } else if (word("false")) {
            v.m_bool = false;
            v.m_kind = jsonValue::kind::boolean;
        } else if (!word("null")) {
            throw invalid_input();
        }
    }

    // to holds nothing; it becomes the slot's value, which ends there.
    static void place(jsonValue& to, slot& from) {
        if (from.isText) {
            new (&to.m_string) std::string(from.text);
            to.m_kind = jsonValue::kind::string;
        } else {
            to.takeFrom(from.value);
        }
    }

    // Adds the member of the slot, whose value ends there.
    static void addMember(jsonObject::storage_t& members, slot& from) {
        auto& member = members.emplace_back(std::piecewise_construct, std::forward_as_tuple(from.key),
                                            std::forward_as_tuple());
        place(member.second, from);
    }

    static void setString(jsonValue& to, std::string&& text) {
        new (&to.m_string) std::string(std::move(text));
        to.m_kind = jsonValue::kind::string;
    }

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

    // The inside of the string literal at the position (its opening quote),
    // as it stands in the text; escaped tells whether it holds a backslash.
    // An unterminated literal runs to the end of the text.
    std::string_view literal(bool& escaped) {
        const std::size_t start = ++m_pos;
        for (;;) {
            // Ordinary bytes cost one look-up each.
            while (!stringStops[static_cast<unsigned char>(m_text[m_pos])])
                ++m_pos;
            const char c = m_text[m_pos];
            if (c == '"' || c == 0) break;
            escaped = true; // a backslash
            if (m_text[m_pos + 1]) ++m_pos;
            ++m_pos;
        }
        const std::string_view inside(m_text + start, m_pos - start);
        if (m_text[m_pos] == '"') ++m_pos;
        return inside;
    }

    // The decoded key at the position. Keys with escapes are decoded into
    // m_decoded, whose strings stay where they are until the reader ends.
    std::string_view key() {
        bool escaped = false;
        const std::string_view inside = literal(escaped);
        if (!escaped) return inside;
        return m_decoded.emplace_front(jsonUnescape(inside));
    }

    static bool isNumberByte(char c) {
        return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e';
    }

    double number() {
        const std::size_t start = m_pos;
        // The common forms, "[-]digits[.digits][e[+-]digits]" of up to 19
        // digits whose digits as one whole number d are at most 2^53, and
        // whose scale k (the exponent less the count of decimals) is within
        // 22 places, are read here without a conversion call: d and 10^|k|
        // are exact as doubles, so d * 10^k or d / 10^-k rounds once, to
        // the nearest double, as the conversion does. Under another rounding
        // only a whole number without exponent (exact whatever the rounding)
        // is read here, so that how the conversion rounds then stays its own.
        // Anything else takes the conversion call.
        const char* p = m_text + m_pos;
        const bool negative = *p == '-';
        if (negative) ++p;
        const char* const first = p;
        uint64_t digits = 0;
        while (*p >= '0' && *p <= '9' && p - first < 19)
            digits = digits * 10 + uint64_t(*p++ - '0');
        int count = int(p - first);
        int scale = 0;
        bool common = count > 0;
        if (common && *p == '.') {
            const char* const decimals = ++p;
            while (*p >= '0' && *p <= '9' && count < 19) {
                digits = digits * 10 + uint64_t(*p++ - '0');
                ++count;
            }
            scale = -int(p - decimals);
            common = p != decimals;
        }
        if (common && (*p == 'e' || *p == 'E')) {
            ++p;
            const bool below = *p == '-';
            if (*p == '-' || *p == '+') ++p;
            const char* const exponent = p;
            int e = 0;
            while (*p >= '0' && *p <= '9' && p - exponent < 4)
                e = e * 10 + (*p++ - '0');
            scale += below ? -e : e;
            common = p != exponent;
        }
        constexpr uint64_t exactDigits = uint64_t(1) << 53;
        if (common && !isNumberByte(*p) && digits <= exactDigits && scale >= -22 && scale <= 22 &&
            (scale == 0 || m_roundsToNearest)) {
            m_pos = std::size_t(p - m_text);
            double value = double(digits);
            if (scale < 0)
                value /= exactPowersOfTen[-scale];
            else if (scale > 0)
                value *= exactPowersOfTen[scale];
            return negative ? -value : value;
        }
        while (isNumberByte(m_text[m_pos]))
            ++m_pos;
        const std::string_view text(m_text + start, m_pos - start);
        // Other numbers of the usual form read straight from the text;
        // anything else (a leading "+", an empty part, an overflow) takes the
        // full way.
        double value = 0;
        if (!text.empty() && text[0] != '+') {
            const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
            if (result.ec == std::errc() && result.ptr == text.data() + text.size() && std::isfinite(value))
                return value;
        }
        return jsonNumber(text);
    }

    static void checkDepth(unsigned depth) {
        if (depth > jsonMaxDepth) throw invalid_input("JSON nesting too deep");
    }

    void arrayValue(std::size_t at, unsigned depth) {
        checkDepth(depth);
        ++m_pos;
        const std::size_t base = m_slots.size();
        skipBlanks();
        if (m_text[m_pos] != ']') {
            while (true) {
                m_slots.emplace_back();
                read(m_slots.size() - 1, depth);
                skipBlanks();
                const char c = m_text[m_pos];
                if (c == ']') break;
                if (c != ',') throw invalid_input();
                ++m_pos;
            }
        }
        ++m_pos;
        jsonValue::array_t elements;
        elements.reserve(m_slots.size() - base);
        for (std::size_t i = base; i < m_slots.size(); ++i)
            place(elements.emplace_back(), m_slots[i]);
        m_slots.resize(base);
        jsonValue& v = m_slots[at].value;
        new (&v.m_array) jsonValue::array_t(std::move(elements));
        v.m_kind = jsonValue::kind::array;
    }

    // Whether key a comes before key b in byte order; most keys of an object
    // differ in their first byte.
    static bool before(std::string_view a, std::string_view b) {
        if (!a.empty() && !b.empty() && a[0] != b[0])
            return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
        return a < b;
    }

    void objectValue(std::size_t at, unsigned depth) {
        checkDepth(depth);
        ++m_pos;
        const std::size_t base = m_slots.size();
        bool ordered = true; // the keys so far rise strictly
        skipBlanks();
        if (m_text[m_pos] != '}') {
            while (true) {
                skipBlanks();
                if (m_text[m_pos] != '"') throw invalid_input();
                const std::string_view name = key();
                skipBlanks();
                if (m_text[m_pos] != ':') throw invalid_input();
                ++m_pos;
                if (ordered && m_slots.size() > base && !before(m_slots.back().key, name)) ordered = false;
                m_slots.emplace_back().key = name;
                read(m_slots.size() - 1, depth);
                skipBlanks();
                const char c = m_text[m_pos];
                if (c == '}') break;
                if (c != ',') throw invalid_input();
                ++m_pos;
            }
        }
        ++m_pos;
        jsonValue::object_t members;
        auto& kept = members.m_members;
        if (ordered) {
            kept.reserve(m_slots.size() - base);
            for (std::size_t i = base; i < m_slots.size(); ++i)
                addMember(kept, m_slots[i]);
        } else {
            // Keys out of order or repeated: the members' places are sorted
            // (not the members, whose moves cost more), keeping the order of
            // equal keys; of a repeated key the last value is kept.
            m_order.resize(m_slots.size() - base);
            for (std::size_t i = 0; i < m_order.size(); ++i)
                m_order[i] = base + i;
            const auto less = [this](std::size_t a, std::size_t b) {
                return before(m_slots[a].key, m_slots[b].key);
            };
            // An object of a few members, the usual kind, is sorted by insertion:
            // stable_sort would take a buffer from the heap for every one.
            if (m_order.size() <= 24) {
                for (auto it = m_order.begin() + 1; it < m_order.end(); ++it) {
                    const std::size_t moving = *it;
                    auto hole = it;
                    for (; hole != m_order.begin() && less(moving, hole[-1]); --hole)
                        *hole = hole[-1];
                    *hole = moving;
                }
            } else {
                std::stable_sort(m_order.begin(), m_order.end(), less);
            }
            const auto repeated = [this](std::size_t i) {
                return i + 1 < m_order.size() && m_slots[m_order[i + 1]].key == m_slots[m_order[i]].key;
            };
            std::size_t count = 0;
            for (std::size_t i = 0; i < m_order.size(); ++i)
                count += !repeated(i);
            kept.reserve(count);
            for (std::size_t i = 0; i < m_order.size(); ++i)
                if (!repeated(i)) addMember(kept, m_slots[m_order[i]]);
        }
        m_slots.resize(base);
        jsonValue& v = m_slots[at].value;
        new (&v.m_object) jsonValue::object_t(std::move(members));
        v.m_kind = jsonValue::kind::object;
    }

    // The bytes that end a run of a string literal: its end, a backslash and
    // the end of the text.
    static constexpr auto stringStops = [] {
        std::array<bool, 256> table{};
        table[0] = table['"'] = table['\\'] = true;
        return table;
    }();

    const char* m_text;
    std::size_t& m_pos;
    std::vector<slot> m_slots;
    std::forward_list<std::string> m_decoded;
    // The order of an object's members by key, while it is being made.
    std::vector<std::size_t> m_order;
    // The short way to a decimal reckons with rounding to nearest.
    const bool m_roundsToNearest = std::fegetround() == FE_TONEAREST;
};

jsonValue jsonParse(const char* text, std::size_t& position) {
    // Work on a copy so that a failure leaves the caller's position alone.
    std::size_t pos = position;
    jsonValue result = jsonReader(text, pos).value(0);
    position = pos;
    return result;
}

} // namespace KV
