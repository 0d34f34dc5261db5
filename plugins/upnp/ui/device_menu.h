// The renderer list's context menu on the streaming page: the device
// details, the device's own web page, and its manufacturer and model copied
// in the quirk file's form. Main thread.
#pragma once

#include "platform/ui/core/types.h"
#include "plugins/upnp/output/output_devices.h"

#include <string>
#include <vector>

namespace tlyn::UPnP {

// Where a context menu of a list opens: the request's screen point, or for
// a keyboard request (lparam -1) the centre of the first selected row in
// view, else the centre of the list. Screen coordinates.
ui::POINT listMenuPoint(ui::HWND list, ui::LPARAM lparam);

// "manufacturer=" + manufacturer + CR LF + "model=" + modelName + CR LF.
std::string manufacturerAndModel(const KV::UPnP::deviceInfo& device);

// Runs the menu for the row under the request's point; no row there, no
// menu. The row is copied first, so the list may change meanwhile. Throws
// exception_win32 when the clipboard cannot be opened.
void showDeviceMenu(ui::HWND page, ui::HWND list, const std::vector<outputDeviceDesc>& rows,
                    ui::LPARAM lparam);

} // namespace tlyn::UPnP
