// Writing lines to the program's console: every console_sink (the core's
// console view and log file among them) gets each line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/zcl/stringLite.h"
#include "sdk/service/service.h"

class console_sink : public service_base {
    TAM_SERVICE_INTERFACE(console_sink, service_base,
                          {0x90DF5270, 0x65BB, 0x4DBA, {0xBA, 0xF5, 0x86, 0xBE, 0x9E, 0x59, 0xDC, 0x20}})
public:
    // Position 3. UTF-8; length in bytes, or -1 for a zero-terminated text.
    // Any thread.
    virtual void print(const char* text, std::ptrdiff_t length) = 0;
};

// Sends the line to every sink. Does nothing while this module's services are
// not available (before the core has started them, after it has stopped
// them), so early and late code may print without a check. Any thread.
void console_broadcast(const char* text);
// "label: text".
void console_broadcast_labelled(const char* label, const char* text);

// The form console lines give a location: the display path in double quotes,
// then " / index: N" unless the subsong index is 0.
zcl::stringLite console_location_text(const char* path, uint32_t subsong);

// Builds one console line and sends it when it goes out of scope, unless it
// is empty. Owned by one thread.
class console_line final : public zcl::string_base {
public:
    console_line() = default;
    console_line(const console_line&) = delete;
    console_line& operator=(const console_line&) = delete;
    ~console_line();

    void append_bounded(const char* text, std::size_t max = zcl::infinite_size) override {
        m_text.append_bounded(text, max);
    }
    const char* c_str() const override { return m_text.c_str(); }
    void set_bounded(const char* text, std::size_t max = zcl::infinite_size) override {
        m_text.set_bounded(text, max);
    }
    void shorten(std::size_t len) override { m_text.shorten(len); }
    std::size_t length() const override { return m_text.length(); }
    char* write_buffer(std::size_t n) override { return m_text.write_buffer(n); }
    std::size_t commit_buffer() override { return m_text.commit_buffer(); }

private:
    zcl::stringLite m_text;
};
