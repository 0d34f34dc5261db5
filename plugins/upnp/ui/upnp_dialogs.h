// The plug-in's dialog templates (the streaming page 101, the device details
// dialog 103 and the remote-control page 104) and their control ids.
#pragma once

#include "platform/ui/core/types.h"

namespace tlyn::UPnP::res {

inline constexpr int streaming_page_dialog = 101;
inline constexpr int details_dialog = 103;
inline constexpr int remote_page_dialog = 104;

// Streaming page.
inline constexpr int logging_check = 1001;
inline constexpr int quirk_edit = 1002;
inline constexpr int renderer_list = 1005;

// Device details.
inline constexpr int copy_report = 1008;
inline constexpr int property_list = 1009;
inline constexpr int format_list = 1010;
inline constexpr int formats_label = 1011;

// Remote-control page.
inline constexpr int renderer_enable = 1001;
inline constexpr int renderer_name = 1012;
inline constexpr int renderer_port = 1013;
inline constexpr int renderer_status = 1015;
inline constexpr int renderer_prompt = 1016;

// The module under which the templates are registered (on first use).
ui::HINSTANCE module();

} // namespace tlyn::UPnP::res
