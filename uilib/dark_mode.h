// Dark mode: the registered message that tells a library control which look
// to use, the settings it carries, the dark theme names, the dark palette
// that stands in for system colours, and the test whether a dialog paints
// itself dark. UI thread unless noted.
//
// The message "libKVUI:msgSetDarkMode": wParam 1 dark, 0 light, −1 (all bits)
// a query that changes nothing; lParam bits 0-23 a value that travels with
// the mode, bit 24 the plain look without visual styles, bits 25-31 zero. A
// window that takes part answers 1 (a query too); others answer 0 through
// default processing.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/ui/gdi/gdi_types.h"

// What a receiver keeps of the message.
struct dark_mode_settings {
    bool dark = false;
    bool plainStyle = false; // lParam bit 24
    uint32_t value = 0;      // lParam bits 0-23
    friend bool operator==(const dark_mode_settings&, const dark_mode_settings&) = default;
};

// The registered message number, the same on every thread; registered at
// the first call. Any thread.
ui::UINT dark_mode_message_id();
// The settings a message carries; none for a query.
std::optional<dark_mode_settings> dark_mode_settings_from_message(ui::WPARAM wparam, ui::LPARAM lparam);
// Whether dark visual styles can be used: always here, since the classic
// painter has a dark variant of every part. Any thread.
bool dark_mode_supported();
// Sets the window's theme to "DarkMode_" + sub_app_name when dark (and
// supported), else to sub_app_name. Nothing for a null window.
void dark_mode_set_theme(ui::HWND window, bool dark, const char* sub_app_name);
// A dialog's handling of the message: a change of mode sets the dialog's
// theme and is passed on to child (none when null); a query changes nothing.
// Either way the dialog answers 1 through DWLP_MSGRESULT.
void dark_mode_dialog_follow(ui::HWND dialog, ui::WPARAM wparam, ui::LPARAM lparam, ui::HWND child = nullptr);
// The colour a control uses in place of GetSysColor(index).
ui::COLORREF dark_mode_sys_color(int index, const dark_mode_settings& settings);
// Whether the dialog paints itself dark: its WM_CTLCOLORDLG answer leaves
// text lighter than a background of luminance at most 32/255.
bool dark_colors_probe(ui::HWND dialog);
// Builds a tree view's state images of check boxes (1 empty, 2 checked, 0
// nothing) in the light or the dark palette and installs them
// (TVSIL_STATE), destroying the list they replace. The tree's last list is
// its owner's to destroy. False, changing nothing, when the images cannot
// be made.
bool tree_view_set_check_images(ui::HWND tree, bool dark);
