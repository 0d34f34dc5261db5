// The 128-bit identifier that names service classes, settings and commands.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>

// Field layout as stored in binary records: one 32-bit, two 16-bit words and
// eight bytes, each word kept in host (little-endian) order.
struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};

inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }

namespace zcl {

inline constexpr GUID guid_null{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// Total order used by sorted containers: compares the 16 bytes as stored.
inline int guid_compare(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)); }

struct guid_less {
    bool operator()(const GUID& a, const GUID& b) const { return guid_compare(a, b) < 0; }
};

struct guid_hash {
    std::size_t operator()(const GUID& g) const {
        uint64_t lo, hi;
        std::memcpy(&lo, &g, 8);
        std::memcpy(&hi, reinterpret_cast<const char*>(&g) + 8, 8);
        return std::hash<uint64_t>{}(lo ^ (hi * 0x9E3779B97F4A7C15ull));
    }
};

} // namespace zcl
