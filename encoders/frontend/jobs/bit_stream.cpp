/*
 * Each operation works from one cursor, bytePos and bitPos, and moves bits in byte-sized pieces.
 * Reading is peekBits followed by advance, which both check the bits left before anything changes;
 * putBits has no such limit and grows data instead.
 */
#include "encoders/frontend/jobs/bit_stream.h"

uint32_t BitStream::peekBits(unsigned n) const {
    if (n == 0) return 0;
    if (n > 32 || n > bitsLeft()) throw BitStreamOverrun();
    uint64_t value = 0;
    uint64_t byte = bytePos;
    unsigned have = 0;
    // Gather whole bytes from the cursor's byte on, then drop the bits before
    // the cursor and after the n wanted.
    while (have < bitPos + n) {
        value = (value << 8) | data[byte++];
        have += 8;
    }
    // With bitPos 6 and n 3 two bytes are gathered, and 16 - 6 - 3 = 7 trailing bits are dropped
    // here.
    value >>= have - bitPos - n;
    return static_cast<uint32_t>(value & ((uint64_t(1) << n) - 1));
}

uint32_t BitStream::getBits(unsigned n) {
    uint32_t value = peekBits(n);
    advance(n);
    return value;
}

void BitStream::advance(uint64_t n) {
    if (n == 0) return;
    if (n > bitsLeft()) throw BitStreamOverrun();
    uint64_t sum = bitPos + n;
    bytePos += sum / 8;
    bitPos = sum % 8;
}

void BitStream::putBits(uint32_t value, unsigned n) {
    unsigned free = 8 - static_cast<unsigned>(bitPos);
    // Five bits at bitPos 6 go out as two, then three at the top of the next byte.
    while (n > 0) {
        unsigned k = n < free ? n : free;
        n -= k;
        uint32_t bits = (uint32_t(uint64_t(value) >> n)) & ((1u << k) - 1);
        if (data.size() <= bytePos) data.resize(bytePos + 1, 0);
        unsigned shift = free - k;
        uint8_t mask = static_cast<uint8_t>(((1u << k) - 1) << shift);
        data[bytePos] = static_cast<uint8_t>((data[bytePos] & ~mask) | (bits << shift));
        free -= k;
        if (free == 0) {
            ++bytePos;
            free = 8;
        }
    }
    bitPos = 8 - free;
}
