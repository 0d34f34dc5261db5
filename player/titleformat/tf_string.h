// The few string operations the evaluator needs, in one place: every function
// writes through these, so the output string's interface is touched only here.
#pragma once

#include "foundation/zcl/stringLite.h"

#include <cstddef>
#include <string_view>

namespace titleformat_impl {

// Appends at most len bytes, stopping early at a zero byte.
inline void str_add(zcl::string_base& s, const char* p, std::size_t len) {
    s.append_bounded(p, len);
}
inline void str_add(zcl::string_base& s, std::string_view v) {
    s.append_bounded(v.data(), v.size());
}
inline void str_add_char(zcl::string_base& s, char c) {
    s.append_bounded(&c, 1);
}
inline std::size_t str_len(const zcl::string_base& s) {
    return s.length();
}
inline void str_cut(zcl::string_base& s, std::size_t len) {
    s.shorten(len);
}
inline const char* str_ptr(const zcl::string_base& s) {
    return s.c_str();
}
inline std::string_view str_view(const zcl::string_base& s) {
    return {s.c_str(), s.length()};
}
// The text written after mark.
inline std::string_view str_since(const zcl::string_base& s, std::size_t mark) {
    return {s.c_str() + mark, s.length() - mark};
}

} // namespace titleformat_impl
