// Dialog templates of the core's own pages, with their control numbers and
// texts. Registered with the window layer on the first call of module().
#pragma once

#include "platform/ui/core/types.h"

namespace tlyn_core::res {

// The Advanced page: a filter box over the tree of advanced settings.
inline constexpr int advanced_page_dialog = 687;
inline constexpr int advanced_filter = 1165;
inline constexpr int advanced_tree = 1181;

inline constexpr const char* advanced_page_name = "Advanced";
inline constexpr const char* advanced_no_match = "No matching items: ";
inline constexpr const char* advanced_empty_value = "<empty>";
inline constexpr const char* advanced_menu_error = "Context menu error";

// Any thread. The core's resource handle.
ui::HINSTANCE module();

} // namespace tlyn_core::res
