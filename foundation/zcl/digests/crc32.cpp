#include "foundation/zcl/digests/crc32.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace zcl {

namespace {

// Below this length the tables below beat zlib's call, whose set-up costs more
// than a short text (a path, a name) takes to fold in.
constexpr std::size_t short_input = 64;

// Slicing by eight: table k folds in a byte that lies k bytes further back.
constexpr std::array<std::array<uint32_t, 256>, 8> make_tables() {
    std::array<std::array<uint32_t, 256>, 8> t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][n] = c;
    }
    for (std::size_t k = 1; k < 8; ++k)
        for (uint32_t n = 0; n < 256; ++n)
            t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
    return t;
}

constexpr auto tables = make_tables();

uint32_t crc32_short(uint32_t previous, const unsigned char* p, std::size_t length) noexcept {
    uint32_t c = ~previous;
    for (; length >= 8; length -= 8, p += 8) {
        uint32_t one, two;
        std::memcpy(&one, p, 4);
        std::memcpy(&two, p + 4, 4);
        one ^= c;
        c = tables[7][one & 0xFF] ^ tables[6][(one >> 8) & 0xFF] ^ tables[5][(one >> 16) & 0xFF] ^
            tables[4][one >> 24] ^ tables[3][two & 0xFF] ^ tables[2][(two >> 8) & 0xFF] ^
            tables[1][(two >> 16) & 0xFF] ^ tables[0][two >> 24];
    }
    for (; length > 0; --length, ++p)
        c = tables[0][(c ^ *p) & 0xFF] ^ (c >> 8);
    return ~c;
}

} // namespace

uint32_t crc32_update(uint32_t previous, const void* data, std::size_t length) noexcept {
    const auto* p = static_cast<const Bytef*>(data);
    if constexpr (std::endian::native == std::endian::little) {
        if (length < short_input) return crc32_short(previous, p, length);
    }
    // zlib computes the same CRC (0 starts it, results chain), with code
    // tuned for the machine it runs on.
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
