// Bit reader and writer of the ALAC codec.
#include "encoders/alac/codec/alac_bits.h"

namespace alac {

// Reads and writes bit fields, most significant bit first, at a running bit position. Reads go
// through peek and then advance, and advance alone sets the overrun flag, so callers may read
// several fields and test it once.
void BitBufferInit(BitBuffer* bits, const uint8_t* data, size_t byteSize) {
    bits->data = data;
    bits->bitSize = byteSize * 8;
    bits->bitIndex = 0;
    bits->overrun = false;
}

uint32_t BitBufferPeek(const BitBuffer* bits, unsigned count) {
    uint64_t value = 0;
    size_t index = bits->bitIndex;
    for (unsigned i = 0; i < count; ++i, ++index) {
        unsigned bit = 0;
        // Bit index 10 is in byte 1, shifted down by 5.
        if (index < bits->bitSize) bit = (bits->data[index >> 3] >> (7 - (index & 7))) & 1;
        value = value << 1 | bit;
    }
    return uint32_t(value);
}

uint32_t BitBufferRead(BitBuffer* bits, unsigned count) {
    uint32_t value = BitBufferPeek(bits, count);
    BitBufferAdvance(bits, count);
    return value;
}

void BitBufferAdvance(BitBuffer* bits, size_t count) {
    // Comparing with the bits left avoids overflow in a sum, as bitIndex never exceeds bitSize.
    if (count > bits->bitSize - bits->bitIndex) {
        bits->bitIndex = bits->bitSize;
        bits->overrun = true;
        return;
    }
    bits->bitIndex += count;
}

void BitBufferByteAlign(BitBuffer* bits) {
    BitBufferAdvance(bits, (8 - (bits->bitIndex & 7)) & 7);
}

void BitWriter::write(uint32_t value, unsigned count) {
    if (!m_data) {
        m_bits += count;
        return;
    }
    for (unsigned i = count; i-- > 0;) {
        if (m_data && m_bits < m_capacity * 8) {
            uint8_t& byte = m_data[m_bits >> 3];
            const unsigned shift = 7 - (m_bits & 7);
            // Clearing each byte at its first bit lets the caller pass an uninitialised buffer.
            if (shift == 7) byte = 0;
            byte |= uint8_t(((value >> i) & 1) << shift);
        }
        ++m_bits;
    }
}

void BitWriter::byteAlign() {
    if (m_bits & 7) write(0, 8 - (m_bits & 7));
}

} // namespace alac
