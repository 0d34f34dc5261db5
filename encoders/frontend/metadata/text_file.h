// Small text files of the encoders (cue sheets, chapter lists, tag values
// and lyrics): read whole, decoded from a Windows code page, given by
// --text-codepage or detected by uchardet, into UTF-8 with "\n" line ends.
// Code pages are converted by glibc's iconv through one table that maps
// the code-page numbers to iconv names. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>

// The file as UTF-8: codePage 0 detects the character set. A leading byte-
// order mark is removed, CR LF and lone CR become LF, and the text ends at
// its first NUL. Throws std::runtime_error "<path>: <strerror>", "<path>:
// file too big" (above 1 MiB), "<path>: uchardet_handle_data() failed",
// "<path>: cannot detect code page" or "<path>: unknown charset" (a name,
// or a code page, that no conversion exists for).
std::string loadTextFile(const std::string& path, int codePage);

// The code page of a detector's charset name: 0 for "UTF-16" (little-endian
// code units), -1 for no name or an unknown one. Names are case-sensitive.
int codePageFromName(const char* name);

// The bytes in codePage as UTF-8; code page 0 takes them as UTF-16LE code
// units (an odd last byte is left out). Bytes the code page cannot map
// become U+FFFD. A code page without a conversion gives the empty text.
std::string decodeText(int codePage, const char* bytes, size_t length);

// True when decodeText can convert codePage.
bool isKnownCodePage(int codePage);
