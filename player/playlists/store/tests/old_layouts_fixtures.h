// Index files and KBL part files of the older playlist layouts, built in
// memory for tests. Header only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/zcl/guid.h"
#include "player/playlists/formats/kbl.h"

namespace old_layouts {

// Little-endian fields of index files and KBL images.
struct bytes {
    std::string data;
    bytes& u32(uint32_t v) {
        data.append(reinterpret_cast<const char*>(&v), 4);
        return *this;
    }
    bytes& raw(const void* p, std::size_t n) {
        data.append(static_cast<const char*>(p), n);
        return *this;
    }
    bytes& text(const std::string& s) { return u32(uint32_t(s.size())).raw(s.data(), s.size()); }
    bytes& guid(const GUID& g) { return raw(&g, 16); }
};

// A KBL file of plain absolute items: path and subsong.
inline std::string kbl_of_tracks(const std::vector<std::pair<std::string, uint32_t>>& tracks) {
    bytes pool, items;
    items.u32(uint32_t(tracks.size()));
    for (const auto& [p, subsong] : tracks) {
        items.u32(0).u32(uint32_t(pool.data.size())).u32(subsong);
        pool.raw(p.c_str(), p.size() + 1);
    }
    return bytes()
               .raw(kbl::plain_header, 16)
               .u32(uint32_t(pool.data.size()))
               .raw(pool.data.data(), pool.data.size())
               .data +
           items.data;
}

// The same, each path at subsong 0.
inline std::string kbl_of(const std::vector<std::string>& paths) {
    std::vector<std::pair<std::string, uint32_t>> tracks;
    for (const std::string& p : paths)
        tracks.emplace_back(p, 0);
    return kbl_of_tracks(tracks);
}

constexpr uint8_t v14_header[16] = {0x35, 0x47, 0x5E, 0x2A, 0x60, 0x1B, 0x4B, 0x4B,
                                    0x82, 0x57, 0x5C, 0x8E, 0x61, 0x26, 0xFD, 0xF6};
constexpr GUID version_1 = {0x2E0BF19D, 0xA0B4, 0x4741, {0xAE, 0xD6, 0x18, 0xC6, 0xEB, 0x70, 0x06, 0xD0}};
constexpr GUID version_3 = {0x425CAB40, 0x5F61, 0x4E34, {0xA6, 0x0D, 0xCA, 0x40, 0x81, 0x23, 0xF6, 0xAD}};
constexpr GUID version_4 = {0xF0CE279B, 0xB2F7, 0x46B6, {0x9A, 0xCA, 0x0F, 0x02, 0x2B, 0x2D, 0x9C, 0x78}};

// A layout 1.4 record: name and part identifiers.
struct v14_playlist {
    std::string name;
    std::vector<std::string> parts; // 16 bytes each
};
inline std::string v14_index(const std::vector<v14_playlist>& playlists, uint32_t active) {
    bytes b;
    b.raw(v14_header, 16).u32(uint32_t(playlists.size())).u32(active);
    for (const v14_playlist& p : playlists) {
        b.text(p.name).u32(7).u32(0).u32(uint32_t(p.parts.size()));
        for (const std::string& part : p.parts)
            b.raw(part.data(), 16);
    }
    return b.data;
}

} // namespace old_layouts
