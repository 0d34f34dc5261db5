// printf-style formatting into strings, and destructive splitting of a mutable
// text at delimiter characters.
#pragma once

#include <cstdarg>
#include <string>

// Formats with the C library's printf rules. A format that cannot be measured
// gives an empty string; nothing is thrown.
std::string formatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatStringV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
std::wstring formatWideString(const wchar_t* format, ...);

// Returns the text up to the first delimiter of *cursor and moves *cursor past
// it (the delimiter is overwritten with a zero); the last token sets *cursor to
// nullptr. Returns nullptr when cursor or *cursor is null. Consecutive
// delimiters give empty tokens.
char* strsep_compat(char** cursor, const char* delimiters);
wchar_t* strsep_compat(wchar_t** cursor, const wchar_t* delimiters);
