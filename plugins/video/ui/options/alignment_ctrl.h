// The 3 x 3 position picker of the options pages, over a push button of the
// page's template: nine rounded cells, the selected one highlighted and the
// one under the pointer inverted; a click on another cell selects it and
// tells the parent (WM_NOTIFY, code kNotifyCode). The page reads and writes
// the selection itself and invalidates the control after writing. Main
// thread.
#pragma once

#include "platform/ui/core/types.h"

namespace options {

// The cells, also the values of the alignment setting.
enum Alignment : int {
    center = 0,
    left = 1,
    top = 2,
    right = 3,
    bottom = 4,
    top_left = 5,
    top_right = 6,
    bottom_left = 7,
    bottom_right = 8,
};

class AlignmentCtrl {
public:
    static constexpr ui::UINT kNotifyCode = 0x8010;

    AlignmentCtrl() = default;
    ~AlignmentCtrl();
    AlignmentCtrl(const AlignmentCtrl&) = delete;
    AlignmentCtrl& operator=(const AlignmentCtrl&) = delete;

    // Takes the button: it leaves the tab order and is drawn by the picker.
    // False for a window that is not there or a second Attach.
    bool Attach(ui::HWND button);
    ui::HWND window() const { return m_hWnd; }

    int selected = center;

    // The centre cell: (w + 2, (height - h) / 2), w × h, with w and h a third
    // of the client size less 4; empty for a client too small.
    const ui::RECT& centre() const { return m_centre; }
    // A cell as it is drawn and hit: the centre moved by w + 1 and h + 1 per
    // column and row, one pixel larger on every side.
    ui::RECT cell(int alignment) const;
    // The cell under the pointer, or -1.
    int hovered() const { return m_hovering ? m_hovered : -1; }

private:
    static ui::LRESULT proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam, ui::UINT_PTR id,
                            ui::DWORD_PTR data);
    void layout();
    void paint();
    int cell_at(ui::POINT p) const;

    ui::HWND m_hWnd = nullptr;
    ui::RECT m_centre{};
    int m_hovered = -1;
    bool m_hovering = false;
    bool m_tracking = false;
    ui::HCURSOR m_hand = nullptr;
};

} // namespace options
