// In-place edit boxes that a tree or list opens over one of its rows or
// cells to edit one value: the box takes the focus with its text selected,
// and Enter or a focus loss commits, Escape or Tab cancels. The opener's end
// callback hears (box window, cancelled) once, while the box still exists;
// the box then closes and the object deletes itself. The number box adds
// spin buttons over a range. The opener creates the object with new and
// keeps only the window handle. They share the cookie list's cell editors'
// base, ending on the characters rather than the keys. Main thread (the
// parent's).
#pragma once

#include <functional>
#include <string>

#include "platform/ui/core/types.h"
#include "plugins/video/inet/ui/inplace_ctrl.h"

class CInplaceEditT : public InplaceCtrlBase {
public:
    explicit CInplaceEditT(end_callback on_end) : InplaceCtrlBase(std::move(on_end), EndsOn::characters) {}

    // A child edit of parent over rect with the text and style (| WS_CHILD |
    // ES_AUTOHSCROLL), the GUI font, all text selected, shown and focused.
    // False when the window cannot be made (the opener then deletes this).
    bool Create(ui::HWND parent, const ui::RECT& rect, const std::string& text, ui::DWORD style);
};

// A number box in [lowest, highest] holding value, with spin buttons beside
// it; without them (and empty) when they cannot be made.
class CInplaceEditNumberT : public CInplaceEditT {
public:
    using CInplaceEditT::CInplaceEditT;
    bool Create(ui::HWND parent, const ui::RECT& rect, int value, int lowest, int highest);
    ui::HWND up_down() const { return m_up_down; }

protected:
    // The spin buttons' window; null when it cannot be made.
    virtual ui::HWND create_up_down(ui::HWND parent);
    void OnFinalMessage() override;

private:
    ui::HWND m_up_down = nullptr;
};

// A text box with a border; null (the object gone) when it cannot be made.
ui::HWND CreateInplaceTextEdit(CInplaceEditT::end_callback on_end, ui::HWND parent, const ui::RECT& rect,
                               const std::string& text);
