// Bit reader and writer of the ALAC codec: big-endian bit order, most
// significant bit first. The reader never reads outside its bytes: reading
// past the end sets a flag and yields zero bits, which the decoder turns into
// an error status. The writer either stores into a caller's buffer of known
// capacity or only counts bits (for choosing between coding candidates).
#pragma once

#include <cstddef>
#include <cstdint>

namespace alac {

struct BitBuffer {
    const uint8_t* data = nullptr;
    size_t bitSize = 0;
    size_t bitIndex = 0;
    bool overrun = false;
};

void BitBufferInit(BitBuffer* bits, const uint8_t* data, size_t byteSize);
// Up to 32 bits; past the end gives zeros and sets overrun.
uint32_t BitBufferRead(BitBuffer* bits, unsigned count);
// The next count bits (up to 32) without moving; zeros past the end.
uint32_t BitBufferPeek(const BitBuffer* bits, unsigned count);
void BitBufferAdvance(BitBuffer* bits, size_t count);
void BitBufferByteAlign(BitBuffer* bits);

class BitWriter {
public:
    // nullptr data: only counts.
    BitWriter(uint8_t* data, size_t capacity) : m_data(data), m_capacity(capacity) {}
    // Writes the low count bits of value (count up to 32). Bits past the
    // capacity are counted but not stored; overflowed() then tells.
    void write(uint32_t value, unsigned count);
    void byteAlign();
    size_t bitCount() const { return m_bits; }
    size_t byteCount() const { return (m_bits + 7) / 8; }
    bool overflowed() const { return m_bits > m_capacity * 8; }

private:
    uint8_t* m_data;
    size_t m_capacity;
    size_t m_bits = 0;
};

} // namespace alac
