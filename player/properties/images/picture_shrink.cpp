// The downscale of the picture services. Pixels are worked in floats with
// their colours multiplied by alpha; the box rows are made one at a time and
// filtered along at once, so the only whole intermediate picture is the
// target's width by the box's height.
#include "player/properties/images/picture_shrink.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace imaging {

namespace {

// The Catmull-Rom cubic: sharp, and exact at the pixels it passes through.
double cubic(double x) {
    x = std::abs(x);
    if (x < 1) return (1.5 * x - 2.5) * x * x + 1;
    if (x < 2) return ((-0.5 * x + 2.5) * x - 4) * x + 2;
    return 0;
}

// The filter from a side of `in` box pixels to `out` pixels: for each output
// pixel the box pixels it reads (the edge one again past either end) and
// their weights, which add up to 1.
struct filterTaps {
    int perPixel = 0;
    std::vector<int> index;    // out * perPixel
    std::vector<float> weight; // out * perPixel
};

// scale: box pixels per output pixel (at least 1).
filterTaps tapsFor(uint32_t out, uint32_t in, double scale) {
    filterTaps taps;
    const double radius = 2 * scale;
    taps.perPixel = int(std::ceil(2 * radius)) + 2;
    taps.index.assign(std::size_t(out) * taps.perPixel, 0);
    taps.weight.assign(std::size_t(out) * taps.perPixel, 0.0f);
    std::vector<double> w(std::size_t(taps.perPixel));
    for (uint32_t x = 0; x < out; ++x) {
        // The output pixel's centre, where box pixel j spans [j, j + 1).
        const double centre = (x + 0.5) * scale;
        const int first = int(std::floor(centre - radius - 0.5)) + 1;
        double sum = 0;
        int n = 0;
        for (int j = first; n < taps.perPixel && j + 0.5 < centre + radius; ++j, ++n) {
            w[std::size_t(n)] = cubic((j + 0.5 - centre) / scale);
            sum += w[std::size_t(n)];
            taps.index[std::size_t(x) * taps.perPixel + n] = std::clamp(j, 0, int(in) - 1);
        }
        for (int t = 0; t < n; ++t)
            taps.weight[std::size_t(x) * taps.perPixel + t] = float(w[std::size_t(t)] / sum);
    }
    return taps;
}

// The box factor along one side: the largest whole number that leaves at
// least twice the target's pixels.
uint32_t boxFactor(uint32_t from, uint32_t to) {
    return std::max<uint32_t>(1, from / (2 * to));
}

} // namespace

bool shrinks(const tlyn::bitmap& source, uint32_t width, uint32_t height) {
    return width >= 1 && height >= 1 && width <= source.width() && height <= source.height() &&
           (width < source.width() || height < source.height());
}

std::unique_ptr<tlyn::bitmap> shrinkPicture(const tlyn::bitmap& source, uint32_t width, uint32_t height,
                                            uint32_t format) {
    const uint32_t sw = source.width(), sh = source.height();
    const bool alpha = (format & tlyn::PixelFormatAlpha) != 0;
    const uint32_t kx = boxFactor(sw, width), ky = boxFactor(sh, height);
    const uint32_t bw = (sw + kx - 1) / kx, bh = (sh + ky - 1) / ky;
    const filterTaps across = tapsFor(width, bw, double(sw) / (double(width) * kx));
    const filterTaps down = tapsFor(height, bh, double(sh) / (double(height) * ky));

    // The box rows, each filtered across into the target's width.
    std::vector<float> columnSums(std::size_t(sw) * 4);
    std::vector<float> box(std::size_t(bw) * 4);
    std::vector<float> narrow(std::size_t(width) * bh * 4);
    for (uint32_t by = 0; by < bh; ++by) {
        std::fill(columnSums.begin(), columnSums.end(), 0.0f);
        const uint32_t y0 = by * ky, y1 = std::min(sh, y0 + ky);
        for (uint32_t y = y0; y < y1; ++y) {
            const uint8_t* p = source.row(y);
            float* s = columnSums.data();
            if (alpha) {
                for (uint32_t x = 0; x < sw; ++x, p += 4, s += 4) {
                    const float a = p[3] * (1.0f / 255.0f);
                    s[0] += p[0] * a;
                    s[1] += p[1] * a;
                    s[2] += p[2] * a;
                    s[3] += p[3];
                }
            } else {
                for (uint32_t x = 0; x < sw; ++x, p += 4, s += 4) {
                    s[0] += p[0];
                    s[1] += p[1];
                    s[2] += p[2];
                }
            }
        }
        for (uint32_t bx = 0; bx < bw; ++bx) {
            const uint32_t x0 = bx * kx, x1 = std::min(sw, x0 + kx);
            float sum[4] = {0, 0, 0, 0};
            for (uint32_t x = x0; x < x1; ++x)
                for (int c = 0; c < 4; ++c)
                    sum[c] += columnSums[std::size_t(x) * 4 + c];
            const float share = 1.0f / float((x1 - x0) * (y1 - y0));
            for (int c = 0; c < 4; ++c)
                box[std::size_t(bx) * 4 + c] = sum[c] * share;
        }
        float* to = narrow.data() + std::size_t(by) * width * 4;
        for (uint32_t x = 0; x < width; ++x, to += 4) {
            const int* index = &across.index[std::size_t(x) * across.perPixel];
            const float* weight = &across.weight[std::size_t(x) * across.perPixel];
            float sum[4] = {0, 0, 0, 0};
            for (int t = 0; t < across.perPixel; ++t) {
                const float* from = &box[std::size_t(index[t]) * 4];
                for (int c = 0; c < 4; ++c)
                    sum[c] += weight[t] * from[c];
            }
            for (int c = 0; c < 4; ++c)
                to[c] = sum[c];
        }
    }

    // Down the narrow picture into the target rows, back to straight bytes.
    auto out = std::make_unique<tlyn::bitmap>(width, height, format);
    std::vector<float> line(std::size_t(width) * 4);
    for (uint32_t y = 0; y < height; ++y) {
        std::fill(line.begin(), line.end(), 0.0f);
        for (int t = 0; t < down.perPixel; ++t) {
            const float weight = down.weight[std::size_t(y) * down.perPixel + t];
            if (weight == 0.0f) continue;
            const float* from =
                narrow.data() + std::size_t(down.index[std::size_t(y) * down.perPixel + t]) * width * 4;
            for (std::size_t i = 0; i < line.size(); ++i)
                line[i] += weight * from[i];
        }
        uint8_t* p = out->row(y);
        const auto byte = [](float v) { return uint8_t(std::clamp(v, 0.0f, 255.0f) + 0.5f); };
        for (uint32_t x = 0; x < width; ++x, p += 4) {
            const float* v = &line[std::size_t(x) * 4];
            if (!alpha) {
                p[0] = byte(v[0]);
                p[1] = byte(v[1]);
                p[2] = byte(v[2]);
                p[3] = 255;
                continue;
            }
            const float a = std::clamp(v[3], 0.0f, 255.0f);
            if (byte(a) == 0) {
                p[0] = p[1] = p[2] = p[3] = 0;
                continue;
            }
            const float unmultiply = 255.0f / a;
            p[0] = byte(v[0] * unmultiply);
            p[1] = byte(v[1] * unmultiply);
            p[2] = byte(v[2] * unmultiply);
            p[3] = byte(a);
        }
    }
    return out;
}

} // namespace imaging
