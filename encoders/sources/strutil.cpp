// Formatting and splitting helpers of the encoders.
#include "encoders/sources/strutil.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <vector>

std::string formatStringV(const char* format, va_list args) {
    // Most texts are short: one pass into a small stack buffer, a second one
    // only when the text did not fit.
    char small[128];
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n >= 0 && n < static_cast<int>(sizeof small)) return std::string(small, n);
    if (n < 0) return std::string();
    std::vector<char> buffer(static_cast<size_t>(n) + 1);
    va_copy(copy, args);
    n = std::vsnprintf(buffer.data(), buffer.size(), format, copy);
    va_end(copy);
    if (n < 0) return std::string();
    return std::string(buffer.data(), n);
}

std::string formatString(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = formatStringV(format, args);
    va_end(args);
    return text;
}

std::wstring formatWideString(const wchar_t* format, ...) {
    // vswprintf cannot measure: it fails when the buffer is too small, so the
    // buffer grows until the text fits.
    std::vector<wchar_t> buffer(128);
    for (;;) {
        va_list args;
        va_start(args, format);
        int n = std::vswprintf(buffer.data(), buffer.size(), format, args);
        va_end(args);
        if (n >= 0) return std::wstring(buffer.data(), n);
        if (buffer.size() >= (1u << 24)) return std::wstring();
        buffer.resize(buffer.size() * 2);
    }
}

namespace {
template <typename Char, typename Find> Char* splitAt(Char** cursor, const Char* delimiters, Find find) {
    if (!cursor || !*cursor) return nullptr;
    Char* token = *cursor;
    Char* at = find(token, delimiters);
    if (at) {
        *at = 0;
        *cursor = at + 1;
    } else {
        *cursor = nullptr;
    }
    return token;
}
} // namespace

char* strsep_compat(char** cursor, const char* delimiters) {
    return splitAt(cursor, delimiters, [](char* s, const char* d) { return std::strpbrk(s, d); });
}

wchar_t* strsep_compat(wchar_t** cursor, const wchar_t* delimiters) {
    return splitAt(cursor, delimiters, [](wchar_t* s, const wchar_t* d) { return std::wcspbrk(s, d); });
}
