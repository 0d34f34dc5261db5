// CRC-32 as used by zlib and ISO-HDLC (reflected polynomial 0xEDB88320).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zcl {

// Returns the CRC-32 of `length` bytes of `data`, continued from `previous`
// (0 starts a new computation). Feeding a buffer in pieces, each call passing
// the previous result, gives the same value as one call over the whole.
// Never throws; safe to call from any thread.
uint32_t crc32_update(uint32_t previous, const void* data, std::size_t length) noexcept;

} // namespace zcl
