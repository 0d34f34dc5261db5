// Dialog templates of the Properties dialog, with their control numbers.
// Registered with the window layer on the first call of module().
#pragma once

#include "platform/ui/core/types.h"

namespace MultiProperties::res {

// The window: OK, Cancel, Apply and Tools below the tab area.
inline constexpr int properties_dialog = 288;
inline constexpr int apply_button = 1074;
inline constexpr int tools_button = 1100;

// The tab host filling the tab area.
inline constexpr int tab_host_dialog = 700;
inline constexpr int tab_control = 1255;

// The progress panel shown in the tabs' place while a job runs.
inline constexpr int progress_dialog = 290;
inline constexpr int progress_text = 1338;
inline constexpr int progress_bar = 1057;

// The status bar (created at start, not from the template).
inline constexpr int status_bar = 1300;

// Accelerators of the window: next and previous tab.
inline constexpr int accelerators = 234;
inline constexpr int next_tab = 40067;
inline constexpr int previous_tab = 40068;

// Any thread. The module's resource handle.
ui::HINSTANCE module();

} // namespace MultiProperties::res
