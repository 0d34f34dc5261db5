// The plug-in's dark-mode hooks: the player's hooks (uilib) with the look its
// own dialogs have. A top-level dialog's title bar follows the mode; adding a
// dialog adds its controls too, and its group boxes end at the bottom of the
// z-order; combo boxes take the "DarkMode_CFD" theme; a size grip is filled
// with the dark background; tree views take the dark text, line and
// background colours. While dark, a dialog's menu bar is drawn dark through
// the window system's menu-bar messages (145: the bar, 146: an item). Every
// other control is treated as the player's hooks treat it. One object per
// window, created by its owner; UI thread.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/core/types.h"
#include "uilib/dark_mode_hooks.h"

namespace deridod_sdk {

// What the menu-bar messages carry: 145 (lParam a UAHMENU*) asks for the
// bar's background, 146 (lParam a UAHDRAWMENUITEM*) for one top item.
inline constexpr ui::UINT WM_UAHDRAWMENU = 145;
inline constexpr ui::UINT WM_UAHDRAWMENUITEM = 146;
struct UAHMENU {
    ui::HMENU hmenu = nullptr;
    ui::HDC hdc = nullptr;
    ui::DWORD dwFlags = 0;
};
struct UAHMENUITEM {
    int iPosition = 0; // the item's index in the bar
    ui::UINT state = 0;
};
struct UAHDRAWMENUITEM {
    ui::DRAWITEMSTRUCT dis; // its rectangle (window coordinates), state (ODS_*) and DC
    UAHMENU um;
    UAHMENUITEM umi;
};

class CDarkModeHooks : public tlyn::CDarkModeHooks {
public:
    // Follows the configuration's dark-mode state (see tlyn::CDarkModeHooks).
    explicit CDarkModeHooks(ui_config_manager* config = nullptr) : tlyn::CDarkModeHooks(config) {}
    ~CDarkModeHooks();

    // The dialog, its title bar when it is a top-level window, and its
    // controls. Nothing on a system too old for dark controls.
    void attach_dialog(ui::HWND dialog) override;
    // The direct children by their class; the group boxes among them then
    // move to the bottom of the z-order.
    void attach_controls(ui::HWND parent) override;

    // The minimum system build for dark controls.
    static constexpr uint32_t kDarkBuild = 17763;

private:
    void add_by_class(ui::HWND control, const std::string& kind, ui::DWORD style) override;
    // A toggle that sets the top-level window's dark title bar; nothing for
    // a window without a caption.
    void add_popup(ui::HWND window);

    static ui::LRESULT menu_bar_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                                     ui::UINT_PTR id, ui::DWORD_PTR data);

    std::vector<ui::HWND> m_group_boxes;
    std::vector<ui::HWND> m_dialogs; // subclassed for the menu bar
};

} // namespace deridod_sdk
