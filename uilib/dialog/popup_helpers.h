// Popup helpers that dialogs share: context menus kept reachable on several
// monitors, and a one-off balloon under a control. UI thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/controls/common/tooltip.h"
#include "platform/ui/core/types.h"
#include "sdk/service/service.h"

class status_text_override;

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

// While a context menu tracks, shows the description of the highlighted
// command in the status area (the ui_control service's override). An
// invisible child of the dialog that is the menu's owner; it lives for one
// TrackPopupMenu call. UI thread.
class CMenuDescriptionHost {
public:
    // Throws exception_win32 when the window cannot be made (EINVAL for a
    // dialog that is gone).
    explicit CMenuDescriptionHost(ui::HWND dialog);
    virtual ~CMenuDescriptionHost();
    CMenuDescriptionHost(const CMenuDescriptionHost&) = delete;
    CMenuDescriptionHost& operator=(const CMenuDescriptionHost&) = delete;

    ui::HWND window() const { return m_hwnd; }
    // The description of a command; false when there is none.
    virtual bool GetDescription(ui::UINT command, std::string& out);

private:
    static ui::LRESULT proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam);
    void on_menu_select(ui::WPARAM wparam, ui::LPARAM lparam);
    ui::HWND m_hwnd = nullptr;
    service_ptr_t<status_text_override> m_statusOverride;
};

// Descriptions by command identifier.
class CMenuDescriptionMap : public CMenuDescriptionHost {
public:
    using CMenuDescriptionHost::CMenuDescriptionHost;
    bool GetDescription(ui::UINT command, std::string& out) override;
    std::map<uint32_t, std::string> descriptions;
};
