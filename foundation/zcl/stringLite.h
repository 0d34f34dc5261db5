// The program's string: UTF-8 text behind the abstract interfaces
// string_receiver and string_base, the heap-buffered stringLite, the in-object
// stringInline used for number text, free helpers that work on any
// string_base, and conversions between numbers and text.
//
// Lengths and positions are byte counts. Positions that may be absent are
// npos (all ones). Strings are not locked: each has one owner at a time.
#pragma once

#include "foundation/zcl/containers/alloc.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <list>
#include <string_view>
#include <vector>

namespace zcl {

// "No position" for searches, and "no bound" for the bounded appends.
inline constexpr std::size_t npos = SIZE_MAX;
inline constexpr std::size_t infinite_size = SIZE_MAX;

// The write side of a string. Its operation order is part of the binary
// interface between modules, as are string_base's below; the destructor is
// protected and not virtual so that it takes no slot.
class string_receiver {
public:
    // Position 0: appends text up to max bytes or up to its first NUL,
    // whichever comes first.
    virtual void append_bounded(const char* text, std::size_t max = infinite_size) = 0;

protected:
    string_receiver() = default;
    string_receiver(const string_receiver&) = default;
    string_receiver& operator=(const string_receiver&) = default;
    ~string_receiver() = default;
};

class string_base : public string_receiver {
public:
    // Position 1: the NUL-terminated text; never null.
    virtual const char* c_str() const = 0;
    // Position 2: replaces the content, bounded as append_bounded.
    virtual void set_bounded(const char* text, std::size_t max = infinite_size) = 0;
    // Position 3: cuts the text to len bytes; nothing when len >= length().
    virtual void shorten(std::size_t len) = 0;
    // Position 4: length in bytes without the terminator.
    virtual std::size_t length() const = 0;
    // Position 5: room for n bytes plus a terminator, zero-filled, for direct
    // writing; the written text becomes the content at commit_buffer. May return
    // null when the string cannot hold n bytes (stringInline).
    virtual char* write_buffer(std::size_t n) = 0;
    // Position 6: takes the written buffer as the text, up to its first NUL;
    // returns the new length.
    virtual std::size_t commit_buffer() = 0;

    // Appending helpers built on position 0.
    void add_string(const char* text) { append_bounded(text, infinite_size); }
    void add_string(const string_base& other) { append_bounded(other.c_str(), other.length()); }
    void add_uint(std::uint64_t value);
    void add_int(std::int64_t value);
    string_base& operator+=(const char* text) {
        add_string(text);
        return *this;
    }
    string_base& operator+=(const string_base& other) {
        add_string(other);
        return *this;
    }
    string_base& operator<<(const char* text) { return *this += text; }
    string_base& operator<<(const string_base& other) { return *this += other; }
    string_base& operator<<(std::uint64_t value) {
        add_uint(value);
        return *this;
    }
    string_base& operator<<(std::int64_t value) {
        add_int(value);
        return *this;
    }
    string_base& operator<<(unsigned value) { return *this << static_cast<std::uint64_t>(value); }
    string_base& operator<<(int value) { return *this << static_cast<std::int64_t>(value); }

    bool is_empty() const { return length() == 0; }
    std::string_view view() const { return {c_str(), length()}; }

protected:
    string_base() = default;
    string_base(const string_base&) = default;
    string_base& operator=(const string_base&) = default;
    ~string_base() = default;
};

// The heap-buffered string used everywhere. An empty string points at one
// shared read-only NUL and owns no memory until text arrives. The buffer grows
// to 3/2 of the need (at least 128 bytes) and shrinks back when a much shorter
// text is set, unless lock_buffer was called.
class stringLite final : public string_base {
public:
    stringLite() noexcept;
    stringLite(const char* text);
    stringLite(const char* text, std::size_t max);
    stringLite(std::string_view text);
    stringLite(const string_base& other);
    stringLite(const stringLite& other);
    stringLite(stringLite&& other) noexcept;
    ~stringLite();

    // A string whose buffer holds exactly text and its terminator, for text
    // that is kept long and not changed: many such strings take no more
    // memory than their text. The size rule applies again at the first change.
    static stringLite exact(std::string_view text);

    stringLite& operator=(const char* text);
    stringLite& operator=(std::string_view text);
    stringLite& operator=(const string_base& other);
    stringLite& operator=(const stringLite& other);
    stringLite& operator=(stringLite&& other) noexcept;

    void append_bounded(const char* text, std::size_t max = infinite_size) override;
    const char* c_str() const override { return m_text; }
    void set_bounded(const char* text, std::size_t max = infinite_size) override;
    void shorten(std::size_t len) override {
        if (len >= m_length) return;
        // Cuts that leave the buffer as the size rule would (the common case
        // while text is built and cut back) only move the end.
        if (m_text == m_buffer.ptr && keeps_buffer(len + 1)) {
            static_cast<char*>(m_buffer.ptr)[len] = 0;
            m_length = len;
            return;
        }
        shorten_slow(len);
    }
    std::size_t length() const override { return m_length; }
    char* write_buffer(std::size_t n) override;
    std::size_t commit_buffer() override;

    // Exact assignment of len bytes (no NUL scan). text may lie inside this
    // string's own buffer. Throws std::bad_alloc, keeping the old text.
    void set(const char* text, std::size_t len);
    // Exact append of len bytes; len 0 does nothing.
    void append(const char* text, std::size_t len) {
        // Most appends fit the buffer as it is: copy in place, without the
        // size rule's call (which would leave the buffer alone anyway).
        const std::size_t need = m_length + len + 1;
        if (m_text == m_buffer.ptr && need > m_length && keeps_buffer(need) && !points_into_buffer(text)) {
            char* buffer = static_cast<char*>(m_buffer.ptr);
            std::memcpy(buffer + m_length, text, len);
            m_length += len;
            buffer[m_length] = 0;
            return;
        }
        append_slow(text, len);
    }
    // Inserts len bytes in front.
    void prepend(const char* text, std::size_t len);
    // From now on the buffer never shrinks and clearing keeps it; grows it to
    // hold n bytes plus a terminator when it is smaller.
    void lock_buffer(std::size_t n);
    // Frees this buffer and takes over other's text, buffer and lock; other is
    // left empty with no buffer.
    void move_from(stringLite& other) noexcept;
    // Clears the text as set() with length 0 does.
    void release();

    // The text from byte from to the end; from above length() throws
    // zcl::exception_overflow.
    stringLite sub_string(std::size_t from) const;
    // Replaces every byte below 32 with '_'; returns how many were replaced.
    std::size_t replace_control_chars();

    std::size_t capacity() const { return m_buffer.size; }
    bool is_buffer_locked() const { return m_buffer_locked; }

    bool operator==(const stringLite& other) const { return view() == other.view(); }
    bool operator!=(const stringLite& other) const { return !(*this == other); }
    bool operator==(const char* text) const { return view() == std::string_view(text); }
    bool operator!=(const char* text) const { return !(*this == text); }

private:
    // The smallest buffer kept: short strings reuse it instead of reallocating.
    static constexpr std::size_t min_capacity = 128;

    void append_slow(const char* text, std::size_t len);
    void shorten_slow(std::size_t len);
    // Whether the size rule leaves the buffer as it is for a need of need
    // bytes (terminator included).
    bool keeps_buffer(std::size_t need) const {
        return need <= m_buffer.size &&
               (m_buffer_locked || m_buffer.size / 2 < need || m_buffer.size == min_capacity);
    }
    bool points_into_buffer(const char* text) const {
        const auto p = reinterpret_cast<std::uintptr_t>(text);
        const auto b = reinterpret_cast<std::uintptr_t>(m_buffer.ptr);
        return m_buffer.ptr != nullptr && p >= b && p < b + m_buffer.size;
    }
    void apply_size_rule(std::size_t need);
    void set_empty();

    const char* m_text;
    std::size_t m_length = 0;
    mem_block m_buffer;
    bool m_buffer_locked = false;
};

[[noreturn]] void throw_string_overflow();

// A string of at most N bytes held inside the object; used for number text.
// Appending past N bytes throws zcl::exception_overflow.
template <std::size_t N> class stringInline_t final : public string_base {
public:
    stringInline_t() noexcept { m_data[0] = 0; }
    stringInline_t(const char* text) {
        m_data[0] = 0;
        append_bounded(text, infinite_size);
    }
    stringInline_t(const stringInline_t& other) : string_base(), m_length(other.m_length) {
        std::memcpy(m_data, other.m_data, m_length + 1);
    }
    stringInline_t& operator=(const stringInline_t& other) {
        m_length = other.m_length;
        std::memcpy(m_data, other.m_data, m_length + 1);
        return *this;
    }

    void append_bounded(const char* text, std::size_t max = infinite_size) override {
        std::size_t n = 0;
        while (n < max && text[n] != 0) {
            if (m_length + n >= N) throw_string_overflow();
            ++n;
        }
        std::memcpy(m_data + m_length, text, n);
        m_length += n;
        m_data[m_length] = 0;
    }
    const char* c_str() const override { return m_data; }
    void set_bounded(const char* text, std::size_t max = infinite_size) override {
        shorten(0);
        append_bounded(text, max);
    }
    void shorten(std::size_t len) override {
        if (len > N) len = N;
        if (len < m_length) {
            m_length = len;
            m_data[len] = 0;
        }
    }
    std::size_t length() const override { return m_length; }
    char* write_buffer(std::size_t n) override {
        if (n >= N) return nullptr;
        std::memset(m_data, 0, sizeof(m_data));
        m_length = 0;
        return m_data;
    }
    std::size_t commit_buffer() override {
        m_data[N] = 0;
        m_length = std::strlen(m_data);
        return m_length;
    }

    bool operator==(const char* text) const { return view() == std::string_view(text); }
    bool operator!=(const char* text) const { return !(*this == text); }

private:
    std::size_t m_length = 0;
    char m_data[N + 1];
};

using stringInline = stringInline_t<63>;
using stringInline64 = stringInline_t<64>;

// ---- Free helpers on any string_base (they use only the positions) ----

// Appends byte c unless the text already ends with it.
void string_base_add_char(string_base& s, char c);
bool string_base_ends_with_char(const string_base& s, char c);
// Appends '\' unless the text already ends with one.
void string_base_add_backslash(string_base& s);
// Appends the UTF-8 form of cp; nothing for a code point above 0x7FFFFFFF.
void string_base_add_codepoint(string_base& s, std::uint32_t cp);
// First byte position of c, or npos.
std::size_t string_base_find_char(const string_base& s, char c);
// Whether the string starts with every byte of text.
bool string_base_begins_with(const string_base& s, const char* text);
// When the UTF-8 text ends with a run of code point cp, cuts that run off.
void string_base_strip_trailing(string_base& s, std::uint32_t cp);
// Lowest / highest position whose byte occurs in chars, or npos.
std::size_t string_base_find_first_of(const string_base& s, const char* chars);
std::size_t string_base_find_last_of(const string_base& s, const char* chars);
// When the text holds '\n' or '\r', cuts it to the first line, appends " (...)"
// and returns true; otherwise returns false.
bool string_base_cut_first_line(string_base& s);
// As string_base_cut_first_line, but also cuts after 500 UTF-8 characters when
// no line break comes first.
bool truncate_first_line(string_base& s);

// Writes text into out with every non-overlapping occurrence of pattern
// replaced; returns the number of replacements. With none (or an empty
// pattern) out is left untouched.
std::size_t string_replace(string_base& out, const char* text, const char* pattern, const char* replacement);
// In place: replaces the string's own text only when something matched.
std::size_t string_replace(stringLite& s, const char* pattern, const char* replacement);
// Value form: the replaced text, or a copy when nothing matched.
stringLite string_replace(const char* text, const char* pattern, const char* replacement);

// Copy without leading and trailing ' ' (spaces only).
stringLite string_trim_spaces(const char* text);
// Copy in which each "\n" (dropping one '\r' right before it) becomes "\r\n".
stringLite string_to_crlf(const char* text);
// Writes into out with every run of '\r' before each '\n' dropped and each
// "\n" written as "\r\n"; reserves the buffer first.
void string_to_crlf(stringLite& out, const char* text);
// The pieces between ';' characters, empty pieces included, the last always.
std::list<stringLite> split_semicolons(const char* text);
// The pieces between '\n' characters, each without the '\r's directly before
// its '\n'; the last piece always.
std::vector<stringLite> split_lines(const char* text);
// malloc'ed copy of at most max bytes up to the first NUL; null on failure.
char* strdup_bounded(const char* text, std::size_t max);
// Each side ends at its length or first NUL; bytes compare as signed 8-bit
// values; a prefix sorts first. Returns -1, 0 or 1.
int string_compare_counted(const char* a, std::size_t alen, const char* b, std::size_t blen);
// Compares text with prefix over the prefix's length (signed bytes); 0 when
// text begins with prefix.
int strcmp_prefix(const char* text, const char* prefix);
// Byte position of the first occurrence of pattern, or npos.
std::size_t strstr_pos(const char* text, const char* pattern);
// The same over counted texts, first position at or after start.
std::size_t strstr_counted(const char* text, std::size_t tlen, const char* pattern, std::size_t plen,
                           std::size_t start);
// Position of the last byte equal to c, or npos.
std::size_t find_last_char(const char* text, char c);
bool string_ends_with(const char* text, const char* suffix);

// ---- Number text ----

// Decimal, left-padded with '0' to min_digits (0 counts as 1, above 63 as 63).
stringInline uint_to_text(std::uint64_t value, unsigned min_digits = 1);
// Signed decimal; the '-' counts toward min_digits when that is above 1
// (-5 with 3 gives "-05").
stringInline int_to_text(std::int64_t value, unsigned min_digits = 1);
// Upper-case / lower-case hexadecimal padded to min_digits (clamped to 1..16).
stringInline hex_to_text(std::uint64_t value, unsigned min_digits = 1);
stringInline hex_to_text_lower(std::uint64_t value, unsigned min_digits = 1);
// "-" for a negative value, then |value| / 10, ".", |value| mod 10.
stringLite tenths_to_text(std::int64_t value);
// Fixed-point text with exactly decimals digits after '.', into size bytes of
// destination (always terminated, silently truncated); '+' before a positive
// value when sign is set. Returns the length written.
std::size_t float_to_text_buffer(char* destination, std::size_t size, double value, unsigned decimals,
                                 bool sign);
// Decimal text to double: leading spaces, one sign, '.' or ',' as separator,
// an exponent after 'E' or 'e'; any other byte ends the number.
double text_to_float(const char* text);
// The same over at most 127 bytes of text (stopping at NUL).
double text_to_float_bounded(const char* text, std::size_t max);
// The leading decimal digits (after one optional '-') within max bytes;
// 0 when there are none.
std::int64_t text_to_int(const char* text, std::size_t max = infinite_size);
// Exactly len bytes of decimal digits as an unsigned 32-bit value. Throws
// zcl::exception_invalid_params for any other byte, zcl::exception_overflow
// when the value does not fit.
std::uint32_t atoui_strict(const char* text, std::size_t len);

} // namespace zcl
