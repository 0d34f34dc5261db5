// Popup helpers that dialogs share: context menus kept reachable on several
// monitors, and a one-off balloon under a control. UI thread.
#pragma once

#include <string>

#include "platform/ui/controls/menu.h"
#include "platform/ui/controls/tooltip.h"
#include "platform/ui/core/types.h"

// x unchanged when the screen point lies on a monitor; else clamped into the
// work area of the nearest monitor (unchanged when that cannot be read).
// Only x is clamped.
int clamp_to_work_area_x(int x, int y);
// TrackPopupMenu at (clamp_to_work_area_x(x, y), y); its answer (the chosen
// command with TPM_RETURNCMD).
ui::BOOL popup_menu_clamped(ui::HMENU menu, ui::UINT flags, int x, int y, ui::HWND owner);

// A balloon tip under a control, at most one at a time. Lives with the
// dialog that holds it; destroys its tooltip window.
class CTooltipBalloon {
public:
    CTooltipBalloon() = default;
    ~CTooltipBalloon();
    CTooltipBalloon(const CTooltipBalloon&) = delete;
    CTooltipBalloon& operator=(const CTooltipBalloon&) = delete;

    // Shows the text centred under target, replacing the tip shown; a text
    // with a line feed wraps at target's width. A null text hides the tip.
    // The text is copied. Throws exception_win32 when the tooltip window
    // cannot be made.
    void tooltip_show(const char* text, ui::HWND target);

    // The tooltip window; null before the first tip.
    ui::HWND window() const { return m_tooltip; }

    // The tooltip window's style.
    ui::DWORD style = ui::WS_POPUP | ui::TTS_NOPREFIX | ui::TTS_BALLOON;
    // When set, nothing is shown.
    bool disabled = false;

private:
    void hide();
    ui::HWND m_tooltip = nullptr;
    ui::TOOLINFO m_tool;
    bool m_has_tool = false;
    std::string m_text; // what the tool shows, owned here
};
