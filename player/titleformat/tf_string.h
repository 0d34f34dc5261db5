// The few string operations the evaluator needs, in one place: every function
// writes through these, so the output string's interface is touched only here.
#pragma once

#include "foundation/zcl/stringLite.h"

#include <cstddef>
#include <cstring>
#include <string_view>

namespace titleformat_impl {

// Appends at most len bytes, stopping early at a zero byte. Every string of
// an evaluation is a stringLite, so these are direct calls, not virtual ones.
inline void str_add(zcl::stringLite& s, const char* p, std::size_t len) {
    if (p) s.append(p, ::strnlen(p, len));
}
inline void str_add(zcl::stringLite& s, std::string_view v) {
    str_add(s, v.data(), v.size());
}
// Appends text known to hold no zero byte (the evaluation's own texts, which
// every append above keeps free of them, and literal texts cut at their
// first one), without looking for one.
inline void str_add_text(zcl::stringLite& s, std::string_view v) {
    s.append(v.data(), v.size());
}
inline void str_add_char(zcl::stringLite& s, char c) {
    if (c != 0) s.append(&c, 1);
}
inline std::size_t str_len(const zcl::stringLite& s) {
    return s.length();
}
inline void str_cut(zcl::stringLite& s, std::size_t len) {
    if (len < s.length()) s.shorten(len);
}
inline const char* str_ptr(const zcl::stringLite& s) {
    return s.c_str();
}
inline std::string_view str_view(const zcl::stringLite& s) {
    return {s.c_str(), s.length()};
}
// Leaves in s, from mark on, only the len bytes at from (a piece of the text
// after mark), moved down in place. A string holding text always holds it in
// its own writable buffer, so the move needs no copy elsewhere.
inline void str_keep_range(zcl::stringLite& s, std::size_t mark, std::size_t from, std::size_t len) {
    if (from != mark && len != 0) std::memmove(const_cast<char*>(s.c_str()) + mark, s.c_str() + from, len);
    str_cut(s, mark + len);
}
// The text written after mark.
inline std::string_view str_since(const zcl::stringLite& s, std::size_t mark) {
    return {s.c_str() + mark, s.length() - mark};
}

// A string for the text of one evaluation step, borrowed from a pool of the
// calling thread whose buffers never shrink: formatting cuts and refills its
// texts many times a run, and a string that gave its buffer back at every
// cut would spend the run in the allocator. Owned by one thread.
class tf_scratch {
public:
    tf_scratch();
    ~tf_scratch();
    tf_scratch(tf_scratch&& other) noexcept : s_(other.s_) { other.s_ = nullptr; }
    tf_scratch(const tf_scratch&) = delete;
    tf_scratch& operator=(const tf_scratch&) = delete;
    tf_scratch& operator=(tf_scratch&&) = delete;

    zcl::stringLite& operator*() const { return *s_; }
    zcl::stringLite* operator->() const { return s_; }

private:
    zcl::stringLite* s_;
};

} // namespace titleformat_impl
