/*
 * Turns values into short texts and parses some of them back. The hexadecimal forms share put_hex,
 * and both base64 directions rest on one alphabet string, from which the decoding table is
 * computed at compile time. The three file-time functions differ only in the form they pass to
 * filetime_text, and the two GUID parsers only in how parse_guid treats a text that ends early.
 * Apart from the constant tables the functions share no state, so they can be called in any order.
 */
#include "foundation/zcl/format.h"

#include "foundation/zcl/digests/crc32.h"
#include "foundation/zcl/utf8.h"
#include "platform/shared/system_error.h"
#include "platform/shared/text.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace zcl {
namespace {

constexpr char hex_upper[] = "0123456789ABCDEF";
constexpr char base64_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t not_base64 = 0xFF;

// The inverse of the alphabet: 'A' gives 0 and '/' gives 63. Bytes outside it, '=' among them,
// hold not_base64, which no 6-bit value can equal.
struct base64_table {
    uint8_t value[256];
    constexpr base64_table() : value() {
        for (int i = 0; i < 256; ++i)
            value[i] = not_base64;
        for (int i = 0; i < 64; ++i)
            value[static_cast<unsigned char>(base64_alphabet[i])] = uint8_t(i);
    }
};
constexpr base64_table base64_decode_table;

// Writes digits upper-case hexadecimal digits of value at p; returns the end.
char* put_hex(char* p, uint64_t value, int digits) noexcept {
    // Starts at the highest digit asked for, so higher bits of value are dropped: 0x1A5 with two
    // digits gives "A5". No NUL is written.
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        *p++ = hex_upper[(value >> shift) & 0xF];
    return p;
}

// digits must not exceed 16, the size of the local buffer and the width of a 64-bit value.
void append_hex(std::string& out, uint64_t value, int digits) {
    char text[16];
    out.append(text, put_hex(text, value, digits));
}

unsigned hex_value(char c) {
    if (c >= '0' && c <= '9') return unsigned(c - '0');
    if (c >= 'a' && c <= 'f') return unsigned(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return unsigned(c - 'A' + 10);
    return 0; // a stray character counts as a zero digit
}

constexpr const char* invalid_timestamp = "<invalid timestamp>";

enum class time_form { local, local_ms, utc };

stringLite filetime_text(uint64_t filetime, time_form form) {
    // Values from 2^63 on are refused, as the file-time conversion of the
    // format's home platform does.
    if (filetime == 0 || filetime >= (uint64_t(1) << 63)) return stringLite(invalid_timestamp);
    constexpr int64_t seconds_1601_to_1970 = 11644473600;
    // The unsigned count is divided before the epochs are subtracted, so times before 1970 round
    // down too and their milliseconds still count forward. For example, 116444736000000000 becomes
    // second 0, which is 1970-01-01 00:00:00 UTC.
    const int64_t seconds = int64_t(filetime / 10000000) - seconds_1601_to_1970;
    const unsigned ms = unsigned((filetime / 10000) % 1000);
    const time_t t = time_t(seconds);
    struct tm parts {};
    // The _r forms fill the local struct instead of a buffer shared by the whole process.
    const bool ok =
        form == time_form::utc ? gmtime_r(&t, &parts) != nullptr : localtime_r(&t, &parts) != nullptr;
    if (!ok) return stringLite(invalid_timestamp);
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0. The limit of 2^63 above keeps the year to five
    // digits, so the text fits with room for the milliseconds.
    int n =
        std::snprintf(text, sizeof text, "%04lld-%02d-%02d %02d:%02d:%02d", (long long)parts.tm_year + 1900,
                      parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    if (form == time_form::local_ms) std::snprintf(text + n, sizeof text - size_t(n), ".%03u", ms);
    return stringLite(text);
}

} // namespace

// The first three fields are printed as numbers, Data4 byte by byte in storage order with a dash
// after its second byte. The 32 digits, four dashes and the NUL fill out exactly.
void guid_to_text(const GUID& g, char (&out)[guid_text_length + 1]) noexcept {
    char* p = put_hex(out, g.Data1, 8);
    *p++ = '-';
    p = put_hex(p, g.Data2, 4);
    *p++ = '-';
    p = put_hex(p, g.Data3, 4);
    *p++ = '-';
    for (int i = 0; i < 2; ++i)
        p = put_hex(p, g.Data4[i], 2);
    *p++ = '-';
    for (int i = 2; i < 8; ++i)
        p = put_hex(p, g.Data4[i], 2);
    *p = 0;
}

stringLite guid_to_text(const GUID& g) {
    char text[guid_text_length + 1];
    guid_to_text(g, text);
    return stringLite(text);
}

namespace {

// partial: a group the text does not reach stays zero, and one it reaches
// only in part takes the digits that are there; otherwise such a text gives
// guid_null.
GUID parse_guid(const char* text, bool partial) {
    const char* p = text;
    if (*p == '{') ++p;
    // The text ends at a closing brace or the NUL; whatever follows the brace is ignored.
    const char* end = p;
    while (*end != 0 && *end != '}')
        ++end;

    bool fits = true;
    // Reads one group and moves p past it and the dashes after it, so the groups must be read in
    // text order. Once a strict parse has run short, fits stays false and later groups read
    // nothing. In a partial parse of "1C0802F7" the first group uses up the text, and each later
    // one is cut to zero digits and gives 0.
    auto group = [&](int digits) -> uint64_t {
        if (!fits) return 0;
        if (end - p < digits) {
            if (!partial) {
                fits = false;
                return 0;
            }
            digits = int(end - p);
        }
        uint64_t v = 0;
        for (int i = 0; i < digits; ++i)
            v = (v << 4) | hex_value(*p++);
        // Dashes are optional because a group ends by its digit count; they are skipped only here,
        // after a group.
        while (p < end && *p == '-')
            ++p;
        return v;
    };

    GUID g{};
    g.Data1 = uint32_t(group(8));
    g.Data2 = uint16_t(group(4));
    g.Data3 = uint16_t(group(4));
    const uint64_t d01 = group(4);
    const uint64_t d27 = group(12);
    if (!fits) return guid_null;
    g.Data4[0] = uint8_t(d01 >> 8);
    g.Data4[1] = uint8_t(d01);
    // The 12-digit group is a number whose highest byte comes first in the text: 0123456789AB puts
    // 01 in Data4[2] and AB in Data4[7].
    for (int i = 0; i < 6; ++i)
        g.Data4[2 + i] = uint8_t(d27 >> (8 * (5 - i)));
    return g;
}

} // namespace

GUID text_to_guid(const char* text) {
    return parse_guid(text, false);
}

GUID text_to_guid_partial(const char* text) {
    return parse_guid(text, true);
}

stringLite bytes16_to_hex(const uint8_t bytes[16]) {
    std::string out;
    for (int i = 0; i < 16; ++i)
        append_hex(out, bytes[i], 2);
    return stringLite(out);
}

void base64_encode_append(string_base& out, const void* bytes, std::size_t count) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    std::string text;
    // Each started group of three bytes takes four characters: 1 byte needs 4, 4 bytes need 8.
    text.reserve((count + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        // Three bytes make a 24-bit number that is cut into four 6-bit indexes. The top one needs
        // no mask since v is below 2^24. The bytes 4D 61 6E give 19, 22, 5 and 46, which is
        // "TWFu".
        const uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
        text += base64_alphabet[v >> 18];
        text += base64_alphabet[(v >> 12) & 63];
        text += base64_alphabet[(v >> 6) & 63];
        text += base64_alphabet[v & 63];
    }
    // A lone byte fills one index and two bits of the next, the rest being zero: 4D gives 19 and
    // 16, so "TQ==".
    if (count - i == 1) {
        const uint32_t v = uint32_t(p[i]) << 16;
        text += base64_alphabet[v >> 18];
        text += base64_alphabet[(v >> 12) & 63];
        text += "==";
    } else if (count - i == 2) {
        const uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8;
        text += base64_alphabet[v >> 18];
        text += base64_alphabet[(v >> 12) & 63];
        text += base64_alphabet[(v >> 6) & 63];
        text += '=';
    }
    out.append_bounded(text.data(), text.size());
}

void base64_encode(string_base& out, const void* bytes, std::size_t count) {
    out.shorten(0);
    base64_encode_append(out, bytes, count);
}

std::size_t base64_decoded_size(const char* text) {
    std::size_t count = 0;
    for (const char* p = text; *p != 0; ++p)
        if (base64_decode_table.value[static_cast<unsigned char>(*p)] != not_base64) ++count;
    // Left-over characters give whole bytes only: 2 give 1, 3 give 2, and a single one gives none.
    // Six characters therefore decode to 3 + 1 = 4 bytes. Taking the groups of four first also
    // keeps count * 3 from overflowing.
    return count / 4 * 3 + (count % 4) * 3 / 4;
}

mem_block base64_decode(const char* text) {
    mem_block block;
    // The block is sized by a first pass over the same table, so the writes below, which have no
    // bounds check, match it byte for byte. Change the two functions together.
    mem_block_resize(block, base64_decoded_size(text));
    auto* out = block.as<uint8_t>();
    uint32_t bits = 0;
    int pending = 0;
    for (const char* p = text; *p != 0; ++p) {
        const uint8_t v = base64_decode_table.value[static_cast<unsigned char>(*p)];
        if (v == not_base64) continue;
        bits = (bits << 6) | v;
        if (++pending == 4) {
            *out++ = uint8_t(bits >> 16);
            *out++ = uint8_t(bits >> 8);
            *out++ = uint8_t(bits);
            bits = 0;
            pending = 0;
        }
    }
    // Two characters carry 12 bits, of which the low 4 are padding; three carry 18 with 2 of
    // padding. "TQ==" leaves 0x4D0, and the shift by 4 gives 4D. A single left-over character
    // holds too few bits for a byte and is dropped.
    if (pending == 2) {
        *out++ = uint8_t(bits >> 4);
    } else if (pending == 3) {
        *out++ = uint8_t(bits >> 10);
        *out++ = uint8_t(bits >> 2);
    }
    return block;
}

void string_base_add_escaped(string_base& out, const char* text) {
    std::string escaped;
    for (const char* p = text; *p != 0; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == ' ') {
            escaped += '+';
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') {
            // Plain range tests keep the result independent of the C locale. A literal '+' is not
            // in them and becomes "%2B", so it stays distinct from an escaped space.
            escaped += char(c);
        } else {
            escaped += '%';
            append_hex(escaped, c, 2);
        }
    }
    out.append_bounded(escaped.data(), escaped.size());
}

stringLite format_file_size(uint64_t bytes, uint64_t* divisor_out) {
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
    uint64_t divisor = 1;
    int unit = 0;
    // Dividing bytes avoids computing divisor * 1024 for the test. 1023 stays in B and 1024 moves
    // to KB; the unit index stops at TB, so larger sizes show a bigger number there.
    while (unit < 4 && bytes / 1024 >= divisor) {
        divisor *= 1024;
        ++unit;
    }
    if (divisor_out != nullptr) *divisor_out = divisor;

    const uint64_t whole = bytes / divisor;
    stringLite out(uint_to_text(whole).c_str());
    // For 1536 bytes whole is 1, so d is 2 and scale 100; the remainder 512 gives f = 50, and
    // dropping the trailing zero leaves "1.5 KB".
    if (divisor > 1 && out.length() < 3) {
        int d = 3 - int(out.length());
        uint64_t scale = 1;
        for (int i = 0; i < d; ++i)
            scale *= 10;
        // floor(bytes * 10^d / divisor) mod 10^d, without the overflow of the
        // product: only the remainder carries fraction digits.
        uint64_t f = (bytes % divisor) * scale / divisor;
        while (d > 0 && f % 10 == 0) {
            f /= 10;
            --d;
        }
        if (d > 0) {
            out.add_string(".");
            // The digit count d keeps leading zeros: 1055 bytes give f = 3 with d = 2, hence "1.03
            // KB".
            out.add_string(uint_to_text(f, unsigned(d)).c_str());
        }
    }
    out.add_string(" ");
    out.add_string(units[unit]);
    return out;
}

stringInline format_time_span_inline(uint64_t s) {
    const uint64_t weeks = s / 604800, days = (s / 86400) % 7, hours = (s / 3600) % 24;
    const uint64_t minutes = (s / 60) % 60, seconds = s % 60;
    // The longest text, of the largest count of weeks, is 28 bytes.
    stringInline out;
    const auto number = [&out](uint64_t value, unsigned digits) {
        const stringInline text = uint_to_text(value, digits);
        out.append_bounded(text.c_str(), text.length());
    };
    // Once a larger unit is shown the smaller ones follow even when zero, so 604800 gives "1wk 0d
    // 0:00:00". Minutes take two digits only when hours stand before them.
    if (weeks > 0) number(weeks, 1), out.append_bounded("wk ", 3);
    if (days > 0 || weeks > 0) number(days, 1), out.append_bounded("d ", 2);
    if (hours > 0 || days > 0 || weeks > 0) number(hours, 1), out.append_bounded(":", 1);
    number(minutes, hours > 0 || days > 0 || weeks > 0 ? 2 : 1);
    out.append_bounded(":", 1);
    number(seconds, 2);
    return out;
}

stringLite format_time_span(uint64_t s) {
    const stringInline text = format_time_span_inline(s);
    return stringLite(std::string_view(text.c_str(), text.length()));
}

stringLite format_time_span_fraction(double x, unsigned decimals) {
    stringLite out;
    if (x < 0) {
        out.add_string("-");
        x = -x;
    }
    // Stopping at 10^19 keeps the power of ten within 64 bits however many decimals are asked for.
    uint64_t p = 1;
    for (unsigned i = 0; i < decimals && p <= UINT64_MAX / 10; ++i)
        p *= 10;
    // NaN counts as 0 and values beyond the 64-bit range are clamped, so the
    // text stays a duration.
    double scaled = x * double(p);
    if (!(scaled >= 0)) scaled = 0;
    if (scaled >= 9.2e18) scaled = 9.2e18;
    // Rounding the scaled total, not the fraction alone, lets a carry reach the seconds: 59.96
    // with one decimal becomes 600 tenths and prints "1:00.0". The clamp above lies below 2^63, so
    // llround's result is in range.
    const uint64_t t = uint64_t(std::llround(scaled));
    out.add_string(format_time_span(t / p));
    out.add_string(".");
    out.add_string(uint_to_text(t % p, decimals).c_str());
    return out;
}

stringLite filetime_to_text(uint64_t filetime) {
    return filetime_text(filetime, time_form::local);
}
stringLite filetime_to_text_ms(uint64_t filetime) {
    return filetime_text(filetime, time_form::local_ms);
}
stringLite filetime_to_text_utc(uint64_t filetime) {
    return filetime_text(filetime, time_form::utc);
}

stringLite format_win32_error(uint32_t code) {
    std::string message;
    if (!uFormatWin32ErrorMessage(message, int(code))) message = "Unknown error code";
    stringLite out(message);
    out << " (0x" << hex_to_text(code, 8).c_str() << ")";
    return out;
}

uint32_t crc32_nocase(const char* text, std::size_t length) {
    uint32_t crc = 0;
    while (length > 0) {
        uint32_t cp = 0;
        const std::size_t used = utf8_decode_bounded(text, cp, length);
        if (used == 0) break;
        // The hash runs over the lower-cased character encoded again as UTF-8. That may take a
        // different number of bytes than the source did, so the input advances by used and not by
        // n.
        char encoded[6];
        const std::size_t n = utf8_put_char(uCharLower(cp), encoded);
        crc = crc32_update(crc, encoded, n);
        text += used;
        length -= used;
    }
    return crc;
}

} // namespace zcl
