// The general library's exception tree, the mapping of system error codes onto
// it, and the small conversions that its waits and clients share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace KV {

// Each class carries a fixed English text unless the throw site gives one.
// Callers catch by base: KV::network_error, KV::file_access_error, or
// std::runtime_error for any library failure.
#define KV_DECLARE_EXCEPTION(name, base, text)                                                               \
    class name : public base {                                                                               \
    public:                                                                                                  \
        name() : base(text) {}                                                                               \
        explicit name(const std::string& message) : base(message) {}                                         \
        explicit name(const char* message) : base(message) {}                                                \
    };

KV_DECLARE_EXCEPTION(bug_check, std::runtime_error, "bug check")
KV_DECLARE_EXCEPTION(invalid_input, std::runtime_error, "invalid input")
KV_DECLARE_EXCEPTION(invalid_url, invalid_input, "invalid URL")
KV_DECLARE_EXCEPTION(invalid_proxy_url, invalid_url, "invalid proxy URL")
KV_DECLARE_EXCEPTION(user_abort, std::runtime_error, "user abort")
KV_DECLARE_EXCEPTION(not_implemented, std::runtime_error, "not implemented")
KV_DECLARE_EXCEPTION(overflow, std::overflow_error, "overflow")
KV_DECLARE_EXCEPTION(denied, std::runtime_error, "access denied")
KV_DECLARE_EXCEPTION(file_access_error, std::runtime_error, "file access error")
KV_DECLARE_EXCEPTION(file_not_found, file_access_error, "file not found")
KV_DECLARE_EXCEPTION(file_already_exists, file_access_error, "file already exists")
KV_DECLARE_EXCEPTION(directory_not_empty, file_access_error, "directory not empty")
KV_DECLARE_EXCEPTION(network_error, std::runtime_error, "network error")
KV_DECLARE_EXCEPTION(network_error_timeout, network_error, "network timeout")
KV_DECLARE_EXCEPTION(network_error_connect, network_error, "connection failed")
KV_DECLARE_EXCEPTION(exception_network_authentication, std::runtime_error, "network authentication failure")
KV_DECLARE_EXCEPTION(exception_folder_watcher_unavailable, std::runtime_error,
                     "folder watching is not available for this resource")
KV_DECLARE_EXCEPTION(ftp_error, std::runtime_error, "FTP error")
KV_DECLARE_EXCEPTION(ftp_error_login, ftp_error, "FTP login failure")
KV_DECLARE_EXCEPTION(ftp_error_invalid_filename, ftp_error, "invalid file name")
KV_DECLARE_EXCEPTION(ftp_error_invalid_server_response, ftp_error, "invalid server response")
KV_DECLARE_EXCEPTION(ftp_error_unknown_command, ftp_error, "unknown command")

#undef KV_DECLARE_EXCEPTION

// Throws by a Windows error code: 2 and 3 file_not_found, 80 and 183
// file_already_exists, 145 directory_not_empty, anything else
// file_access_error. Never returns.
[[noreturn]] void throwWin32Error(uint32_t code);

// Throws by a POSIX error number with the same classes: ENOENT and ENOTDIR
// file_not_found, EEXIST file_already_exists, ENOTEMPTY directory_not_empty,
// anything else file_access_error. Never returns.
[[noreturn]] void throwErrno(int error);

// throwErrno(errno).
[[noreturn]] void throwLastError();

// The system's text for a POSIX error number, with every run of blanks and
// line breaks turned into spaces and trailing ones cut. Returns false (and
// leaves out untouched) when the system has no text for the code.
bool systemErrorText(int code, std::string& out);

// Seconds to milliseconds for a wait: negative or NaN is the infinite wait
// (all bits set); otherwise floor(seconds * 1000 + 0.5), clamped to 2^31.
uint32_t secondsToWaitMs(double seconds);

constexpr uint32_t infiniteWait = 0xFFFFFFFFu;

// Text in a Windows code page (1252, 437, 65001 for UTF-8, ...) to UTF-16.
// An unknown code page throws invalid_input. The result ends at its first NUL.
std::u16string toWide(unsigned codePage, const char* bytes, std::size_t length);

// UTF-16 to the ANSI code page (windows-1252); characters it cannot hold
// become '?'. The result ends at its first NUL.
std::string wideToAnsi(const char16_t* text, std::size_t length);

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD. Ends at the first NUL.
std::string wideToUtf8(const std::u16string& text);

} // namespace KV
