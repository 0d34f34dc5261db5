// A region as a set of rectangles that do not overlap: the update regions of
// windows, and the GDI's regions built on it.
#pragma once

#include <vector>

#include "platform/ui/core/types.h"

namespace ui {

bool is_empty(const RECT& r);
// The overlap of a and b; empty (all zero) when they do not overlap.
RECT intersect(const RECT& a, const RECT& b);
RECT offset(RECT r, int dx, int dy);

class region {
public:
    region() = default;
    explicit region(const RECT& r) { add(r); }

    bool empty() const { return rects_.empty(); }
    // The smallest rectangle holding the region; all zero when empty.
    RECT bounds() const;
    // The rectangles, none overlapping another, none empty.
    const std::vector<RECT>& rects() const { return rects_; }
    // The area covered, in pixels.
    long long area() const;
    bool contains(POINT p) const;

    void add(const RECT& r);
    void subtract(const RECT& r);
    void clip(const RECT& r);
    void offset(int dx, int dy);
    void clear() { rects_.clear(); }

    // Same covered pixels, however the rectangles are cut.
    bool same_area(const region& other) const;

private:
    std::vector<RECT> rects_;
};

} // namespace ui
