/*
 * Sorts error codes into exception kinds through two switch statements, one over Windows codes and
 * one over errno values. Both end in a default that throws with the number kept inside, so control
 * does not come back to the caller. The two functions that take a path first look at the item's
 * mode bits when access was denied, throw the read-only kind if they fit, and otherwise hand the
 * code to the plain table.
 */
#include "sdk/filesystem/win32_errors.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace tamberlyne_io {

// 1784 prints in decimal, while 0x80070057 has its top bit set and prints as eight hex digits. The
// longest result has 29 characters, so 64 bytes leave room.
std::string exception_io_win32_ex::format(uint32_t code) {
    char text[64];
    if (static_cast<int32_t>(code) < 0)
        std::snprintf(text, sizeof(text), "I/O error (win32 0x%08X)", code);
    else
        std::snprintf(text, sizeof(text), "I/O error (win32 #%u)", code);
    return text;
}

exception_io_win32_ex::exception_io_win32_ex(uint32_t code)
    : exception_io_win32(format(code)), m_code(code) {}

namespace {
std::string errno_text(int code) {
    char buffer[256];
    // The GNU form returns the text, which may or may not be the buffer.
    const char* text = strerror_r(code, buffer, sizeof(buffer));
    return "I/O error (errno " + std::to_string(code) + ": " + text + ")";
}
} // namespace

exception_io_errno::exception_io_errno(int code) : exception_io(errno_text(code)), m_code(code) {}

void exception_io_from_win32(uint32_t code) {
    switch (code) {
    case 1:
        throw exception_io_unsupported_feature();
    case 2:
    case 3:
        throw exception_io_not_found();
    case 5:
    case 65:
        throw exception_io_denied();
    case 15:
    case 433:
        // This kind derives from exception_io_not_found, so a handler for missing files catches it
        // too; a handler for this kind has to come before that one.
        throw exception_io_invalid_drive();
    case 17:
        throw exception_io("Source and destination must be on the same device");
    case 19:
        throw exception_io_write_protected();
    case 21:
        throw exception_io_device_not_ready();
    case 23:
    case 1392:
    case 1393:
        throw exception_io_file_corrupted();
    case 32:
    case 33:
    case 148:
    case 170:
        throw exception_io_sharing_violation();
    case 39:
    case 112:
        throw exception_io_device_full();
    case 53:
        throw exception_io_network_not_reachable("Network path not found");
    case 59:
        throw exception_io_network_not_reachable("Unexpected network error");
    case 64:
    case 1231:
        throw exception_io_network_not_reachable();
    case 80:
    case 183:
        throw exception_io_already_exists();
    case 107:
        throw exception_io_disk_change();
    case 109:
    case 232:
        throw exception_io_no_data();
    case 111:
        throw exception_io_buffer_overflow();
    case 123:
        throw exception_io_invalid_path_syntax();
    case 145:
        throw exception_io_directory_not_empty();
    case 1117:
        throw exception_io("Device error");
    case 1450:
    case 1451:
    case 1452:
    case 1453:
    case 1454:
    case 1455:
        throw exception_io("Insufficient system resources");
    case 0x80310000:
        throw exception_io("Drive locked by BitLocker");
    default:
        throw exception_io_win32_ex(code);
    }
}

namespace {
// An existing item that nobody may write to: the nearest thing this platform
// has to the read-only attribute.
bool is_readonly_item(const char* path) {
    struct stat st;
    // A null path or an item that stat cannot reach counts as not read-only, which leaves the
    // caller with the ordinary mapping.
    if (path == nullptr || ::stat(path, &st) != 0) return false;
    // Mode 0444 has none of the three write bits and gives true; 0644 keeps the owner's bit and
    // gives false, even for a process that is not the owner.
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}
} // namespace

void exception_io_from_win32_with_path(uint32_t code, const char* path) {
    if (code == 5 && is_readonly_item(path)) throw exception_io_denied_readonly();
    exception_io_from_win32(code);
}

void exception_io_from_errno(int code) {
    switch (code) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
        throw exception_io_not_found();
    case EACCES:
    case EPERM:
        throw exception_io_denied();
    case EROFS:
        throw exception_io_write_protected();
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        throw exception_io_device_full();
    case EEXIST:
        throw exception_io_already_exists();
    case ENOTEMPTY:
        throw exception_io_directory_not_empty();
    // EWOULDBLOCK has the same value as EAGAIN on Linux, so a separate EAGAIN label would not
    // compile there.
    case EWOULDBLOCK:
    case ETXTBSY:
    case EBUSY:
        throw exception_io_sharing_violation();
    // Same kind as EACCES, but the function with a path does not test for EISDIR, so a directory
    // without write bits still gives the plain denial.
    case EISDIR:
        throw exception_io_denied();
    case ENAMETOOLONG:
        throw exception_io_buffer_overflow();
    case EINVAL:
    case EILSEQ:
        throw exception_io_invalid_path_syntax();
    case EXDEV:
        throw exception_io("Source and destination must be on the same device");
    case EIO:
        throw exception_io("Device error");
    case ENOMEDIUM:
        throw exception_io_disk_change();
    case EPIPE:
        throw exception_io_no_data();
    case ESPIPE:
        throw exception_io_object_not_seekable();
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
        throw exception_io_network_not_reachable();
    case ETIMEDOUT:
        throw exception_io_net_timeout();
    case ENOMEM:
    case ENFILE:
    case EMFILE:
        throw exception_io("Insufficient system resources");
    case EBADMSG:
    case EUCLEAN:
        throw exception_io_file_corrupted();
    case EOPNOTSUPP:
        throw exception_io_unsupported_feature();
    default:
        throw exception_io_errno(code);
    }
}

void exception_io_from_errno_with_path(int code, const char* path) {
    // stat may overwrite errno, which does not matter here because the code was passed by value.
    if ((code == EACCES || code == EPERM) && is_readonly_item(path)) throw exception_io_denied_readonly();
    exception_io_from_errno(code);
}

void exception_io_from_last_error() {
    // errno must still be that of the failed call: a library call made in between, even for
    // clean-up, may change it.
    exception_io_from_errno(errno);
}

} // namespace tamberlyne_io
