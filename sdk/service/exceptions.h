// The two ways of failing. A state that must never happen ends the process
// through the fatal check (tlyn_bug_check). Everything that can legitimately
// fail throws one of the exceptions below; callers catch by class, most
// specific first, and never decide by the message text.
#pragma once

#include "foundation/zcl/exceptions.h"

#include <exception>
#include <string>
#include <string_view>

namespace tamberlyne_io {
namespace detail {

// Common root of the classes below: the message is the class's static default
// text unless a caller supplied its own, which is copied so it stays valid
// after the thrower's buffer is gone.
class exception_with_text : public std::exception {
public:
    const char* what() const noexcept override { return m_text.c_str(); }

protected:
    struct default_text_t {};
    exception_with_text(default_text_t, const char* text) noexcept : m_text(text) {}
    // Throws std::bad_alloc. A null message is taken as empty.
    explicit exception_with_text(const char* message)
        : m_text(zcl::exception_text::copy_of(message ? std::string_view(message) : std::string_view())) {}
    explicit exception_with_text(std::string_view message) : m_text(zcl::exception_text::copy_of(message)) {}

private:
    zcl::exception_text m_text;
};

} // namespace detail
} // namespace tamberlyne_io

// Declares an exception class NAME derived from BASE whose default
// constructor reports DEFAULT_TEXT and whose other constructors report a copy
// of the caller's text.
#define TLYN_DECLARE_EXCEPTION(NAME, BASE, DEFAULT_TEXT)                                                     \
    class NAME : public BASE {                                                                               \
    public:                                                                                                  \
        NAME() noexcept : BASE(default_text_t{}, DEFAULT_TEXT) {}                                            \
        explicit NAME(const char* message) : BASE(message) {}                                                \
        explicit NAME(std::string_view message) : BASE(message) {}                                           \
        explicit NAME(const std::string& message) : BASE(std::string_view(message)) {}                       \
                                                                                                             \
    protected:                                                                                               \
        NAME(default_text_t tag, const char* text) noexcept : BASE(tag, text) {}                             \
    }

// The same for a class that has no default text and is always thrown with one.
#define TLYN_DECLARE_EXCEPTION_WITHOUT_DEFAULT(NAME, BASE)                                                   \
    class NAME : public BASE {                                                                               \
    public:                                                                                                  \
        explicit NAME(const char* message) : BASE(message) {}                                                \
        explicit NAME(std::string_view message) : BASE(message) {}                                           \
        explicit NAME(const std::string& message) : BASE(std::string_view(message)) {}                       \
                                                                                                             \
    protected:                                                                                               \
        NAME(default_text_t tag, const char* text) noexcept : BASE(tag, text) {}                             \
    }

namespace tamberlyne_io {

// The I/O family: failures of file, decoding and network operations.
TLYN_DECLARE_EXCEPTION(exception_io, detail::exception_with_text, "I/O error");
TLYN_DECLARE_EXCEPTION(exception_io_data, exception_io, "Unsupported format or corrupted file");
TLYN_DECLARE_EXCEPTION(exception_io_data_truncation, exception_io_data,
                       "Unsupported format or corrupted file");
TLYN_DECLARE_EXCEPTION(exception_io_unsupported_format, exception_io_data, "Unsupported file format");
TLYN_DECLARE_EXCEPTION(exception_io_not_found, exception_io, "Object not found");
TLYN_DECLARE_EXCEPTION(exception_io_denied, exception_io, "Access denied");
TLYN_DECLARE_EXCEPTION(exception_io_denied_readonly, exception_io_denied, "File is read-only");
TLYN_DECLARE_EXCEPTION(exception_io_write_protected, exception_io_denied, "The media is write protected");
TLYN_DECLARE_EXCEPTION(exception_io_net_credentials, exception_io_denied, "Invalid network credentials");
TLYN_DECLARE_EXCEPTION(exception_io_sharing_violation, exception_io, "File is already in use");
TLYN_DECLARE_EXCEPTION(exception_io_already_exists, exception_io, "Object already exists");
TLYN_DECLARE_EXCEPTION(exception_io_no_handler_for_path, exception_io, "Invalid path");
TLYN_DECLARE_EXCEPTION(exception_io_seek_out_of_range, exception_io, "Seek offset out of range");
TLYN_DECLARE_EXCEPTION(exception_io_object_not_seekable, exception_io, "Object is not seekable");
TLYN_DECLARE_EXCEPTION(exception_io_object_is_remote, exception_io,
                       "This operation is not supported on remote objects");
TLYN_DECLARE_EXCEPTION(exception_io_no_length, exception_io, "Length of object is unknown");
TLYN_DECLARE_EXCEPTION(exception_io_no_data, exception_io,
                       "The process receiving or sending data has terminated");
TLYN_DECLARE_EXCEPTION(exception_io_unsupported_feature, exception_io, "Unsupported feature");
TLYN_DECLARE_EXCEPTION(exception_io_directory_not_empty, exception_io, "Directory not empty");
TLYN_DECLARE_EXCEPTION(exception_io_not_directory, exception_io, "Not a directory");
TLYN_DECLARE_EXCEPTION(exception_io_disk_change, exception_io, "Disc not available");
TLYN_DECLARE_EXCEPTION(exception_io_device_full, exception_io, "Device full");
TLYN_DECLARE_EXCEPTION(exception_io_file_corrupted, exception_io, "The file is corrupted");
TLYN_DECLARE_EXCEPTION(exception_io_net, exception_io, "Network error");
// Always carries the network layer's own text.
TLYN_DECLARE_EXCEPTION_WITHOUT_DEFAULT(exception_io_net_security, exception_io_net);
TLYN_DECLARE_EXCEPTION(exception_io_net_timeout, exception_io_net, "Network operation timed out");
TLYN_DECLARE_EXCEPTION(exception_io_network_not_reachable, exception_io, "Network not reachable");
TLYN_DECLARE_EXCEPTION(exception_io_bad_subsong_index, exception_io, "Unexpected subsong index");

// Cancellation. Deliberately outside the I/O family: a handler that skips a
// failing file must not swallow the user's abort.
TLYN_DECLARE_EXCEPTION(exception_aborted, detail::exception_with_text, "User abort");

} // namespace tamberlyne_io

// Service lookups that failed where the caller can cope.
TLYN_DECLARE_EXCEPTION(exception_service_not_found, tamberlyne_io::detail::exception_with_text,
                       "Service not found");
TLYN_DECLARE_EXCEPTION(exception_service_duplicated, tamberlyne_io::detail::exception_with_text,
                       "Service duplicated");
TLYN_DECLARE_EXCEPTION(exception_service_extension_not_found, tamberlyne_io::detail::exception_with_text,
                       "Service extension not found");

// The fatal check: records text as the crash log's last line, then ends the
// process (uBugCheck). Never returns; callable from any thread.
[[noreturn]] void tlyn_bug_check(const char* text);
[[noreturn]] inline void tlyn_bug_check(const std::string& text) {
    tlyn_bug_check(text.c_str());
}

// "TLYN_BugCheck: " followed by text, the form callers pass to tlyn_bug_check.
std::string TLYN_BugCheck_message(std::string_view text);
