/*
 * Walks UTF-8 text and maps or compares its case, largely by handing the work to the shared UTF-8
 * and platform text functions. Counting and measuring both step with utf8_next, which answers
 * ASCII inline and leaves the rest to utf8_next_multibyte, and they stop when it returns 0. No
 * state is kept between calls.
 */
#include "player/titleformat/tf_text.h"

#include "foundation/zcl/utf8.h"
#include "platform/shared/text.h"
#include "player/titleformat/tf_string.h"

#include <string>

namespace titleformat_impl {

std::size_t utf8_next_multibyte(const char* p, std::size_t avail, uint32_t& cp) {
    return zcl::utf8_decode_bounded(p, cp, avail);
}

void utf8_put(zcl::stringLite& out, uint32_t cp) {
    char buf[6];
    // Code point 0 would append nothing anyway; 2^31 and above have no form.
    if (cp == 0) return;
    const std::size_t n = zcl::utf8_put_char(cp, buf);
    str_add(out, buf, n);
}

std::size_t utf8_count(const char* p, std::size_t len) {
    std::size_t count = 0, pos = 0;
    uint32_t cp;
    // A step of 0 bytes is the only way out, so utf8_next must return 0 once len - pos is 0.
    while (std::size_t n = utf8_next(p + pos, len - pos, cp)) {
        pos += n;
        ++count;
    }
    return count;
}

// The cut falls between characters: for "aéb" and max_chars 2 the result is 3, one byte for "a"
// and two for "é".
std::size_t utf8_bytes_for_chars(const char* p, std::size_t len, std::size_t max_chars) {
    std::size_t pos = 0;
    uint32_t cp;
    for (std::size_t i = 0; i < max_chars; ++i) {
        const std::size_t n = utf8_next(p + pos, len - pos, cp);
        if (n == 0) break;
        pos += n;
    }
    return pos;
}

uint32_t char_lower_other(uint32_t cp) {
    return uCharLower(cp);
}

uint32_t char_upper_other(uint32_t cp) {
    return uCharUpper(cp);
}

void add_lower(zcl::stringLite& out, const char* p, std::size_t len) {
    uAddStringLower(out, p, len);
}

void add_upper(zcl::stringLite& out, const char* p, std::size_t len) {
    uAddStringUpper(out, p, len);
}

bool equals_nocase(const char* a, std::size_t alen, const char* b, std::size_t blen) {
    return stricmp_utf8_ex(a, alen, b, blen) == 0;
}

bool starts_with_nocase(const char* text, std::size_t tlen, const char* prefix, std::size_t plen) {
    // Both texts are counted; the comparison wants them zero-terminated.
    return stricmp_utf8_partial(std::string(text, tlen).c_str(), std::string(prefix, plen).c_str()) == 0;
}

bool equals_ascii_nocase(const char* a, std::size_t alen, const char* b, std::size_t blen) {
    // Also keeps the loop inside b, which is indexed up to alen.
    if (alen != blen) return false;
    for (std::size_t i = 0; i < alen; ++i) {
        char x = a[i], y = b[i];
        // Only A to Z are folded, so bytes of multi-byte characters must match exactly.
        if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
        if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
        if (x != y) return false;
    }
    return true;
}

} // namespace titleformat_impl
