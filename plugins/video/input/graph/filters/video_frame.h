// A decoded picture as the graph's video pins deliver it: 8-bit 4:2:0 planes
// packed without row padding (Y is width x height, U and V are half the
// width and half the height, rounded up), with its times in 100-ns units
// from the start of the stream.
#pragma once

#include <cstdint>
#include <vector>

namespace graph::filters {

struct VideoFrame {
    int width = 0;
    int height = 0;
    int64_t start = 0; // 100 ns
    int64_t stop = 0;  // 100 ns; start + the frame's duration
    std::vector<uint8_t> y, u, v;

    int chromaWidth() const { return (width + 1) / 2; }
    int chromaHeight() const { return (height + 1) / 2; }
    // Allocates the planes for a picture of that size.
    void Resize(int w, int h) {
        width = w;
        height = h;
        y.assign(std::size_t(w) * h, 0);
        u.assign(std::size_t(chromaWidth()) * chromaHeight(), 128);
        v.assign(u.size(), 128);
    }
};

} // namespace graph::filters
