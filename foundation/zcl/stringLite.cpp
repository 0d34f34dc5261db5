/*
 * Implements a growable byte string and the text helpers around it: searching, replacing,
 * trimming, splitting, comparing, line ends and number conversion. Setting, prepending and the
 * slow append path call apply_size_rule to size the one owned buffer before copying bytes into it.
 * The text pointer is either the shared empty text or the start of that buffer, and a non-empty
 * text lies in the buffer, which the in-place edits rely on. Code that writes bytes directly calls
 * write_buffer, fills the result, then calls commit_buffer to have the length measured. Integer
 * and fixed-point formatting share digits_into, which fills a 64-byte array from its end.
 */
#include "foundation/zcl/stringLite.h"

#include "foundation/zcl/exceptions.h"
#include "foundation/zcl/utf8.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace zcl {

namespace {

// The text of every empty string: no allocation until there is something to hold.
const char g_empty[1] = {0};

// True when p lies anywhere in the block's capacity, not just in the current text. The edit
// methods use it to spot a source that a resize could move or cut before it is read.
bool points_into(const mem_block& block, const char* p) {
    const auto* base = static_cast<const char*>(block.ptr);
    return base != nullptr && p >= base && p < base + block.size;
}

} // namespace

void throw_string_overflow() {
    throw exception_overflow();
}

// ---- string_base ----

void string_base::add_uint(std::uint64_t value) {
    const stringInline text = uint_to_text(value, 1);
    append_bounded(text.c_str(), text.length());
}

// A minimum of 1 digit means no zero padding, so -7 is appended as "-7".
void string_base::add_int(std::int64_t value) {
    const stringInline text = int_to_text(value, 1);
    append_bounded(text.c_str(), text.length());
}

// ---- stringLite ----

stringLite::stringLite() noexcept : m_text(g_empty) {}

// m_text must be g_empty before set_bounded runs, because apply_size_rule compares it with the
// buffer pointer to decide whether it has to follow a move.
stringLite::stringLite(const char* text) : m_text(g_empty) {
    set_bounded(text, infinite_size);
}

stringLite::stringLite(const char* text, std::size_t max) : m_text(g_empty) {
    set_bounded(text, max);
}

stringLite::stringLite(std::string_view text) : m_text(g_empty) {
    set(text.data(), text.size());
}

stringLite::stringLite(const string_base& other) : string_base(), m_text(g_empty) {
    set(other.c_str(), other.length());
}

// Copies only the text into a buffer sized by this string's own rule; the source's spare capacity
// and lock are not taken over, unlike in a move.
stringLite::stringLite(const stringLite& other) : string_base(), m_text(g_empty) {
    set(other.c_str(), other.length());
}

stringLite::stringLite(stringLite&& other) noexcept : string_base(), m_text(g_empty) {
    move_from(other);
}

// Allocates just the text and its terminator, bypassing the size rule and its minimum capacity: a
// text of 10 bytes gets a block of 11. An empty text allocates nothing. Later edits follow the
// normal rule again.
stringLite stringLite::exact(std::string_view text) {
    stringLite out;
    if (text.empty()) return out;
    mem_block_resize(out.m_buffer, add_size_checked(text.size(), 1));
    char* buffer = out.m_buffer.as<char>();
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = 0;
    out.m_text = buffer;
    out.m_length = text.size();
    return out;
}

stringLite::~stringLite() = default; // m_buffer frees itself, locked or not

stringLite& stringLite::operator=(const char* text) {
    set_bounded(text, infinite_size);
    return *this;
}

stringLite& stringLite::operator=(std::string_view text) {
    set(text.data(), text.size());
    return *this;
}

stringLite& stringLite::operator=(const string_base& other) {
    set(other.c_str(), other.length());
    return *this;
}

stringLite& stringLite::operator=(const stringLite& other) {
    set(other.c_str(), other.length());
    return *this;
}

stringLite& stringLite::operator=(stringLite&& other) noexcept {
    if (this != &other) move_from(other);
    return *this;
}

// Brings the capacity in line with need, which counts the terminator. Too small a buffer grows to
// half as much again; an unlocked one shrinks once need is at most half of it. With a capacity of
// 1000, a need of 501 changes nothing, while a need of 400 cuts it to 400. The gap between the two
// limits keeps small edits from resizing back and forth.
void stringLite::apply_size_rule(std::size_t need) {
    const std::size_t capacity = m_buffer.size;
    std::size_t target = capacity;
    if (capacity < need) {
        // 3/2 of the need amortises appends; the halving comes first, so a need
        // of 129 gives 192.
        target = std::max(mul_size_checked(need / 2, 3), min_capacity);
    } else if (!m_buffer_locked && capacity / 2 >= need) {
        target = std::max(need, min_capacity);
    }
    if (target == capacity) return;
    // Has to be noted before the resize, since the block may move and m_text would then point to
    // freed memory. A text still at g_empty stays there until the caller has written the buffer.
    const bool text_in_buffer = m_text == m_buffer.ptr;
    mem_block_resize(m_buffer, target);
    if (text_in_buffer) m_text = m_buffer.as<char>();
}

// Makes the text empty. A locked buffer is kept at whatever size it has; otherwise a large one is
// freed.
void stringLite::set_empty() {
    m_length = 0;
    // A buffer of up to 128 bytes stays for reuse, and the empty text lies in
    // it, so that the next append copies in place.
    if (!m_buffer_locked && m_buffer.size > min_capacity) mem_block_free(m_buffer);
    if (m_buffer.ptr) {
        m_buffer.as<char>()[0] = 0;
        m_text = m_buffer.as<char>();
    } else {
        m_text = g_empty;
    }
}

// Replaces the text with len bytes, which may include zero bytes. text need not be terminated and
// may point into this string's own buffer.
void stringLite::set(const char* text, std::size_t len) {
    if (len == 0) {
        set_empty();
        return;
    }
    // The copy lives outside m_buffer, so the nested call takes the direct path and the recursion
    // ends after one level.
    if (points_into(m_buffer, text)) {
        // The resize below may move or cut the buffer the source lives in.
        const std::string copy(text, len);
        set(copy.data(), copy.size());
        return;
    }
    apply_size_rule(add_size_checked(len, 1));
    char* buffer = m_buffer.as<char>();
    std::memcpy(buffer, text, len);
    buffer[len] = 0;
    m_text = buffer;
    m_length = len;
}

// Appends with a resize check. The old text needs no copying here: it is either already at the
// start of the buffer, or empty with m_length 0, in which case the new bytes land at offset 0.
void stringLite::append_slow(const char* text, std::size_t len) {
    if (len == 0) return;
    if (points_into(m_buffer, text)) {
        const std::string copy(text, len);
        append_slow(copy.data(), copy.size());
        return;
    }
    // Both additions are checked, so a total length that would wrap cannot lead to a small buffer
    // and a write past its end.
    apply_size_rule(add_size_checked(add_size_checked(m_length, len), 1));
    char* buffer = m_buffer.as<char>();
    std::memcpy(buffer + m_length, text, len);
    m_length += len;
    buffer[m_length] = 0;
    m_text = buffer;
}

void stringLite::prepend(const char* text, std::size_t len) {
    if (len == 0) return;
    if (points_into(m_buffer, text)) {
        const std::string copy(text, len);
        prepend(copy.data(), copy.size());
        return;
    }
    const bool had_text = m_length > 0;
    apply_size_rule(add_size_checked(add_size_checked(m_length, len), 1));
    char* buffer = m_buffer.as<char>();
    // The move takes the terminator along: putting "a" before "bc" shifts 3 bytes by 1. An empty
    // text may still be g_empty, with nothing valid in the buffer to move, so its terminator is
    // written directly.
    if (had_text) {
        std::memmove(buffer + len, buffer, m_length + 1);
    } else {
        buffer[len] = 0;
    }
    std::memcpy(buffer, text, len);
    m_length += len;
    m_text = buffer;
}

// Appends up to the first zero byte or max bytes, whichever comes first; null adds nothing. text
// needs no terminator when max covers only readable bytes.
void stringLite::append_bounded(const char* text, std::size_t max) {
    if (text == nullptr) return;
    append(text, strnlen(text, max));
}

// Null and "" both give the empty string. With infinite_size the text must be terminated, because
// nothing else stops the scan.
void stringLite::set_bounded(const char* text, std::size_t max) {
    if (text == nullptr) {
        set_empty();
        return;
    }
    set(text, strnlen(text, max));
}

// Cuts the text to len bytes and lets the buffer shrink under the size rule. len must not exceed
// the current length, or bytes that were never written would become part of the text.
void stringLite::shorten_slow(std::size_t len) {
    apply_size_rule(len + 1);
    // The text stays in the buffer even when it becomes empty, so that the
    // next append copies in place.
    char* buffer = m_buffer.as<char>();
    buffer[len] = 0;
    m_text = buffer;
    m_length = len;
}

// Hands out a zeroed buffer with room for n bytes and a terminator; the old text is lost. Zeroing
// the whole capacity means that a writer who fills only part of it leaves a terminated text. The
// pointer holds only until the next call that may resize or free the buffer.
char* stringLite::write_buffer(std::size_t n) {
    apply_size_rule(add_size_checked(n, 1));
    char* buffer = m_buffer.as<char>();
    std::memset(buffer, 0, m_buffer.size);
    // The old text is gone now and the buffer may have moved: point at the
    // zeroed buffer so that a read before commit_buffer sees "" and never a
    // freed block.
    m_text = buffer;
    m_length = 0;
    return buffer;
}

// Ends a direct write by taking the text up to the first zero byte, so zero bytes in the middle
// cut it there. Returns the new length, 0 when there is no buffer.
std::size_t stringLite::commit_buffer() {
    if (m_buffer.ptr == nullptr) {
        m_text = g_empty;
        m_length = 0;
        return 0;
    }
    char* buffer = m_buffer.as<char>();
    // A writer that filled every byte still leaves a terminated text.
    buffer[m_buffer.size - 1] = 0;
    m_text = buffer;
    m_length = std::strlen(buffer);
    return m_length;
}

// Reserves room for n bytes and stops later edits from shrinking or freeing the buffer. The lock
// does not stop growth. It is set before the resize, so that the size rule already runs under it.
void stringLite::lock_buffer(std::size_t n) {
    m_buffer_locked = true;
    const std::size_t need = add_size_checked(n, 1);
    if (m_buffer.size < need) apply_size_rule(need);
}

void stringLite::move_from(stringLite& other) noexcept {
    if (&other == this) return;
    mem_block_free(m_buffer);
    // Must be read before the block is moved out, as the comparison needs the pointer other still
    // holds. A text at g_empty keeps that pointer.
    const bool other_in_buffer = other.m_text == other.m_buffer.ptr && other.m_buffer.ptr != nullptr;
    m_buffer = std::move(other.m_buffer);
    m_text = other_in_buffer ? m_buffer.as<char>() : other.m_text;
    m_length = other.m_length;
    // The lock goes with the buffer it protects; other ends up empty, unlocked and ready for
    // reuse.
    m_buffer_locked = other.m_buffer_locked;
    other.m_text = g_empty;
    other.m_length = 0;
    other.m_buffer_locked = false;
}

void stringLite::release() {
    set_empty();
}

// from is a byte offset and may equal the length, which gives an empty string; anything larger
// throws.
stringLite stringLite::sub_string(std::size_t from) const {
    if (from > m_length) throw exception_overflow();
    return stringLite(std::string_view(m_text + from, m_length - from));
}

// Replaces bytes below 32, tabs and line ends included, and returns how many. Bytes of multi-byte
// UTF-8 characters are 128 or above and stay as they are, and the length does not change.
std::size_t stringLite::replace_control_chars() {
    // An empty text may be the constant g_empty with no buffer behind it, so the buffer is touched
    // only when there is text.
    if (m_length == 0) return 0;
    char* buffer = m_buffer.as<char>();
    std::size_t count = 0;
    for (std::size_t i = 0; i < m_length; ++i) {
        if (static_cast<unsigned char>(buffer[i]) < 32) {
            buffer[i] = '_';
            ++count;
        }
    }
    return count;
}

// ---- Free helpers ----

void string_base_add_char(string_base& s, char c) {
    // Adds c only when it is not already last: "dir" becomes "dir\" and "dir\" stays. An empty
    // string gets the character too. A zero byte is never appended, since append_bounded stops at
    // it.
    if (!string_base_ends_with_char(s, c)) s.append_bounded(&c, 1);
}

bool string_base_ends_with_char(const string_base& s, char c) {
    const std::size_t len = s.length();
    return len > 0 && s.c_str()[len - 1] == c;
}

void string_base_add_backslash(string_base& s) {
    string_base_add_char(s, '\\');
}

// A code point for which utf8_put_char writes no bytes leaves the string unchanged.
void string_base_add_codepoint(string_base& s, std::uint32_t cp) {
    char bytes[6];
    const std::size_t n = utf8_put_char(cp, bytes);
    if (n > 0) s.append_bounded(bytes, n);
}

std::size_t string_base_find_char(const string_base& s, char c) {
    const void* hit = std::memchr(s.c_str(), c, s.length());
    return hit == nullptr ? npos : static_cast<std::size_t>(static_cast<const char*>(hit) - s.c_str());
}

bool string_base_begins_with(const string_base& s, const char* text) {
    const std::size_t n = std::strlen(text);
    return n <= s.length() && std::memcmp(s.c_str(), text, n) == 0;
}

// Removes every trailing occurrence of one code point. The text is decoded from the front,
// remembering where the latest run of cp began: for "a b  " and a space, the run at 1 is dropped
// at 'b', the run at 3 reaches the end, and "a b" remains. If decoding stops before the end,
// nothing is cut.
void string_base_strip_trailing(string_base& s, std::uint32_t cp) {
    const char* text = s.c_str();
    std::size_t pos = 0;
    std::size_t run_start = npos;
    for (;;) {
        std::uint32_t c;
        const std::size_t n = utf8_decode(text + pos, c);
        if (n == 0) break;
        if (c == cp) {
            if (run_start == npos) run_start = pos;
        } else {
            run_start = npos;
        }
        pos += n;
    }
    // Only a run that reaches the end of the decodable text counts.
    if (run_start != npos && pos == s.length()) s.shorten(run_start);
}

std::size_t string_base_find_first_of(const string_base& s, const char* chars) {
    const char* text = s.c_str();
    const std::size_t len = s.length();
    for (std::size_t i = 0; i < len; ++i) {
        // strchr also finds the terminator of chars, so without the zero test a zero byte inside s
        // would count as a match.
        if (std::strchr(chars, text[i]) != nullptr && text[i] != 0) return i;
    }
    return npos;
}

std::size_t string_base_find_last_of(const string_base& s, const char* chars) {
    const char* text = s.c_str();
    for (std::size_t i = s.length(); i > 0; --i) {
        if (text[i - 1] != 0 && std::strchr(chars, text[i - 1]) != nullptr) return i - 1;
    }
    return npos;
}

// Keeps the text before the first line break and marks the cut: "a\nb" becomes "a (...)". A text
// without a line break is untouched and gives false.
bool string_base_cut_first_line(string_base& s) {
    const std::size_t pos = string_base_find_first_of(s, "\n\r");
    if (pos == npos) return false;
    s.shorten(pos);
    s.add_string(" (...)");
    return true;
}

// Like string_base_cut_first_line, but also cuts lines of more than 500 characters. The end of
// text is tested before the limit, so exactly 500 characters stay whole and 501 are cut.
bool truncate_first_line(string_base& s) {
    constexpr std::size_t kMaxChars = 500;
    const char* text = s.c_str();
    std::size_t pos = 0;
    for (std::size_t chars = 0;; ++chars) {
        const char c = text[pos];
        if (c == 0) return false;
        if (c == '\n' || c == '\r') break;
        if (chars == kMaxChars) break;
        std::uint32_t cp;
        const std::size_t n = utf8_decode(text + pos, cp);
        // Invalid bytes count as one character each, so the cut still happens.
        pos += n == 0 ? 1 : n;
    }
    s.shorten(pos);
    s.add_string(" (...)");
    return true;
}

namespace {

// Writes text with replacements into out; returns the count (0: out untouched).
std::size_t replace_into(string_base& out, const char* text, const char* pattern, const char* replacement) {
    const std::size_t plen = std::strlen(pattern);
    // strstr finds an empty pattern at every position without moving forward, so the loop below
    // would never end.
    if (plen == 0) return 0;
    std::size_t count = 0;
    std::string result;
    const char* p = text;
    // Matches are taken left to right without overlap, and inserted text is not searched again:
    // replacing "aa" by "b" in "aaa" gives "ba".
    while (const char* hit = std::strstr(p, pattern)) {
        result.append(p, hit);
        result += replacement;
        p = hit + plen;
        ++count;
    }
    if (count == 0) return 0;
    result += p;
    out.set_bounded(result.data(), result.size());
    return count;
}

} // namespace

std::size_t string_replace(string_base& out, const char* text, const char* pattern, const char* replacement) {
    return replace_into(out, text, pattern, replacement);
}

std::size_t string_replace(stringLite& s, const char* pattern, const char* replacement) {
    // replace_into builds the result aside, so reading s while writing s is safe.
    return replace_into(s, s.c_str(), pattern, replacement);
}

// replace_into writes nothing when there is no match, so the source text has to be copied in that
// case.
stringLite string_replace(const char* text, const char* pattern, const char* replacement) {
    stringLite out;
    if (replace_into(out, text, pattern, replacement) == 0) out = text;
    return out;
}

// Trims only the space character; tabs and line ends stay.
stringLite string_trim_spaces(const char* text) {
    std::size_t begin = 0;
    std::size_t end = std::strlen(text);
    while (begin < end && text[begin] == ' ')
        ++begin;
    while (end > begin && text[end - 1] == ' ')
        --end;
    return stringLite(std::string_view(text + begin, end - begin));
}

// Turns each '\n' into "\r\n", dropping at most one '\r' before it, so "a\r\n" is unchanged and
// "a\r\r\n" keeps both. The overload with an output parameter drops all of them.
stringLite string_to_crlf(const char* text) {
    std::string out;
    for (const char* p = text; *p != 0; ++p) {
        if (*p == '\n') {
            if (!out.empty() && out.back() == '\r') out.pop_back();
            out += "\r\n";
        } else {
            out += *p;
        }
    }
    return stringLite(std::string_view(out));
}

// Turns each '\n', with any run of '\r' before it, into one "\r\n": "a\r\r\nb" becomes "a\r\nb".
// The result is built aside, so text may point into out.
void string_to_crlf(stringLite& out, const char* text) {
    const std::size_t len = std::strlen(text);
    stringLite result;
    // Reserves the source length up front. Without the lock, the first short appends could shrink
    // this buffer again under the size rule.
    result.lock_buffer(len);
    std::size_t pending_cr = 0;
    for (std::size_t i = 0; i < len; ++i) {
        const char c = text[i];
        if (c == '\r') {
            ++pending_cr;
            continue;
        }
        if (c == '\n') {
            pending_cr = 0;
            result.append("\r\n", 2);
            continue;
        }
        // '\r's not followed by '\n' are kept.
        for (; pending_cr > 0; --pending_cr)
            result.append("\r", 1);
        result.append(&c, 1);
    }
    for (; pending_cr > 0; --pending_cr)
        result.append("\r", 1);
    out = result;
}

// Empty pieces are kept: "a;;b" gives "a", "" and "b", a final ';' adds an empty piece, and an
// empty text gives one empty piece.
std::list<stringLite> split_semicolons(const char* text) {
    std::list<stringLite> out;
    const char* start = text;
    for (const char* p = text;; ++p) {
        if (*p == ';' || *p == 0) {
            out.emplace_back(std::string_view(start, static_cast<std::size_t>(p - start)));
            if (*p == 0) break;
            start = p + 1;
        }
    }
    return out;
}

std::vector<stringLite> split_lines(const char* text) {
    std::vector<stringLite> out;
    // There is one line more than there are '\n', so the vector does not have to grow.
    out.reserve(static_cast<std::size_t>(std::count(text, text + std::strlen(text), '\n')) + 1);
    const char* start = text;
    for (const char* p = text;; ++p) {
        if (*p == '\n' || *p == 0) {
            const char* end = p;
            // '\r' is dropped only in front of a '\n'; at the end of a last, unterminated line it
            // remains part of the text.
            if (*p == '\n') {
                while (end > start && end[-1] == '\r')
                    --end;
            }
            out.emplace_back(std::string_view(start, static_cast<std::size_t>(end - start)));
            if (*p == 0) break;
            start = p + 1;
        }
    }
    return out;
}

// The copy comes from malloc, so the caller must release it with free. Returns null when
// allocation fails; the SIZE_MAX test keeps n + 1 from wrapping to 0.
char* strdup_bounded(const char* text, std::size_t max) {
    const std::size_t n = strnlen(text, max);
    if (n == SIZE_MAX) return nullptr;
    auto* copy = static_cast<char*>(std::malloc(n + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text, n);
    copy[n] = 0;
    return copy;
}

// Compares up to each limit or the first zero byte, and a text that is a prefix of the other sorts
// first. Bytes compare as signed values, so those of non-ASCII characters sort before ASCII: 0xC3
// counts as -61, below 'a' at 97.
int string_compare_counted(const char* a, std::size_t alen, const char* b, std::size_t blen) {
    alen = strnlen(a, alen);
    blen = strnlen(b, blen);
    const std::size_t n = std::min(alen, blen);
    for (std::size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<signed char>(a[i]);
        const auto cb = static_cast<signed char>(b[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (alen == blen) return 0;
    return alen < blen ? -1 : 1;
}

// Gives 0 when text begins with prefix, otherwise the order at the first difference. A text that
// ends early compares as 0 there: "ab" against "abc" gives -1. Reading stops at the text's end.
int strcmp_prefix(const char* text, const char* prefix) {
    bool text_ended = false;
    for (std::size_t i = 0; prefix[i] != 0; ++i) {
        const signed char ct = text_ended ? 0 : static_cast<signed char>(text[i]);
        if (ct == 0) text_ended = true;
        const auto cp = static_cast<signed char>(prefix[i]);
        if (ct != cp) return ct < cp ? -1 : 1;
    }
    return 0;
}

std::size_t strstr_pos(const char* text, const char* pattern) {
    const char* hit = std::strstr(text, pattern);
    return hit == nullptr ? npos : static_cast<std::size_t>(hit - text);
}

std::size_t strstr_counted(const char* text, std::size_t tlen, const char* pattern, std::size_t plen,
                           std::size_t start) {
    tlen = strnlen(text, tlen);
    plen = strnlen(pattern, plen);
    // start is tested first, so that tlen - start cannot wrap. An empty pattern is found at start
    // itself.
    if (start > tlen || plen > tlen - start) return npos;
    const std::string_view haystack(text, tlen);
    const std::size_t pos = haystack.find(std::string_view(pattern, plen), start);
    return pos == std::string_view::npos ? npos : pos;
}

std::size_t find_last_char(const char* text, char c) {
    std::size_t result = npos;
    for (std::size_t i = 0; text[i] != 0; ++i) {
        if (text[i] == c) result = i;
    }
    return result;
}

// The length test comes first, or a longer suffix would make the comparison begin before text.
bool string_ends_with(const char* text, const char* suffix) {
    const std::size_t tlen = std::strlen(text);
    const std::size_t slen = std::strlen(suffix);
    return slen <= tlen && std::memcmp(text + tlen - slen, suffix, slen) == 0;
}

// ---- Number text ----

namespace {

constexpr unsigned kMaxDigits = 63;

unsigned clamp_digits(unsigned min_digits) {
    if (min_digits == 0) return 1;
    return std::min(min_digits, kMaxDigits);
}

// Writes digits of value in the given base into the tail of buf (64 bytes) and
// returns the index of the first digit.
std::size_t digits_into(char (&buf)[64], std::uint64_t value, unsigned base, const char* alphabet,
                        unsigned min_digits) {
    std::size_t pos = 63;
    buf[pos] = 0;
    // The body runs once even for 0, which therefore gives "0". Digits come out lowest first and
    // are stored backwards; 7 with a minimum of 3 puts '7' at index 62, then pads to "007" from
    // index 60.
    do {
        buf[--pos] = alphabet[value % base];
        value /= base;
    } while (value != 0);
    const std::size_t digits = 63 - pos;
    if (digits < min_digits) {
        // Padding is limited to the room left before the digits, so pos cannot go below 0.
        const std::size_t pad = std::min<std::size_t>(min_digits - digits, pos);
        pos -= pad;
        std::memset(buf + pos, '0', pad);
    }
    return pos;
}

stringInline hex_text(std::uint64_t value, unsigned min_digits, const char* alphabet) {
    if (min_digits == 0) min_digits = 1;
    if (min_digits > 16) min_digits = 16;
    char buf[64];
    const std::size_t pos = digits_into(buf, value, 16, alphabet, min_digits);
    return stringInline(buf + pos);
}

} // namespace

stringInline uint_to_text(std::uint64_t value, unsigned min_digits) {
    char buf[64];
    const std::size_t pos = digits_into(buf, value, 10, "0123456789", clamp_digits(min_digits));
    return stringInline(buf + pos);
}

stringInline int_to_text(std::int64_t value, unsigned min_digits) {
    unsigned digits = clamp_digits(min_digits);
    if (value >= 0) return uint_to_text(static_cast<std::uint64_t>(value), digits);
    // The sign takes one of the requested places.
    if (digits > 1) --digits;
    // Negating in unsigned arithmetic also works for the lowest value, whose magnitude
    // 9223372036854775808 does not fit a signed 64-bit integer.
    const std::uint64_t magnitude = 0 - static_cast<std::uint64_t>(value);
    char buf[64];
    std::size_t pos = digits_into(buf, magnitude, 10, "0123456789", digits);
    // At most 62 digits are requested here, which leaves a free byte in front for the sign. -5
    // with a minimum of 3 gives "-05".
    buf[--pos] = '-';
    return stringInline(buf + pos);
}

stringInline hex_to_text(std::uint64_t value, unsigned min_digits) {
    return hex_text(value, min_digits, "0123456789ABCDEF");
}

stringInline hex_to_text_lower(std::uint64_t value, unsigned min_digits) {
    return hex_text(value, min_digits, "0123456789abcdef");
}

// value counts tenths: 123 gives "12.3". The sign is written separately because the whole part
// alone would lose it: -5 gives "-0.5".
stringLite tenths_to_text(std::int64_t value) {
    stringLite out;
    std::uint64_t magnitude = static_cast<std::uint64_t>(value);
    if (value < 0) {
        out.add_string("-");
        magnitude = 0 - magnitude;
    }
    out.add_string(uint_to_text(magnitude / 10).c_str());
    out.add_string(".");
    out.add_string(uint_to_text(magnitude % 10).c_str());
    return out;
}

// Writes fixed-point text that is cut to fit size and always terminated, unless size is 0, when
// nothing is written. Returns the length without the terminator.
std::size_t float_to_text_buffer(char* destination, std::size_t size, double value, unsigned decimals,
                                 bool sign) {
    if (size == 0) return 0;
    std::size_t pos = 0;
    // Every put stops once only the terminator still fits.
    auto put = [&](char c) {
        if (pos + 1 < size) destination[pos++] = c;
    };
    if (value < 0) {
        put('-');
        value = -value;
    } else if (value > 0 && sign) {
        put('+');
    }
    double power = 1.0;
    for (unsigned i = 0; i < decimals; ++i)
        power *= 10.0;
    // Shifts the wanted decimals into the whole part and rounds half up: 1.25 with one decimal
    // gives 13, printed as "1.3".
    const double rounded = value * power + 0.5;
    // Out-of-range values would make the conversion undefined; they saturate.
    std::int64_t scaled = 0;
    // As a double, this constant is 2^63, the first value the integer cannot hold, so the
    // comparison has to include equality.
    if (rounded >= 9223372036854775807.0) {
        scaled = INT64_MAX;
    } else if (rounded >= 1.0) {
        scaled = static_cast<std::int64_t>(rounded);
    }
    char buf[64];
    const std::size_t first = digits_into(buf, static_cast<std::uint64_t>(scaled), 10, "0123456789", 1);
    const char* digits = buf + first;
    const std::size_t count = 63 - first;
    // With more digits than decimals, the point goes in before the last decimals digits. Otherwise
    // the whole part is 0 and zeros fill the gap: 5 with two decimals becomes "0.05".
    if (decimals < count) {
        for (std::size_t i = 0; i < count; ++i) {
            if (decimals > 0 && i == count - decimals) put('.');
            put(digits[i]);
        }
    } else {
        put('0');
        put('.');
        for (std::size_t i = count; i < decimals; ++i)
            put('0');
        for (std::size_t i = 0; i < count; ++i)
            put(digits[i]);
    }
    destination[pos] = 0;
    return pos;
}

// Collects digits as one integer and tracks the decimal exponent apart from it: "2.5e3" gives 25
// with exponent -1 + 3 = 2, so 2500. Both '.' and ',' are decimal separators, and parsing ends at
// the first character that does not fit. Text without digits or an exponent gives 0.
double text_to_float(const char* text) {
    const char* p = text;
    while (*p == ' ')
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';

    std::int64_t mantissa = 0;
    int exponent = 0;
    bool after_separator = false;
    for (;; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') {
            // Digits beyond what 64 bits hold only scale the value.
            if (mantissa <= (INT64_MAX - 9) / 10) {
                mantissa = mantissa * 10 + (c - '0');
                if (after_separator) --exponent;
            } else if (!after_separator) {
                ++exponent;
            }
        } else if (c == '.' || c == ',') {
            if (after_separator) break;
            after_separator = true;
        } else if (c == 'e' || c == 'E') {
            const long e = std::strtol(p + 1, nullptr, 10);
            // The clamp keeps the sum within int and the power loop below short, whatever number
            // the text holds.
            exponent += static_cast<int>(std::clamp<long>(e, -100000, 100000));
            break;
        } else {
            break;
        }
    }
    if (negative) mantissa = -mantissa;
    // Moving trailing zeros into the exponent keeps the power of ten small: "1.50" goes from 150
    // with -2 to 15 with -1.
    while (mantissa != 0 && mantissa % 10 == 0) {
        mantissa /= 10;
        ++exponent;
    }
    double power = 1.0;
    double base = 10.0;
    // Raises 10 by repeated squaring: exponent 5 is binary 101, so 10 and 10^4 are multiplied in.
    for (unsigned e = static_cast<unsigned>(exponent < 0 ? -exponent : exponent); e != 0; e >>= 1) {
        if (e & 1) power *= base;
        base *= base;
    }
    const auto m = static_cast<double>(mantissa);
    return exponent < 0 ? m * (1.0 / power) : m * power;
}

// text_to_float needs a terminator, so a bounded piece is copied first. Only the first 127 bytes
// count.
double text_to_float_bounded(const char* text, std::size_t max) {
    char local[128];
    const std::size_t n = strnlen(text, std::min<std::size_t>(max, 127));
    std::memcpy(local, text, n);
    local[n] = 0;
    return text_to_float(local);
}

// Reads an optional '-' and then digits, stopping at the first other byte: "12ab" gives 12.
// Leading spaces and '+' are not accepted and give 0. Values too large wrap around instead of
// failing; atoui_strict throws for them.
std::int64_t text_to_int(const char* text, std::size_t max) {
    std::size_t i = 0;
    bool negative = false;
    if (i < max && text[i] == '-') {
        negative = true;
        ++i;
    }
    std::uint64_t value = 0;
    for (; i < max && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    return negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
}

// Every one of the len bytes must be a digit; an empty text gives 0.
std::uint32_t atoui_strict(const char* text, std::size_t len) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < len; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') throw exception_invalid_params();
        const auto digit = static_cast<std::uint32_t>(c - '0');
        // Tests before multiplying, so value never wraps. After 429496729, a 5 still fits and
        // gives 4294967295, while a 6 lowers the limit to 429496728 and throws.
        if (value > (UINT32_MAX - digit) / 10) throw exception_overflow();
        value = value * 10 + digit;
    }
    return value;
}

} // namespace zcl
