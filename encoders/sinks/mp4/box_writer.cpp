// Big-endian byte building for MP4 boxes.
#include "encoders/sinks/mp4/box_writer.h"

#include <stdexcept>

// Builds nested boxes in one growing byte buffer. open() remembers where a box starts and writes a
// zero size; close() takes the innermost start from m_open and patches the size in. Each open()
// therefore needs its own close(), in reverse order.
void BoxWriter::bytes(const void* data, size_t size) {
    auto* p = static_cast<const uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), p, p + size);
}

void BoxWriter::putBigEndian(uint64_t v, int width) {
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
        m_bytes.push_back(uint8_t(v >> shift));
}

void BoxWriter::open(const char* type) {
    open(fourccOf(type));
}

void BoxWriter::open(uint32_t type) {
    m_open.push_back(m_bytes.size());
    u32(0);
    code(type);
}

void BoxWriter::openFull(const char* type, uint32_t version, uint32_t flags) {
    open(type);
    u8(version);
    u24(flags);
}

void BoxWriter::close() {
    size_t start = m_open.back();
    m_open.pop_back();
    // Counts the 8 header bytes too: a box with 4 bytes of content gets size 12.
    uint64_t size = m_bytes.size() - start;
    // Boxes built in memory (the movie, metadata) stay far below 4 GiB.
    if (size > 0xFFFFFFFFu) throw std::runtime_error("MP4 box too large");
    for (int i = 0; i < 4; ++i)
        m_bytes[start + i] = uint8_t(size >> (24 - 8 * i));
}

uint64_t readBigEndian(const uint8_t* p, int width) {
    uint64_t v = 0;
    for (int i = 0; i < width; ++i)
        v = v << 8 | p[i];
    return v;
}
