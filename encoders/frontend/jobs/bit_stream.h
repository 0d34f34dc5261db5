// A most-significant-bit-first bit reader and writer over a byte vector: bit i
// of the stream is bit 7 - i % 8 of byte i / 8. Used for AAC configurations
// and frame headers, whose bytes come from input files: a read or a skip past
// the end of data throws BitStreamOverrun and leaves the cursor where it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

class BitStreamOverrun : public std::runtime_error {
public:
    BitStreamOverrun() : std::runtime_error("BitStream: read past the end of data") {}
};

struct BitStream {
    std::vector<uint8_t> data;
    uint64_t bytePos = 0; // byte holding the cursor
    uint64_t bitPos = 0;  // bits of that byte already consumed or written, 0 to 7

    BitStream() = default;
    BitStream(const uint8_t* bytes, size_t size) : data(bytes, bytes + size) {}

    // n is 0 to 32.
    uint32_t getBits(unsigned n);
    uint32_t peekBits(unsigned n) const;
    void advance(uint64_t n);
    // Writes the low n bits of value at the cursor, replacing what was there
    // and extending data with zero bytes as needed.
    void putBits(uint32_t value, unsigned n);

    uint64_t position() const { return bytePos * 8 + bitPos; }
    uint64_t bitsLeft() const {
        uint64_t total = uint64_t(data.size()) * 8;
        return position() < total ? total - position() : 0;
    }
};
