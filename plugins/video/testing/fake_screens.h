// Monitors for the placement tests: a list of monitors, each a full area and
// a work area; the nearest to a rectangle is the one it overlaps most, else
// the one whose centre is closest. Header only.
#pragma once

#include <algorithm>
#include <climits>
#include <vector>

#include "plugins/video/core/program_services.h"

namespace video_testing {

class FakeScreens final : public ScreenLayout {
public:
    struct Monitor {
        ScreenRect area;
        ScreenRect work;
    };
    explicit FakeScreens(std::vector<Monitor> monitors) : m_monitors(std::move(monitors)) {}

    ScreenRect NearestWorkArea(const ScreenRect& r) const override {
        const Monitor* best = &m_monitors.front();
        long best_overlap = -1;
        long best_distance = LONG_MAX;
        for (const Monitor& m : m_monitors) {
            const long w = std::max(0, std::min(r.right, m.area.right) - std::max(r.left, m.area.left));
            const long h = std::max(0, std::min(r.bottom, m.area.bottom) - std::max(r.top, m.area.top));
            const long overlap = w * h;
            const long dx = (r.left + r.right) / 2 - (m.area.left + m.area.right) / 2;
            const long dy = (r.top + r.bottom) / 2 - (m.area.top + m.area.bottom) / 2;
            const long distance = dx * dx + dy * dy;
            if (overlap > best_overlap || (overlap == best_overlap && distance < best_distance)) {
                best = &m;
                best_overlap = overlap;
                best_distance = distance;
            }
        }
        return best->work;
    }

private:
    std::vector<Monitor> m_monitors;
};

} // namespace video_testing
