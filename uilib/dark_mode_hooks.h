// Dark-mode hooks of a dialog: one object per dialog window that follows the
// player's dark-mode state (the user-interface configuration's dark-mode
// colour answers 0) and switches the dialog and its controls between the
// light system look and the dark palette. Library controls that answer the
// dark-mode query are told through the dark-mode message; standard controls
// get the dark or light visual-style theme; check boxes, radio buttons,
// disabled statics, tab controls, status bars and up-down controls are
// painted by the hooks while dark; the dialog answers its controls' colour
// messages with the dark palette while dark.
//
// Dialogs obtain the object through optional_service_object (the one
// optional_object_service hands it out) and release it with the window; see
// dark_mode_hooks_attach. UI thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/core/types.h"
#include "sdk/service/service.h"
#include "sdk/ui/user_interface.h"

namespace tlyn {

// What a dialog calls on the hooks object it was handed.
class dark_mode_hooks : public service_base {
    TAM_SERVICE_INTERFACE(dark_mode_hooks, service_base,
                          {0x5C0DE7A1, 0x3B52, 0x4E8A, {0x9D, 0x1F, 0x62, 0xA7, 0x0B, 0x84, 0xC3, 0x19}})
public:
    // Called at WM_INITDIALOG with the dialog window: its colour messages
    // follow the mode from now on, and a dark-mode message sent to it
    // switches the whole set.
    virtual void attach_dialog(ui::HWND dialog) = 0;
    // The direct children of parent, each by its kind.
    virtual void attach_controls(ui::HWND parent) = 0;
    virtual void set_dark(bool dark) = 0;
    virtual bool is_dark() = 0;
};

class CDarkModeHooks : public dark_mode_hooks, private ui_config_callback {
public:
    // Follows the configuration's dark-mode state; config may be null (the
    // running one is used, or light when there is none).
    explicit CDarkModeHooks(ui_config_manager* config = nullptr);
    ~CDarkModeHooks();
    CDarkModeHooks(const CDarkModeHooks&) = delete;
    CDarkModeHooks& operator=(const CDarkModeHooks&) = delete;

    void attach_dialog(ui::HWND dialog) override;
    void attach_controls(ui::HWND parent) override;
    void set_dark(bool dark) override;
    bool is_dark() override { return m_dark; }

    // Whether the configuration answers dark: its dark-mode colour is 0.
    static bool read_dark(ui_config_manager* config);

protected:
    // Runs the toggle with the current mode, then keeps it.
    void add_toggle(std::function<void(bool)> toggle);
    // A toggle that sends the dark-mode message (wParam 1 or 0) to the
    // control.
    void add_control_message(ui::HWND control);
    // A control that did not answer the dark-mode query, by its class name
    // (upper case, an "ATL:" prefix dropped) and its style. A derived set of
    // hooks treats some classes its own way and leaves the rest to this.
    virtual void add_by_class(ui::HWND control, const std::string& kind, ui::DWORD style);
    // A size grip filled with the dark background while dark, told the mode
    // through the dark-mode message. The player's dialogs leave grips alone.
    void add_size_grip(ui::HWND control);

private:
    void ui_fonts_changed() override {}
    void ui_colors_changed() override;
    void add_control(ui::HWND control);
    static ui::LRESULT dialog_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                                   ui::UINT_PTR id, ui::DWORD_PTR data);

    service_ptr_t<ui_config_manager> m_config;
    bool m_dark = false;
    std::vector<std::function<void(bool)>> m_toggles;
    std::vector<ui::HWND> m_dialogs;
};

// The hooks of the one optional_object_service, attached to the dialog and
// its controls; empty (nothing attached) when there is none. The dialog
// keeps the result until its window is destroyed. Call at WM_INITDIALOG.
service_ptr_t<dark_mode_hooks> dark_mode_hooks_attach(ui::HWND dialog);

} // namespace tlyn
