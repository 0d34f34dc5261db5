// Surgery on MP4 bytes for tests: find a box by its path of types, replace
// it (sizes of the boxes around it follow), or rename it. Files of ffmpeg
// keep their media data before the movie box, so chunk offsets stay valid.
#pragma once

#include <cstdint>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace mp4edit {

inline uint32_t get32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b.at(at))) << 24 | uint32_t(uint8_t(b.at(at + 1))) << 16 |
           uint32_t(uint8_t(b.at(at + 2))) << 8 | uint8_t(b.at(at + 3));
}

inline void set32(std::string* b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        (*b)[at + size_t(i)] = char(uint8_t(v >> (24 - 8 * i)));
}

inline std::string be(uint64_t v, int width) {
    std::string out;
    for (int i = width - 1; i >= 0; --i)
        out += char(uint8_t(v >> (8 * i)));
    return out;
}

// A box of the given type around a body.
inline std::string box(const std::string& type, const std::string& body) {
    return be(body.size() + 8, 4) + type + body;
}

// Offsets of the boxes down a path ("moov/trak/mdia"), outermost first; none
// when a step is missing. Only container boxes without fields of their own
// may stand between ("meta" is not handled).
inline std::optional<std::vector<size_t>> findPath(const std::string& b, const std::string& path) {
    std::vector<size_t> offsets;
    size_t start = 0, end = b.size();
    std::istringstream parts(path);
    std::string part;
    while (std::getline(parts, part, '/')) {
        size_t at = start;
        bool found = false;
        while (at + 8 <= end) {
            uint32_t size = get32(b, at);
            if (size < 8 || at + size > end) break;
            if (b.compare(at + 4, 4, part) == 0) {
                offsets.push_back(at);
                start = at + 8;
                end = at + size;
                found = true;
                break;
            }
            at += size;
        }
        if (!found) return std::nullopt;
    }
    return offsets;
}

// Replaces the box at path with replacement (empty removes it).
inline std::string replace(std::string b, const std::string& path, const std::string& replacement) {
    auto offsets = findPath(b, path);
    if (!offsets) throw std::runtime_error("no box " + path);
    size_t at = offsets->back();
    uint32_t oldSize = get32(b, at);
    b.replace(at, oldSize, replacement);
    const int64_t delta = int64_t(replacement.size()) - int64_t(oldSize);
    for (size_t i = 0; i + 1 < offsets->size(); ++i)
        set32(&b, (*offsets)[i], uint32_t(int64_t(get32(b, (*offsets)[i])) + delta));
    return b;
}

// Appends a child box at the end of the box at path.
inline std::string append(std::string b, const std::string& path, const std::string& child) {
    auto offsets = findPath(b, path);
    if (!offsets) throw std::runtime_error("no box " + path);
    size_t end = offsets->back() + get32(b, offsets->back());
    b.insert(end, child);
    for (size_t at : *offsets)
        set32(&b, at, get32(b, at) + uint32_t(child.size()));
    return b;
}

inline std::string rename(std::string b, const std::string& path, const std::string& type) {
    auto offsets = findPath(b, path);
    if (!offsets) throw std::runtime_error("no box " + path);
    b.replace(offsets->back() + 4, 4, type);
    return b;
}

} // namespace mp4edit
