// HTML character references. Each pass is one scan from the left: where a
// decoded "&" meets the text after it, the scan looks at that "&" again,
// which gives what replacing the first occurrence again and again would,
// without starting over for every reference.
#include "plugins/video/core/text/html.h"

#include "platform/shared/text.h"

#include <cstdint>

namespace util {

namespace {

struct Named {
    const char16_t* name; // without "&" and ";"
    char16_t unit;
};

// In processing order: the four markup characters, the Latin-1 set, the
// special set, then "apos".
constexpr Named kNamed[] = {
    {u"quot", 34},    {u"amp", 38},     {u"lt", 60},      {u"gt", 62},      {u"nbsp", 160},   {u"iexcl", 161},
    {u"cent", 162},   {u"pound", 163},  {u"curren", 164}, {u"yen", 165},    {u"brvbar", 166}, {u"sect", 167},
    {u"uml", 168},    {u"copy", 169},   {u"ordf", 170},   {u"laquo", 171},  {u"not", 172},    {u"shy", 173},
    {u"reg", 174},    {u"macr", 175},   {u"deg", 176},    {u"plusmn", 177}, {u"sup2", 178},   {u"sup3", 179},
    {u"acute", 180},  {u"micro", 181},  {u"para", 182},   {u"middot", 183}, {u"cedil", 184},  {u"sup1", 185},
    {u"ordm", 186},   {u"raquo", 187},  {u"frac14", 188}, {u"frac12", 189}, {u"frac34", 190}, {u"iquest", 191},
    {u"Agrave", 192}, {u"Aacute", 193}, {u"Acirc", 194},  {u"Atilde", 195}, {u"Auml", 196},   {u"Aring", 197},
    {u"AElig", 198},  {u"Ccedil", 199}, {u"Egrave", 200}, {u"Eacute", 201}, {u"Ecirc", 202},  {u"Euml", 203},
    {u"Igrave", 204}, {u"Iacute", 205}, {u"Icirc", 206},  {u"Iuml", 207},   {u"ETH", 208},    {u"Ntilde", 209},
    {u"Ograve", 210}, {u"Oacute", 211}, {u"Ocirc", 212},  {u"Otilde", 213}, {u"Ouml", 214},   {u"times", 215},
    {u"Oslash", 216}, {u"Ugrave", 217}, {u"Uacute", 218}, {u"Ucirc", 219},  {u"Uuml", 220},   {u"Yacute", 221},
    {u"THORN", 222},  {u"szlig", 223},  {u"agrave", 224}, {u"aacute", 225}, {u"acirc", 226},  {u"atilde", 227},
    {u"auml", 228},   {u"aring", 229},  {u"aelig", 230},  {u"ccedil", 231}, {u"egrave", 232}, {u"eacute", 233},
    {u"ecirc", 234},  {u"euml", 235},   {u"igrave", 236}, {u"iacute", 237}, {u"icirc", 238},  {u"iuml", 239},
    {u"eth", 240},    {u"ntilde", 241}, {u"ograve", 242}, {u"oacute", 243}, {u"ocirc", 244},  {u"otilde", 245},
    {u"ouml", 246},   {u"divide", 247}, {u"oslash", 248}, {u"ugrave", 249}, {u"uacute", 250}, {u"ucirc", 251},
    {u"uuml", 252},   {u"yacute", 253}, {u"thorn", 254},  {u"yuml", 255},   {u"OElig", 338},  {u"oelig", 339},
    {u"Scaron", 352}, {u"scaron", 353}, {u"Yuml", 376},   {u"circ", 710},   {u"tilde", 732},  {u"ensp", 8194},
    {u"emsp", 8195},  {u"thinsp", 8201}, {u"zwnj", 8204}, {u"zwj", 8205},   {u"lrm", 8206},   {u"rlm", 8207},
    {u"ndash", 8211}, {u"mdash", 8212}, {u"lsquo", 8216}, {u"rsquo", 8217}, {u"sbquo", 8218}, {u"ldquo", 8220},
    {u"rdquo", 8221}, {u"bdquo", 8222}, {u"dagger", 8224}, {u"Dagger", 8225}, {u"permil", 8240}, {u"lsaquo", 8249},
    {u"rsaquo", 8250}, {u"euro", 8364}, {u"apos", 39},
};
static_assert(sizeof(kNamed) / sizeof(kNamed[0]) == 129);

// Replaces "&<reference>" in one scan. match(text, at) gives the length of
// the reference at text[at] (a "&") and its unit, or 0.
template <typename Match> std::u16string scan(std::u16string text, Match&& match) {
    if (text.find(u'&') == std::u16string::npos) return text;
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == u'&') {
            char16_t unit = 0;
            if (const std::size_t length = match(text, i, unit)) {
                if (unit == u'&') {
                    // The decoded "&" may start a reference with what
                    // follows: it takes the place of the reference's last
                    // unit and is looked at again.
                    i += length - 1;
                    text[i] = u'&';
                    continue;
                }
                out += unit;
                i += length;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

int hex_digit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

} // namespace

std::u16string DecodeHtmlEntities(std::u16string text) {
    for (const Named& n : kNamed) {
        const std::u16string_view name(n.name);
        text = scan(std::move(text), [&](const std::u16string& t, std::size_t at, char16_t& unit) -> std::size_t {
            if (t.compare(at + 1, name.size(), name) != 0) return 0;
            if (at + 1 + name.size() >= t.size() || t[at + 1 + name.size()] != u';') return 0;
            unit = n.unit;
            return name.size() + 2;
        });
    }
    // "&#x" with hexadecimal digits, then "&#" with decimal ones; ";" optional.
    for (const bool hex : {true, false}) {
        text = scan(std::move(text), [hex](const std::u16string& t, std::size_t at, char16_t& unit) -> std::size_t {
            std::size_t j = at + 1;
            if (j >= t.size() || t[j] != u'#') return 0;
            ++j;
            if (hex) {
                if (j >= t.size() || (t[j] != u'x' && t[j] != u'X')) return 0;
                ++j;
            }
            const std::size_t digits_start = j;
            uint32_t value = 0;
            for (; j < t.size(); ++j) {
                const int d = hex ? hex_digit(t[j]) : (t[j] >= u'0' && t[j] <= u'9' ? t[j] - u'0' : -1);
                if (d < 0) break;
                value = (value * (hex ? 16 : 10) + uint32_t(d)) & 0xFFFF;
            }
            if (j == digits_start) return 0;
            if (j < t.size() && t[j] == u';') ++j;
            unit = static_cast<char16_t>(value);
            return j - at;
        });
    }
    return text;
}

std::string DecodeHtmlEntities(std::string_view utf8) {
    return Utf16ToUtf8(DecodeHtmlEntities(Utf8ToUtf16(utf8)));
}

namespace {

// The length of the valid UTF-8 sequence at i, its code point in cp; 0 when
// the byte at i starts none (a stray byte, a cut or overlong sequence, a
// surrogate or a value beyond U+10FFFF).
std::size_t SequenceAt(std::string_view s, std::size_t i, uint32_t& cp) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int extra;
    if (c < 0x80) {
        extra = 0;
        cp = c;
    } else if (c >= 0xC2 && c < 0xE0) {
        extra = 1;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c < 0xF0) {
        extra = 2;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c < 0xF5) {
        extra = 3;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + static_cast<std::size_t>(extra) >= s.size()) return 0;
    for (int k = 1; k <= extra; ++k) {
        const unsigned char cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    const bool overlong = (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return 0;
    return static_cast<std::size_t>(extra) + 1;
}

} // namespace

std::u16string Utf8ToUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        uint32_t cp = 0;
        const std::size_t length = SequenceAt(s, i, cp);
        if (length == 0) {
            ++i; // an invalid sequence is skipped from its lead byte on
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += length;
    }
    return out;
}

std::string ValidUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        uint32_t cp = 0;
        const std::size_t length = SequenceAt(s, i, cp);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        out.append(s.substr(i, length));
        i += length;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    auto put = [&out](uint32_t cp) { uAppendUtf8(out, cp); };
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char16_t u = s[i];
        if (u >= 0xD800 && u < 0xDC00) {
            if (i + 1 >= s.size()) break; // a high surrogate at the end ends the text
            const char16_t low = s[i + 1];
            ++i;
            if (low >= 0xDC00 && low < 0xE000) put(0x10000 + ((uint32_t(u) - 0xD800) << 10) + (low - 0xDC00));
            // otherwise both units are dropped
        } else if (u >= 0xDC00 && u < 0xE000) {
            // a lone low surrogate is dropped
        } else {
            put(u);
        }
    }
    return out;
}

} // namespace util
