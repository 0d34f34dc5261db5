// How a sizable criteria window lays its controls out as it is sized: from
// its client area and its controls' places as first made. The first control
// grows with the window; the others keep their distance to its bottom edge
// and, from the one at right_from on, to its right edge too. The first size
// is the smallest the window takes. Main thread.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <vector>

#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/types.h"

namespace cr::repo {

class FrameSizes {
public:
    FrameSizes(std::initializer_list<int> controls, std::size_t right_from)
        : m_controls(controls), m_first(controls.size()), m_right_from(right_from) {}

    // At WM_INITDIALOG, before a stored size is applied.
    void Capture(ui::HWND dialog) {
        ui::RECT outer{};
        ui::GetWindowRect(dialog, &outer);
        m_min = {outer.right - outer.left, outer.bottom - outer.top};
        ui::GetClientRect(dialog, &m_client);
        for (std::size_t i = 0; i < m_controls.size(); ++i) {
            ui::RECT r{};
            ui::GetWindowRect(ui::GetDlgItem(dialog, m_controls[i]), &r);
            ui::POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
            ui::MapWindowPoints(nullptr, dialog, corners, 2);
            m_first[i] = {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
        }
    }
    // Whether Capture ran: WM_SIZE also comes while the window is made.
    bool Captured() const { return m_client.right > 0; }

    void Layout(ui::HWND dialog) const {
        ui::RECT client{};
        ui::GetClientRect(dialog, &client);
        const int dx = (client.right - client.left) - (m_client.right - m_client.left);
        const int dy = (client.bottom - client.top) - (m_client.bottom - m_client.top);
        for (std::size_t i = 0; i < m_controls.size(); ++i) {
            ui::RECT r = m_first[i];
            if (i == 0) {
                r.right += dx;
                r.bottom += dy;
            } else {
                r.top += dy;
                r.bottom += dy;
                if (i >= m_right_from) {
                    r.left += dx;
                    r.right += dx;
                }
            }
            ui::SetWindowPos(ui::GetDlgItem(dialog, m_controls[i]), nullptr, r.left, r.top, r.right - r.left,
                             r.bottom - r.top, ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
        }
    }

    // The smallest outer size, for WM_GETMINMAXINFO.
    void Limit(ui::MINMAXINFO* info) const {
        if (info && m_min.cx > 0) info->ptMinTrackSize = {m_min.cx, m_min.cy};
    }

private:
    std::vector<int> m_controls;
    std::vector<ui::RECT> m_first;
    std::size_t m_right_from;
    ui::RECT m_client{};
    ui::SIZE m_min{};
};

} // namespace cr::repo
