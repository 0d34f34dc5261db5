/*
 * Error codes become exceptions of the library's tree, and text moves between code pages, UTF-16
 * and UTF-8. The code page conversions share openCodePage, which finds an ICU converter and hands
 * it over in an owner that closes it, while wideToUtf8 does its own arithmetic and needs no ICU.
 * Results are cut at the first NUL, and no state is kept between calls.
 */
#include "foundation/kv/exceptions.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

#include "platform/system/icu_library.h"

namespace KV {

void throwWin32Error(uint32_t code) {
    switch (code) {
    case 2: // file not found
    case 3: // path not found
        throw file_not_found();
    case 80:  // file exists
    case 183: // already exists
        throw file_already_exists();
    case 145:
        throw directory_not_empty();
    default:
        throw file_access_error();
    }
}

void throwErrno(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        throw file_not_found();
    case EEXIST:
        throw file_already_exists();
    case ENOTEMPTY:
        throw directory_not_empty();
    default:
        throw file_access_error();
    }
}

void throwLastError() {
    // errno has to be read before any other library call can overwrite it, so call this directly
    // after the failed one.
    throwErrno(errno);
}

static bool isBlank(char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

bool systemErrorText(int code, std::string& out) {
    // glibc answers "Unknown error N" for codes it has no text for; that is
    // not a text of the system's own.
    char buffer[512];
    // This is the GNU form of strerror_r: the text may lie outside `buffer`, so only the returned
    // pointer is used.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    if (text == nullptr || std::strncmp(text, "Unknown error", 13) == 0) return false;
    std::string result(text);
    for (char& c : result)
        if (isBlank(c)) c = ' ';
    std::size_t end = result.size();
    while (end > 0 && result[end - 1] == ' ')
        --end;
    result.resize(end);
    out = result;
    return true;
}

uint32_t secondsToWaitMs(double seconds) {
    if (!(seconds >= 0)) return infiniteWait; // negative or NaN
    // Rounds to the nearest millisecond: 0.0126 s gives 12.6 + 0.5 = 13.1, hence 13; anything
    // below half a millisecond becomes 0, a wait that only polls.
    const double ms = std::floor(seconds * 1000.0 + 0.5);
    // The clamp keeps the cast in range and keeps a very long finite wait distinct from
    // infiniteWait.
    if (ms >= 2147483648.0) return 2147483648u;
    return static_cast<uint32_t>(ms);
}

namespace {

struct converterClose {
    void operator()(UConverter* c) const { platform::icu_common()->ucnv_close(c); }
};
using converter = std::unique_ptr<UConverter, converterClose>;

// Tries the candidate names in order and returns the first converter ICU opens; 437 is tried as
// windows-437, cp437 and ibm-437. Throws invalid_input when ICU cannot be loaded or knows none of
// them.
converter openCodePage(unsigned codePage) {
    std::string names[3];
    if (codePage == 65001) {
        names[0] = "UTF-8";
    } else if (codePage == 1200) {
        names[0] = "UTF-16LE";
    } else {
        names[0] = "windows-" + std::to_string(codePage);
        names[1] = "cp" + std::to_string(codePage);
        names[2] = "ibm-" + std::to_string(codePage);
    }
    const auto* icu = platform::icu_common();
    if (icu == nullptr) throw invalid_input(platform::icu_error());
    for (const auto& name : names) {
        if (name.empty()) continue;
        // A fresh status for each name is needed, because ICU functions do nothing when handed a
        // status that already holds a failure.
        UErrorCode status = U_ZERO_ERROR;
        converter c(icu->ucnv_open(name.c_str(), &status));
        if (U_SUCCESS(status) && c) return c;
    }
    throw invalid_input("unknown code page");
}

void cutAtNul(std::u16string& s) {
    auto nul = s.find(u'\0');
    if (nul != std::u16string::npos) s.resize(nul);
}

void cutAtNul(std::string& s) {
    auto nul = s.find('\0');
    if (nul != std::string::npos) s.resize(nul);
}

} // namespace

std::u16string toWide(unsigned codePage, const char* bytes, std::size_t length) {
    // Empty text returns before the code page is looked up, so even an unknown one does not throw
    // here.
    if (length == 0) return {};
    converter c = openCodePage(codePage);
    std::u16string out(length * 2 + 2, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = platform::icu_common()->ucnv_toUChars(c.get(), out.data(), static_cast<int32_t>(out.size()),
                                                      bytes, static_cast<int32_t>(length), &status);
    // A result too large for `out` counts as a failure as well, so text is never returned cut
    // short for lack of room.
    if (U_FAILURE(status)) throw invalid_input();
    out.resize(static_cast<std::size_t>(n));
    cutAtNul(out);
    return out;
}

std::string wideToAnsi(const char16_t* text, std::size_t length) {
    if (length == 0) return {};
    converter c = openCodePage(1252);
    UErrorCode status = U_ZERO_ERROR;
    platform::icu_common()->ucnv_setSubstChars(c.get(), "?", 1, &status);
    // Cleared so that a failure to set the substitute does not make the conversion below return
    // without working.
    status = U_ZERO_ERROR;
    std::string out(length * 4 + 4, '\0');
    int32_t n = platform::icu_common()->ucnv_fromUChars(c.get(), out.data(), static_cast<int32_t>(out.size()),
                                                        text, static_cast<int32_t>(length), &status);
    if (U_FAILURE(status)) throw invalid_input();
    out.resize(static_cast<std::size_t>(n));
    cutAtNul(out);
    return out;
}

std::string wideToUtf8(const std::u16string& text) {
    std::string out;
    // Three bytes for each unit is the upper bound: a surrogate pair takes two units but only four
    // bytes.
    out.reserve(text.size() * 3);
    for (std::size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c == 0) break;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600,
            // written below as F0 9F 98 80. The extra ++i skips the low half, which would
            // otherwise be taken for an unpaired one.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace KV
