#include "foundation/kv/std_stream.h"

#include "foundation/kv/abort.h"
#include "foundation/kv/exceptions.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace KV {

std::size_t streamStdIn::readSome(void* buffer, std::size_t n) {
    if (n == 0) return 0;
    for (;;) {
        abortCheck();
        const ssize_t got = ::read(fd_, buffer, std::min(n, maxPiece));
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) throwLastError();
    }
}

void streamStdOut::write(const void* buffer, std::size_t n) {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    while (n > 0) {
        abortCheck();
        const ssize_t put = ::write(fd_, bytes, std::min(n, maxPiece));
        if (put < 0) {
            if (errno == EINTR) continue;
            throwLastError();
        }
        if (put == 0) throw file_access_error();
        bytes += put;
        n -= static_cast<std::size_t>(put);
    }
}

} // namespace KV
