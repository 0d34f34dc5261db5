// A window frame in one colour: CCustomNcColorImpl paints the non-client
// area of the window it serves in its frame colour, or leaves the default
// frame when the colour is -1. CCustomNcColor applies the same painter to
// an existing control by subclassing it.
//
// Threads: the main thread.
#pragma once

#include "platform/ui/core/types.h"
#include "platform/ui/gdi/gdi_types.h"

namespace zu::cui {

inline constexpr ui::COLORREF kNoFrameColour = static_cast<ui::COLORREF>(-1);

class CCustomNcColorImpl {
public:
    ui::COLORREF FrameColour() const { return m_frame; }
    void SetFrameColour(ui::COLORREF colour) { m_frame = colour; }

    // WM_NCPAINT of window: with a frame colour, the frame is filled with it
    // and the message handled (result 0); without one, false and nothing
    // drawn, so the default frame is.
    bool PaintFrame(ui::HWND window, ui::LRESULT& result) const;

private:
    ui::COLORREF m_frame = kNoFrameColour;
};

class CCustomNcColor : public CCustomNcColorImpl {
public:
    CCustomNcColor() = default;
    CCustomNcColor(const CCustomNcColor&) = delete;
    CCustomNcColor& operator=(const CCustomNcColor&) = delete;
    ~CCustomNcColor();

    // Takes over the control's messages; false when it is no window.
    bool SubclassWindow(ui::HWND control);
    // Gives the control its own procedure back.
    void UnsubclassWindow();
    ui::HWND Window() const { return m_window; }

private:
    static ui::LRESULT Proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                            ui::UINT_PTR id, ui::DWORD_PTR self);

    ui::HWND m_window = nullptr;
};

} // namespace zu::cui
