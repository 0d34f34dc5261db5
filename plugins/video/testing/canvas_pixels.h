// What a window shows, read from the headless backend's store of its
// top-level frame, and the bands of one colour in it: for the hosts and
// tests that check what a panel drew. Header only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/ui/core/geometry.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi_types.h"
#include "platform/ui/testing/driver.h"

namespace canvas_pixels {

// The canvas's pixels as the frame shows them, row by row.
inline std::vector<std::vector<ui::COLORREF>> Rows(ui::test::Driver& driver, ui::HWND frame, ui::HWND canvas) {
    std::vector<std::vector<ui::COLORREF>> rows;
    auto store = driver.backend().store(frame);
    if (!store) return rows;
    ui::RECT top{}, r{};
    ui::GetWindowRect(frame, &top);
    ui::GetWindowRect(canvas, &r);
    for (int y = r.top - top.top; y < r.bottom - top.top; ++y) {
        std::vector<ui::COLORREF> row;
        for (int x = r.left - top.left; x < r.right - top.left; ++x) {
            if (x < 0 || y < 0 || x >= store->width || y >= store->height) continue;
            const uint32_t p = store->pixels[static_cast<std::size_t>(y) * store->width + x];
            row.push_back(ui::RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// The rows holding the colour, as runs [first, last] of adjacent rows, and
// the widest count of the colour's pixels in one row.
struct Bands {
    std::vector<std::pair<int, int>> runs;
    std::size_t widest = 0;
};
inline Bands BandsOf(const std::vector<std::vector<ui::COLORREF>>& rows, ui::COLORREF colour) {
    Bands out;
    for (int y = 0; y < static_cast<int>(rows.size()); ++y) {
        std::size_t n = 0;
        for (ui::COLORREF c : rows[y])
            n += c == colour;
        if (!n) continue;
        out.widest = std::max(out.widest, n);
        if (!out.runs.empty() && out.runs.back().second == y - 1)
            out.runs.back().second = y;
        else
            out.runs.push_back({y, y});
    }
    return out;
}

// How many of the pixels are of another colour.
inline std::size_t OthersThan(const std::vector<std::vector<ui::COLORREF>>& rows, ui::COLORREF colour) {
    std::size_t others = 0;
    for (const auto& row : rows)
        for (ui::COLORREF c : row)
            others += c != colour;
    return others;
}

} // namespace canvas_pixels
