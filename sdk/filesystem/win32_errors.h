// Turning a failed system call's error code into the exception_io kind that
// callers react to (retry a sharing violation, skip a missing file, tell the
// user the disc is write protected). Two tables: Windows error codes, kept as
// a pure mapping for codes that travel in stored or exchanged data, and errno
// values, which is what the calls on this platform report.
#pragma once

#include <cstdint>
#include <string>

#include "sdk/service/exceptions.h"

namespace tamberlyne_io {

TLYN_DECLARE_EXCEPTION(exception_io_device_not_ready, exception_io, "Device not ready");
TLYN_DECLARE_EXCEPTION(exception_io_invalid_drive, exception_io_not_found, "Drive not found");
TLYN_DECLARE_EXCEPTION(exception_io_buffer_overflow, exception_io, "The file name is too long");
TLYN_DECLARE_EXCEPTION(exception_io_invalid_path_syntax, exception_io, "Invalid path syntax");

// The kind that carries a code the tables do not know.
class exception_io_win32 : public exception_io {
protected:
    explicit exception_io_win32(std::string_view message) : exception_io(message) {}
};

// "I/O error (win32 #1784)" for codes that are not negative as signed 32-bit
// numbers, "I/O error (win32 0x80070057)" for the others.
class exception_io_win32_ex : public exception_io_win32 {
public:
    explicit exception_io_win32_ex(uint32_t code);
    uint32_t get_code() const noexcept { return m_code; }
    static std::string format(uint32_t code);

private:
    uint32_t m_code;
};

// An errno value the errno table does not know: "I/O error (errno N: text)".
class exception_io_errno : public exception_io {
public:
    explicit exception_io_errno(int code);
    int get_code() const noexcept { return m_code; }

private:
    int m_code;
};

// Throws the kind the Windows code maps to. Never returns.
[[noreturn]] void exception_io_from_win32(uint32_t code);
// As above, but access denied (5) on an item that carries the read-only
// attribute (on this platform: no write permission bit at all) becomes
// exception_io_denied_readonly.
[[noreturn]] void exception_io_from_win32_with_path(uint32_t code, const char* path);

// Throws the kind an errno value maps to. Never returns.
[[noreturn]] void exception_io_from_errno(int code);
// As above, but EACCES/EPERM on an existing item with no write permission
// bits becomes exception_io_denied_readonly. path is a native path.
[[noreturn]] void exception_io_from_errno_with_path(int code, const char* path);
// exception_io_from_errno(errno).
[[noreturn]] void exception_io_from_last_error();

} // namespace tamberlyne_io
