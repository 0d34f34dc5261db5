/*
 * Builds the exception messages that need work at run time: a shared copy of a caller's text, and
 * the system's text for an error number. win32_message uses a literal for 0 and sends other texts
 * through copy_of, so no exception points into its local string.
 */
#include "foundation/zcl/exceptions.h"

#include "platform/shared/system_error.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace zcl {

exception_text exception_text::copy_of(std::string_view text) {
    auto buffer = std::make_shared<char[]>(text.size() + 1);
    if (!text.empty()) std::memcpy(buffer.get(), text.data(), text.size());
    buffer[text.size()] = 0;
    // The pointer stays valid because m_owned takes over this same buffer.
    exception_text result(buffer.get());
    result.m_owned = std::move(buffer);
    return result;
}

} // namespace zcl

static zcl::exception_text win32_message(int code) {
    if (code == 0) return zcl::exception_text("Undefined error");
    std::string text;
    if (!uFormatWin32ErrorMessage(text, code)) {
        text = "Unknown error code (" + std::to_string(code) + ")";
    }
    return zcl::exception_text::copy_of(text);
}

exception_win32::exception_win32(int code) : m_text(nullptr), m_code(code) {
    // Callers often build this from errno and then look at errno again.
    const int saved = errno;
    try {
        m_text = win32_message(code);
    } catch (...) {
        errno = saved;
        throw;
    }
    errno = saved;
}
