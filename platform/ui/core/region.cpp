// Regions as rectangle sets: adding cuts the new rectangle around what is
// already covered, so the pieces never overlap and the area stays exact.
#include "platform/ui/core/region.h"

#include <algorithm>

namespace ui {

// Keeps a set of pixels as disjoint half-open rectangles and does the arithmetic on them. add and
// subtract both go through cut_out, which splits one rectangle around another; clip only shrinks
// rectangles. Each therefore leaves the set without overlaps or empty members, which area and
// same_area depend on.
bool is_empty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

RECT intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    return is_empty(r) ? RECT{} : r;
}

RECT offset(RECT r, int dx, int dy) {
    return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

namespace {

// The parts of r outside cut, at most four.
void cut_out(const RECT& r, const RECT& cut, std::vector<RECT>& out) {
    RECT overlap = intersect(r, cut);
    if (is_empty(overlap)) {
        out.push_back(r);
        return;
    }
    // The strips above and below take r's full width, those beside only the overlap's height, so
    // no two share a pixel. Cutting {2,3,5,6} from {0,0,10,10} leaves areas 30, 40, 6 and 15: 91,
    // which is 100 less 9.
    if (r.top < overlap.top) out.push_back(RECT{r.left, r.top, r.right, overlap.top});
    if (overlap.bottom < r.bottom) out.push_back(RECT{r.left, overlap.bottom, r.right, r.bottom});
    if (r.left < overlap.left) out.push_back(RECT{r.left, overlap.top, overlap.left, overlap.bottom});
    if (overlap.right < r.right) out.push_back(RECT{overlap.right, overlap.top, r.right, overlap.bottom});
}

} // namespace

RECT region::bounds() const {
    if (rects_.empty()) return RECT{};
    // Starts from a real rectangle, since a zero one would pull the origin into the bounds.
    RECT b = rects_.front();
    for (const RECT& r : rects_) {
        b.left = std::min(b.left, r.left);
        b.top = std::min(b.top, r.top);
        b.right = std::max(b.right, r.right);
        b.bottom = std::max(b.bottom, r.bottom);
    }
    return b;
}

long long region::area() const {
    long long total = 0;
    for (const RECT& r : rects_)
        total += static_cast<long long>(r.right - r.left) * (r.bottom - r.top);
    return total;
}

bool region::contains(POINT p) const {
    return std::any_of(rects_.begin(), rects_.end(), [&](const RECT& r) {
        // Right and bottom edges are outside, so a point on a shared edge belongs to one
        // rectangle.
        return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
    });
}

void region::add(const RECT& r) {
    if (is_empty(r)) return;
    std::vector<RECT> pieces{r};
    for (const RECT& have : rects_) {
        std::vector<RECT> rest;
        for (const RECT& p : pieces)
            cut_out(p, have, rest);
        pieces.swap(rest);
        // Already covered entirely; rects_ is still unchanged here.
        if (pieces.empty()) return;
    }
    rects_.insert(rects_.end(), pieces.begin(), pieces.end());
}

void region::subtract(const RECT& r) {
    if (is_empty(r)) return;
    std::vector<RECT> rest;
    for (const RECT& have : rects_)
        cut_out(have, r, rest);
    rects_.swap(rest);
}

// Unlike in add and subtract, an empty r is not ignored: it empties the region.
void region::clip(const RECT& r) {
    std::vector<RECT> kept;
    for (const RECT& have : rects_) {
        RECT i = intersect(have, r);
        if (!is_empty(i)) kept.push_back(i);
    }
    rects_.swap(kept);
}

void region::offset(int dx, int dy) {
    for (RECT& r : rects_)
        r = ui::offset(r, dx, dy);
}

bool region::same_area(const region& other) const {
    // Without this, a region lying wholly inside other would pass, as the subtraction leaves
    // nothing of it.
    if (area() != other.area()) return false;
    // Equal areas and other covering all of this means the same pixels.
    region rest = *this;
    for (const RECT& r : other.rects_)
        rest.subtract(r);
    return rest.empty();
}

} // namespace ui
