/*
 * Decodes, encodes, measures, converts, folds, matches and orders UTF-8 text, mostly one code
 * point at a time. Most loops step through decode, whose result 0 means the end of the text, a
 * malformed sequence or one cut off by the limit, so they treat all three as the end;
 * utf8_is_valid is the call that tells them apart. UTF-16 conversion takes two passes, a length
 * function that counts the terminator and then a converter that fills the buffer, and both passes
 * must count units alike. Caseless matching builds on char_lower, and the natural order adds
 * accent_table, which is built at first use and constant afterwards.
 */
#include "foundation/zcl/utf8.h"

#include "foundation/zcl/exceptions.h"
#include "platform/shared/text.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace zcl {

namespace {

// Lead-byte patterns of sequences of 2 to 6 bytes, tried in order.
constexpr unsigned char kLeadMask[5] = {0xE0, 0xF0, 0xF8, 0xFC, 0xFE};
constexpr unsigned char kLeadValue[5] = {0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
// The smallest code point that needs a sequence of n bytes; anything below is
// an overlong form. Overlong forms must never decode: they would let "/" or
// NUL slip past checks made on the decoded text.
constexpr std::uint32_t kMinForLength[7] = {0, 0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};

// Maps 'A' (65) to 'a' (97) and leaves the other ASCII bytes as they are. The table has 128
// entries, so every use must first check that the index is below 0x80.
constexpr std::array<unsigned char, 128> make_fold_table() {
    std::array<unsigned char, 128> t{};
    for (unsigned i = 0; i < 128; ++i)
        t[i] = static_cast<unsigned char>(i >= 'A' && i <= 'Z' ? i + 32 : i);
    return t;
}
constexpr std::array<unsigned char, 128> kAsciiFold = make_fold_table();

// Reads one code point from at most max bytes and returns the bytes used. On a result of 0, cp is
// 0 too, so comparing code points sees a malformed sequence as the end of the text.
std::size_t decode(const char* text, std::uint32_t& cp, std::size_t max) {
    cp = 0;
    if (max == 0) return 0;
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) {
        cp = lead;
        return lead == 0 ? 0 : 1;
    }
    std::size_t n = 0;
    for (std::size_t k = 0; k < 5; ++k) {
        if ((lead & kLeadMask[k]) == kLeadValue[k]) {
            n = k + 2;
            break;
        }
    }
    // No pattern fits a stray continuation byte (0x80 to 0xBF) or 0xFE and 0xFF, so n stays 0 for
    // them. The test against max comes before the loop, which therefore never reads beyond the
    // limit.
    if (n == 0 || n > max) return 0;
    // Keeps the payload bits of the lead byte. For C3 A9, n is 2 and the mask is 0x1F, which
    // leaves 3; the loop then makes (3 << 6) | 0x29 = 0xE9.
    std::uint32_t value = lead & (0xFFu >> (n + 1));
    for (std::size_t i = 1; i < n; ++i) {
        // A NUL fails this test, so a NUL-terminated text is never read past its end.
        const auto b = static_cast<unsigned char>(text[i]);
        if ((b & 0xC0) != 0x80) return 0;
        value = (value << 6) | (b & 0x3F);
    }
    // C0 AF would give 0x2F, the code of "/", but two bytes must encode at least 0x80, so it is
    // refused.
    if (value < kMinForLength[n]) return 0;
    cp = value;
    return n;
}

// Units of the UTF-16 form of one code point: '?' stands for values past U+10FFFF.
std::size_t utf16_units(std::uint32_t cp) {
    // Must agree with put_utf16 for every value, because buffers are sized with this count and
    // filled by that function.
    return cp >= 0x10000 && cp <= 0x10FFFF ? 2 : 1;
}

std::size_t put_utf16(std::uint32_t cp, char16_t* out) {
    if (cp < 0x10000) {
        out[0] = static_cast<char16_t>(cp);
        return 1;
    }
    if (cp <= 0x10FFFF) {
        // U+1F600 less 0x10000 is 0xF600; its upper ten bits are 0x3D, giving 0xD83D. The low half
        // needs no subtraction, as 0x10000 has its lowest ten bits clear: 0x200 gives 0xDE00.
        out[0] = static_cast<char16_t>(0xD800 | ((cp - 0x10000) >> 10));
        out[1] = static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
        return 2;
    }
    out[0] = u'?';
    return 1;
}

// Reads one code point of UTF-16 at text[i] (i < units), combining a pair.
std::uint32_t read_utf16(const char16_t* text, std::size_t units, std::size_t& i) {
    const std::uint32_t u = text[i++];
    // The test i < units keeps a high surrogate at the very end from reading one unit too far. A
    // surrogate without its partner is returned as it stands and uses up one unit.
    if (u >= 0xD800 && u <= 0xDBFF && i < units) {
        const std::uint32_t low = text[i];
        if (low >= 0xDC00 && low <= 0xDFFF) {
            ++i;
            return (((u & 0x3FF) << 10) | (low & 0x3FF)) + 0x10000;
        }
    }
    return u;
}

int sign(std::int64_t v) {
    return (v > 0) - (v < 0);
}

int compare_cp(std::uint32_t a, std::uint32_t b) {
    return a == b ? 0 : (a < b ? -1 : 1);
}

// Accented Latin letters and the base letter the natural order sorts them by.
struct accent_entry {
    std::uint32_t key;
    char base;
};

// Pairs the code points of the ranges, in order, with the letters in bases: the first range has
// six members, so 0xC7 takes bases[6], 'C'. Changing a range shifts every later pair, so both
// lists must change together. The ranges must stay ascending and apart, because accent_base
// searches the result by bisection.
const std::vector<accent_entry>& accent_table() {
    static const std::vector<accent_entry> table = [] {
        static const std::uint32_t ranges[][2] = {
            {0xC0, 0xC5}, {0xC7, 0xCF},   {0xD1, 0xD6},   {0xD8, 0xDD},   {0xE0, 0xE5},   {0xE7, 0xF6},
            {0xF8, 0xFD}, {0x100, 0x123}, {0x128, 0x131}, {0x134, 0x137}, {0x139, 0x151}, {0x154, 0x17E}};
        static const char bases[] =
            "AAAAAACEEEEIIIINOOOOOOUUUUYaaaaaaceeeeiiiionoooooouuuuyAaAaAaCcCcCcCcDdDdEe"
            "EeEeEeEeGgGgGgGgIiIiIiIiIiJjKkLlLlLlLlLlNnNnNnnNnOoOoOoRrRrRrSsSsSsSsTtTtT"
            "tUuUuUuUuUuUuWwYyYZzZzZz";
        std::vector<accent_entry> t;
        std::size_t i = 0;
        for (const auto& r : ranges) {
            for (std::uint32_t cp = r[0]; cp <= r[1] && i + 1 < sizeof(bases); ++cp)
                t.push_back({cp, bases[i++]});
        }
        return t;
    }();
    return table;
}

// Code points in the gaps between the ranges, or beyond the last one, come back unchanged. Callers
// detect an accented letter by the result differing from the input.
std::uint32_t accent_base(std::uint32_t cp) {
    if (cp < 0x80) return cp;
    const auto& table = accent_table();
    const auto it = std::lower_bound(table.begin(), table.end(), cp,
                                     [](const accent_entry& e, std::uint32_t key) { return e.key < key; });
    return it != table.end() && it->key == cp ? static_cast<unsigned char>(it->base) : cp;
}

bool is_digit(std::uint32_t cp) {
    return cp >= '0' && cp <= '9';
}

std::size_t digit_run(const char* p) {
    std::size_t n = 0;
    while (p[n] >= '0' && p[n] <= '9')
        ++n;
    return n;
}

// Compares two digit runs right-aligned over the longer length, the shorter one
// padded on the left with pad.
int compare_runs(const char* a, std::size_t la, const char* b, std::size_t lb, char pad) {
    // Works on the characters without forming a number, so runs of any length compare without
    // overflow. With pad '0', "12" against "9" compares '1' with '0' first and gives 1.
    const std::size_t len = std::max(la, lb);
    for (std::size_t i = 0; i < len; ++i) {
        const char da = i < len - la ? pad : a[i - (len - la)];
        const char db = i < len - lb ? pad : b[i - (len - lb)];
        if (da != db) return da < db ? -1 : 1;
    }
    return 0;
}

// Matches the whole name against one pattern, recursing only for stars. In list mode a ';' ends
// the pattern just as its NUL does, so a pointer into the middle of a list can be passed without
// copying the entry.
bool wildcard_match_impl(const char* name, const char* pattern, bool list_mode) {
    for (;;) {
        std::uint32_t pc;
        const std::size_t pn = utf8_decode(pattern, pc);
        std::uint32_t nc;
        const std::size_t nn = utf8_decode(name, nc);
        if (pn == 0 || (list_mode && pc == ';')) return nn == 0;
        if (pc == '*') {
            // A run of stars matches what one star does; skipping it keeps the
            // search from repeating the same work for each.
            const char* rest = pattern + 1;
            while (*rest == '*')
                ++rest;
            // Tries the rest of the pattern at each character of the name, the end included, so a
            // star also matches nothing. For "song.flac" and "*.flac" the attempts at offsets 0 to
            // 3 fail and the one at 4 succeeds. Stepping by decoded length keeps each attempt at
            // the start of a character.
            for (const char* at = name;;) {
                if (wildcard_match_impl(at, rest, list_mode)) return true;
                std::uint32_t c;
                const std::size_t step = utf8_decode(at, c);
                if (step == 0) return false;
                at += step;
            }
        }
        // Stars were dealt with above, so what is left of the pattern needs a character; '?' does
        // not match the end of the name.
        if (nn == 0) return false;
        if (pc != '?' && char_lower(pc) != char_lower(nc)) return false;
        name += nn;
        pattern += pn;
    }
}

} // namespace

// ---- Decoding and encoding ----

std::size_t utf8_decode(const char* text, std::uint32_t& cp) {
    // Needs a NUL-terminated text: the limit of 6 is only the longest sequence, and it is the
    // terminator that stops a truncated one.
    return decode(text, cp, 6);
}

std::size_t utf8_decode_bounded(const char* text, std::uint32_t& cp, std::size_t max) {
    return decode(text, cp, std::min<std::size_t>(max, 6));
}

// Returns the sequence length, or 0 without writing for values above 0x7FFFFFFF. With a null out
// it only measures. Code point 0 is written as one zero byte and counts as 1, whereas decoding
// that byte returns 0.
std::size_t utf8_put_char(std::uint32_t cp, char* out) {
    std::size_t n;
    if (cp < 0x80) {
        n = 1;
    } else if (cp < 0x800) {
        n = 2;
    } else if (cp < 0x10000) {
        n = 3;
    } else if (cp < 0x200000) {
        n = 4;
    } else if (cp < 0x4000000) {
        n = 5;
    } else if (cp <= 0x7FFFFFFF) {
        n = 6;
    } else {
        return 0;
    }
    if (out == nullptr) return n;
    if (n == 1) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    // Fills from the last byte backwards, taking six bits each time, so what remains in cp fits
    // beside the lead pattern. U+20AC gives AC, then 82, then 0xE0 | 2 = E2.
    for (std::size_t i = n - 1; i > 0; --i) {
        out[i] = static_cast<char>(0x80 | (cp & 0x3F));
        cp >>= 6;
    }
    out[0] = static_cast<char>(kLeadValue[n - 2] | cp);
    return n;
}

// Counts the characters before the first NUL or malformed sequence, even when bytes reaches
// further.
std::size_t utf8_char_count(const char* text, std::size_t bytes) {
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < bytes) {
        std::uint32_t cp;
        const std::size_t n = utf8_decode_bounded(text + pos, cp, bytes - pos);
        if (n == 0) break;
        pos += n;
        ++count;
    }
    return count;
}

// When the text has fewer characters than asked for, the result is the offset where decoding
// stopped.
std::size_t utf8_offset_of_char(const char* text, std::size_t chars) {
    std::size_t pos = 0;
    for (std::size_t i = 0; i < chars; ++i) {
        std::uint32_t cp;
        const std::size_t n = utf8_decode(text + pos, cp);
        if (n == 0) break;
        pos += n;
    }
    return pos;
}

bool utf8_is_valid(const char* text, std::size_t bytes) {
    std::size_t pos = 0;
    // The NUL is tested here because decoding returns 0 for it as for a malformed sequence. Bytes
    // behind it are not examined, and a sequence cut off by the byte limit makes the text invalid.
    while (pos < bytes && text[pos] != 0) {
        std::uint32_t cp;
        const std::size_t n = utf8_decode_bounded(text + pos, cp, bytes - pos);
        if (n == 0) return false;
        pos += n;
    }
    return true;
}

// ---- UTF-16 ----

std::size_t utf16_length_from_utf8(const char* text, std::size_t bytes) {
    // Starts at 1 for the terminator, so the result is a buffer size and is never 0.
    std::size_t units = 1;
    std::size_t pos = 0;
    while (pos < bytes) {
        std::uint32_t cp;
        const std::size_t n = utf8_decode_bounded(text + pos, cp, bytes - pos);
        if (n == 0) break;
        units += utf16_units(cp);
        pos += n;
    }
    return units;
}

std::size_t utf16_length_of_utf8(const char* text) {
    return utf16_length_from_utf8(text, infinite_size);
}

// The size includes the terminator. A combined pair takes 4 bytes; an unpaired surrogate counts as
// 3, which is what utf8_put_char writes for it.
std::size_t utf8_length_from_utf16(const char16_t* text, std::size_t units) {
    std::size_t bytes = 1;
    std::size_t i = 0;
    while (i < units && text[i] != 0) {
        const std::uint32_t cp = read_utf16(text, units, i);
        bytes += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    }
    return bytes;
}

// Has no limit on the output: out must hold utf16_length_of_utf8(text) units. Returns the length
// without the terminator.
std::size_t utf16_from_utf8(char16_t* out, const char* text) {
    std::size_t written = 0;
    for (;;) {
        std::uint32_t cp;
        const std::size_t n = utf8_decode(text, cp);
        if (n == 0) break;
        written += put_utf16(cp, out + written);
        text += n;
    }
    out[written] = 0;
    return written;
}

std::size_t utf16_from_utf8_bounded(char16_t* out, std::size_t capacity, const char* text,
                                    std::size_t bytes) {
    if (capacity == 0) return 0;
    std::size_t written = 0;
    std::size_t pos = 0;
    while (pos < bytes && written < capacity) {
        std::uint32_t cp;
        const std::size_t n = utf8_decode_bounded(text + pos, cp, bytes - pos);
        if (n == 0) break;
        char16_t units[2];
        const std::size_t count = put_utf16(cp, units);
        for (std::size_t k = 0; k < count && written < capacity; ++k)
            out[written++] = units[k];
        pos += n;
    }
    // A full buffer gives up its last unit to the terminator. With capacity 4 and "abcdef", four
    // units are written, the fourth is overwritten with 0 and 3 is returned. A buffer sized by
    // utf16_length_from_utf8 for the same input loses nothing.
    const std::size_t end = std::min(written, capacity - 1);
    out[end] = 0;
    return end;
}

// Stops at a NUL or after units, whichever comes first, and ends the output as the bounded UTF-16
// converter does. Capacity 0 writes nothing at all, not even a terminator.
std::size_t utf8_from_utf16(char* out, std::size_t capacity, const char16_t* text, std::size_t units) {
    if (capacity == 0) return 0;
    std::size_t written = 0;
    std::size_t i = 0;
    while (i < units && text[i] != 0 && written < capacity) {
        const std::uint32_t cp = read_utf16(text, units, i);
        char bytes[6];
        const std::size_t n = utf8_put_char(cp, bytes);
        const std::size_t fit = std::min(n, capacity - written);
        std::memcpy(out + written, bytes, fit);
        written += fit;
    }
    const std::size_t end = std::min(written, capacity - 1);
    out[end] = 0;
    return end;
}

stringLite stringLite_from_utf16(const char16_t* text, std::size_t units) {
    stringLite out;
    const std::size_t need = utf8_length_from_utf16(text, units);
    if (need <= 1) return out;
    // The converter is given need bytes and writes the terminator in the last one, so the buffer
    // must have room for one byte more than the need - 1 requested.
    char* buffer = out.write_buffer(need - 1);
    utf8_from_utf16(buffer, need, text, units);
    out.commit_buffer();
    return out;
}

std::vector<char16_t> wide_array_from_utf8(const char* text) {
    // The length counts the terminator, so even an empty text gives one element and data() points
    // at a valid NUL-terminated string.
    std::vector<char16_t> out(utf16_length_of_utf8(text));
    utf16_from_utf8(out.data(), text);
    return out;
}

std::u16string wstring_from_utf8(const char* text, std::size_t bytes) {
    const std::size_t units = utf16_length_from_utf8(text, bytes);
    std::u16string out(units - 1, u'\0');
    // The string's own terminator slot makes room for the converter's one.
    utf16_from_utf8_bounded(out.data(), units, text, bytes);
    return out;
}

std::unique_ptr<char16_t[]> wide_copy_from_utf8(const char* text) {
    const std::size_t units = utf16_length_of_utf8(text);
    std::unique_ptr<char16_t[]> out(new char16_t[units]());
    utf16_from_utf8(out.get(), text);
    return out;
}

// Replaces the array's contents with the converted text. Sizing by bytes is enough, since no code
// point takes more UTF-16 units than UTF-8 bytes; the surplus stays zero. "é" is 2 bytes, so the
// array gets 3 units: one letter and two zeros.
void array_append_cstr(std::vector<char16_t>& array, const char* text) {
    const std::size_t len = std::strlen(text);
    array.assign(add_size_checked(len, 1), u'\0');
    utf16_from_utf8_bounded(array.data(), array.size(), text, len);
}

mem_block utf8_from_ansi(const char* text, std::size_t max) {
    const std::size_t n = strnlen(text, max);
    if (n > UINT32_MAX) throw exception_overflow();
    const auto converted = uConvertFromCodepage(std::string_view(text, n), kDefaultCodepage);
    if (!converted) throw exception_bug_check("The legacy code page is not available");
    // Refusing UINT32_MAX itself leaves room for the terminator: size + 1 still fits in 32 bits.
    if (converted->size() >= UINT32_MAX) throw exception_overflow();
    mem_block out;
    mem_block_resize(out, converted->size() + 1);
    std::memcpy(out.ptr, converted->c_str(), converted->size() + 1);
    return out;
}

// ---- Case ----

std::uint32_t char_lower(std::uint32_t cp) {
    if (cp < 0x80) return kAsciiFold[cp];
    if (cp <= 0xFFFF) return uCharLower(cp);
    return cp;
}

std::uint32_t char_upper(std::uint32_t cp) {
    if (cp < 0x80) return cp >= 'a' && cp <= 'z' ? cp - 32 : cp;
    if (cp <= 0xFFFF) return uCharUpper(cp);
    return cp;
}

namespace {

// Builds a new string by encoding each mapped code point afresh, so the result may differ from the
// input in byte length. Conversion ends at the first malformed sequence, and the part before it is
// kept.
template <typename Map> stringLite map_string(const char* text, Map map) {
    stringLite out;
    for (;;) {
        std::uint32_t cp;
        const std::size_t n = utf8_decode(text, cp);
        if (n == 0) break;
        string_base_add_codepoint(out, map(cp));
        text += n;
    }
    return out;
}

} // namespace

stringLite string_lower(const char* text) {
    return map_string(text, char_lower);
}

stringLite string_upper(const char* text) {
    return map_string(text, char_upper);
}

// Appends to out and leaves what it already holds in place.
void string_base_add_lower(string_base& out, const char* text, std::size_t bytes) {
    std::size_t pos = 0;
    while (pos < bytes) {
        std::uint32_t cp;
        const std::size_t n = utf8_decode_bounded(text + pos, cp, bytes - pos);
        if (n == 0) break;
        string_base_add_codepoint(out, char_lower(cp));
        pos += n;
    }
}

// Folds more than ASCII: when either byte is 0x80 or above, both sides are decoded and compared
// through char_lower. The pointers then advance separately, because two forms of one letter can
// differ in byte length.
bool stricmp_ascii(const char* a, const char* b) {
    for (;;) {
        const auto ba = static_cast<unsigned char>(*a);
        const auto bb = static_cast<unsigned char>(*b);
        if (ba < 0x80 && bb < 0x80) {
            // The common case needs no decoding.
            if (kAsciiFold[ba] != kAsciiFold[bb]) return false;
            if (ba == 0) return true;
            ++a;
            ++b;
            continue;
        }
        std::uint32_t ca, cb;
        const std::size_t na = utf8_decode(a, ca);
        const std::size_t nb = utf8_decode(b, cb);
        if (char_lower(ca) != char_lower(cb)) return false;
        if (na == 0 || nb == 0) return na == nb;
        a += na;
        b += nb;
    }
}

// Folds ASCII letters only and compares other bytes exactly, so "É" and "é" differ here though
// stricmp_ascii folds them through char_lower.
bool stricmp_ascii_equal(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const auto ba = static_cast<unsigned char>(*a);
        const auto bb = static_cast<unsigned char>(*b);
        const unsigned fa = ba < 0x80 ? kAsciiFold[ba] : ba;
        const unsigned fb = bb < 0x80 ? kAsciiFold[bb] : bb;
        if (fa != fb) return false;
        if (ba == 0) return true;
    }
}

bool equals_nocase_ascii_counted(const char* a, std::size_t alen, const char* b, std::size_t blen) {
    // Runs over the longer length and reads the missing bytes of the shorter text as zero. Texts
    // that differ only by trailing NUL bytes are therefore equal.
    const std::size_t len = std::max(alen, blen);
    for (std::size_t i = 0; i < len; ++i) {
        const auto ba = i < alen ? static_cast<unsigned char>(a[i]) : 0u;
        const auto bb = i < blen ? static_cast<unsigned char>(b[i]) : 0u;
        const unsigned fa = ba < 0x80 ? kAsciiFold[ba] : ba;
        const unsigned fb = bb < 0x80 ? kAsciiFold[bb] : bb;
        if (fa != fb) return false;
    }
    return true;
}

int strcmp_nocase_ascii(const char* a, const char* b) {
    for (;; ++a, ++b) {
        // Bytes of 0x80 and above become negative, so they sort before ASCII and even before the
        // terminator: "é" starts with 0xC3, which is -61, and comes before the empty string.
        // Anything sorted by this order must be searched by it too.
        int ca = static_cast<signed char>(*a);
        int cb = static_cast<signed char>(*b);
        if (ca > 0) ca = kAsciiFold[static_cast<unsigned>(ca)];
        if (cb > 0) cb = kAsciiFold[static_cast<unsigned>(cb)];
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
}

int stricmp_utf8(const char* a, const char* b) {
    for (;;) {
        std::uint32_t ca, cb;
        const std::size_t na = utf8_decode(a, ca);
        const std::size_t nb = utf8_decode(b, cb);
        // The end of a text decodes as 0, the smallest value, so a text sorts before its own
        // extensions.
        const int r = compare_cp(char_lower(ca), char_lower(cb));
        if (r != 0) return r;
        if (na == 0 || nb == 0) return 0;
        a += na;
        b += nb;
    }
}

// Returns the position in text just after the match, or null. An empty prefix matches and returns
// text itself.
const char* utf8_prefix_nocase(const char* text, const char* prefix) {
    for (;;) {
        std::uint32_t cp;
        const std::size_t np = utf8_decode(prefix, cp);
        if (np == 0) return text;
        std::uint32_t ct;
        const std::size_t nt = utf8_decode(text, ct);
        if (nt == 0 || char_lower(ct) != char_lower(cp)) return nullptr;
        text += nt;
        prefix += np;
    }
}

// Finds the extension at any position, so "notes.rtf.bak" counts as well.
bool contains_rtf_extension(const char* text) {
    for (;;) {
        if (utf8_prefix_nocase(text, ".rtf") != nullptr) return true;
        std::uint32_t cp;
        const std::size_t n = utf8_decode(text, cp);
        if (n == 0) return false;
        text += n;
    }
}

// ---- Wildcards ----

bool wildcard_match(const char* name, const char* pattern, bool list_mode) {
    return wildcard_match_impl(name, pattern, list_mode);
}

bool wildcard_match_any(const char* name, const char* patterns, bool list_mode) {
    // Outside list mode a ';' is an ordinary character of the single pattern.
    if (!list_mode) return wildcard_match(name, patterns, false);
    // An empty list matches nothing, not even an empty name, which a single empty pattern would
    // match.
    if (*patterns == 0) return false;
    const char* p = patterns;
    for (;;) {
        if (wildcard_match(name, p, true)) return true;
        p = std::strchr(p, ';');
        if (p == nullptr) return false;
        // Skips blanks and repeated separators before the next entry, so "*.mp3; *.flac" tries
        // "*.flac" without the space. Blanks before a ';' remain part of their entry.
        while (*p == ';' || *p == ' ')
            ++p;
    }
}

bool wildcard_match_filename(const char* path, const char* patterns, bool list_mode) {
    const char* name = path;
    // Looking at single bytes is enough, because these ASCII characters never occur inside a
    // multi-byte UTF-8 sequence. A path that ends in a separator leaves an empty name.
    for (const char* p = path; *p != 0; ++p) {
        if (*p == '/' || *p == '\\' || *p == ':' || *p == '|') name = p + 1;
    }
    return wildcard_match_any(name, patterns, list_mode);
}

bool has_wildcards(const char* text) {
    return std::strpbrk(text, "*?") != nullptr;
}

// ---- Ordering ----

int compare_natural(const char* a, const char* b, bool ignore_case) {
    for (;;) {
        std::uint32_t ca, cb;
        const std::size_t na = utf8_decode(a, ca);
        const std::size_t nb = utf8_decode(b, cb);
        if (ca == 0 && cb == 0) return 0;

        // Digit runs are compared as a whole, which puts "track 9" before "track 10". Equal runs
        // are stepped over together.
        if (is_digit(ca) && is_digit(cb)) {
            const std::size_t la = digit_run(a);
            const std::size_t lb = digit_run(b);
            int r = compare_runs(a, la, b, lb, '0');
            // Equal values: more leading zeros first ("007" before "7").
            if (r == 0) r = compare_runs(a, la, b, lb, 'z');
            if (r != 0) return r;
            a += la;
            b += lb;
            continue;
        }

        std::uint32_t ma = accent_base(ca);
        std::uint32_t mb = accent_base(cb);
        // Compares base letters when either side is accented, so "é" sorts before "f" although its
        // code point is higher. If the bases agree, the code points below decide at once: "é"
        // comes after "e" whatever follows.
        if (ma != ca || mb != cb) {
            if (ignore_case) {
                ma = char_lower(ma);
                mb = char_lower(mb);
            }
            if (ma != mb) return compare_cp(ma, mb);
        }
        const int r = ignore_case ? compare_cp(char_lower(ca), char_lower(cb)) : compare_cp(ca, cb);
        if (r != 0) return r;
        // Equal characters here are non-zero, so both decoded.
        a += na;
        b += nb;
    }
}

int compare_natural_full(const char* a, const char* b) {
    // Each pass runs only when the one before finds a tie: "a" and "A" tie without case, then the
    // exact pass puts "A" first. The byte comparison also covers what follows a malformed
    // sequence, where compare_natural stops, so 0 means identical bytes.
    int r = compare_natural(a, b, true);
    if (r == 0) r = compare_natural(a, b, false);
    if (r == 0) r = sign(std::strcmp(a, b));
    return r;
}

int compare_logical_utf8(const char* a, const char* b) {
    const std::vector<char16_t> wa = wide_array_from_utf8(a);
    const std::vector<char16_t> wb = wide_array_from_utf8(b);
    return uCompareLogical(wa.data(), wb.data());
}

int compare_logical_wide(const char16_t* a, const char16_t* b) {
    const int r = uCompareLogical(a, b);
    if (r != 0) return r;
    // Breaks a tie by the first differing unit, so 0 is returned only for identical strings. The
    // test for 0 stops the walk at a common terminator.
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return compare_cp(*a, *b);
}

stringLite normalize_nfc(const char* text) {
    // A null pointer is accepted and gives the same empty string as an empty text.
    if (text == nullptr || *text == 0) return stringLite();
    return stringLite(std::string_view(uNormalizeNFC(text)));
}

} // namespace zcl
