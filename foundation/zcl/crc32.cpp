#include "foundation/zcl/crc32.h"

#include <array>

namespace zcl {
namespace {

using crc_tables = std::array<std::array<uint32_t, 256>, 8>;

// Table 0 is the classic one-byte table; table k advances a byte's CRC by k
// more zero bytes, which lets the hot loop consume eight bytes per step.
crc_tables build_tables() {
    crc_tables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[0][i] = c;
    }
    for (std::size_t k = 1; k < 8; ++k)
        for (std::size_t i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

const crc_tables& tables() {
    static const crc_tables t = build_tables();
    return t;
}

} // namespace

uint32_t crc32_update(uint32_t previous, const void* data, std::size_t length) noexcept {
    const crc_tables& t = tables();
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t crc = ~previous;
    while (length >= 8) {
        // Little-endian assembly keeps the result independent of host byte order.
        uint32_t d =
            crc ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
        crc = t[7][d & 0xFF] ^ t[6][(d >> 8) & 0xFF] ^ t[5][(d >> 16) & 0xFF] ^ t[4][d >> 24] ^ t[3][p[4]] ^
              t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
        p += 8;
        length -= 8;
    }
    while (length-- > 0)
        crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
    return ~crc;
}

} // namespace zcl
