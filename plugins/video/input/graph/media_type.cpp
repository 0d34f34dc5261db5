// Media type values and the text form of identifiers.
#include "plugins/video/input/graph/media_type.h"

#include <cctype>
#include <cstdio>

namespace graph {

// Compares media types, builds bare ones and converts identifiers to text and back. Equality
// covers the three identifiers and the format bytes; the sample size and the two flags do not take
// part. GuidText's output is accepted by ParseGuid and gives the same value again.
bool operator==(const MediaType& a, const MediaType& b) {
    return a.majortype == b.majortype && a.subtype == b.subtype && a.formattype == b.formattype &&
           a.format == b.format;
}

MediaType MakeMediaType(const GUID& major, const GUID& sub) {
    MediaType mt;
    mt.majortype = major;
    mt.subtype = sub;
    mt.formattype = FORMAT_None;
    return mt;
}

std::string GuidText(const GUID& g) {
    // 38 characters plus the terminator need 39 bytes.
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                  g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    return buffer;
}

// Checks everything before the first write, so out keeps its value on false.
bool ParseGuid(const std::string& text, GUID& out) {
    std::string t = text;
    // A lone brace leaves 37 characters, which the next test refuses.
    if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
    if (t.size() != 36) return false;
    std::string digits;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash) {
            if (t[i] != '-') return false;
        } else {
            if (!std::isxdigit(static_cast<unsigned char>(t[i]))) return false;
            digits += t[i];
        }
    }
    // Exactly 32 checked digits are present here, so stoul cannot throw.
    auto hex = [&](std::size_t from, std::size_t count) {
        return static_cast<uint32_t>(std::stoul(digits.substr(from, count), nullptr, 16));
    };
    out.Data1 = hex(0, 8);
    out.Data2 = static_cast<uint16_t>(hex(8, 4));
    out.Data3 = static_cast<uint16_t>(hex(12, 4));
    // Byte 7 reads digits 30 and 31, the last two.
    for (int i = 0; i < 8; ++i) out.Data4[i] = static_cast<uint8_t>(hex(16 + 2 * i, 2));
    return true;
}

} // namespace graph
