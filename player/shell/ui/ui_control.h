// The user interface's control service: window calls forwarded to the
// running module, the program's icon, the preferences at a page or at an
// advanced setting, and the status-text routing. Main thread.
#pragma once

#include <cstdint>
#include <vector>

#include "sdk/ui_control.h"

// The program's icon as the window layer keeps it without a display: a
// square of premultiplied ARGB pixels, row by row.
struct ui_control_icon {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<uint32_t> pixels;
};

namespace tlyn_shell {

// The program's icon resource.
inline constexpr int main_icon_resource = 105;
// The default icon size of the layer (32 at 96 dpi).
inline constexpr unsigned main_icon_default_size = 32;

// The Advanced page, which opens at an advanced-settings entry.
inline constexpr GUID advanced_preferences_page = {
    0x56EB56AB, 0xEDFE, 0x4853, {0x90, 0xF7, 0xC6, 0xB8, 0x34, 0xFA, 0x2F, 0x6B}};

// The entry show_preferences asked the Advanced page to select, cleared by
// the read; the null GUID when none is waiting.
GUID take_requested_advanced_entry();

// The icon at the size (each size made once, kept for the process).
ui_control_icon* main_icon(unsigned width, unsigned height);

} // namespace tlyn_shell
