// Big-endian byte building for MP4 boxes: integers, four-character codes,
// and boxes whose size is patched when they are closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class BoxWriter {
public:
    void u8(uint32_t v) { m_bytes.push_back(uint8_t(v)); }
    void u16(uint32_t v) { putBigEndian(v, 2); }
    void u24(uint32_t v) { putBigEndian(v, 3); }
    void u32(uint32_t v) { putBigEndian(v, 4); }
    void u64(uint64_t v) { putBigEndian(v, 8); }
    // Four characters given as a 4-byte text ("mp4a", "\xA9nam").
    void code(const char* fourcc) { m_bytes.insert(m_bytes.end(), fourcc, fourcc + 4); }
    void code(uint32_t fourcc) { u32(fourcc); }
    void zeros(size_t count) { m_bytes.insert(m_bytes.end(), count, 0); }
    void bytes(const void* data, size_t size);
    void bytes(const std::vector<uint8_t>& data) { bytes(data.data(), data.size()); }
    void bytes(const std::string& data) { bytes(data.data(), data.size()); }

    // Opens a box (a full box when versionAndFlags is given): writes a size
    // placeholder and the type; close() patches the innermost open box.
    void open(const char* type);
    void open(uint32_t type);
    void openFull(const char* type, uint32_t version, uint32_t flags);
    void close();

    size_t size() const { return m_bytes.size(); }
    const std::vector<uint8_t>& data() const { return m_bytes; }
    std::vector<uint8_t> take() { return std::move(m_bytes); }

private:
    void putBigEndian(uint64_t v, int width);
    std::vector<uint8_t> m_bytes;
    std::vector<size_t> m_open;
};

// The code of four characters given as text ("\xA9nam" gives A9 6E 61 6D).
constexpr uint32_t fourccOf(const char* s) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

// Reads an unsigned big-endian integer of width bytes at p.
uint64_t readBigEndian(const uint8_t* p, int width);
