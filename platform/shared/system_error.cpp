#include "platform/shared/system_error.h"

#include <cerrno>
#include <cstring>

bool uFormatSystemErrorMessage(std::string& out, int code) {
    const int saved = errno;
    // strerrordesc_np is null exactly for numbers the C library does not
    // know, for which strerror would only make up "Unknown error N".
    const bool known = code > 0 && ::strerrordesc_np(code) != nullptr;
    if (known) out = ::strerrordesc_np(code);
    errno = saved;
    return known;
}
