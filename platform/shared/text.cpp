/*
 * Maps, compares, normalises and converts text, decoding UTF-8 itself and leaving the Unicode data
 * to ICU, reached through the tables of icu_common and icu_locale. Either table may be null, and
 * the functions then fall back to simpler rules or report failure. Case mapping goes through
 * map_text and folded comparison through fold_reader; both use decode_strict, as normalisation
 * does to cut its text into runs, so they agree on which bytes are ill-formed. The state shared
 * between calls is one collator, built on first use. ICU calls that fill a buffer run twice, first
 * to learn the size.
 */
#include "platform/shared/text.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/system/icu_library.h"

namespace {

using platform::icu_common;
using platform::icu_locale;

constexpr std::uint32_t kMaxCodePoint = 0x10FFFF;

// ASCII maps the same in every case mapping and folding the Unicode library
// knows, so ASCII text is mapped here without opening it. Without the
// library, the rest of the text keeps its case.
std::uint32_t ascii_lower(std::uint32_t c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// Folding is not lower-casing: final sigma U+03C2 folds to U+03C3 but is already lower case, so
// comparisons need this function rather than uCharLower. The cast to the signed UChar32 loses
// nothing, as decode_strict yields at most 0x10FFFF.
std::uint32_t fold_case(std::uint32_t c) {
    if (c < 0x80) return ascii_lower(c);
    const auto* icu = icu_common();
    return icu ? static_cast<std::uint32_t>(icu->u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT))
               : c;
}

// Strict UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
// Returns the bytes of one character (cp set), or 0 for an ill-formed lead or
// sequence, in which case the caller steps over one byte. At most avail bytes
// are looked at; the caller never passes a NUL position.
std::size_t decode_strict(const unsigned char* p, std::size_t avail, std::uint32_t& cp) {
    const unsigned lead = p[0];
    if (lead < 0x80) {
        cp = lead;
        return 1;
    }
    // n is the sequence length its lead byte announces, and min the smallest code point that needs
    // that many bytes.
    std::size_t n;
    std::uint32_t min;
    // C0 and C1 could start only overlong forms, and F5 and above only values past U+10FFFF, so
    // neither is accepted as a lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
        min = 0x80;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        min = 0x800;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        min = 0x10000;
        cp = lead & 0x07;
    } else {
        return 0;
    }
    // Checked before the continuation bytes are read, so a character cut off by the end of the
    // text is ill-formed and nothing past avail is touched.
    if (avail < n) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: for C3 A9, cp starts as 3 and becomes (3 << 6) |
        // 0x29 = 0xE9.
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // The lead byte alone does not rule these out: E0 80 80 decodes to 0, below its minimum of
    // 0x800, and ED A0 80 to the surrogate 0xD800.
    if (cp < min || cp > kMaxCodePoint || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

// Does no range check, so cp must be a valid code point for the result to be valid UTF-8. U+20AC
// takes the three-byte branch: 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C give E2 82 AC.
void encode(std::uint32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes, maps and re-encodes one character at a time. Null text gives an empty string, and len
// may exceed the real length because strnlen stops at the first NUL.
template <typename Map> std::string map_text(const char* text, std::size_t len, Map map) {
    std::string out;
    if (text == nullptr) return out;
    const std::size_t n = strnlen(text, len);
    // Just an estimate: a mapping may change the byte count, as when the two bytes of U+0130
    // become the single byte of 'i'.
    out.reserve(n);
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    std::size_t i = 0;
    while (i < n) {
        std::uint32_t cp;
        const std::size_t used = decode_strict(p + i, n - i, cp);
        if (used == 0) {
            // Bytes that are no UTF-8 are kept as they are rather than lost.
            out += static_cast<char>(p[i]);
            ++i;
            continue;
        }
        encode(map(cp), out);
        i += used;
    }
    return out;
}

// Reads texts character by character for comparison. An ill-formed byte gets a
// key above every code point so that the order stays total and stable.
class fold_reader {
public:
    // Keeps a pointer into the caller's text, which must outlive the reader. Null reads as an
    // empty text.
    fold_reader(const char* text, std::size_t len)
        : m_p(reinterpret_cast<const unsigned char*>(text)), m_end(text == nullptr ? 0 : strnlen(text, len)) {
    }

    // The next case-folded key, or 0 at the end.
    std::uint32_t next() {
        // Zero is free to mean the end because strnlen has cut the text before its first NUL, so
        // no character yields it. Further calls keep returning 0.
        if (m_pos >= m_end) return 0;
        std::uint32_t cp;
        const std::size_t used = decode_strict(m_p + m_pos, m_end - m_pos, cp);
        // Consumes one byte, and the byte value keeps different bad bytes apart: FF gives 0x110000
        // + 0xFF = 0x1100FF, FE one less.
        if (used == 0) return kMaxCodePoint + 1 + m_p[m_pos++];
        m_pos += used;
        return fold_case(cp);
    }

private:
    const unsigned char* m_p;
    std::size_t m_end;
    std::size_t m_pos = 0;
};

struct collator_closer {
    void operator()(UCollator* c) const { icu_locale()->ucol_close(c); }
};

// One shared collator: ICU allows concurrent comparisons on a collator that is
// no longer modified, and opening one costs far more than a comparison.
const UCollator* logical_collator() {
    // Initialised once, even when threads race to the first call. A failure is kept as well: the
    // pointer then stays null for the life of the process and callers use their fallback order.
    static const std::unique_ptr<UCollator, collator_closer> collator = [] {
        const auto* icu = icu_locale();
        if (icu == nullptr) return std::unique_ptr<UCollator, collator_closer>();
        UErrorCode status = U_ZERO_ERROR;
        // The empty locale name selects ICU's root collation, so the order does not follow the
        // user's language.
        std::unique_ptr<UCollator, collator_closer> c(icu->ucol_open("", &status));
        if (U_FAILURE(status)) return std::unique_ptr<UCollator, collator_closer>();
        // Secondary strength: accents count, letter case does not.
        icu->ucol_setStrength(c.get(), UCOL_SECONDARY);
        icu->ucol_setAttribute(c.get(), UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
        if (U_FAILURE(status)) return std::unique_ptr<UCollator, collator_closer>();
        return c;
    }();
    return collator.get();
}

int sign_of(int v) {
    return (v > 0) - (v < 0);
}

struct converter_closer {
    void operator()(UConverter* c) const { icu_common()->ucnv_close(c); }
};
using converter_ptr = std::unique_ptr<UConverter, converter_closer>;

// Null when the library is absent or does not know the code page. A non-null result therefore
// proves that icu_common() is not null, and the conversions below rely on that.
converter_ptr open_converter(const char* codepage) {
    const auto* icu = icu_common();
    if (icu == nullptr) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    converter_ptr cnv(icu->ucnv_open(codepage, &status));
    if (U_FAILURE(status)) return nullptr;
    return cnv;
}

// Appends the normal form of well-formed UTF-8; false when the library fails.
bool normalize_run(const platform::icu_common_api& icu, const UNormalizer2* norm, std::string_view run,
                   std::string& out) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t units = 0;
    icu.u_strFromUTF8WithSub(nullptr, 0, &units, run.data(), static_cast<int32_t>(run.size()), 0xFFFD,
                             nullptr, &status);
    // With no buffer given, an overflow status is the expected answer and units holds the length
    // needed; other failures are real ones.
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
    std::vector<UChar> wide(static_cast<std::size_t>(units) + 1);
    // ICU functions return at once when status already holds a failure, so the overflow from the
    // sizing call has to be cleared before the next call.
    status = U_ZERO_ERROR;
    icu.u_strFromUTF8WithSub(wide.data(), units + 1, &units, run.data(), static_cast<int32_t>(run.size()),
                             0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return false;
    // Composition never lengthens a text; decomposition at most by a few
    // units per character, and the first call says how many.
    std::vector<UChar> normal(static_cast<std::size_t>(units) * 2 + 8);
    status = U_ZERO_ERROR;
    int32_t length = icu.unorm2_normalize(norm, wide.data(), units, normal.data(),
                                          static_cast<int32_t>(normal.size()), &status);
    // The first size is a guess that suits most text. 200 Hangul syllables of three jamo each get
    // 200 * 2 + 8 = 408 units but need 600, so the second pass runs with 601.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        normal.resize(static_cast<std::size_t>(length) + 1);
        status = U_ZERO_ERROR;
        length = icu.unorm2_normalize(norm, wide.data(), units, normal.data(),
                                      static_cast<int32_t>(normal.size()), &status);
    }
    if (U_FAILURE(status)) return false;
    int32_t bytes = 0;
    status = U_ZERO_ERROR;
    icu.u_strToUTF8WithSub(nullptr, 0, &bytes, normal.data(), length, 0xFFFD, nullptr, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(bytes));
    status = U_ZERO_ERROR;
    // Writes behind what earlier runs appended. The room is exact, so ICU reports a missing
    // terminator, which is a warning and not a failure. After a real failure out holds unfinished
    // bytes, and normalize discards it.
    icu.u_strToUTF8WithSub(out.data() + at, bytes, &bytes, normal.data(), length, 0xFFFD, nullptr, &status);
    return !U_FAILURE(status);
}

// Each run of well-formed UTF-8 is normalised on its own; bytes that are no
// UTF-8 stay as they are, between them, and end no character's composition.
std::string normalize(decltype(&platform::icu_common_api::unorm2_getNFCInstance) instance,
                      std::string_view text) {
    std::string out;
    // ICU takes lengths as int32_t, so a longer text is refused here, before any narrowing cast.
    if (text.empty() || text.size() > static_cast<std::size_t>(INT32_MAX)) return out;
    const auto* icu = icu_common();
    if (icu == nullptr) return out;
    UErrorCode status = U_ZERO_ERROR;
    // instance is a pointer to a member of the API table, which lets NFC and NFD share this
    // function and differ just in the normaliser they fetch.
    const UNormalizer2* norm = (icu->*instance)(&status);
    if (U_FAILURE(status)) return out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = i;
        std::uint32_t cp;
        // Extends end over well-formed characters until the text ends or a bad byte stops it. For
        // "e", FF, CC 81 the runs are "e" and CC 81, so the accent cannot join the letter across
        // FF.
        for (std::size_t used;
             end < text.size() && (used = decode_strict(p + end, text.size() - end, cp)) != 0;)
            end += used;
        // The run is empty when a bad byte comes first or follows another. One failing run empties
        // the whole result, so callers never get half-normalised text.
        if (end > i && !normalize_run(*icu, norm, text.substr(i, end - i), out)) return std::string();
        // Copies the one byte that stopped the run and steps past it, so each round of the loop
        // makes progress.
        if (end < text.size()) out += text[end++];
        i = end;
    }
    return out;
}

} // namespace

// char32_t and std::uint32_t are distinct types, so each has its own overload and a call with
// either is unambiguous.
void uAppendUtf8(std::string& out, char32_t c) {
    encode(static_cast<std::uint32_t>(c), out);
}

void uAppendUtf8(std::string& out, std::uint32_t c) {
    encode(c, out);
}

std::uint32_t uCharLower(std::uint32_t c) {
    if (c < 0x80) return ascii_lower(c);
    // Values above the Unicode range would turn negative in the signed UChar32, as 0xFFFFFFFF
    // does, so they return before the cast.
    if (c > kMaxCodePoint) return c;
    const auto* icu = icu_common();
    return icu ? static_cast<std::uint32_t>(icu->u_tolower(static_cast<UChar32>(c))) : c;
}

std::uint32_t uCharUpper(std::uint32_t c) {
    if (c < 0x80) return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
    if (c > kMaxCodePoint) return c;
    const auto* icu = icu_common();
    return icu ? static_cast<std::uint32_t>(icu->u_toupper(static_cast<UChar32>(c))) : c;
}

std::string uStringLower(const char* text, std::size_t len) {
    return map_text(text, len, [](std::uint32_t c) { return uCharLower(c); });
}

std::string uStringUpper(const char* text, std::size_t len) {
    return map_text(text, len, [](std::uint32_t c) { return uCharUpper(c); });
}

int stricmp_utf8_ex(const char* a, std::size_t alen, const char* b, std::size_t blen) {
    fold_reader ra(a, alen), rb(b, blen);
    for (;;) {
        const std::uint32_t ca = ra.next(), cb = rb.next();
        // A text that ends first supplies 0, which is below any character's key: "abc" against
        // "abcd" compares 0 with 'd' and gives -1.
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
}

int stricmp_utf8(const char* a, const char* b) {
    return stricmp_utf8_ex(a, SIZE_MAX, b, SIZE_MAX);
}

int stricmp_utf8_partial(const char* text, const char* prefix, std::size_t max_chars) {
    fold_reader rt(text, SIZE_MAX), rp(prefix, SIZE_MAX);
    for (std::size_t i = 0; i < max_chars; ++i) {
        // The prefix is read first, so its end means a match whatever text still holds. If text
        // ends sooner, its 0 sorts below the prefix character and the result is -1.
        const std::uint32_t cp = rp.next();
        if (cp == 0) return 0;
        const std::uint32_t ct = rt.next();
        if (ct != cp) return ct < cp ? -1 : 1;
    }
    return 0;
}

int uStringCompare(const char* a, const char* b) {
    const UCollator* coll = logical_collator();
    if (coll == nullptr) return stricmp_utf8(a, b);
    UErrorCode status = U_ZERO_ERROR;
    // A length of -1 tells ICU the text is NUL-terminated. Null is passed as an empty text, just
    // as the fallback's fold_reader treats it.
    const UCollationResult r = icu_locale()->ucol_strcollUTF8(coll, a ? a : "", -1, b ? b : "", -1, &status);
    if (U_FAILURE(status)) return stricmp_utf8(a, b);
    return sign_of(static_cast<int>(r));
}

int uCompareLogical(const char16_t* a, const char16_t* b) {
    static const char16_t empty[1] = {0};
    if (a == nullptr) a = empty;
    if (b == nullptr) b = empty;
    const UCollator* coll = logical_collator();
    if (coll == nullptr) {
        // Stopping at a's terminator is enough: while the units are equal and not zero, b has not
        // ended either. This fallback orders by raw UTF-16 units.
        while (*a != 0 && *a == *b)
            ++a, ++b;
        return *a == *b ? 0 : (*a < *b ? -1 : 1);
    }
    return sign_of(static_cast<int>(icu_locale()->ucol_strcoll(coll, a, -1, b, -1)));
}

std::string uNormalizeNFC(std::string_view text) {
    return normalize(&platform::icu_common_api::unorm2_getNFCInstance, text);
}

std::string uNormalizeNFD(std::string_view text) {
    return normalize(&platform::icu_common_api::unorm2_getNFDInstance, text);
}

std::optional<std::string> uConvertFromCodepage(std::string_view bytes, const char* codepage) {
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
    // Opened before the test for empty input, so an unknown code page gives nullopt even when
    // there is nothing to convert.
    converter_ptr cnv = open_converter(codepage);
    if (!cnv) return std::nullopt;
    if (bytes.empty()) return std::string();
    const auto srclen = static_cast<int32_t>(bytes.size());

    UErrorCode status = U_ZERO_ERROR;
    const int32_t units = icu_common()->ucnv_toUChars(cnv.get(), nullptr, 0, bytes.data(), srclen, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
    // One unit more than counted leaves room for the terminator ICU adds. "caf\xE9 \x80" counts 6
    // units here and 9 bytes of UTF-8 below.
    std::vector<UChar> wide(static_cast<std::size_t>(units) + 1);
    status = U_ZERO_ERROR;
    icu_common()->ucnv_toUChars(cnv.get(), wide.data(), units + 1, bytes.data(), srclen, &status);
    if (U_FAILURE(status)) return std::nullopt;

    int32_t out_len = 0;
    status = U_ZERO_ERROR;
    icu_common()->u_strToUTF8WithSub(nullptr, 0, &out_len, wide.data(), units, 0xFFFD, nullptr, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
    std::string out(static_cast<std::size_t>(out_len), '\0');
    status = U_ZERO_ERROR;
    icu_common()->u_strToUTF8WithSub(out.data(), out_len, &out_len, wide.data(), units, 0xFFFD, nullptr,
                                     &status);
    // Filling exactly the capacity reports "not terminated", which is fine here.
    if (U_FAILURE(status)) return std::nullopt;
    return out;
}

std::optional<std::string> uConvertToCodepage(std::string_view utf8, const char* codepage) {
    if (utf8.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
    converter_ptr cnv = open_converter(codepage);
    if (!cnv) return std::nullopt;
    if (utf8.empty()) return std::string();
    const auto srclen = static_cast<int32_t>(utf8.size());

    UErrorCode status = U_ZERO_ERROR;
    int32_t units = 0;
    icu_common()->u_strFromUTF8WithSub(nullptr, 0, &units, utf8.data(), srclen, 0xFFFD, nullptr, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
    std::vector<UChar> wide(static_cast<std::size_t>(units) + 1);
    status = U_ZERO_ERROR;
    // Ill-formed UTF-8 is not an error here: it becomes U+FFFD, which is then replaced like any
    // other character the code page lacks.
    icu_common()->u_strFromUTF8WithSub(wide.data(), units + 1, &units, utf8.data(), srclen, 0xFFFD, nullptr,
                                       &status);
    if (U_FAILURE(status)) return std::nullopt;

    status = U_ZERO_ERROR;
    // Set before the sizing call, because the length of the substitute counts towards out_len. Its
    // status is cleared next, so a failure to set it does not end the conversion.
    icu_common()->ucnv_setSubstChars(cnv.get(), "?", 1, &status);
    status = U_ZERO_ERROR;
    const int32_t out_len = icu_common()->ucnv_fromUChars(cnv.get(), nullptr, 0, wide.data(), units, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
    std::string out(static_cast<std::size_t>(out_len), '\0');
    status = U_ZERO_ERROR;
    icu_common()->ucnv_fromUChars(cnv.get(), out.data(), out_len, wide.data(), units, &status);
    if (U_FAILURE(status)) return std::nullopt;
    return out;
}

bool uLocaleIsUtf8() {
    const char* name = nullptr;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        name = std::getenv(variable);
        // A variable that is set but empty counts as unset, and the next one is tried.
        if (name && *name) break;
    }
    if (!name) return false;
    // The part after the dot, before any modifier: "en_GB.UTF-8@euro".
    const char* dot = std::strchr(name, '.');
    // A name without a character set, such as "C", is taken as not UTF-8.
    if (!dot) return false;
    std::string set(dot + 1);
    set = set.substr(0, set.find('@'));
    // Lower-cases ASCII by hand, so the result does not depend on the C library's current locale.
    for (char& c : set)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return set == "utf-8" || set == "utf8";
}
