// The failures that output types, the output manager and the output stack
// share.
#pragma once

#include <cstdint>
#include <string>

#include "sdk/service/exceptions.h"

TLYN_DECLARE_EXCEPTION(exception_output_module_not_found, tamberlyne_io::exception_io,
                       "Output component not found");
// The device went away or changed under an open output; reopening may help.
TLYN_DECLARE_EXCEPTION(exception_output_invalidated, tamberlyne_io::exception_io, "Audio device is invalid");
TLYN_DECLARE_EXCEPTION(exception_output_device_not_found, tamberlyne_io::exception_io,
                       "Audio device not found");
TLYN_DECLARE_EXCEPTION(exception_output_unsupported_stream_format, tamberlyne_io::exception_io,
                       "Unsupported audio stream format");
TLYN_DECLARE_EXCEPTION(exception_output_device_in_use, tamberlyne_io::exception_io, "Audio device in use");

// A failed call into the system's audio layer, with its result code.
class exception_com : public tamberlyne_io::exception_io {
public:
    explicit exception_com(int32_t code);
    exception_com(int32_t code, const char* message);
    int32_t code() const noexcept { return m_code; }

private:
    int32_t m_code;
};
// The same, under the name the output types use.
using exception_COM_ = exception_com;
