// The device details dialog: one renderer's description fields, and the
// audio formats it accepts, asked of its ConnectionManager service on a
// thread of its own; values and the whole report can be copied, links
// opened. Modeless, any number at once. Main thread.
#pragma once

#include "platform/ui/core/types.h"
#include "plugins/upnp/output/output_devices.h"

#include <string>

namespace tlyn::UPnP {

// Opens a dialog for the renderer; it lives until the user closes it.
// Throws exception_win32 when the window cannot be made.
ui::HWND openDeviceDetails(ui::HWND owner, const outputDeviceDesc& renderer);

// The player's main window, which owns the details dialogs.
ui::HWND detailsOwner();

// Whether the value begins with "http://" or "https://" in any letter case.
bool isWebLink(const std::string& value);

// Hands the address to the player's web address opener (http and https
// only); without an opener nothing opens.
void openWebAddress(ui::HWND parent, const std::string& address);

// Puts the text on the clipboard with the window as owner. Throws
// exception_win32 when the clipboard cannot be opened.
void copyText(ui::HWND owner, const std::string& text);

} // namespace tlyn::UPnP
