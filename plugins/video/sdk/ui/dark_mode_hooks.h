// The plug-in's dark-mode hooks: the player's hooks (uilib) with the look its
// own dialogs have. A top-level dialog's title bar follows the mode; adding a
// dialog adds its controls too, and its group boxes end at the bottom of the
// z-order; combo boxes take the "DarkMode_CFD" theme; a size grip is filled
// with the dark background; tree views take the dark text, line and
// background colours. Every other control is treated as the player's hooks
// treat it. One object per window, created by its owner; UI thread.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/core/types.h"
#include "uilib/dark_mode_hooks.h"

namespace deridod_sdk {

class CDarkModeHooks : public tlyn::CDarkModeHooks {
public:
    // Follows the configuration's dark-mode state (see tlyn::CDarkModeHooks).
    explicit CDarkModeHooks(ui_config_manager* config = nullptr) : tlyn::CDarkModeHooks(config) {}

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

    std::vector<ui::HWND> m_group_boxes;
};

} // namespace deridod_sdk
