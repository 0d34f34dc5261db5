// Title formatting: the small language in which scripts turn a track or a
// playlist entry into text. A script is compiled once (titleformat_compiler)
// into an immutable titleformat_object and run many times, each run against a
// hook that supplies the field values and any functions of the caller's own.
#pragma once

#include "foundation/zcl/guid.h"
#include "sdk/service/service.h"

#include <cstddef>
#include <cstdint>

namespace zcl {
class string_base;
}

// What kind of text a hook writes, so that an output filter can treat them
// apart (for instance escape only tag text).
namespace titleformat_inputtypes {
// Text taken from tags and info fields.
inline constexpr GUID meta = {0xCD839C8E, 0x5C66, 0x4AE1, {0x8D, 0xAD, 0x71, 0x1F, 0x86, 0x00, 0x0A, 0xE3}};
// Text the program derives: file names, paths, numbers, lengths.
inline constexpr GUID unknown = {
    0x673AA1CD, 0xA7A8, 0x40C8, {0xBF, 0x9B, 0x34, 0x37, 0x99, 0x29, 0x16, 0x3B}};
} // namespace titleformat_inputtypes

// Where a hook writes a field's or function's text. Valid only during the
// hook call it is passed to, on that call's thread.
class titleformat_text_out {
public:
    // UTF-8 text, length bytes or up to its terminating zero, whichever comes
    // first. Never throws except on memory exhaustion.
    virtual void write(const GUID& input_kind, const char* text, std::size_t length = SIZE_MAX) = 0;

protected:
    ~titleformat_text_out() = default;
};

// The evaluated arguments of a function call handed to a hook.
class titleformat_hook_function_params {
public:
    virtual std::size_t get_param_count() = 0;
    // The text of argument index (not zero-terminated; use length). An index
    // past the end gives an empty text.
    virtual void get_param(std::size_t index, const char*& text, std::size_t& length) = 0;

protected:
    ~titleformat_hook_function_params() = default;
};

// Supplies fields and functions to a run. Called on the thread running the
// script; a hook shared between threads must be safe for concurrent calls.
// found is false on entry. Returning false means "not mine": the script then
// writes "?" for a field and a marker for a function, both false.
class titleformat_hook {
public:
    // name is the text between the percent signs, exactly as written.
    virtual bool process_field(titleformat_text_out* out, const char* name, std::size_t name_length,
                               bool& found) = 0;
    // name is the function name as written; the arguments were evaluated in
    // order before the call.
    virtual bool process_function(titleformat_text_out* out, const char* name, std::size_t name_length,
                                  titleformat_hook_function_params* params, bool& found) = 0;

protected:
    ~titleformat_hook() = default;
};

// A hook that answers through an object which takes two more values in front
// of each request: the hook holds them and passes them on, so that one object
// serves many positions (a playlist and an entry of it, say). T has
//   bool process_field(A1, A2, titleformat_text_out*, const char*, std::size_t, bool&);
//   bool process_function(A1, A2, titleformat_text_out*, const char*, std::size_t,
//                         titleformat_hook_function_params*, bool&);
// The hook keeps a reference to the object until it is destroyed. Used on
// the thread that formats.
template <typename T, typename A1, typename A2>
class titleformat_hook_forward final : public titleformat_hook {
public:
    titleformat_hook_forward(service_ptr_t<T> target, A1 first, A2 second)
        : m_target(std::move(target)), m_first(std::move(first)), m_second(std::move(second)) {}

    bool process_field(titleformat_text_out* out, const char* name, std::size_t name_length,
                       bool& found) override {
        return m_target->process_field(m_first, m_second, out, name, name_length, found);
    }
    bool process_function(titleformat_text_out* out, const char* name, std::size_t name_length,
                          titleformat_hook_function_params* params, bool& found) override {
        return m_target->process_function(m_first, m_second, out, name, name_length, params, found);
    }

private:
    service_ptr_t<T> m_target;
    A1 m_first;
    A2 m_second;
};

// Receives every text a hook writes, before it reaches the output; literals
// and the results of built-in functions bypass it.
class titleformat_output_filter {
public:
    virtual void write(const GUID& input_kind, zcl::string_base& out, const char* text,
                       std::size_t length) = 0;

protected:
    ~titleformat_output_filter() = default;
};

// A compiled script. Immutable: one object may be run by many threads at once.
class titleformat_object : public service_base {
    TAM_SERVICE_INTERFACE(titleformat_object, service_base,
                          {0x4AC9408E, 0x4D9C, 0x4135, {0xAC, 0xB5, 0x2C, 0xAB, 0x35, 0x37, 0x6F, 0xC9}})
public:
    // Position 3. Replaces out's text by the script's output. filter may be
    // null (text passes unchanged); so may hook, and then no field or hook
    // function is found. Throws only on memory exhaustion.
    virtual void run(titleformat_hook* hook, zcl::string_base& out, titleformat_output_filter* filter) = 0;
    // Position 4. The field names the script uses, in script order with
    // duplicates; null past the end.
    virtual const char* get_used_field(std::size_t index) = 0;
    // Position 5. The function names the script calls at run time (calls
    // folded at compile time are gone); null past the end.
    virtual const char* get_used_function(std::size_t index) = 0;
    // Position 6. False when the script can be evaluated from a track's
    // location alone, without its info.
    virtual bool needs_info() = 0;
};

// The extended interface compiled scripts also answer.
class titleformat_object_v2 : public titleformat_object {
    TAM_SERVICE_INTERFACE(titleformat_object_v2, titleformat_object,
                          {0xF7713ECC, 0xCCBC, 0x4C1F, {0x88, 0x89, 0xB4, 0xA1, 0x14, 0x6B, 0x48, 0xBA}})
};

// The compiler: one process-wide instance, callable from any thread.
class titleformat_compiler : public service_base {
    TAM_SERVICE_INTERFACE(titleformat_compiler, service_base,
                          {0x3F7674AB, 0x044C, 0x4796, {0x88, 0x01, 0x6C, 0x44, 0x3C, 0x24, 0x4D, 0x88}})
public:
    // Position 3. Compiles the zero-terminated UTF-8 script into slot
    // (releasing what it held). Always true: text that cannot be parsed ends
    // the script where it stands.
    virtual bool compile(service_ptr_t<titleformat_object>& slot, const char* script) = 0;
    // Position 4. One script that runs the listed scripts one after the other
    // into one output; empty entries are skipped. Returns slot.
    virtual service_ptr_t<titleformat_object>& concatenate(service_ptr_t<titleformat_object>& slot,
                                                           const service_ptr_t<titleformat_object>* scripts,
                                                           std::size_t count) = 0;

    // The compiler from the registry.
    static service_ptr_t<titleformat_compiler> get() { return service_get_checked<titleformat_compiler>(); }
};

class titleformat_compiler_v2 : public titleformat_compiler {
    TAM_SERVICE_INTERFACE(titleformat_compiler_v2, titleformat_compiler,
                          {0x0A81DE54, 0x8131, 0x4C43, {0x92, 0xEF, 0x15, 0xC5, 0x8B, 0xD4, 0x72, 0x7A}})
};
