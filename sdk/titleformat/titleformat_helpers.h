// Helpers around title formatting that callers of the compiler share: output
// filters that keep formatted text on one line or fit for a file name, a
// compile with a safe fallback, and the writing and reading of numbers by
// hooks. Any thread; nothing here keeps state between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sdk/titleformat/titleformat.h"

// An output filter that replaces, in text taken from field values, every
// character of a set by "_" (a playlist view uses "\t", so that a tag cannot
// break its columns). Text of other input types passes unchanged.
class titleformat_replace_chars_filter : public titleformat_output_filter {
public:
    // chars: UTF-8, each of its code points is one character to replace.
    explicit titleformat_replace_chars_filter(const char* chars) : m_chars(chars ? chars : "") {}

    // length counts only up to a zero byte; an invalid UTF-8 sequence ends
    // the field's text.
    void write(const GUID& input_kind, zcl::string_base& out, const char* text, std::size_t length) override;

private:
    std::string m_chars;
};

// Appends text (length bytes, or up to a zero byte) to out with every byte
// from 1 to 31 replaced by "_".
void titleformat_filter_control_chars(zcl::string_base& out, const char* text, std::size_t length = SIZE_MAX);

// Compiles pattern into slot; "%filename%" when the pattern does not compile.
// A failure of that too is the fatal check.
void titleformat_compile_or_filename(titleformat_compiler& compiler, service_ptr_t<titleformat_object>& slot,
                                     const char* pattern);

// Argument index of a hook function read as a decimal number from its start,
// up to the first other byte: 0 when it starts with none, the largest value
// when it does not fit.
uint32_t titleformat_param_uint(titleformat_hook_function_params* params, std::size_t index);

// Writes value in decimal as text of the given input type.
void titleformat_write_uint(titleformat_text_out* out, uint64_t value,
                            const GUID& input_kind = titleformat_inputtypes::unknown);
// Writes value in decimal with leading zeros to as many digits as maximum has
// ("007" for 7 of at most 120); no padding for a maximum of 0 or less.
void titleformat_write_uint_padded(titleformat_text_out* out, uint64_t value, int64_t maximum);
