// Bit access inside one compressed frame, most significant bit first, bit 0
// being the top bit of the first byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sdk/service/exceptions.h"

namespace lossless_gain {

inline uint32_t read_bits(const uint8_t* data, uint64_t first, unsigned count) {
    uint32_t value = 0;
    for (uint64_t i = first; i < first + count; ++i)
        value = value << 1 | ((data[i / 8] >> (7 - i % 8)) & 1);
    return value;
}

inline void write_bits(uint8_t* data, uint64_t first, unsigned count, uint32_t value) {
    for (unsigned k = 0; k < count; ++k) {
        const uint64_t i = first + k;
        const uint8_t mask = static_cast<uint8_t>(0x80 >> (i % 8));
        if ((value >> (count - 1 - k)) & 1)
            data[i / 8] |= mask;
        else
            data[i / 8] &= static_cast<uint8_t>(~mask);
    }
}

// A reader that refuses to pass the end of the frame with
// exception_io_data_truncation.
class bit_cursor {
public:
    bit_cursor(const uint8_t* data, std::size_t size, uint64_t position)
        : m_data(data), m_bits(uint64_t(size) * 8), m_position(position) {}
    uint32_t read(unsigned count) {
        check(count);
        const uint32_t value = read_bits(m_data, m_position, count);
        m_position += count;
        return value;
    }
    void skip(uint64_t count) {
        check(count);
        m_position += count;
    }
    uint32_t position() const { return static_cast<uint32_t>(m_position); }

private:
    void check(uint64_t count) const {
        if (m_position + count > m_bits) throw tamberlyne_io::exception_io_data_truncation();
    }
    const uint8_t* m_data;
    uint64_t m_bits;
    uint64_t m_position;
};

} // namespace lossless_gain
