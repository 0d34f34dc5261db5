/*
 * Converts between text and numbers, times, URL escapes, UTF-8, UTF-16 and Base64, and holds small
 * matching and splitting helpers. The zcl formatters at the top build the digit strings that the
 * KV formatters join into durations, clock times and decimals. Parsing goes the other way through
 * digitValue and parseUnsigned, which report bad characters as invalid_input and values out of
 * range as overflow. Nearly everything works on its arguments alone; newGuidText also draws random
 * bytes from the system.
 */
#include "foundation/kv/text.h"

#include "platform/shared/text.h"

#include "foundation/kv/exceptions.h"
#include "foundation/zcl/utf8.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>

namespace zcl {

// Digits are taken from the low end and put in front. Zero gives no digits of its own, so
// format_hex(0, 0, false) is empty and only minDigits makes it visible, as "00" for 2.
std::string format_hex(uint64_t value, unsigned minDigits, bool upperCase) {
    const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    while (value != 0) {
        out.insert(out.begin(), digits[value & 15]);
        value >>= 4;
    }
    if (out.size() < minDigits) out.insert(0, minDigits - out.size(), '0');
    return out;
}

std::string format_uint(uint64_t value, unsigned minDigits) {
    std::string out;
    // The body runs before the test so that 0 still yields one digit, unlike in format_hex.
    do {
        out.insert(out.begin(), static_cast<char>('0' + value % 10));
        value /= 10;
    } while (value != 0);
    if (out.size() < minDigits) out.insert(0, minDigits - out.size(), '0');
    return out;
}

std::string format_int(int64_t value) {
    // Negating as unsigned also works for the lowest int64_t, whose magnitude 2^63 has no signed
    // counterpart.
    if (value < 0) return "-" + format_uint(0 - static_cast<uint64_t>(value));
    return format_uint(static_cast<uint64_t>(value));
}

std::size_t utf8_get_char(const char* text, std::size_t maxLength, uint32_t& codePoint) {
    // One decoder for the whole program, so that an over-long form refused in
    // one place is refused everywhere.
    return utf8_decode_bounded(text, codePoint, maxLength);
}

} // namespace zcl

namespace KV {

static bool isAsciiAlnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Escapes every byte that is neither an ASCII letter or digit nor in `allowed`, which may be null.
// Multi-byte UTF-8 characters come out as one escape per byte. The loop ends at the terminator, so
// strchr is never asked for NUL, which it would find at the end of any list.
std::string urlEncode(const char* text, const char* allowed) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char* p = text; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (isAsciiAlnum(c) || (allowed && std::strchr(allowed, *p))) {
            out += *p;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Returns -1 for a character that is not a hex digit; decode and matchFrom test for that.
static int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Shared by the two public decoders. `form` turns '+' into a space, and `reject` makes a bad
// escape throw. Without `reject`, the '%' is copied alone and the characters after it are read as
// ordinary text, so "%4g" stays "%4g" while "%41" becomes "A".
static std::string decode(std::string_view text, bool form, bool reject) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // -1 also stands for "past the end", so an escape cut short at the end of the text
            // counts as bad.
            const int hi = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
            const int lo = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
            // "%00" stays as it is: a decoded NUL would cut the text short.
            if (hi >= 0 && lo >= 0 && (hi | lo) != 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
            if (reject) throw invalid_input();
        }
        out += (form && c == '+') ? ' ' : c;
    }
    return out;
}

std::string urlDecode(std::string_view text) {
    return decode(text, false, false);
}
std::string urlDecodeForm(std::string_view text, bool rejectBadEscapes) {
    return decode(text, true, rejectBadEscapes);
}

// Takes a length rather than a terminator, so the data may contain zero bytes; each becomes "%00".
std::string urlEncodeForm(const void* bytes, std::size_t length) {
    static const char hex[] = "0123456789ABCDEF";
    const auto* in = static_cast<const unsigned char*>(bytes);
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = in[i];
        if (c == ' ') {
            out += '+';
        } else if (isAsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string utf16ToUtf8(const char16_t* units, std::size_t count) {
    std::string out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        uint32_t c = units[i];
        // Joins a high and a low surrogate: D83D DE00 gives 0x10000 + (0x3D << 10 | 0x200) =
        // 0x1F600. The bound on i + 1 keeps a high surrogate at the end from reading past the
        // buffer.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            c = 0x10000 + (((c & 0x3FF) << 10) | (units[i + 1] & 0x3FFu));
            ++i;
        }
        // A zero unit ends the text even when count reaches further, so a fixed-size buffer can be
        // passed whole.
        if (c == 0) break;
        uAppendUtf8(out, c);
    }
    return out;
}

std::string utf16ToUtf8(const std::u16string& text) {
    return utf16ToUtf8(text.data(), text.size());
}

std::u16string utf16FromUtf8(std::string_view text) {
    std::u16string out;
    std::size_t i = 0;
    while (i < text.size()) {
        uint32_t c = 0;
        const std::size_t used = zcl::utf8_get_char(text.data() + i, text.size() - i, c);
        // Nothing consumed means no progress is possible; without this exit the loop would never
        // end. The part converted so far is returned, with no sign that the input was cut.
        if (used == 0) break;
        i += used;
        if (c < 0x10000) {
            out += static_cast<char16_t>(c);
        } else {
            // Splits a code point above FFFF into two units: 0x1F600 less 0x10000 is 0xF600,
            // giving D83D and DE00.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        }
    }
    return out;
}

namespace {

bool isDecimal(char c) {
    return c >= '0' && c <= '9';
}

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Matches pattern[p..] against text[t..], filling captures from `slot` on.
bool matchFrom(std::string_view text, std::size_t t, std::string_view pattern, std::size_t p,
               patternCapture* captures, std::size_t count, std::size_t slot) {
    while (p < pattern.size()) {
        if (pattern[p] != '%') {
            // Literal characters compare without regard to ASCII case; other bytes must be equal.
            if (t >= text.size() || asciiLower(text[t]) != asciiLower(pattern[p])) return false;
            ++t, ++p;
            continue;
        }
        if (p + 1 >= pattern.size()) throw invalid_input();
        const char conversion = pattern[p + 1];
        p += 2;
        if (conversion == '%') {
            if (t >= text.size() || text[t] != '%') return false;
            ++t;
            continue;
        }
        // More conversions than captures is a mistake in the call, not a mismatch, so it throws;
        // the check after the loop does the same for too few. Both are met only when matching gets
        // that far, so a text that fails earlier just returns false.
        if (slot >= count) throw invalid_input();
        const std::size_t start = t;
        switch (conversion) {
        case 'i':
            // Only %i accepts a minus sign, and the capture includes it; %d and %u behave alike.
            if (t < text.size() && text[t] == '-') ++t;
            [[fallthrough]];
        case 'd':
        case 'u': {
            const std::size_t digits = t;
            // Takes all the digits and never gives any back: "%d5" does not match "125", because
            // %d has already used the 5.
            while (t < text.size() && isDecimal(text[t]))
                ++t;
            if (t == digits) return false;
            break;
        }
        case 'x': {
            const std::size_t digits = t;
            while (t < text.size() && hexValue(text[t]) >= 0)
                ++t;
            if (t == digits) return false;
            break;
        }
        case 's':
            // The shortest piece after which the rest fits.
            for (std::size_t end = t + 1; end <= text.size(); ++end) {
                captures[slot] = {start, end - start};
                if (matchFrom(text, end, pattern, p, captures, count, slot + 1)) return true;
            }
            return false;
        default:
            throw invalid_input();
        }
        captures[slot++] = {start, t - start};
    }
    if (slot != count) throw invalid_input();
    // The whole text has to be used up; a match of just its beginning is not enough.
    return t == text.size();
}

} // namespace

bool matchPattern(std::string_view text, std::string_view pattern, patternCapture* captures,
                  std::size_t count) {
    return matchFrom(text, 0, pattern, 0, captures, count, 0);
}

std::string toUpperASCII(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
}

// A time of day, so whole days drop out: 90061 seconds gives "1:01:01".
std::string formatHMS(uint64_t seconds) {
    return zcl::format_uint((seconds / 3600) % 24) + ":" + zcl::format_uint((seconds / 60) % 60, 2) + ":" +
           zcl::format_uint(seconds % 60, 2);
}

// Flag 1 puts '+' before positive values, flag 2 puts a plus-minus sign before zero, and flag 4
// keeps trailing zeros in the fraction. The value times 10^decimals must fit in 64 bits.
std::string formatFixed(double x, int minIntDigits, unsigned decimals, unsigned flags) {
    std::string out;
    if (!(x >= 0)) {
        out += '-';
        x = -x;
    } else if (x > 0) {
        if (flags & 1) out += '+';
    } else if (flags & 2) {
        out += "\xC2\xB1";
    }
    uint64_t scale = 1;
    for (unsigned i = 0; i < decimals; ++i)
        scale *= 10;
    // Rounds once on the scaled integer so that a carry reaches the integer part: 1.996 with two
    // decimals gives n = 200, hence "2", or "2.00" with flag 4.
    const auto n = static_cast<uint64_t>(x * static_cast<double>(scale) + 0.5);
    out += zcl::format_uint(n / scale, minIntDigits < 0 ? 0 : static_cast<unsigned>(minIntDigits));
    if (decimals == 0) return out;
    std::string fraction = zcl::format_uint(n % scale, decimals);
    if (!(flags & 4)) {
        while (!fraction.empty() && fraction.back() == '0')
            fraction.pop_back();
    }
    if (!fraction.empty()) out += "." + fraction;
    return out;
}

// Values from 1e-9 to 1e9 in magnitude are written plainly, others with an exponent: 2.5e-10 is
// multiplied up to 2.5 with e = -10. Keeping x at 1e9 or below also keeps formatFixed's nine
// decimals within 64 bits. NaN is written as "0".
std::string formatDouble(double x) {
    if (!(x != 0) || std::isnan(x)) return "0";
    std::string out;
    if (x < 0) {
        out += '-';
        x = -x;
    }
    if (std::isinf(x)) return out + "inf"; // the scaling loops below would never end
    int e = 0;
    if (x < 1e-9) {
        while (x < 1)
            x *= 10, --e;
    } else if (x > 1e9) {
        while (x > 10)
            x *= 0.1, ++e;
    }
    out += formatFixed(x, 1, 9, 0);
    if (e != 0) {
        out += 'e';
        if (e > 0) out += '+';
        out += zcl::format_int(e);
    }
    return out;
}

unsigned digitValue(char c) {
    if (c < '0' || c > '9') throw invalid_input();
    return static_cast<unsigned>(c - '0');
}

// An empty string gives 0, which parseDouble relies on for ".5" and "1.".
static uint64_t parseUnsigned(std::string_view digits, uint64_t limit) {
    uint64_t value = 0;
    for (char c : digits) {
        const unsigned d = digitValue(c);
        // Tests before multiplying, so value * 10 + d never passes the limit and never wraps. With
        // UINT32_MAX, 429496729 may still take a 5 but not a 6.
        if (value > (limit - d) / 10) throw overflow();
        value = value * 10 + d;
    }
    return value;
}

double parseDouble(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && text[i] == '-') negative = true, ++i;
    // Any number of '+' is accepted, also after a minus sign.
    while (i < text.size() && text[i] == '+')
        ++i;
    text.remove_prefix(i);
    const std::size_t ePos = text.find_first_of("Ee");
    const std::string_view mantissa = text.substr(0, ePos);
    double value;
    const std::size_t dot = mantissa.find('.');
    if (dot != std::string_view::npos) {
        // Both sides of the dot are read as integers and the fraction is scaled by its length:
        // "12.05" is 12 + 5 * 10^-2. Each side must therefore fit in 64 bits by itself, so a very
        // long fraction overflows however small its value.
        const std::string_view fraction = mantissa.substr(dot + 1);
        value = static_cast<double>(parseUnsigned(mantissa.substr(0, dot), UINT64_MAX)) +
                static_cast<double>(parseUnsigned(fraction, UINT64_MAX)) *
                    std::pow(10.0, -static_cast<double>(fraction.size()));
    } else {
        value = static_cast<double>(parseUnsigned(mantissa, UINT64_MAX));
    }
    // An 'e' with nothing after it is ignored, so "3e" reads as 3.
    if (ePos != std::string_view::npos && ePos + 1 < text.size()) {
        std::string_view exponent = text.substr(ePos + 1);
        bool negativeExponent = false;
        if (exponent[0] == '-' || exponent[0] == '+') {
            negativeExponent = exponent[0] == '-';
            exponent.remove_prefix(1);
        }
        const auto e = static_cast<double>(parseUnsigned(exponent, UINT32_MAX));
        value *= std::pow(10.0, negativeExponent ? -e : e);
    }
    // A value beyond the range of a double is an overflow like a part beyond
    // 64 bits, not an infinity for the caller to carry on with.
    if (std::isinf(value)) throw overflow();
    return negative ? -value : value;
}

// Once a larger unit appears, the smaller ones follow even when zero: 694861 seconds gives "1wk 1d
// 1:01:01" and 604800 gives "1wk 0d 0:00:00". Below an hour the minutes are not padded, so 65
// gives "1:05".
std::string formatDuration(uint64_t seconds) {
    const uint64_t weeks = seconds / 604800;
    const uint64_t days = (seconds / 86400) % 7;
    const uint64_t hours = (seconds / 3600) % 24;
    const uint64_t minutes = (seconds / 60) % 60;
    std::string out;
    if (weeks) out += zcl::format_uint(weeks) + "wk ";
    if (weeks || days) out += zcl::format_uint(days) + "d ";
    if (weeks || days || hours) {
        out += zcl::format_uint(hours) + ":" + zcl::format_uint(minutes, 2);
    } else {
        out += zcl::format_uint(minutes);
    }
    out += ":" + zcl::format_uint(seconds % 60, 2);
    return out;
}

std::string formatDurationPrecise(double seconds) {
    std::string out;
    if (seconds < 0) {
        out += '-';
        seconds = -seconds;
    }
    // Rounds to whole microseconds before splitting, so 1.9999999 carries over to "0:02.000000"
    // instead of showing a seven-digit fraction.
    const auto micro = static_cast<uint64_t>(seconds * 1000000.0 + 0.5);
    out += formatDuration(micro / 1000000) + "." + zcl::format_uint(micro % 1000000, 6);
    return out;
}

// '*' stands for any run of characters, including none; everything else, '?' too, must match
// exactly and in case. Remembering only the latest star is enough, since an earlier one need never
// take more once a later one is reached.
bool wildcardMatch(std::string_view text, std::string_view pattern) {
    std::size_t t = 0, p = 0, starP = std::string_view::npos, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starT = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (starP != std::string_view::npos) {
            // Goes back to just after the star and lets it take one more character. For "aab" and
            // "*ab", the second 'a' fails against 'b', so the star takes the first 'a' and the
            // rest then fits.
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    // The text is used up, so whatever is left of the pattern must be stars, which can match
    // nothing.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::string newGuidText() {
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the
        // loop goes on until all 16 are filled.
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("CoCreateGuid failure");
        }
        got += static_cast<std::size_t>(n);
    }
    // Version 4, variant 1, as a system-made random GUID would be.
    bytes[7] = static_cast<unsigned char>((bytes[7] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    std::string out;
    for (unsigned char b : bytes)
        out += zcl::format_hex(b, 2, false);
    return out;
}

// Throws on the first character that is not a digit; a length of 0 gives 0.
uint32_t parse_decimal_checked(const char* text, std::size_t length) {
    uint32_t value = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') throw invalid_input();
        const uint32_t next = value * 10u + static_cast<uint32_t>(c - '0');
        // Wrapped past 32 bits when dividing back no longer gives the old value.
        if (next / 10u != value) throw overflow("overflow");
        value = next;
    }
    return value;
}

std::string base64Encode(const void* data, std::size_t length) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* p = static_cast<const unsigned char*>(data);
    std::string out;
    // Every started group of three bytes becomes four characters, padding included.
    out.reserve((length + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    // One byte left over gives two characters and two '=': "M" (0x4D) becomes "TQ==". Two bytes
    // give three characters and one '='.
    if (length - i == 1) {
        const uint32_t v = p[i] << 16;
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += "==";
    } else if (length - i == 2) {
        const uint32_t v = (p[i] << 16) | (p[i + 1] << 8);
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// Stops at a NUL or at maxLength, whichever comes first, so the text need not be terminated.
// Returns -1 when c does not occur.
std::ptrdiff_t lastIndexOf(const char* text, std::size_t maxLength, char c) {
    std::ptrdiff_t found = -1;
    for (std::size_t i = 0; i < maxLength && text[i] != 0; ++i)
        if (text[i] == c) found = static_cast<std::ptrdiff_t>(i);
    return found;
}

std::vector<std::string> splitTrimmed(std::string_view range, std::string_view separator) {
    std::vector<std::string> out;
    // Trims control characters as well as spaces, and drops a piece that ends up empty, so "a, ,b"
    // split at "," gives just "a" and "b".
    auto addTrimmed = [&out](std::string_view piece) {
        while (!piece.empty() && static_cast<unsigned char>(piece.front()) <= 0x20)
            piece.remove_prefix(1);
        while (!piece.empty() && static_cast<unsigned char>(piece.back()) <= 0x20)
            piece.remove_suffix(1);
        if (!piece.empty()) out.emplace_back(piece);
    };
    // An empty separator is found at every position without moving start on, so the loop below
    // would never end. The whole range counts as one piece instead.
    if (separator.empty()) {
        addTrimmed(range);
        return out;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = range.find(separator, start);
        if (at == std::string_view::npos) break;
        addTrimmed(range.substr(start, at - start));
        start = at + separator.size();
    }
    addTrimmed(range.substr(start));
    return out;
}

std::vector<std::string> splitPathSegments(const char* text) {
    std::vector<std::string> out;
    std::string piece;
    for (const char* p = text;; ++p) {
        // The terminator closes the last segment just as a slash does. Empty segments are dropped,
        // so "/a//b/" gives "a" and "b".
        if (*p == '/' || *p == 0) {
            if (!piece.empty()) out.push_back(piece);
            piece.clear();
            if (*p == 0) break;
        } else {
            piece += *p;
        }
    }
    return out;
}

std::string utf8ToAnsi(std::string_view text) {
    std::u16string wide;
    std::size_t i = 0;
    while (i < text.size()) {
        uint32_t c;
        const std::size_t n = zcl::utf8_get_char(text.data() + i, text.size() - i, c);
        // Stops where the decoder makes no progress; the text before that point is still
        // converted.
        if (n == 0) break;
        i += n;
        if (c >= 0x10000) {
            c -= 0x10000;
            wide += static_cast<char16_t>(0xD800 + (c >> 10));
            wide += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            wide += static_cast<char16_t>(c);
        }
    }
    return wideToAnsi(wide.data(), wide.size());
}

// Months count from 1; any other number gives an empty string, never null, so the result can be
// printed directly.
const char* monthAbbrev(int month) {
    static const char* const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (month < 1 || month > 12) return "";
    return names[month - 1];
}

fileTimeFields fileTimeToFields(uint64_t fileTime) {
    // The Windows conversion refuses times with the top bit set, which is also
    // where a signed 64-bit count of 100 ns units ends.
    if (fileTime >= 0x8000000000000000ull) throw invalid_input();
    constexpr int64_t unixEpochSeconds = 11644473600; // 1601-01-01 to 1970-01-01
    // Drops the fraction of a second. The subtraction is signed because times before 1970 become
    // negative: a file time of 0 is 1601-01-01 00:00:00.
    const auto seconds = static_cast<time_t>(static_cast<int64_t>(fileTime / 10000000) - unixEpochSeconds);
    struct tm t;
    if (gmtime_r(&seconds, &t) == nullptr) throw invalid_input();
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_wday};
}

uint64_t fieldsToFileTime(int year, int month, int day, int hour, int minute, int second) {
    static const int monthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The order matters: month is checked before it is used as an index into monthDays. February
    // is allowed 29 days there, and the leap year test then refuses the 29th in other years.
    if (year < 1601 || year > 30827 || month < 1 || month > 12 || day < 1 || day > monthDays[month - 1] ||
        (month == 2 && day == 29 && !leap) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59)
        throw invalid_input();
    // Days since 1970 (civil calendar), then shifted to 1601.
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = y / 400;
    const unsigned yearOfEra = static_cast<unsigned>(y - era * 400);
    const unsigned m = static_cast<unsigned>(month), d = static_cast<unsigned>(day);
    // The term (153 * m + 2) / 5 gives the days before each month, counted from March: 0 for
    // March, 31 for April, 306 for January.
    const unsigned dayOfYear = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era is 400 years or 146097 days, and 719468 moves day 0 to 1970-01-01. That date has era
    // 4 and day of era 135080, and 584388 + 135080 - 719468 is 0.
    const int64_t days = int64_t(era) * 146097 + dayOfEra - 719468;
    const int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second;
    return static_cast<uint64_t>(seconds + 11644473600LL) * 10000000ULL;
}

std::string stripTrailingSeparators(std::string_view path) {
    // A path ending in ":\" is a drive root and keeps its separator, since "C:" without it means
    // the current folder on that drive.
    if (path.size() >= 2 && path.substr(path.size() - 2) == ":\\") return std::string(path);
    std::size_t end = path.size();
    while (end > 0 && (path[end - 1] == '/' || path[end - 1] == '\\'))
        --end;
    // Stripping the POSIX root would turn it into "the current folder".
    if (end == 0 && !path.empty() && path[0] == '/') return "/";
    return std::string(path.substr(0, end));
}

} // namespace KV
