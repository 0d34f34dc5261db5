// Dialog templates of the playback module's pages and dialogs, with their control
// numbers. Registered with the window layer on the first call of module().
#pragma once

#include "platform/ui/core/types.h"

namespace tlyn::res {

// The ordered list page (the Decoding page and the track info filters page).
inline constexpr int ordered_list_dialog = 280;
inline constexpr int ordered_list = 1031;

// The audio stream choice (modeless).
inline constexpr int stream_choice_dialog = 283;
inline constexpr int stream_choice_prompt = 1334;
inline constexpr int stream_choice_path = 1333;
inline constexpr int stream_choice_list = 1031;

// Any thread. The module's resource handle.
ui::HINSTANCE module();

} // namespace tlyn::res
