// Text conversions, error texts and time specifications of the encoders.
// Text is UTF-8 everywhere; UTF-16 exists only where a stored format asks for it.
#pragma once

#include <cstdint>
#include <string>

// Strict conversions: malformed input throws utfcpp's exception
// (utf8::invalid_utf8, utf8::not_enough_room, utf8::invalid_code_point, or
// utf8::invalid_utf16 for an unpaired surrogate); nothing is replaced.
std::u16string utf8ToWide(const std::string& text);
std::string wideToUtf8(const std::u16string& text);

// Throws std::runtime_error with text, ": " and strerror(errno), errno taken
// at the moment of the call.
[[noreturn]] void throwCrtError(const std::string& text);

// Reads a time value of --start, --end and --delay: "<n>s" (a frame
// count, whatever the rate), "[[hh:]mm:]ss[.ss]" and "mm:ss:fff" (frames of
// 1/75 s, as in cue sheets), each seconds form with an optional leading "-".
// Returns false for text it cannot read; frames then holds nothing meaningful.
bool parseTimeSpec(const char* text, double rate, int64_t* frames);
