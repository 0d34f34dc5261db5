#include "foundation/zcl/crc32.h"

#include <zlib.h>

#include <algorithm>

namespace zcl {

uint32_t crc32_update(uint32_t previous, const void* data, std::size_t length) noexcept {
    // zlib computes the same CRC (0 starts it, results chain), with code
    // tuned for the machine it runs on.
    const auto* p = static_cast<const Bytef*>(data);
    uLong crc = previous;
    while (length > 0) {
        const std::size_t piece = std::min<std::size_t>(length, 1u << 30);
        crc = ::crc32_z(crc, p, piece);
        p += piece;
        length -= piece;
    }
    return static_cast<uint32_t>(crc);
}

} // namespace zcl
