/*
 * Filters formatted text and reads and writes decimal numbers for title-formatting hooks. Both
 * filters append unchanged runs whole and put one underscore in place of each replaced character.
 * The number writers build digits in stack buffers and pass them on as pointer and length.
 */
#include "sdk/titleformat/titleformat_helpers.h"

#include <charconv>
#include <cstring>
#include <limits>

#include "foundation/zcl/stringLite.h"
#include "foundation/zcl/utf8.h"
#include "platform/shared/bugcheck.h"

void titleformat_replace_chars_filter::write(const GUID& input_kind, zcl::string_base& out, const char* text,
                                             std::size_t length) {
    length = ::strnlen(text, length);
    if (input_kind != titleformat_inputtypes::meta) {
        out.append_bounded(text, length);
        return;
    }
    std::size_t pending = 0; // start of the run not written yet
    std::size_t at = 0;
    while (at < length) {
        uint32_t cp = 0;
        const std::size_t size = zcl::utf8_decode_bounded(text + at, cp, length - at);
        if (size == 0) break;
        bool replace = false;
        // The set is decoded anew for each character and stepped through by whole code points, so
        // a byte inside a longer sequence cannot match on its own. An invalid sequence in the set
        // ends the set there.
        for (std::size_t i = 0; i < m_chars.size() && !replace;) {
            uint32_t set_cp = 0;
            const std::size_t set_size =
                zcl::utf8_decode_bounded(m_chars.data() + i, set_cp, m_chars.size() - i);
            if (set_size == 0) break;
            replace = set_size == size && std::memcmp(m_chars.data() + i, text + at, size) == 0;
            i += set_size;
        }
        // With "/" in the set, "a/b" appends "a" and "_" here and moves pending to 2; "b" follows
        // after the loop.
        if (replace) {
            out.append_bounded(text + pending, at - pending);
            out.append_bounded("_", 1);
            pending = at + size;
        }
        at += size;
    }
    // Runs to at, not length, so the bytes from an invalid sequence onwards are left out.
    out.append_bounded(text + pending, at - pending);
}

void titleformat_filter_control_chars(zcl::string_base& out, const char* text, std::size_t length) {
    length = ::strnlen(text, length);
    std::size_t pending = 0;
    for (std::size_t at = 0; at < length; ++at) {
        // Unsigned, because as negative chars the UTF-8 bytes from 128 up would pass for control
        // characters.
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte >= 32) continue;
        out.append_bounded(text + pending, at - pending);
        out.append_bounded("_", 1);
        pending = at + 1;
    }
    out.append_bounded(text + pending, length - pending);
}

void titleformat_compile_or_filename(titleformat_compiler& compiler, service_ptr_t<titleformat_object>& slot,
                                     const char* pattern) {
    if (compiler.compile(slot, pattern)) return;
    if (!compiler.compile(slot, "%filename%")) uBugCheck("titleformat_compile_or_filename");
}

uint32_t titleformat_param_uint(titleformat_hook_function_params* params, std::size_t index) {
    const char* text = nullptr;
    std::size_t length = 0;
    params->get_param(index, text, length);
    uint64_t value = 0;
    for (std::size_t i = 0; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
        // Checked after each digit, so value fits 32 bits before the next multiplication and the
        // 64-bit sum cannot overflow: "4294967296" returns 4294967295.
        if (value > std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
    }
    return static_cast<uint32_t>(value);
}

void titleformat_write_uint(titleformat_text_out* out, uint64_t value, const GUID& input_kind) {
    // The largest 64-bit value has 20 digits, so to_chars has room; it writes no terminator, hence
    // the explicit length.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof(digits), value);
    out->write(input_kind, digits, static_cast<std::size_t>(result.ptr - digits));
}

void titleformat_write_uint_padded(titleformat_text_out* out, uint64_t value, int64_t maximum) {
    char digits[48];
    const auto written = std::to_chars(digits, digits + 24, value);
    const auto length = static_cast<std::size_t>(written.ptr - digits);
    // Counts the digits of maximum, at most 19. For 120 the width is 3, so 7 gets two zeros, while
    // 1234 is already longer and is written whole.
    std::size_t width = 0;
    for (int64_t m = maximum; m > 0; m /= 10)
        ++width;
    if (width <= length) {
        out->write(titleformat_inputtypes::unknown, digits, length);
        return;
    }
    char padded[48];
    std::memset(padded, '0', width - length);
    std::memcpy(padded + (width - length), digits, length);
    out->write(titleformat_inputtypes::unknown, padded, width);
}
